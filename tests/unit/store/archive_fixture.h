// Helpers of the archive tests: a fresh archive in a temporary folder, a second
// raw connection to set files up and look inside them, and the archive's log lines.
#pragma once

#include "common/log.h"
#include "store/store.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace brivo::testing {

// A plain SQLite connection (no pragmas of the store) to an archive file.
// Failures throw, which fails the test.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void exec(std::string_view sql);
    std::int64_t integer(std::string_view sql);
    // The first column of every row, NULL as "<null>".
    std::vector<std::string> column(std::string_view sql);
    std::string text(std::string_view sql);

private:
    sqlite3* db_ = nullptr;
};

// Opens (creating) an archive and wraps it in a Store; fails the test on error.
std::shared_ptr<store::Store> open_test_store(const std::filesystem::path& path,
                                       std::optional<std::filesystem::path> stick_root = std::nullopt);

// A test with a fresh archive and a raw connection to look inside it.
class ArchiveTest : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<store::Store> store = open_test_store(dir / "brivo.db");
    RawDb db{dir / "brivo.db"};
};

// The messages logged under `target` (the archive's by default) at `level`.
std::vector<std::string> store_messages(const LogRecorder& log, LogLevel level,
                                        std::string_view target = "brivo_lib::store");

}  // namespace brivo::testing
