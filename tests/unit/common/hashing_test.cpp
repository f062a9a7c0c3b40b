/*
 * Checks SHA-256 over strings, files and pieces against published digests, and the shape of random
 * hex keys. The same million bytes are hashed once from a file and once in pieces, and both must
 * give the same digest.
 */
#include "common/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace brivo::inline common {
namespace {

// Reference values of FIPS 180-2.
constexpr const char* kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kMillionA = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256Test, BytesAndFilesGiveLowerCaseHex) {
    testing::TempDir dir;
    EXPECT_EQ(sha256_hex(""), kEmpty);
    EXPECT_EQ(sha256_hex("abc"), kAbc);
    EXPECT_EQ(sha256_file(dir.write("empty", "")), kEmpty);
    EXPECT_EQ(sha256_file(dir.write("abc", "abc")), kAbc);
    // Larger than one read buffer.
    EXPECT_EQ(sha256_file(dir.write("a", std::string(1000000, 'a'))), kMillionA);
}

TEST(Sha256Test, PiecesHashLikeTheWhole) {
    Sha256 hash;
    const std::string million(1000000, 'a');
    // 1000000 is 244 pieces of 4096 and a rest of 576; the min keeps the last update inside the
    // string.
    for (std::size_t at = 0; at < million.size(); at += 4096)
        hash.update(million.data() + at, std::min<std::size_t>(4096, million.size() - at));
    EXPECT_EQ(hash.finish_hex(), kMillionA);
}

TEST(Sha256Test, MissingFileIsAnError) {
    testing::TempDir dir;
    EXPECT_EQ(sha256_file(dir / "missing").error().code, ENOENT);
}

TEST(RandomHexTest, TwoDigitsPerByteAndNeverTheSame) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string key = random_hex(16);
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The set drops duplicates, so a size of 20 after 20 draws means that no key came twice.
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(random_hex(0), "");
}

}  // namespace
}  // namespace brivo::common
