/*
 * Tests how a requested window position is reported until the system confirms it or the time limit
 * runs out.
 */
#include "pet_state/linux/linux_pet_shell.h"

#include <gtest/gtest.h>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

TEST(LinuxPetShell, ARequestedGeometryStandsUntilTheWindowSystemAgreesOrHalfASecondPasses) {
    PendingValue<DevicePoint> position;
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(position.answer({1, 2}, t0, 500ms), (DevicePoint{1, 2}));

    position.request({10, 20}, t0);
    EXPECT_EQ(position.answer({1, 2}, t0 + 10ms, 500ms), (DevicePoint{10, 20}));   // not applied yet
    EXPECT_EQ(position.answer({10, 20}, t0 + 20ms, 500ms), (DevicePoint{10, 20})); // applied: forgotten
    EXPECT_EQ(position.answer({3, 4}, t0 + 30ms, 500ms), (DevicePoint{3, 4}));

    position.request({50, 60}, t0);
    // The limit is inclusive: at exactly 500 ms the reported point wins over the unconfirmed
    // request for (50, 60).
    EXPECT_EQ(position.answer({3, 4}, t0 + 500ms, 500ms), (DevicePoint{3, 4}));   // never applied: given up
}

}  // namespace
}  // namespace brivo::pet
