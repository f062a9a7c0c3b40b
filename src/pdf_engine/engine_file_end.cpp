// Where a PDF's last cross-reference section is, found as poppler finds it,
// and the file as qpdf is given to read. Downloads, preallocation and
// generators leave bytes after "%%EOF" (NULs, blocks padded to a size, text):
// poppler looks past them for "startxref", qpdf only in the last 1,054 bytes
// before it rebuilds its table from the objects, which it cannot do for
// objects in object streams. qpdf is given the file up to the end of the
// section poppler finds, so that both read the same document.
// (C++17: the fuzz harness builds the engine so.)
#include "engine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>
#include <string>
#include <string_view>

namespace brivo::pdf_engine {

namespace {

// How far back from the end poppler's search begins a "startxref".
constexpr std::size_t kPopplerSearch = 25'216;
// The same for qpdf.
constexpr std::size_t kQpdfSearch = 1'054;

bool read_at(int fd, std::size_t offset, std::string& into) {
    const ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (got < 0) return false;
    into.resize(static_cast<std::size_t>(got));
    return true;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// What begins at `offset`: a table ("xref"), a stream ("n g obj"), or neither.
std::optional<SectionKind> section_at(int fd, std::size_t offset) {
    std::string head(64, '\0');
    if (!read_at(fd, offset, head)) return std::nullopt;
    std::size_t start = 0;
    while (start < head.size() && is_space(head[start])) ++start;
    const std::string_view there = std::string_view(head).substr(start);
    if (there.substr(0, 4) == "xref") return SectionKind::Table;
    std::size_t k = 0;
    for (int number = 0; number < 2; ++number) {
        const std::size_t begin = k;
        while (k < there.size() && is_digit(there[k])) ++k;
        if (k == begin || k >= there.size() || !is_space(there[k])) return std::nullopt;
        while (k < there.size() && is_space(there[k])) ++k;
    }
    if (there.substr(k, 3) != "obj") return std::nullopt;
    return SectionKind::Stream;
}

// A view of the first `end` bytes of a file, read at their offsets: qpdf
// seeks and reads it as it would the file.
struct FileStart {
    int fd = -1;
    off64_t end = 0;
    off64_t at = 0;
};

ssize_t read_start(void* cookie, char* buffer, std::size_t size) {
    auto* start = static_cast<FileStart*>(cookie);
    if (start->at >= start->end) return 0;
    size = std::min<std::size_t>(size, static_cast<std::size_t>(start->end - start->at));
    const ssize_t got = ::pread(start->fd, buffer, size, start->at);
    if (got > 0) start->at += got;
    return got;
}

int seek_start(void* cookie, off64_t* offset, int whence) {
    auto* start = static_cast<FileStart*>(cookie);
    const off64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? start->at : start->end;
    if (from + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    start->at = from + *offset;
    *offset = start->at;
    return 0;
}

int close_start(void* cookie) {
    auto* start = static_cast<FileStart*>(cookie);
    const int closed = ::close(start->fd);
    delete start;
    return closed;
}

}  // namespace

std::optional<LastSection> find_last_section(int fd, std::size_t file_size) {
    const std::size_t from = file_size > kPopplerSearch ? file_size - kPopplerSearch : 0;
    std::string tail(file_size - from, '\0');
    if (!read_at(fd, from, tail)) return std::nullopt;
    const std::size_t keyword = tail.rfind("startxref");
    if (keyword == std::string::npos) return std::nullopt;
    std::size_t at = keyword + 9;
    while (at < tail.size() && is_space(tail[at])) ++at;
    std::size_t offset = 0;
    std::size_t digits = 0;
    for (; at < tail.size() && is_digit(tail[at]) && digits < 15; ++at, ++digits) {
        offset = offset * 10 + static_cast<std::size_t>(tail[at] - '0');
    }
    if (digits == 0 || offset >= file_size) return std::nullopt;
    LastSection last;
    last.keyword = from + keyword;
    last.offset = offset;
    std::size_t end = at;
    while (end < tail.size() && is_space(tail[end])) ++end;
    if (std::string_view(tail).substr(end, 5) == "%%EOF") {
        at = end + 5;
        if (at < tail.size() && tail[at] == '\r') ++at;
        if (at < tail.size() && tail[at] == '\n') ++at;
    }
    last.end = from + at;
    last.kind = section_at(fd, offset);
    return last;
}

FILE* open_for_structure(int fd) {
    // Close-on-exec like every descriptor of ours: a program started meanwhile
    // must not inherit the user's file.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    struct stat info {};
    std::optional<LastSection> last;
    if (::fstat(copy, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > kQpdfSearch) {
        last = find_last_section(copy, static_cast<std::size_t>(info.st_size));
    }
    // Where qpdf finds the section itself, or poppler finds none, the file
    // is read whole as ever.
    if (!last || !last->kind || last->keyword + kQpdfSearch >= static_cast<std::size_t>(info.st_size)) {
        FILE* file = ::fdopen(copy, "rb");
        if (file == nullptr) ::close(copy);
        return file;
    }
    auto* start = new (std::nothrow) FileStart{copy, static_cast<off64_t>(last->end), 0};
    FILE* file = start == nullptr ? nullptr
                                  : ::fopencookie(start, "rb", cookie_io_functions_t{read_start, nullptr, seek_start,
                                                                                     close_start});
    if (file == nullptr) {
        delete start;
        ::close(copy);
    }
    return file;
}

}  // namespace brivo::pdf_engine
