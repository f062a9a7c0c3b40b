/*
 * Builds the archive's errors and turns them into text. Each factory starts from a default
 * StoreError and fills only the fields its kind uses, so `kind` must be read before the others, as
 * display_store_error does.
 */
#include "store/error.h"

#include <fmt/core.h>

namespace brivo::store {

StoreError StoreError::sqlite(int code, std::string description) {
    StoreError error;
    error.kind = StoreErrorKind::Sqlite;
    error.sqlite_code = code;
    error.text = std::move(description);
    return error;
}

StoreError StoreError::from_io(IoError io_error) {
    StoreError error;
    error.kind = StoreErrorKind::Io;
    error.io = std::move(io_error);
    return error;
}

StoreError StoreError::newer_schema(std::int32_t version) {
    StoreError error;
    error.kind = StoreErrorKind::NewerSchema;
    error.schema = version;
    return error;
}

StoreError StoreError::message(std::string sentence) {
    StoreError error;
    error.kind = StoreErrorKind::Message;
    error.text = std::move(sentence);
    return error;
}

std::string display_store_error(const StoreError& error) {
    // Without a default label, compilers can warn when a new kind is not handled here.
    switch (error.kind) {
        case StoreErrorKind::Sqlite:
            return fmt::format("archivio: {}", error.text);
        case StoreErrorKind::Io:
            return fmt::format("archivio: {}", error.io.text());
        case StoreErrorKind::NewerSchema:
            return fmt::format("archivio di una versione più recente di Brivo (schema {})", error.schema);
        case StoreErrorKind::Message:
            return error.text;
    }
    // Reached only if `kind` holds a value outside the enumeration.
    return error.text;
}

}  // namespace brivo::store
