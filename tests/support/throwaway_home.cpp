/*
 * Runs the GoogleTest suite with HOME and the XDG folders moved into a new temporary home.
 */
#include "support/throwaway_home.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brivo::testing {

int run_tests_in_throwaway_home(int argc, char** argv, const char* tag) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (std::string("brivo-") + tag + "-home-XXXXXX")).string();
    // mkdtemp fills in the X's in place, so `pattern` names the folder only from here on; on
    // failure no test runs.
    if (!::mkdtemp(pattern.data())) return 2;
    const fs::path home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::unsetenv("DISPLAY");

    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The error_code overload keeps a failed removal from throwing or changing the result.
    std::error_code ec;
    fs::remove_all(home, ec);
    return result;
}

}  // namespace brivo::testing
