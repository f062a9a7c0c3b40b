/*
 * Builds this computer's identity string from a host id file and the user name, falling back to
 * the host name when no file yields an id, and moves history rows from one identity to another.
 * Files are tried in order, and the first usable one is parsed into 16 bytes, which are then
 * hashed. The adoption runs under the store's lock in one transaction, with a row in meta
 * recording that it was done.
 */
#include "store/machine_id.h"

#include "common/files.h"
#include "common/utf8.h"
#include "store/internal/sqlite.h"

#include <fmt/core.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brivo::store {
namespace {

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<HostUuid> parse_machine_id(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.size() != 32) return std::nullopt;
    HostUuid uuid{};
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        auto high = hex_value(text[2 * i]);
        auto low = hex_value(text[2 * i + 1]);
        if (!high || !low) return std::nullopt;
        // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31.
        uuid[i] = static_cast<std::uint8_t>(*high * 16 + *low);
    }
    if (std::all_of(uuid.begin(), uuid.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return uuid;
}

}  // namespace

std::optional<HostUuid> read_host_uuid(std::span<const std::filesystem::path> files) {
    for (const auto& file : files) {
        auto content = read_file(file);
        // An unreadable file, like one with malformed content, passes the search on to the next.
        if (!content) continue;
        if (auto uuid = parse_machine_id(*content)) return uuid;
    }
    return std::nullopt;
}

std::string current_user_name() {
    const char* user = std::getenv("USER");
    if (user == nullptr || !utf8::is_valid(user)) return "";
    return user;
}

std::string machine_id_from_uuid(const HostUuid& uuid, std::string_view user) {
    // The raw 16 bytes are hashed, not their hex text, so the letter case in the file cannot
    // change the identity.
    const std::string digest =
        sha256_hex(std::string_view(reinterpret_cast<const char*>(uuid.data()), uuid.size()));
    return fmt::format("mac-{}\\{}", std::string_view(digest).substr(0, 16), user);
}

std::string this_machine_id(std::span<const std::filesystem::path> machine_id_files) {
    const std::string user = current_user_name();
    if (auto uuid = read_host_uuid(machine_id_files)) return machine_id_from_uuid(*uuid, user);
    return legacy_machine_id();
}

std::string this_machine_id() { return this_machine_id(MACHINE_ID_FILES); }

std::string legacy_machine_id() {
    std::array<char, 256> buffer{};
    std::string host;
    if (gethostname(buffer.data(), buffer.size()) == 0) {
        // A truncated host name may come back without a terminating zero, so the search for the
        // end is bounded by the buffer.
        std::size_t length = strnlen(buffer.data(), buffer.size());
        host = utf8::lossy(std::string_view(buffer.data(), length));
    }
    return fmt::format("{}\\{}", host, current_user_name());
}

StoreResult<std::int64_t> adopt_machine_id(Store& store, std::string_view old_id, std::string_view new_id) {
    const std::string key = fmt::format("machine_adopted:{}", new_id);
    LockedStore locked = StoreAccess::lock(store);
    sqlite3* db = locked.db();
    // Lookup, re-tagging and mark share one transaction: an early return on error lets its
    // destructor roll back, so no re-tagging is kept without the mark that stops a second run.
    auto transaction = Transaction::begin(db);
    if (!transaction) return fail(transaction);
    bool adopted_before = false;
    auto looked = for_each_row(db, "SELECT 1 FROM meta WHERE key = ?1", {std::string_view(key)},
                               [&](const Row&) -> StoreResult<void> {
                                   adopted_before = true;
                                   return {};
                               });
    if (!looked) return fail(looked);
    if (adopted_before) {
        transaction->rollback();
        return 0;
    }
    auto retagged = execute(db, "UPDATE operations SET machine = ?2 WHERE machine = ?1", {old_id, new_id});
    if (!retagged) return fail(retagged);
    // Read before the INSERT below, which would replace the count with its own.
    const std::int64_t count = changed_rows(db);
    // Written even when no row matched, so a later call with the same new id changes nothing.
    auto remembered = execute(db, "INSERT INTO meta(key, value) VALUES (?1, ?2)", {std::string_view(key), old_id});
    if (!remembered) return fail(remembered);
    if (auto committed = transaction->commit(); !committed) return fail(committed);
    return count;
}

}  // namespace brivo::store
