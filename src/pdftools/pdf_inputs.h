// What the PDF tools accept as input: the kind of a file by its extension, the
// check every command makes on its list of paths, and the way an input is opened.
#pragma once

#include "common/error.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::pdftools {

inline constexpr std::size_t kMaxPdfInputs = 200;

enum class FileKind { Pdf = 0, Image = 1, Other = 2 };

// By the extension of the last component alone: pdf; png, jpg, jpeg (ASCII case
// ignored); anything else, no extension, ".png" and ".." are Other.
FileKind file_kind_by_extension(std::string_view path);
// The extension folded to lower case ("" for none), as file_kind_by_extension reads it.
std::string lower_extension(std::string_view path);

// At most 200 paths, each absolute and local, each granted; the list unchanged,
// or the sentence of the first rule broken. Paths are tested exactly as the job
// will open them (untrimmed).
std::expected<std::vector<std::string>, std::string> check_pdf_inputs(const std::vector<std::string>& paths);

// Opens an input for reading without blocking on what is not a file (a FIFO, a
// device): the descriptor (close-on-exec) when it is a regular file. A refused
// kind is the error EINVAL ("not a regular file").
IoResult<int> open_regular_input(const std::string& path);

// Closes a descriptor when dropped.
class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

}  // namespace brivo::pdftools
