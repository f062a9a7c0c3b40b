// The notices tests run in a home of their own: the watched folder defaults to the
// user's download folder, which GLib reads once per process from HOME.
#include "support/throwaway_home.h"

int main(int argc, char** argv) {
    return brivo::testing::run_tests_in_throwaway_home(argc, argv, "notices");
}
