// Which of identical files a user calls the original. Desktops, file managers and
// browsers name a second copy of a file by marking the first one's name: "Copia di
// fattura.pdf", "fattura - Copia.pdf", "fattura copy 2.pdf", "fattura (copia).pdf",
// "fattura (1).pdf". Among files with the same bytes, the original is the one whose
// name has no such mark, then the oldest, then the first by name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::organizer {

// Whether the name (its extension aside) carries a copy mark of the
// Italian or English desktops: the prefixes "Copia di " and "Copy of "; the endings
// " - Copia", " - Copy" (Windows), " copia", " copy" and those with a number after
// them (macOS), " (copia)", " (copy)", " (altra copia)", " (another copy)" and
// " (copia N)", " (copy N)" (GNOME Files), and "(N)" with or without a blank before
// it (browsers, Windows, KDE), N of one to three digits. Letter case does not
// matter; a mark alone is no mark ("Copy.pdf", "(1).pdf").
bool has_copy_mark(std::string_view name);

// One of identical files, as the choice of the original sees it.
struct TwinFile {
    std::string name;  // as dropped
    std::optional<std::filesystem::file_time_type> modified;  // none: unreadable, counts as newest
};

// Whether `a` is the one to keep over `b`: no copy mark over one, then the older
// modification time, then the first name (compared by name_key, then byte for byte).
bool kept_over(const TwinFile& a, const TwinFile& b);

// The file at `path` named `name`, its modification time read (blocking).
TwinFile twin_file(const std::filesystem::path& path, std::string name);

}  // namespace brivo::organizer
