// A file left out of a tidy-up or a PDF tool, or one that failed: its display name
// and one user sentence saying why.
#pragma once

#include <string>

namespace brivo::organizer {

struct FileIssue {
    std::string name;
    std::string reason;

    bool operator==(const FileIssue&) const = default;
};

}  // namespace brivo::organizer
