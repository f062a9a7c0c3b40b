// The error of every PDF tools job, the names shown for files, and the base from
// which output names are made.
#pragma once

#include "common/error.h"
#include "common/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace brivo::pdftools {

inline constexpr std::string_view kPdfToolsLog = "brivo_lib::pdftools";
inline constexpr std::string_view kPdfToolsRunLog = "brivo_lib::pdftools::run";

struct PdfError {
    enum class Kind { Protected, AttachmentsEncrypted, Corrupt, Missing, TooLarge, Pages, Nothing, Write, Pdfium };
    Kind kind = Kind::Pdfium;
    // Protected, AttachmentsEncrypted, Corrupt, Missing, TooLarge: the file's
    // display name. Pages, Nothing: the
    // finished sentence. Pdfium: the diagnostic (log only). Write: unused.
    std::string text;
    IoError io;  // Write
    // Write: why the engine did not save, told in the language of the moment
    // (its own words, in `io`, are for the log); none for a system error.
    std::optional<TextPair> engine_failure = std::nullopt;

    static PdfError protected_file(std::string name) { return {Kind::Protected, std::move(name), {}}; }
    // Pages to copy carry attachments that the file alone keeps encrypted.
    static PdfError attachments_encrypted(std::string name) {
        return {Kind::AttachmentsEncrypted, std::move(name), {}};
    }
    static PdfError corrupt(std::string name) { return {Kind::Corrupt, std::move(name), {}}; }
    static PdfError missing(std::string name) { return {Kind::Missing, std::move(name), {}}; }
    // Its reading passed the reader's time or memory limit.
    static PdfError too_large(std::string name) { return {Kind::TooLarge, std::move(name), {}}; }
    static PdfError pages(std::string sentence) { return {Kind::Pages, std::move(sentence), {}}; }
    static PdfError nothing(std::string sentence) { return {Kind::Nothing, std::move(sentence), {}}; }
    static PdfError write(IoError error, std::optional<TextPair> engine_failure = std::nullopt) {
        return {Kind::Write, {}, std::move(error), engine_failure};
    }
    static PdfError pdfium(std::string diagnostic) { return {Kind::Pdfium, std::move(diagnostic), {}}; }
};

// The sentence the user reads, in the interface language of the moment.
std::string pdf_error_text(const PdfError& error);
// The log form: the variant's name and its payload, `Corrupt("a.pdf")`.
std::string pdf_error_log_form(const PdfError& error);

// The last component of the path (invalid UTF-8 shown as U+FFFD), or the whole path
// when it has no final name.
std::string path_display_name(std::string_view path);

// The path's file stem (up to its last "."; a name whose only "." is its first
// character is its own stem), its first 80 characters, trimmed; "documento" /
// "document" when nothing is left.
std::string pdf_output_base_name(std::string_view path);

}  // namespace brivo::pdftools
