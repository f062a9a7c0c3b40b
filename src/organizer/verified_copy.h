// The verified copy of a confirmed tidy-up: `copy_batch` puts the batch's files
// into their destination folder without ever overwriting anything, and knows for
// each file placed the SHA-256 of exactly the bytes it wrote.
//
// Each file is written under a hidden temporary name in the destination itself
// ("." + final name + ".brivo-tmp"), flushed to the device, then given its final
// name by a hard link, or where the file system has none by a rename that refuses
// an existing name. Then the destination folder is flushed (with the parents of
// the folders the copy made, at the first file), so that the name survives a
// power cut before anyone relies on it: the archive records each file as soon as
// it is placed, and the move phase deletes its source. Blocking: run it on the
// blocking pool.
//
// A caller that must be able to clean up after a crash hears of each folder level
// and temporary file before it is made and of each file once it is placed, and
// may stop the copy from another thread.
#pragma once

#include "organizer/file_issue.h"

#include "common/error.h"
#include "desktop/platform.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brivo::organizer {

struct CopyRequest {
    std::filesystem::path source;
    std::string name;  // the name the copy is to have (proposed or edited)
};

struct CopiedFile {
    std::filesystem::path source;
    std::string name;     // final name in the destination
    std::string sha256;   // of the bytes written, 64 lower-case hex digits
    std::uint64_t size = 0;
};

struct CopyOutcome {
    std::string destination;          // as text, invalid UTF-8 replaced by U+FFFD
    std::vector<std::string> copied;  // final names, in order
    std::vector<FileIssue> failed;    // name as requested, reason in the UI language
    std::vector<CopiedFile> files;    // the files placed, in order
    std::uint32_t created_dirs = 0;   // folder levels created (0 when nothing was copied)
    bool stopped = false;             // a stop came: the file in progress and the rest were left
};

// A file written whole under its temporary name, about to be given `name`.
struct Placing {
    std::filesystem::path temporary;
    std::string name;
    std::filesystem::path source;
    std::string sha256;
    std::uint64_t size = 0;
};

// What the caller hears of and asks of a copy in progress.
struct CopyWatch {
    // Before the destination's missing folders are made: how many levels, counted
    // up from the destination.
    std::function<void(std::uint32_t levels)> making_folders;
    // Before each temporary file is created in the destination: its name.
    std::function<void(const std::string& temporary)> making_temporary;
    // Before each attempt to give a temporary file a final name.
    std::function<void(const Placing& placing)> placing;
    // Once a file has its final name and that name is on the device.
    std::function<void(const CopiedFile& file)> placed;
    // Raised from another thread: the file in progress stops and its temporary file
    // goes, unless little of it is left (then it is finished and placed); no later
    // file starts, and folders the copy made that stay empty are removed again.
    const std::atomic<bool>* stop = nullptr;
};

// Never fails as a whole: every problem ends up in `failed`. Free space is asked of
// the platform (total + 50 MiB needed).
CopyOutcome copy_batch(const desktop::DesktopPlatform& platform, const std::vector<CopyRequest>& requests,
                       const std::filesystem::path& destination, const CopyWatch& watch = {});

// "Il disco è pieno." for a full disk, else "Copia non riuscita: {}" with the
// error's text. Interface language.
std::string copy_error_text(const IoError& error);

}  // namespace brivo::organizer
