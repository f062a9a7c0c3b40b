// The desktop tests run in a home of their own (the Trash, the user folders).
#include "support/throwaway_home.h"

int main(int argc, char** argv) {
    return brivo::testing::run_tests_in_throwaway_home(argc, argv, "desktop");
}
