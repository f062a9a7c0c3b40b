/*
 * Adds two one-argument SQL functions to a connection, both instances of one template over the
 * same path conversion: one returns the stored text, the other the stick flag as 1 or 0. The
 * portable root reaches each call as a raw pointer in the functions' user data, so it is read at
 * call time, not copied at registration.
 */
#include "store/internal/stored_path_sql.h"

#include "store/stored_path.h"

#include <sqlite3.h>

#include <new>
#include <string>

namespace brivo::store {
namespace {

using StickRoot = std::optional<std::filesystem::path>;

// A path that is not text matches no stored source: the answer is NULL.
template <bool Flag>
void stored_path_function(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    // For a value of type TEXT, a null pointer means the conversion ran out of memory, not SQL
    // NULL.
    if (bytes == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const auto* stick_root = static_cast<const StickRoot*>(sqlite3_user_data(context));
    try {
        const std::string text(bytes, static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
        const StoredPath stored = stored_path_text(*stick_root, std::filesystem::path(text));
        if constexpr (Flag) {
            sqlite3_result_int(context, stored.on_stick ? 1 : 0);
        } else {
            // SQLite takes its own copy here, since `stored` is destroyed at the end of the block.
            sqlite3_result_text64(context, stored.text.data(), stored.text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

}  // namespace

bool register_stored_path_functions(sqlite3* db, const StickRoot& stick_root) {
    void* root = const_cast<StickRoot*>(&stick_root);
    // Deterministic lets SQLite reuse a result for equal arguments, which holds while the root
    // stays unchanged.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    return sqlite3_create_function_v2(db, "stored_path_text", 1, flags, root, stored_path_function<false>, nullptr,
                                      nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "stored_path_on_stick", 1, flags, root, stored_path_function<true>, nullptr,
                                      nullptr, nullptr) == SQLITE_OK;
}

}  // namespace brivo::store
