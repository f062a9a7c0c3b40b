// The organizer tests run in a home of their own: the undo sends copies to the
// Trash under XDG_DATA_HOME.
#include "support/throwaway_home.h"

int main(int argc, char** argv) {
    return brivo::testing::run_tests_in_throwaway_home(argc, argv, "organizer");
}
