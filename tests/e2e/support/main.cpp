// The main of every end-to-end test executable: takes the time zone of the tests' hour,
// makes this process the reaper of whatever its children leave behind, and ends the
// shared display after the tests.
#include "support/display.h"
#include "support/process.h"
#include "support/zone_at_hour.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SharedDisplayEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        brivo::e2e::end_shared_display();
        brivo::e2e::kill_stray_children({});
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (const auto zone = brivo::e2e::take_zone_at_hour()) std::fprintf(stderr, "time zone of this run: %s\n", zone->c_str());
    brivo::e2e::become_subreaper();
    ::testing::AddGlobalTestEnvironment(new SharedDisplayEnvironment);
    return RUN_ALL_TESTS();
}
