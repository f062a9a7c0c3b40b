// Destination templates: the paths the user writes in the settings for the main
// folder and for each category, absolute or relative to the main folder, with the
// placeholders {cartella}/{folder}, {anno}/{year}, {mese}/{month} and
// {categoria}/{category}. Parsing validates a template into a root and its
// components; expansion fills one component with a batch's values. Pure text:
// nothing here touches the disk.
#pragma once

#include "common/time.h"
#include "settings/category.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <expected>
#include <vector>

namespace brivo::organizer {

// Why a template is refused; payloads as described per kind.
enum class DestinationErrorKind {
    Empty,
    TooLong,             // more than 260 characters
    DotDot,
    UnknownPlaceholder,  // payload: the offending text, first 30 characters
    UnknownPrefix,       // payload: a letter as typed and a colon ("c:")
    DriveMissing,        // payload: the path text
    OtherComputer,
    BadFolderName,       // payload: the component, first 40 characters
};

struct DestinationError {
    DestinationErrorKind kind = DestinationErrorKind::Empty;
    std::string payload;

    bool operator==(const DestinationError&) const = default;
};

// The error's sentence in the interface language.
std::string display_destination_error(const DestinationError& error);

struct DestinationRoot {
    enum class Kind {
        Relative,  // under the main folder
        Absolute,  // began with one slash or backslash
        Network,   // began with two; the first two components are server and share
        Drive,     // a letter, a colon, then a separator or the end
    };
    Kind kind = Kind::Relative;
    char drive_letter = 0;  // upper case, for Drive only

    bool operator==(const DestinationRoot&) const = default;
};

struct ParsedDestination {
    DestinationRoot root;
    std::vector<std::string> components;  // trimmed, never empty, never "."

    bool operator==(const ParsedDestination&) const = default;
};

inline constexpr std::size_t DESTINATION_MAX_CHARS = 260;

std::expected<ParsedDestination, DestinationError> parse_destination(std::string_view text);

// True when the text parses and is anchored: absolute, network or drive.
bool destination_is_valid(std::string_view text);

// A batch's values for expanding a template.
struct TemplateValues {
    std::string folder;  // the batch folder name
    std::string year;    // four digits
    std::string month;   // two digits, "03"
    settings::Category category = settings::Category::Altro;  // its label in the folder-name language
};

// The values of a batch dated `batch_date`: its year and month, zero-padded.
TemplateValues template_values(std::string folder, const Date& batch_date, settings::Category category);

// Expands one component. Without values it only validates: known placeholders
// expand to nothing. A "/" inside a value is left for the caller's cleaning.
std::expected<std::string, DestinationError> expand_destination_template(
    std::string_view component, const std::optional<TemplateValues>& values);

// `base` with each component appended, one "/" between parts (none added after a
// base that already ends with one). Components never hold a separator.
std::filesystem::path join_components(const std::filesystem::path& base,
                                      const std::vector<std::string>& components);

}  // namespace brivo::organizer
