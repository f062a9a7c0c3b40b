#include "common/decimal.h"

#include "support/decimal_comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brivo::inline common {
namespace {

// Floats widened for JSON under the decimal comma of an Italian desktop: each
// reads back as its shortest decimal text says, not as the part before a '.'.
TEST(WidenFloat, ReadsBackTheShortestTextUnderADecimalCommaLocale) {
    const brivo::testing::DecimalCommaLocale italian;
    ASSERT_TRUE(italian.active()) << brivo::testing::kNoDecimalCommaLocale;
    const std::pair<float, double> cases[] = {
        {0.25f, 0.25},
        {0.7f, 0.7},
        {0.35f, 0.35},
        {-0.2f, -0.2},
        {1.0f / 3.0f, 0.33333334},
        {85.0f, 85.0},
        {1e-7f, 1e-7},
        {1e-40f, 1e-40},
        {std::numeric_limits<float>::max(), 3.4028235e38},
        {0.0f, 0.0},
    };
    for (const auto& [value, widened] : cases) EXPECT_EQ(widen_float(value), widened) << value;
    EXPECT_EQ(widen_float(std::numeric_limits<float>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(widen_float(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace brivo::common
