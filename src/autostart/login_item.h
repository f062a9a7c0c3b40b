// The start-at-login item: what set-up builds once, in normal mode only, for the
// running executable, and keeps in AppState. It may carry a refusal: a place the
// autostart entry cannot start Brivo from. Such an item exists (the settings page
// shows the refusal) but is never turned on.
#pragma once

#include "common/text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::autostart {

inline constexpr std::string_view LOGIN_ITEM_NAME = "Brivo";

struct LoginItem {
    std::string name{LOGIN_ITEM_NAME};
    std::string program;             // the running executable's absolute path
    std::optional<TextPair> refusal;  // present: the item must not be turned on
};

// A path the entry cannot carry: a line break or another control character, or
// bytes that are not UTF-8 (a desktop entry is UTF-8 text).
inline constexpr TextPair REFUSAL_PATH_CHARACTER{
    "nel percorso di Brivo c'è un carattere che il sistema non accetta (un a capo o un carattere di controllo). "
    "Spostala in un'altra cartella e riprova.",
    "Brivo's path has a character the system doesn't accept (a line break or a control character). Move it to "
    "another folder and try again."};
inline constexpr TextPair REFUSAL_READ_ONLY{
    "Brivo è aperta da un disco in sola lettura. Copiala in una tua cartella, riaprila da lì e riprova.",
    "Brivo is running from a read-only disk. Copy it to one of your folders, open it from there and try again."};

// The item for `executable`; none (logged as a warning) when no entry can name it.
std::optional<LoginItem> build_login_item(const std::filesystem::path& executable);

// The refusal for a program path, the path first; `read_only_mount` none when
// the file system could not be asked.
std::optional<TextPair> login_item_refusal(std::string_view program, std::optional<bool> read_only_mount);

// Whether the file system holding `path` is mounted read-only; none when it cannot be asked.
std::optional<bool> on_read_only_mount(const std::filesystem::path& path);

}  // namespace brivo::autostart
