// This computer's identity, which tags the history rows and the folders chosen in
// the settings so that data made on another computer is recognised.
//
// Current form: "mac-", 16 lower-case hex digits (the first 8 bytes of the SHA-256
// of the 16-byte host id), a backslash, the user name. The "mac-" prefix is kept
// on every platform: stored rows are compared byte for byte. On Linux the host id
// is the systemd/D-Bus machine id. Without one (missing, malformed, all zero) the
// identity is the legacy form: host name, a backslash, the user name.
#pragma once

#include "store/error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brivo::store {

class Store;

using HostUuid = std::array<std::uint8_t, 16>;

// Where the host id is looked for, in order.
inline const std::array<std::filesystem::path, 2> MACHINE_ID_FILES = {
    std::filesystem::path("/etc/machine-id"), std::filesystem::path("/var/lib/dbus/machine-id")};

// The first of `files` that holds 32 hex digits (a final line feed allowed) not
// all zero, as 16 bytes.
std::optional<HostUuid> read_host_uuid(std::span<const std::filesystem::path> files);

// `USER`, or empty when unset or not UTF-8.
std::string current_user_name();

// "mac-{16 hex digits}\{user}".
std::string machine_id_from_uuid(const HostUuid& uuid, std::string_view user);

std::string this_machine_id();
std::string this_machine_id(std::span<const std::filesystem::path> machine_id_files);
// "{host name}\{user}"; the host part is empty when the name cannot be read.
std::string legacy_machine_id();

// Re-tags the operations recorded under `old_id` with `new_id`, once per `new_id`
// (remembered under the meta key "machine_adopted:{new_id}" with `old_id` as its
// value). Returns the number of re-tagged operations; 0 when adopted before.
StoreResult<std::int64_t> adopt_machine_id(Store& store, std::string_view old_id, std::string_view new_id);

}  // namespace brivo::store
