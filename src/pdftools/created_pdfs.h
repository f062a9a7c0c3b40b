// The PDFs the tools made in this run, with the digest they were written with:
// only these can be opened, shown or undone, and an undo removes a file only
// while it is still exactly what was written.
#pragma once

#include "common/error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace brivo::pdftools {

struct CreatedPdf {
    std::string path;
    std::string sha256;
    std::uint64_t size = 0;
};

// The process-wide registry (paths compare by their components).
void register_created_pdf(CreatedPdf entry);
// The newest entry for the path: a name can be taken again after the file of an
// earlier job was removed outside the program, and only the newest is on disk.
std::optional<CreatedPdf> find_created_pdf(const std::string& path);
// Removes every entry for the path.
void forget_created_pdf(const std::string& path);
void clear_created_pdfs_for_tests();

using TrashFile = std::function<IoResult<void>(const std::filesystem::path&)>;

// The blocking job of an undo: the file hashed through one descriptor (links not
// followed) and compared with the entry, checked again to be the same file just
// before it goes; then deleted (portable) or moved to the Trash. The user
// sentence of the first failure.
std::expected<void, std::string> undo_created_pdf(const CreatedPdf& entry, bool portable, const TrashFile& trash);

}  // namespace brivo::pdftools
