// What the tests of the notes a confirmation and an undo keep share: a scratch
// place, small files, the archive's document of a file a copy placed, the
// confirmation as the program runs it, and the three documents the kill walks tidy.
#pragma once

#include "desktop/linux/linux_platform.h"
#include "organizer/verified_copy.h"
#include "store/history.h"
#include "support/temp_dir.h"
#include "tidy/confirm_work.h"
#include "unit/store/archive_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace brivo::tidy::testing {

namespace fs = std::filesystem;

inline constexpr const char* kMachine = "linux-0123456789abcdef";
inline constexpr const char* kToday = "2026-12-17";
// Far more seam calls than a batch of three makes, or its undo.
inline constexpr std::uint64_t kMaxCalls = 2000;

// On a memory file system when there is one: the kill walks test the order of
// steps, not the device.
inline fs::path scratch() {
    return ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
}

inline void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Regular files under `folder`, relative name -> bytes.
inline std::map<std::string, std::string> files_under(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file())
            files[it->path().lexically_relative(folder).string()] = brivo::testing::read_all(it->path());
    return files;
}

// The archive's document of a file a copy placed, without a description.
inline store::TidyupFile on_record(const organizer::CopiedFile& copied) {
    store::TidyupFile file;
    file.source_path = copied.source;
    file.dest_name = copied.name;
    file.sha256 = copied.sha256;
    file.size = copied.size;
    return file;
}

// A confirmation of the invoices `described` into `destination` as the program
// runs it, with its note in `data` and the archive at `archive`.
inline ConfirmDone confirm_for_test(const fs::path& archive, const fs::path& data,
                                   const std::vector<organizer::CopyRequest>& requests,
                                   const std::vector<store::TidyupFile>& described, const fs::path& destination,
                                   bool move) {
    auto store = brivo::testing::open_test_store(archive);
    return run_confirm_work(ConfirmWork{.platform = &desktop::linux_platform(),
                                        .store = store.get(),
                                        .data_dir = data,
                                        .copies = requests,
                                        .described = described,
                                        .destination = destination,
                                        .category = settings::Category::Fatture,
                                        .machine = kMachine,
                                        .today = kToday,
                                        .move = move});
}

// Two copy buffers and a part for the first, so every kind of step is met.
inline const std::pair<const char*, std::string> kThreeDocuments[] = {
    {"luce.txt", std::string(270000, 'l')}, {"gas.txt", "bolletta del gas"}, {"acqua.txt", "bolletta dell'acqua"}};

}  // namespace brivo::tidy::testing
