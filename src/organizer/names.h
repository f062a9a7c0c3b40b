// Clean file and folder names: what any text becomes so that it is a safe name on
// every common file system, how names are compared (NFC, then full lower case),
// how a name is made unique, and how a long name is shortened for display.
//
// Limits count characters (Unicode scalar values), as the naming rules do. On top
// of that a cleaned name never exceeds CLEAN_NAME_MAX_BYTES bytes, cut at a
// character boundary: Linux allows 255 bytes per name, and a cleaned name must
// still fit after `unique_name` adds "_n" and the copy step wraps it in its hidden
// temporary form "." + name + ".brivo-tmp".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace brivo::organizer {

// Character limits the callers pass.
inline constexpr std::size_t STEM_LIMIT = 100;         // proposed stems, name parts, edited names
inline constexpr std::size_t FOLDER_NAME_LIMIT = 60;   // folder names
inline constexpr std::size_t EXTENSION_LIMIT = 16;     // extensions
inline constexpr std::size_t COPY_NAME_LIMIT = 200;    // a whole file name the user asks for

// Byte limits of names on disk.
inline constexpr std::size_t NAME_MAX_BYTES = 255;           // Linux NAME_MAX
inline constexpr std::size_t COPY_TEMP_EXTRA_BYTES = 11;     // "." + name + ".brivo-tmp"
inline constexpr std::size_t UNIQUE_SUFFIX_RESERVE_BYTES = 7;  // "_" and up to six digits
// The longest name `unique_name` produces, and the longest cleaned name.
inline constexpr std::size_t UNIQUE_NAME_MAX_BYTES = NAME_MAX_BYTES - COPY_TEMP_EXTRA_BYTES;
inline constexpr std::size_t CLEAN_NAME_MAX_BYTES = UNIQUE_NAME_MAX_BYTES - UNIQUE_SUFFIX_RESERVE_BYTES;

// The name keys already used in a folder or a batch.
using TakenNames = std::unordered_set<std::string>;

// U+0000-U+001F, U+007F-U+009F, < > : " / \ | ? *, U+200B-U+200F, U+202A-U+202E,
// U+2066-U+2069 and U+FEFF.
bool is_forbidden_name_char(char32_t c);
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, and COM/LPT followed by exactly one of
// 0-9 ¹ ² ³, compared after full upper-casing.
bool is_reserved_device_name(std::string_view stem);

std::string nfc_string(std::string_view text);
// NFC, then the full lower-case mapping: names with the same key are the same name.
std::string name_key(std::string_view name);

// The cleaned name, at most `limit` characters; may be empty.
std::string sanitize_file_name(std::string_view text, std::size_t limit);
// As above, with an empty result replaced by "Documento"/"Document" (folder-name language).
std::string sanitize_file_name_or_default(std::string_view text, std::size_t limit);

// A name split at its extension: after the last ".", unless that dot is the first
// or the last character (then there is no extension and the stem is the name).
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};
NameParts split_extension(std::string_view name);

// Letters and digits only, full lower case, at most 16 characters; may be empty.
std::string clean_extension(std::string_view text);

// `name` when its key is free, else the first free "stem_n.ext" for n = 2, 3, ...
// The set is left unchanged; callers add the key of the name they keep.
std::string unique_name(std::string_view name, const TakenNames& taken);

// For display: at most `limit` characters, the end (and so the extension) kept.
std::string shorten_file_name(std::string_view name, std::size_t limit);

// A folder as menus and questions show it: its name, or "parent/name" when the
// name is all ASCII digits (a year or month folder: "Fatture/2024"). A path
// without a last component shows whole.
std::string short_folder_display(const std::filesystem::path& folder);

}  // namespace brivo::organizer
