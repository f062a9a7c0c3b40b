/*
 * Gives the organizer tests real files to copy and the checks to run afterwards. A CopyTree writes
 * originals and a file of the user's to disk and remembers their bytes; a test copies its requests
 * and hands the outcome to expect_copy_invariants, which compares the disk with those bytes. A
 * test that changes an original on purpose must call refresh_original first, or that check fails.
 */
#include "disk_fixture.h"

#include "common/files.h"
#include "desktop/linux/linux_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brivo::testing {

const desktop::DesktopPlatform& real_platform() {
    return desktop::linux_platform();
}

std::string in(UiLanguage language, const char* it, const char* en) {
    return language == UiLanguage::Italian ? it : en;
}

// Maps paths relative to the folder to file contents. A folder that doesn't exist gives an empty
// map, and empty folders leave no trace in it.
Snapshot snapshot(const fs::path& folder) {
    Snapshot files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // is_regular_file follows links, so a link to a file has to be excluded explicitly.
        if (it->is_regular_file() && !it->is_symlink())
            files[fs::relative(it->path(), folder).string()] = read_all(it->path());
    }
    return files;
}

std::vector<std::string> leftovers_in(const Snapshot& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        // Only the last part of the path is tested, so a temporary file in a subfolder is found
        // too; the name returned keeps its folders.
        const std::string base = fs::path(name).filename().string();
        if (base.starts_with(".") && base.ends_with(".brivo-tmp")) names.push_back(name);
    }
    return names;
}

std::string pattern_bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    // The bytes repeat every 7 positions and rise by one every 4096, so a block written at the
    // wrong offset changes the content. At 4096, for example, the byte is the seed plus 31 plus 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i % 7) * 31 + i / 4096);
    return bytes;
}

CopyTree::CopyTree() : CopyTree(fs::temp_directory_path(), 600000) {}

CopyTree::CopyTree(const fs::path& base, std::size_t first_size) : dir(base) {
    originals = {{"a.pdf", pattern_bytes(first_size, 'a')}, {"b.txt", "ciao\n"}, {"c.pdf", pattern_bytes(9000, 'c')}};
    for (const auto& [name, bytes] : originals) {
        dir.write("originali/" + name, bytes);
        requests.push_back({sources / name, name});
    }
    // The user's file shares its name with a requested original, so a copy into that folder must
    // choose another name for b.txt.
    user_files = {{"b.txt", "del mio utente"}};
    dir.write("Riordinati/Fatture/b.txt", user_files["b.txt"]);
}

void CopyTree::refresh_original(const std::string& name) {
    originals[name] = read_all(sources / name);
}

organizer::UndoRequest undo_request_for(const organizer::CopyOutcome& outcome, const fs::path& destination, bool move) {
    organizer::UndoRequest request;
    request.destination = destination;
    request.created_dirs = outcome.created_dirs;
    request.move = move;
    std::int64_t id = 1;
    // Ids count up from 1 in the order of the outcome. The path uses the name the copy ended up
    // with, which may be a numbered one such as x_2.txt.
    for (const organizer::CopiedFile& file : outcome.files)
        request.files.push_back({id++, file.source, destination / file.name, file.name, file.sha256, file.size});
    return request;
}

void expect_copy_invariants(const CopyTree& tree, const organizer::CopyOutcome& outcome, bool leftover_allowed) {
    EXPECT_EQ(snapshot(tree.sources), tree.originals) << "originals changed";
    const Snapshot now = snapshot(tree.destination);
    for (const auto& [name, bytes] : tree.user_files) {
        auto found = now.find(name);
        // A failed assertion leaves only this function; the calling test goes on.
        ASSERT_NE(found, now.end()) << name;
        EXPECT_EQ(found->second, bytes) << "user file " << name << " changed";
    }
    // Each reported copy is there, whole, with the digest of its original.
    for (const organizer::CopiedFile& file : outcome.files) {
        const std::string original = read_all(file.source);
        auto found = now.find(file.name);
        ASSERT_NE(found, now.end()) << file.name << " reported but missing";
        EXPECT_EQ(found->second, original) << file.name;
        EXPECT_EQ(file.sha256, sha256_hex(original)) << file.name;
        EXPECT_EQ(file.size, original.size()) << file.name;
    }
    // Nothing visible that was not reported.
    for (const auto& [name, bytes] : now) {
        if (tree.user_files.contains(name) || !leftovers_in({{name, bytes}}).empty()) continue;
        const bool reported = std::any_of(outcome.files.begin(), outcome.files.end(),
                                          [&](const organizer::CopiedFile& f) { return f.name == name; });
        EXPECT_TRUE(reported) << "unreported visible file " << name;
    }
    if (!leftover_allowed) {
        // The message is built only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(leftovers_in(now).empty()) << "leftover " << leftovers_in(now).front();
    }
}

}  // namespace brivo::testing
