/*
 * Checks the order in which find_server_executable looks for llama-server: beside the program,
 * then in the installed lib/brivo folder, then in the PATH folders unless the run is portable. The
 * tests build a real folder tree in a temporary directory, fill it through place(), and pass the
 * program's folder and the PATH as arguments, so the process environment plays no part. When
 * nothing qualifies the answer is still a path, the one beside the program.
 */
#include "app/server_lookup.h"

#include "app_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <fstream>
#include <vector>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using brivo::testing::TempDir;
using testing::LogLines;

// What a place holds under the name llama-server.
enum class Held { Nothing, Server, NotExecutable, Folder, Link };

// The parent folder is made for every kind, so Held::Nothing leaves a folder that can be searched
// but is empty. Only Held::Link reads elsewhere, which is why some callers pass an empty path.
void place(const fs::path& file, Held held, const fs::path& elsewhere) {
    fs::create_directories(file.parent_path());
    switch (held) {
        case Held::Nothing: return;
        case Held::Folder: fs::create_directory(file); return;
        case Held::Link: fs::create_symlink(elsewhere, file); return;
        case Held::Server:
        case Held::NotExecutable: {
            std::ofstream(file) << "#!/bin/sh\n";
            // Replacing the bits makes the outcome independent of the umask: 0755 can be run, 0644
            // cannot.
            fs::permissions(file, held == Held::Server ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace);
            return;
        }
    }
}

// An installed prefix P (P/bin the program's folder, P/lib/brivo) and two PATH folders.
struct Places {
    // Must stay the first member, since the paths below are built from it in declaration order.
    TempDir root;
    fs::path bin = root / "bin";
    fs::path beside = bin / "llama-server";
    fs::path installed = root / "lib" / "brivo" / "llama-server";
    fs::path first = root / "usr-bin" / "llama-server";
    fs::path second = root / "home-bin" / "llama-server";
    // Its file name differs from llama-server, so a lookup that resolved the link would return
    // another path and fail the comparison.
    fs::path real_server = root / "opt" / "llama.cpp" / "llama-server-b4000";
    std::string search_path() const {
        return fmt::format("{}:{}", first.parent_path().string(), second.parent_path().string());
    }
};

TEST(FindServerExecutable, BesideThenInstalledThenEachPathFolderInTurn) {
    struct Case {
        const char* what;
        Held beside, installed, first, second;
        bool portable;
        // A pointer to member lets the table name the expected path before the case's own Places
        // exists.
        fs::path Places::*found;
    };
    const Case cases[] = {
        {"beside wins", Held::Server, Held::Server, Held::Server, Held::Server, false, &Places::beside},
        {"installed next", Held::Nothing, Held::Server, Held::Server, Held::Server, false, &Places::installed},
        {"then the PATH in order", Held::Nothing, Held::Nothing, Held::Server, Held::Server, false, &Places::first},
        {"a later PATH folder", Held::Nothing, Held::Nothing, Held::Nothing, Held::Server, false, &Places::second},
        {"what cannot run is passed over", Held::NotExecutable, Held::Folder, Held::NotExecutable, Held::Server,
         false, &Places::second},
        // Kept as found: the process name comes from the path it is started by.
        {"a link on the PATH", Held::Nothing, Held::Nothing, Held::Link, Held::Nothing, false, &Places::first},
        {"portable: installed", Held::Nothing, Held::Server, Held::Server, Held::Nothing, true, &Places::installed},
        {"portable: never the PATH", Held::Nothing, Held::Nothing, Held::Server, Held::Server, true, &Places::beside},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so no file of an earlier row can be found by a later one.
        Places at;
        place(at.real_server, Held::Server, {});
        place(at.beside, c.beside, at.real_server);
        place(at.installed, c.installed, at.real_server);
        place(at.first, c.first, at.real_server);
        place(at.second, c.second, at.real_server);
        EXPECT_EQ(find_server_executable(at.bin, c.portable, at.search_path()), at.*c.found) << c.what;
    }
}

TEST(FindServerExecutable, NoneFoundNamesTheOneBesideAndSaysWhereItLooked) {
    Places at;
    LogLines logged;
    EXPECT_EQ(find_server_executable(at.bin, false, at.search_path()), at.beside);
    // No PATH at all gives the same answer and the same log line as a PATH searched in vain.
    EXPECT_EQ(find_server_executable(at.bin, false, std::nullopt), at.beside);
    EXPECT_EQ(find_server_executable(at.bin, true, at.search_path()), at.beside);
    const std::string installed = (at.root / "lib" / "brivo").string();
    EXPECT_EQ(logged.all(),
              (std::vector<std::string>{
                  "INFO brivo_lib llama-server non trovato accanto al programma, in " + installed + " né nel PATH",
                  "INFO brivo_lib llama-server non trovato accanto al programma, in " + installed + " né nel PATH",
                  "INFO brivo_lib llama-server non trovato accanto al programma né in " + installed}));
}

TEST(FindServerExecutable, EmptyAndRelativePathEntriesAreNeverSearched) {
    Places at;
    place(at.first, Held::Server, {});
    // A relative entry that does lead to a server from the current folder.
    const fs::path relative = fs::relative(at.first.parent_path(), fs::current_path());
    // These two checks prove the premise: the relative entry does reach a server, so finding none
    // below means the entry was skipped.
    ASSERT_TRUE(relative.is_relative());
    ASSERT_TRUE(fs::exists(relative / "llama-server"));
    for (const std::string& search_path : {relative.string(), ":" + relative.string() + ":", std::string("::")})
        EXPECT_EQ(find_server_executable(at.bin, false, search_path), at.beside) << search_path;
}

}  // namespace
}  // namespace brivo::app
