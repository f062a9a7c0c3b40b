// The note a confirmation keeps in the data folder while it copies, so that the
// start after a kill or a power cut can take away what the copy left: its
// temporary files, and the folders it made while they hold nothing else. Nothing
// a user or another program put there is touched: only the temporary names the
// copy itself began are removed.
//
// "tidy-in-progress" holds NUL-separated pairs: "destination" and the folder,
// "levels" and how many folder levels the copy makes (counted up from the
// destination), then "temporary" and a name for each temporary file begun. The
// note is written before each of those steps and goes once the copy has ended.
#pragma once

#include "organizer/verified_copy.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::tidy {

inline constexpr std::string_view kConfirmJournalName = "tidy-in-progress";

class ConfirmJournal {
public:
    // Writes nothing when `data_dir` is empty.
    ConfirmJournal(std::filesystem::path data_dir, std::filesystem::path destination);
    ~ConfirmJournal();  // the note goes
    ConfirmJournal(const ConfirmJournal&) = delete;
    ConfirmJournal& operator=(const ConfirmJournal&) = delete;

    // The copy's watch: each step is noted before it is made.
    organizer::CopyWatch watch(const std::atomic<bool>* stop);
    // After a copy that did not end as it should (its job failed): removes what the
    // note names, as the next start would.
    void clear_leftovers();
    // The folder levels the copy said it makes.
    std::uint32_t levels() const { return levels_; }

private:
    void write();

    std::filesystem::path path_;  // empty: nothing is written
    std::filesystem::path destination_;
    std::uint32_t levels_ = 0;
    std::vector<std::string> temporaries_;
    bool warned_ = false;
};

// At start: removes what an interrupted confirmation left, by its note, logs it,
// and removes the note.
void clear_interrupted_confirm(const std::filesystem::path& data_dir);

}  // namespace brivo::tidy
