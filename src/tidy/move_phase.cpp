/*
 * Takes copied files and deletes their sources one by one, gathering an issue for each source that
 * has to stay. The copy in the destination is hashed first and the source second, and both must
 * match the digest stored in the CopiedFile before the unlink. A refusal goes through still_there,
 * which ties the cause to the file's name. A stop is not an issue: it ends the loop, and the files
 * after it are not looked at.
 */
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

SourceOutcome check_and_remove_source(const organizer::CopiedFile& file, const std::filesystem::path& destination,
                                      const std::atomic<bool>* stop) {
    // ECANCELED counts as a stop only while the flag is raised; otherwise it is reported as an
    // unreadable file.
    const auto stopped = [stop](const IoError& error) { return error.code == ECANCELED && stop != nullptr && stop->load(); };
    const auto copy = organizer::sha256_file_hex(destination / file.name, stop);
    if (!copy && stopped(copy.error())) return {std::nullopt, true};
    if (!copy) return {still_there(file, fill(kCopyUnreadable, copy.error().text()))};
    if (copy->sha256 != file.sha256) return {still_there(file, kCopyDiffers.str())};
    // Hashed after the copy, right before the unlink, so a change made while the copy was read
    // back is still noticed.
    const auto source = organizer::sha256_file_hex(file.source, stop);
    if (!source && stopped(source.error())) return {std::nullopt, true};
    if (!source) return {still_there(file, fill(kSourceUnreadable, source.error().text()))};
    if (source->sha256 != file.sha256) return {still_there(file, kSourceChanged.str())};
    if (fileops::unlink(file.source.c_str()) != 0) {
        return {still_there(file, organizer::file_error_text(IoError::from_errno(errno)))};
    }
    return {};
}

MovePhase move_sources(const std::vector<organizer::CopiedFile>& files, const std::filesystem::path& destination,
                       const std::atomic<bool>* stop) {
    MovePhase phase;
    for (const auto& file : files) {
        if (stop != nullptr && stop->load()) {
            phase.stopped = true;
            break;
        }
        SourceOutcome outcome = check_and_remove_source(file, destination, stop);
        if (outcome.stopped) {
            phase.stopped = true;
            break;
        }
        if (outcome.issue) phase.not_moved.push_back(std::move(*outcome.issue));
    }
    return phase;
}

std::vector<organizer::FileIssue> not_moved_issues(const std::vector<organizer::CopiedFile>& files, const std::string& cause) {
    std::vector<organizer::FileIssue> issues;
    issues.reserve(files.size());
    for (const auto& file : files) issues.push_back(still_there(file, cause));
    return issues;
}

}  // namespace brivo::tidy
