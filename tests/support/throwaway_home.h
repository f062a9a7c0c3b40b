// A home of the test run's own for test programs that reach GLib: GLib reads HOME
// and the XDG folders once per process (the Trash, the user folders), so main()
// calls this before any test runs, and nothing a test does reaches the real home.
#pragma once

#include <gtest/gtest.h>

namespace brivo::testing {

// Sets HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME to a fresh folder
// (named after `tag`), unsets DISPLAY, runs the tests and removes the folder.
int run_tests_in_throwaway_home(int argc, char** argv, const char* tag);

}  // namespace brivo::testing
