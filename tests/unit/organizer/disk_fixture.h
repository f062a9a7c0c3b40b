// Shared pieces of the copy and undo tests: a small tree of originals, snapshots
// of folders, and the invariants every run must leave on disk.
#pragma once

#include "common/text.h"
#include "organizer/undo_on_disk.h"
#include "organizer/verified_copy.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace brivo::desktop {
class DesktopPlatform;
}

namespace brivo::testing {

namespace fs = std::filesystem;

// The Linux platform: real free space, the real Trash (under the run's own
// XDG_DATA_HOME, see main.cpp).
const desktop::DesktopPlatform& real_platform();

// `it` or `en`, by `language`.
std::string in(UiLanguage language, const char* it, const char* en);

// Runs `check` once per interface language, with that language in force.
template <typename F>
void in_both_languages(F&& check) {
    for (UiLanguage language : {UiLanguage::Italian, UiLanguage::English}) {
        SCOPED_TRACE(std::string(language_code(language)));
        ScopedUiLanguage scoped(language);
        check(language);
    }
}

// Regular files under `folder` (recursive), relative name -> bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& folder);
// The names of `snapshot` that are hidden temporary files of the copy.
std::vector<std::string> leftovers_in(const Snapshot& snapshot);
// Bytes that differ at every multiple of 7, so any cut or shift shows.
std::string pattern_bytes(std::size_t size, char seed);

// Three originals in "originali": a.pdf (600000 bytes, three copy buffers), b.txt
// and c.pdf, and a destination folder "Riordinati/Fatture" that already holds
// "b.txt" of the user's.
struct CopyTree {
    TempDir dir;
    fs::path sources = dir / "originali";
    fs::path destination = dir / "Riordinati" / "Fatture";
    Snapshot originals;        // what the originals hold
    Snapshot user_files;       // what the destination held before
    std::vector<organizer::CopyRequest> requests;

    CopyTree();
    // The tree inside `base`, with an a.pdf of `first_size` bytes.
    CopyTree(const fs::path& base, std::size_t first_size);
    // The bytes of the original `name` as they are now (tests that change one).
    void refresh_original(const std::string& name);
};

// Undo input for what a copy placed (archive order = copy order).
organizer::UndoRequest undo_request_for(const organizer::CopyOutcome& outcome, const fs::path& destination, bool move);

// Checks, with gtest assertions, what every copy run must leave: originals
// byte-identical, the user's destination files unchanged, each visible new file a
// whole copy reported in `outcome` (and each reported copy there and whole), no
// leftover unless `leftover_allowed`.
void expect_copy_invariants(const CopyTree& tree, const organizer::CopyOutcome& outcome, bool leftover_allowed);

}  // namespace brivo::testing
