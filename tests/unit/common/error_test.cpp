/*
 * Checks how an IoError reads as text: one made from an errno gives the system's message followed
 * by its number, while one made from free text has code 0 and no suffix.
 */
#include "common/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace brivo::inline common {
namespace {

TEST(IoErrorTest, SystemErrorsReadAsTextThenNumber) {
    EXPECT_EQ(IoError::from_errno(ENOENT).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError::from_errno(EIO).text(), "Input/output error (os error 5)");
    EXPECT_EQ(IoError::from_errno(ENOSPC).code, ENOSPC);
}

TEST(IoErrorTest, OtherErrorsReadAsTheirOwnText) {
    IoError error = IoError::other("troppe copie di config.json messe da parte");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.text(), "troppe copie di config.json messe da parte");
}

}  // namespace
}  // namespace brivo::common
