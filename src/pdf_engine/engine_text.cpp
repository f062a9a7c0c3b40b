// Text pages with qpdf: empty pages, runs of text in the standard Type 1 fonts,
// and the content stream that draws them.
//
// Text is encoded to WinAnsi (the Windows-1252 repertoire) because the three
// fonts are used unembedded with WinAnsiEncoding, which every PDF reader knows.
// A character outside it is an error, never a silent "?": a reader would show
// a document that says something else than the caller asked for.
#include "engine_state.h"

#include "common/utf8.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <fmt/core.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

using brivo::pdf_engine::fail;
using brivo::pdf_engine::succeed;

namespace {

// The fonts a text page may use, with their resource names.
struct StandardFont {
    // Matched exactly against the caller's font argument, then stored in each run and written as
    // /BaseFont.
    std::string_view name;
    // Held without its slash. add_run writes it after "BT /" and brivo_pdf_generate_content uses
    // it as the key in the page's /Font dictionary. The two must agree, or a reader could not find
    // the font a run selects.
    std::string_view resource;
};
constexpr std::array<StandardFont, 3> kFonts{{
    {"Helvetica", "F1"},
    {"Helvetica-Bold", "F2"},
    {"Courier", "F3"},
}};

// A null name and an unknown one give the same empty result, so check_text_call refuses both with
// one test. The comparison is exact: "helvetica" is not found.
std::optional<StandardFont> standard_font(const char* name) {
    if (name == nullptr) return std::nullopt;
    for (const StandardFont& font : kFonts) {
        if (font.name == name) return font;
    }
    return std::nullopt;
}

// Windows-1252's bytes 0x80 to 0x9F; 0 where the byte has no character.
constexpr std::array<char32_t, 32> kHighBlock{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Printable ASCII and U+00A0 to U+00FF keep their own value as the byte; the rest is searched for
// in kHighBlock, where the position gives the byte. U+2122 stands at position 25, so it becomes
// 0x80 + 25 = 0x99. Control characters, tab and newline included, have no byte.
std::optional<unsigned char> win_ansi_byte(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (std::size_t k = 0; k < kHighBlock.size(); ++k) {
        // The test against 0 keeps U+0000 from matching an empty slot; without it a NUL would be
        // encoded as 0x81, the first slot with no character.
        if (kHighBlock[k] != 0 && kHighBlock[k] == c) return static_cast<unsigned char>(0x80 + k);
    }
    return std::nullopt;
}

// "U+1F600 «😀»", or just the number for characters that print nothing.
std::string describe(char32_t c) {
    std::string text = fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
    // C0 controls, DEL and the C1 range are shown by number alone, so the error message carries no
    // control characters.
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
        text += " «";
        brivo::utf8::append(text, c);
        text += "»";
    }
    return text;
}

// Collects WinAnsi bytes, remembering the first character that has none.
struct Encoder {
    std::string bytes;
    std::optional<char32_t> missing;

    void add(char32_t c) {
        // Once a character is missing, later ones are dropped, so bytes is then only the start of
        // the text. Callers must test missing before they use bytes.
        if (missing) return;
        if (auto byte = win_ansi_byte(c)) {
            bytes += static_cast<char>(*byte);
        } else {
            missing = c;
        }
    }
};

// Decodes UTF-8; false when any of it is ill-formed.
bool encode_utf8(std::string_view text, Encoder& out) {
    // The whole text is checked before any of it is decoded, so ill-formed input leaves the
    // encoder untouched.
    if (!brivo::utf8::is_valid(text)) return false;
    for (char32_t c : brivo::utf8::decode(text)) out.add(c);
    return true;
}

// Decodes UTF-16; false at an unpaired surrogate.
bool encode_utf16(const std::uint16_t* text, std::size_t count, Encoder& out) {
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = text[i];
        // A low surrogate met here has no high one before it, because the second half of a pair is
        // skipped below.
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The bound is tested first, so a high surrogate at the very end is refused without
            // reading past count.
            if (i + 1 >= count || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Joining the halves lets an
            // error name the real character instead of half of it.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.add(c);
    }
    return true;
}

// A literal string: the delimiters and the backslash escaped, every byte
// outside printable ASCII written in octal, so the stream stays plain ASCII.
std::string literal(std::string_view bytes) {
    std::string out = "(";
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // An unescaped ")" in the text could end the string early, and the rest would be read as
        // operators.
        if (ch == '(' || ch == ')' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Always three digits, so that a digit following in the text is not taken into the
            // escape: byte 0x80 and then "1" give \2001, read as \200 and "1".
            out += fmt::format("\\{:03o}", byte);
        } else {
            out += ch;
        }
    }
    return out + ")";
}

// A PDF number: at most four decimals, no exponent, no trailing zeros.
std::string number(double value) {
    // The fixed four decimals guarantee a point, and the trimming of zeros stops there: 100 goes
    // from "100.0000" to "100." to "100", never to "1", and 12.5 gives "12.5".
    std::string text = fmt::format("{:.4f}", value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is trimmed to "-0", which is
    // written as plain zero.
    return text == "-0" ? "0" : text;
}

// Infinities and NaN have no PDF notation; number() would print them as words into the content
// stream.
bool finite_matrix(const double* matrix) {
    if (matrix == nullptr) return false;
    for (int k = 0; k < 6; ++k) {
        if (!std::isfinite(matrix[k])) return false;
    }
    return true;
}

// Only chooses the error: callers have already found the document null or not new.
int not_new(const brivo_pdf_doc* doc) {
    if (doc == nullptr) return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "documento assente");
    return brivo::pdf_engine::fail(BRIVO_PDF_ERR_READ_ONLY, "il documento non è nuovo: non si modifica");
}

std::optional<QPDFObjectHandle> page_at(brivo_pdf_doc& doc, int index) {
    const std::vector<QPDFObjectHandle>& pages = doc.structure->getAllPages();
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) return std::nullopt;
    return pages[static_cast<std::size_t>(index)];
}

// Adds the run `bytes` (already WinAnsi) to the page at `index`.
int add_run(brivo_pdf_doc& doc, int index, const StandardFont& font, double font_size,
            const double* matrix, const std::string& bytes) {
    // The index is checked here and not in check_text_call, so a wrong page is reported only after
    // the text has been encoded.
    auto page = page_at(doc, index);
    // Indexes count from 0 but messages from 1: index 4 is reported as page 5.
    if (!page) return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PAGE, fmt::format("pagina {} non presente", index + 1));
    // Each run is a complete text object that sets its own font and matrix, so runs do not depend
    // on one another. "Hi" in Helvetica at 12 points gives: BT /F1 12 Tf 1 0 0 1 72 700 Tm (Hi) Tj
    // ET
    std::string operators = fmt::format("BT /{} {} Tf", font.resource, number(font_size));
    for (int k = 0; k < 6; ++k) operators += " " + number(matrix[k]);
    operators += " Tm " + literal(bytes) + " Tj ET\n";
    // Runs are kept under the page's object number, not its index, so they stay with their page
    // when others are inserted or deleted. Nothing is drawn until brivo_pdf_generate_content is
    // called.
    doc.text_runs[page->getObjGen()].push_back({std::string(font.name), std::move(operators)});
    return brivo::pdf_engine::succeed();
}

// Checks what every text call shares; nullopt when they may go on.
std::optional<int> check_text_call(const brivo_pdf_doc* doc, const char* font, double font_size,
                                   const double* matrix) {
    if (doc == nullptr || !doc->is_new) return not_new(doc);
    if (!standard_font(font)) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT,
                    fmt::format("carattere tipografico non disponibile: {}", font != nullptr ? font : "(nessuno)"));
    }
    if (!std::isfinite(font_size) || font_size <= 0 || !finite_matrix(matrix)) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
    }
    return std::nullopt;
}

// Requires encoder.missing to be set, as it is dereferenced without a test.
int unencodable(const Encoder& encoder) {
    return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ENCODING, fmt::format("il carattere {} non si può scrivere con la codifica WinAnsi",
                                                    describe(*encoder.missing)));
}

}  // namespace

BRIVO_PDF_EXPORT int brivo_pdf_add_text_page(brivo_pdf_doc* doc, double page_width, double page_height,
                                             int* index) {
    if (doc == nullptr || !doc->is_new) return not_new(doc);
    if (index == nullptr || !std::isfinite(page_width) || !std::isfinite(page_height) || page_width <= 0 ||
        page_height <= 0) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
    }
    return brivo::pdf_engine::guarded([&] {
        QPDF& pdf = *doc->structure;
        QPDFObjectHandle page = QPDFObjectHandle::parse(
            fmt::format("<< /Type /Page /MediaBox [0 0 {} {}] /Resources << >> >>", number(page_width),
                        number(page_height)));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, std::string()));
        // The false asks qpdf to append rather than put the page first, which is why the index
        // returned is the new page count less one.
        pdf.addPage(pdf.makeIndirectObject(page), false);
        *index = static_cast<int>(pdf.getAllPages().size()) - 1;
        return brivo::pdf_engine::succeed();
    });
}

BRIVO_PDF_EXPORT int brivo_pdf_add_text_utf8(brivo_pdf_doc* doc, int index, const char* font, double font_size,
                                             const double matrix[6], const char* text, size_t size) {
    // Passing this check proves that the font is known, which the dereference of standard_font
    // below relies on.
    if (auto refused = check_text_call(doc, font, font_size, matrix)) return *refused;
    // A null pointer is accepted with size 0 and adds an empty run.
    if (text == nullptr && size > 0) return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
    Encoder encoder;
    if (!encode_utf8(std::string_view(text != nullptr ? text : "", size), encoder)) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "il testo non è UTF-8 valido");
    }
    // Tested before add_run, so text with one unencodable character leaves the page without any
    // part of it.
    if (encoder.missing) return unencodable(encoder);
    return brivo::pdf_engine::guarded(
        [&] { return add_run(*doc, index, *standard_font(font), font_size, matrix, encoder.bytes); });
}

BRIVO_PDF_EXPORT int brivo_pdf_add_text_utf16(brivo_pdf_doc* doc, int index, const char* font,
                                              double font_size, const double matrix[6],
                                              const uint16_t* text, size_t count) {
    if (auto refused = check_text_call(doc, font, font_size, matrix)) return *refused;
    if (text == nullptr && count > 0) return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "argomenti non validi");
    Encoder encoder;
    // With count 0 the loop never reads the pointer, so null needs no replacement here.
    if (!encode_utf16(text, count, encoder)) {
        return brivo::pdf_engine::fail(BRIVO_PDF_ERR_ARGUMENT, "il testo non è UTF-16 valido");
    }
    if (encoder.missing) return unencodable(encoder);
    return brivo::pdf_engine::guarded(
        [&] { return add_run(*doc, index, *standard_font(font), font_size, matrix, encoder.bytes); });
}

// Rebuilds the page from all its recorded runs, in the order they were added. /Resources and
// /Contents are replaced whole, so a second call after more text does not draw the earlier runs
// twice.
BRIVO_PDF_EXPORT int brivo_pdf_generate_content(brivo_pdf_doc* doc, int index) {
    if (doc == nullptr || !doc->is_new) return not_new(doc);
    return brivo::pdf_engine::guarded([&] {
        auto page = page_at(*doc, index);
        if (!page) return brivo::pdf_engine::fail(BRIVO_PDF_ERR_PAGE, fmt::format("pagina {} non presente", index + 1));
        QPDF& pdf = *doc->structure;
        std::string content;
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        for (const auto& run : doc->text_runs[page->getObjGen()]) {
            // Never empty: add_run stores only names taken from kFonts.
            const StandardFont font = *standard_font(run.font.c_str());
            auto known = doc->standard_fonts.find(run.font);
            // Each font becomes one indirect object per document, made at its first use and then
            // shared by every page that needs it.
            if (known == doc->standard_fonts.end()) {
                QPDFObjectHandle dictionary = QPDFObjectHandle::parse(fmt::format(
                    "<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>", run.font));
                known = doc->standard_fonts.emplace(run.font, pdf.makeIndirectObject(dictionary)).first;
            }
            // Several runs in one font set the same key to the same object, so the page lists each
            // font once.
            fonts.replaceKey(fmt::format("/{}", font.resource), known->second);
            content += run.operators;
        }
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
        page->replaceKey("/Resources", resources);
        page->replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        return brivo::pdf_engine::succeed();
    });
}
