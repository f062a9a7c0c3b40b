#include "store/store.h"

#include "common/log.h"
#include "store/internal/log_target.h"
#include "store/internal/sqlite.h"
#include "store/internal/stored_path_sql.h"
#include "store/migrations.h"

#include <strings.h>

#include <utility>

namespace brivo::store {
namespace {

StoreResult<std::int32_t> read_user_version(sqlite3* db) {
    auto version = query_integer(db, "PRAGMA user_version");
    if (!version) return std::unexpected(version.error());
    // The header field is 32 bits; SQLite reports it as a signed number.
    return static_cast<std::int32_t>(*version);
}

// Step 7 of opening: switch to write-ahead logging, and only warn when the file
// cannot (an in-memory database answers "memory").
StoreResult<void> enable_wal(sqlite3* db) {
    auto statement = Statement::prepare(db, "PRAGMA journal_mode=WAL");
    if (!statement) return std::unexpected(statement.error());
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return std::unexpected(database_error("journal_mode senza risposta"));
    auto mode = statement->row().text(0);
    if (!mode) return std::unexpected(mode.error());
    if (strcasecmp(mode->c_str(), "wal") != 0) {
        log_warn(STORE_LOG_TARGET, "archivio senza WAL (journal_mode={})", *mode);
    }
    return {};
}

StoreResult<void> configure_and_migrate(const Connection& connection) {
    sqlite3* db = connection.handle();
    sqlite3_extended_result_codes(db, 1);
    if (int rc = sqlite3_busy_timeout(db, 2000); rc != SQLITE_OK) {
        return std::unexpected(sqlite_error(db, rc));
    }
    for (std::string_view pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL", "PRAGMA secure_delete = ON"}) {
        // These pragmas answer with a row on some builds; the answer is not needed.
        auto statement = Statement::prepare(db, pragma);
        if (!statement) return std::unexpected(statement.error());
        if (auto ran = statement->run(); !ran) return ran;
    }
    auto version = read_user_version(db);
    if (!version) return std::unexpected(version.error());
    // A newer program's archive is never written, not even switched to WAL.
    if (*version > CURRENT_SCHEMA_VERSION) return std::unexpected(StoreError::newer_schema(*version));
    if (auto wal = enable_wal(db); !wal) return wal;
    return migrate_store(connection);
}

}  // namespace

Connection::Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

Store::Store(Connection connection, std::optional<std::filesystem::path> stick_root)
    : connection_(std::move(connection)), stick_root_(std::move(stick_root)) {
    // Without them a clear of the history fails (and says so); nothing else needs them.
    if (!register_stored_path_functions(connection_.handle(), stick_root_))
        log_error(STORE_LOG_TARGET, "archivio: funzioni dei percorsi non registrate");
}

StoreResult<Connection> open_store(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    // The Store's own mutex serialises every use, so SQLite's is not needed.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        int code = raw != nullptr ? sqlite3_extended_errcode(raw) : rc;
        return std::unexpected(sqlite_error(raw, code));
    }
    if (auto ready = configure_and_migrate(connection); !ready) return std::unexpected(ready.error());
    return connection;
}

StoreResult<void> migrate_store(const Connection& connection) {
    sqlite3* db = connection.handle();
    // A step that builds a table anew drops the old one: with foreign keys on, that
    // drop would delete its rows through every cascade first. The pragma is a no-op
    // inside a transaction, so it is set around the steps.
    auto keys_off = execute(db, "PRAGMA foreign_keys = OFF");
    if (!keys_off) return keys_off;
    struct KeysBackOn {
        sqlite3* db;
        ~KeysBackOn() {
            if (auto on = execute(db, "PRAGMA foreign_keys = ON"); !on)
                log_error(STORE_LOG_TARGET, "archivio: chiavi esterne non riattivate: {}", display_store_error(on.error()));
        }
    } keys_back_on{db};
    while (true) {
        auto transaction = Transaction::begin(db);
        if (!transaction) return std::unexpected(transaction.error());
        auto version = read_user_version(db);
        if (!version) return std::unexpected(version.error());
        if (*version < 0) {
            return std::unexpected(StoreError::message("versione dell'archivio non valida"));
        }
        if (*version > CURRENT_SCHEMA_VERSION) return std::unexpected(StoreError::newer_schema(*version));
        if (*version == CURRENT_SCHEMA_VERSION) {
            transaction->rollback();  // nothing was written
            return {};
        }
        const std::int32_t next = *version + 1;
        if (auto ran = execute_script(db, MIGRATIONS[static_cast<std::size_t>(*version)]); !ran) return ran;
        // PRAGMA takes no parameters; the number is ours.
        if (auto set = execute(db, fmt::format("PRAGMA user_version = {}", next)); !set) return set;
        if (auto committed = transaction->commit(); !committed) return committed;
        log_info(STORE_LOG_TARGET, "archivio: schema {}", next);
    }
}

StoreResult<void> checkpoint_store(Store& store) {
    LockedStore locked = StoreAccess::lock(store);
    auto statement = Statement::prepare(locked.db(), "PRAGMA wal_checkpoint(TRUNCATE)");
    if (!statement) return std::unexpected(statement.error());
    auto stepped = statement->step();
    if (!stepped) return std::unexpected(stepped.error());
    // The row's values are not looked at: a checkpoint that a reader held back still counts.
    if (!*stepped) return std::unexpected(database_error("wal_checkpoint senza risposta"));
    return {};
}

}  // namespace brivo::store
