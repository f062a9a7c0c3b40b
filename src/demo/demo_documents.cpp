// The sample documents as PDF files: one A4 page each, every line one run of
// text at a fixed place. Nothing is measured or wrapped; the samples are short
// enough for the page width.
#include "demo/demo.h"

#include "common/error.h"
#include "common/fileops.h"
#include "common/utf8.h"
#include "extract/extract.h"

#include <fcntl.h>
#include <fmt/core.h>

#include <cerrno>
#include <system_error>

namespace brivo::demo {
namespace {

namespace fs = std::filesystem;

// A4 portrait in points (millimetres / 25.4 * 72), origin at the bottom left.
constexpr double kPageWidth = 210.0 / 25.4 * 72.0;
// The page is about 595.28 by 841.89 points, so the title at 770 sits roughly 72 points below the
// top edge.
constexpr double kPageHeight = 297.0 / 25.4 * 72.0;
constexpr double kLeft = 56;
constexpr double kTitleY = 770;
constexpr double kTitleSize = 17;
constexpr double kFirstLineY = 735;
// Line i, counted from 0, sits at 735 - 18 * i. The longest samples have 12 lines and end at 537;
// index 39 would land at 33, below the footnote at 48, and nothing here starts a second page.
constexpr double kLineStep = 18;
constexpr double kLineSize = 10.5;
constexpr double kFootnoteY = 48;
constexpr double kFootnoteSize = 8;
constexpr int kPdfVersion = 17;

// Code points from U+10000 up become a surrogate pair: subtracting 0x10000 leaves 20 bits, the
// upper ten going to the first unit and the lower ten to the second. U+1F600 leaves 0xF600 and
// gives D83D DE00.
std::u16string utf16(std::string_view text) {
    std::u16string out;
    for (char32_t c : utf8::decode(text)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Courier keeps the invoices' padded columns aligned.
const char* line_font(std::string_view line) {
    // The spaces come from the label padding in demo_texts.cpp. A label of 47 to 49 characters
    // would be padded with fewer than four and be drawn in Helvetica, out of line with its
    // neighbours.
    return line.find("    ") != std::string_view::npos ? "Courier" : "Helvetica";
}

// Builds the page in `doc`; the engine's error on failure.
extract::PdfResult<void> draw_page(const extract::PdfEngine& engine, extract::PdfDocument& doc, const DemoDocument& document,
                          UiLanguage language) {
    auto page = engine.add_text_page(doc, kPageWidth, kPageHeight);
    if (!page) return std::unexpected(page.error());
    // The matrix keeps the text unscaled and unrotated and only moves it to (kLeft, y), so the
    // font size alone sets how large it looks.
    auto text = [&](const char* font, double size, double y, std::string_view line) {
        return engine.add_text(doc, *page, font, size, {1, 0, 0, 1, kLeft, y}, utf16(line));
    };
    if (auto drawn = text("Helvetica-Bold", kTitleSize, kTitleY, document.title); !drawn) return drawn;
    double y = kFirstLineY;
    for (const std::string& line : document.lines) {
        if (!line.empty()) {
            if (auto drawn = text(line_font(line), kLineSize, y, line); !drawn) return drawn;
        }
        // The step is taken for blank lines too: they draw nothing but keep their gap on the page.
        y -= kLineStep;
    }
    if (auto drawn = text("Helvetica", kFootnoteSize, kFootnoteY, demo_footnote(language)); !drawn) return drawn;
    // This has to follow the last add_text, since it writes the objects gathered on the page into
    // its content.
    return engine.generate_content(doc, *page);
}

// Saves `doc` into `target` (replacing it, 0666 before the umask); on failure
// removes what was written and answers the file system's or engine's text.
std::expected<void, std::string> save_file(const extract::PdfEngine& engine, extract::PdfDocument& doc, const fs::path& target) {
    // O_TRUNC empties an existing file at once. When the open itself fails, nothing has been
    // written, so that path returns without the unlink below.
    const int fd = fileops::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno).text());
    int write_error = 0;
    auto saved = engine.save(doc, kPdfVersion, [&](const void* data, std::size_t size) {
        if (fileops::write_all(fd, data, size) == static_cast<ssize_t>(size)) return true;
        // Kept apart from errno, which the engine or the close may change before the message is
        // built. Returning false tells the engine that the write failed.
        write_error = errno;
        return false;
    });
    // Closed before the outcome is looked at, so the descriptor is released on success and failure
    // alike; errno is copied right after, before another call can change it.
    const int close_result = fileops::close(fd);
    const int close_error = errno;
    std::string why;
    if (!saved) {
        // A recorded write error names the real cause, such as a full disk, so it wins over the
        // engine's message, which is used when no write failed.
        why = write_error != 0 ? IoError::from_errno(write_error).text() : saved.error().message;
    } else if (close_result != 0) {
        why = IoError::from_errno(close_error).text();
    } else {
        return {};
    }
    fileops::unlink(target.c_str());
    return std::unexpected(why);
}

}  // namespace

fs::path demo_inbox_path(const fs::path& folder, UiLanguage language) {
    return folder / (language == UiLanguage::Italian ? "Da riordinare" : "To tidy up");
}

std::expected<fs::path, std::string> render_demo_pdf(const extract::PdfEngine& engine, const fs::path& inbox,
                                                     const DemoDocument& document, UiLanguage language) {
    const fs::path target = inbox / document.file_name;
    auto failed = [&](std::string_view why) {
        return std::unexpected(fmt::format("{}: {}", target.string(), why));
    };
    auto doc = engine.new_document();
    if (!doc) return failed(doc.error().message);
    // The page is finished in memory before save_file opens the target, so a drawing failure
    // leaves an older file of that name untouched.
    if (auto drawn = draw_page(engine, *doc, document, language); !drawn) return failed(drawn.error().message);
    if (auto saved = save_file(engine, *doc, target); !saved) return failed(saved.error());
    return target;
}

std::expected<std::vector<fs::path>, std::string> create_demo_documents(const fs::path& inbox, UiLanguage language,
                                                                        const Date& today,
                                                                        const fs::path& engine_folder) {
    std::error_code error;
    fs::create_directories(inbox, error);
    // An inbox that already exists is no error here; the check is for a folder that could not be
    // made.
    if (error) return std::unexpected(fmt::format("{}: {}", inbox.string(), IoError::from_errno(error.value()).text()));
    auto engine = extract::bind_pdfium(engine_folder);
    if (!engine) return std::unexpected(extract::display_extract_error(engine.error()));
    std::vector<fs::path> written;
    // One bound engine serves the whole set, and the first document that fails ends the loop.
    for (const DemoDocument& document : demo_document_texts(language, today)) {
        auto path = render_demo_pdf(**engine, inbox, document, language);
        if (!path) return std::unexpected(path.error());
        written.push_back(std::move(*path));
    }
    return written;
}

}  // namespace brivo::demo
