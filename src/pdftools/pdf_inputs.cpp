/*
 * Decides which paths the PDF tools accept, sorts them by extension and opens them as regular
 * files. The list check works on path text and grants, without opening anything; the open step
 * examines the file behind the descriptor. A descriptor it returns belongs to the caller, and
 * FileHandle is the owner that closes one when destroyed or reassigned.
 */
#include "pdftools/pdf_inputs.h"

#include "common/fileops.h"
#include "common/text.h"
#include "common/utf8.h"
#include "shell/granted_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brivo::pdftools {
namespace {

constexpr TextPair kTooMany{"Sono troppi file insieme: al massimo {}.", "That's too many files at once: {} at most."};
constexpr TextPair kNotLocal{"Solo file di questo computer: trascinali da una sua cartella.",
                             "Only files on this computer: drag them from one of its folders."};
constexpr TextPair kNotGranted{"Si usano solo i file trascinati in questa finestra o scelti da qui.",
                               "Only files dragged into this window or chosen here can be used."};

// The last component as the grant rules count components (empty, "." pieces and
// trailing separators ignored); empty for ".." or a path with no name.
std::string_view last_name(std::string_view path) {
    // Later pieces overwrite earlier ones: "/a/b.pdf/./" gives "b.pdf", and "/a/.." gives nothing.
    std::string_view name;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") name = piece;
        start = end + 1;
    }
    return name == ".." ? std::string_view() : name;
}

bool is_local_absolute(std::string_view path) {
    return !path.empty() && path[0] == '/' && !path.starts_with("//");
}

}  // namespace

std::string lower_extension(std::string_view path) {
    const std::string_view name = last_name(path);
    const auto dot = name.rfind('.');
    // ".pdf" is a name without an extension here, so it counts as neither a PDF nor an image.
    if (dot == std::string_view::npos || dot == 0) return {};
    const std::string_view ext = name.substr(dot + 1);
    if (!utf8::is_valid(ext)) return {};
    std::string lower(ext);
    // Folds ASCII letters by hand, so the result doesn't depend on the locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

FileKind file_kind_by_extension(std::string_view path) {
    const std::string ext = lower_extension(path);
    if (ext == "pdf") return FileKind::Pdf;
    if (ext == "png" || ext == "jpg" || ext == "jpeg") return FileKind::Image;
    return FileKind::Other;
}

// All or nothing: one refused path rejects the list. Locality is checked for the whole list before
// any grant, so a list with both faults gets the not-local sentence whatever its order.
std::expected<std::vector<std::string>, std::string> check_pdf_inputs(const std::vector<std::string>& paths) {
    if (paths.size() > kMaxPdfInputs) return std::unexpected(fill(kTooMany, kMaxPdfInputs));
    for (const auto& path : paths)
        if (!is_local_absolute(path)) return std::unexpected(kNotLocal.str());
    for (const auto& path : paths)
        if (!shell::is_path_granted(path)) return std::unexpected(kNotGranted.str());
    return paths;
}

IoResult<int> open_regular_input(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before its type could
    // be checked.
    const int fd = fileops::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    struct stat info {};
    if (fileops::fstat(fd, &info) != 0) {
        // Saved first, because closing may overwrite errno.
        const int error = errno;
        fileops::close(fd);
        return std::unexpected(IoError::from_errno(error));
    }
    if (!S_ISREG(info.st_mode)) {
        fileops::close(fd);
        return std::unexpected(IoError::from_errno(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    }
    // Regular files never block; reads go on as usual from here.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test, a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace brivo::pdftools
