// The archive "brivo.db": opening it (creating and migrating it to the current
// schema), the shared handle `Store`, and the write-ahead-log checkpoint.
//
// A `Store` holds the one SQLite connection behind its mutex together with the
// portable root. Every archive operation locks it once and holds the lock for one
// whole statement, one whole query with its rows, or one whole transaction; write
// transactions begin with "BEGIN IMMEDIATE". Callers run the operations on the
// blocking pool (or directly in set-up and at exit) and share the `Store` through
// a shared_ptr; the connection closes with the last holder.
#pragma once

#include "store/error.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

struct sqlite3;

namespace brivo::store {

// The schema version `open_store` brings every archive to.
inline constexpr std::int32_t CURRENT_SCHEMA_VERSION = 4;

// One open database connection; closes when destroyed.
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* handle) : handle_(handle) {}
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const { return handle_; }

private:
    sqlite3* handle_ = nullptr;
};

class Store {
public:
    // `stick_root`: in portable mode the folder that holds the application and the
    // portable marker; paths under it are stored relative to it.
    Store(Connection connection, std::optional<std::filesystem::path> stick_root);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::optional<std::filesystem::path>& stick_root() const { return stick_root_; }

private:
    friend struct StoreAccess;  // the module's own operations take the lock through it
    std::mutex mutex_;
    Connection connection_;
    std::optional<std::filesystem::path> stick_root_;
};

// Opens (creating when missing) the archive at `path` and brings it to the current
// version. A newer schema gives NewerSchema before anything in the file changes. Busy
// and damaged files give Sqlite with the engine's result code (see primary_code).
StoreResult<Connection> open_store(const std::filesystem::path& path);

// Brings an open connection's schema to the current version, one transaction per
// step, with foreign keys off meanwhile; steps completed before a failure stay
// committed.
StoreResult<void> migrate_store(const Connection& connection);

// "PRAGMA wal_checkpoint(TRUNCATE)" under the store's lock.
StoreResult<void> checkpoint_store(Store& store);

}  // namespace brivo::store
