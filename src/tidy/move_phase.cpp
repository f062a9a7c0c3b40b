#include "tidy/move_phase.h"

#include "common/fileops.h"
#include "organizer/file_digest.h"
#include "organizer/file_errors.h"

#include <cerrno>

namespace brivo::tidy {

namespace {

organizer::FileIssue still_there(const organizer::CopiedFile& file, const std::string& cause) {
    return organizer::FileIssue{file.name, fill(kStillThere, cause)};
}

}  // namespace

std::optional<organizer::FileIssue> check_and_remove_source(const organizer::CopiedFile& file, const std::filesystem::path& destination) {
    const auto copy = organizer::sha256_file_hex(destination / file.name);
    if (!copy) return still_there(file, fill(kCopyUnreadable, copy.error().text()));
    if (copy->sha256 != file.sha256) return still_there(file, kCopyDiffers.str());
    const auto source = organizer::sha256_file_hex(file.source);
    if (!source) return still_there(file, fill(kSourceUnreadable, source.error().text()));
    if (source->sha256 != file.sha256) return still_there(file, kSourceChanged.str());
    if (fileops::unlink(file.source.c_str()) != 0) {
        return still_there(file, organizer::file_error_text(IoError::from_errno(errno)));
    }
    return std::nullopt;
}

std::vector<organizer::FileIssue> move_sources(const std::vector<organizer::CopiedFile>& files, const std::filesystem::path& destination) {
    std::vector<organizer::FileIssue> issues;
    for (const auto& file : files) {
        if (auto issue = check_and_remove_source(file, destination)) issues.push_back(std::move(*issue));
    }
    return issues;
}

std::vector<organizer::FileIssue> not_moved_issues(const std::vector<organizer::CopiedFile>& files, const std::string& cause) {
    std::vector<organizer::FileIssue> issues;
    issues.reserve(files.size());
    for (const auto& file : files) issues.push_back(still_there(file, cause));
    return issues;
}

}  // namespace brivo::tidy
