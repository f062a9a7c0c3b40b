// The archive's error: a database failure, an I/O failure, a schema newer than
// this program knows, or a sentence meant for the user (already in the interface
// language, shown unchanged).
#pragma once

#include "common/error.h"

#include <cstdint>
#include <expected>
#include <string>

namespace brivo::store {

enum class StoreErrorKind { Sqlite, Io, NewerSchema, Message };

struct StoreError {
    StoreErrorKind kind = StoreErrorKind::Sqlite;
    // Sqlite: the extended result code (SQLITE_ERROR for failures that are ours,
    // such as a column of an unexpected type) and the description.
    int sqlite_code = 0;
    // Sqlite: the engine's (or our) description; Message: the sentence.
    std::string text;
    IoError io;                 // Io
    std::int32_t schema = 0;    // NewerSchema: the version found in the file

    // The primary result code (SQLITE_BUSY, SQLITE_CORRUPT ...), which start-up
    // uses to tell a busy file from a damaged one.
    int primary_code() const { return sqlite_code & 0xff; }

    static StoreError sqlite(int code, std::string description);
    static StoreError from_io(IoError error);
    static StoreError newer_schema(std::int32_t version);
    static StoreError message(std::string sentence);
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

// The log text of an error:
//  Sqlite, Io:   "archivio: {description}"
//  NewerSchema:  "archivio di una versione più recente di Brivo (schema {n})"
//  Message:      the sentence itself
std::string display_store_error(const StoreError& error);

}  // namespace brivo::store
