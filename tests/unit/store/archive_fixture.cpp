/*
 * Gives the archive tests two ways into one file: a Store opened through the store's own opening
 * code, and a raw SQLite connection that plants and reads rows beside it. On the raw side integer
 * builds on text and text on column, so these queries share one path for preparing, stepping and
 * reporting errors. Failures leave as exceptions rather than return values, so a broken setup
 * stops the test at that point.
 */
#include "archive_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

namespace brivo::testing {

RawDb::RawDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        throw std::runtime_error(std::string("raw open: ") + sqlite3_errmsg(db_));
    }
    // The Store holds its own connection to the same file, so a lock is waited out for up to 2000
    // ms instead of failing at once.
    sqlite3_busy_timeout(db_, 2000);
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(std::string_view sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The text belongs to SQLite and is gone after sqlite3_free, so it is copied first.
        std::string message = error != nullptr ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("raw exec: " + message + " in: " + std::string(sql));
    }
}

std::vector<std::string> RawDb::column(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("raw prepare: ") + sqlite3_errmsg(db_));
    }
    std::vector<std::string> values;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // A NULL column yields a null pointer, from which no string may be built, hence the type
        // test.
        values.emplace_back(sqlite3_column_type(statement, 0) == SQLITE_NULL ? "<null>" : text);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("raw step: ") + sqlite3_errmsg(db_));
    return values;
}

std::string RawDb::text(std::string_view sql) {
    auto values = column(sql);
    // No row and several rows both throw, so a loose WHERE clause cannot pass unnoticed.
    if (values.size() != 1) throw std::runtime_error("raw text: expected one row in: " + std::string(sql));
    return values[0];
}

std::int64_t RawDb::integer(std::string_view sql) { return std::stoll(text(sql)); }

std::shared_ptr<store::Store> open_test_store(const std::filesystem::path& path,
                                       std::optional<std::filesystem::path> stick_root) {
    auto connection = store::open_store(path);
    if (!connection) throw std::runtime_error("open_store: " + store::display_store_error(connection.error()));
    return std::make_shared<store::Store>(std::move(*connection), std::move(stick_root));
}

std::vector<std::string> store_messages(const LogRecorder& log, LogLevel level, std::string_view target) {
    return log.messages(level, target);
}

}  // namespace brivo::testing
