/*
 * Reads a typed page list against a source's page count and copies the chosen pages into a new
 * PDF. The text is normalised, split into items and checked item by item, giving 1-based inclusive
 * ranges; the same ranges drive both the copying and the output name. The source must be opened
 * and counted before the list can be parsed, because open ends such as "4-" and the upper bound
 * depend on its count. Writing comes last, after all ranges have been copied.
 */
#include "pdftools/page_extraction.h"

#include "common/text.h"
#include "common/utf8.h"

#include <fmt/core.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

namespace brivo::pdftools {
namespace {

constexpr TextPair kInvalidItem{"«{}» non è valido: scrivi le pagine come 2-5 oppure 1,3,6.",
                                "“{}” isn't valid: write the pages like 2-5 or 1,3,6."};
constexpr TextPair kFromOne{"Le pagine si contano da 1.", "Pages start from 1."};
constexpr TextPair kLowerFirst{"«{}»: scrivi prima la pagina più bassa.", "“{}”: write the lower page first."};
constexpr TextPair kNoSuchPage{"Il PDF {}: la pagina {} non c'è.", "The PDF {}: there's no page {}."};
constexpr TextPair kHasOnePage{"ha 1 pagina", "has 1 page"};
constexpr TextPair kHasPages{"ha {} pagine", "has {} pages"};
constexpr TextPair kEmptyList{"Scrivi le pagine da tenere, per esempio 2-5.", "Write the pages to keep, for example 2-5."};
constexpr TextPair kPageWord{"pagina", "page"};
constexpr TextPair kPagesWord{"pagine", "pages"};
constexpr TextPair kTooLargeToExtract{"{}: è troppo grande per estrarne le pagine.",
                                      "{}: it's too large to extract pages from."};

// Tried in order, first match wins, so a longer word must stand before its own beginning: with
// "pag" ahead of "pagine", the text "pagine 2" would leave "ine 2", which isn't a number.
constexpr std::array<std::string_view, 10> kLeadingWords{"pagine", "pagina", "pages", "page", "pag.",
                                                         "pag",    "pgs.",   "pg.",   "pp.",  "p."};

std::string lower_case(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

}  // namespace

std::string normalize_page_dashes(std::string_view text, char32_t a, char32_t b) {
    std::string out;
    for (char32_t c : utf8::decode(text)) {
        if (c == a || c == b)
            out += '-';
        else
            utf8::append(out, c);
    }
    return out;
}

// `token` is what gets parsed and `item` what the error quotes: for "2-x" the token is "x", but
// the user sees the whole "2-x".
std::expected<std::uint32_t, std::string> parse_page_number(std::string_view token, std::string_view item) {
    const std::string_view t = utf8::trim(token);
    auto invalid = [&] { return std::unexpected(fill(kInvalidItem, utf8::trim(item))); };
    std::string_view digits = t;
    // One sign is dropped; "+" alone then fails as empty, and "++3" on its second sign.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return invalid();
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return invalid();
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `value` is at most 32 bits wide before the next
        // multiplication and the 64-bit sum can't overflow, however long the token.
        if (value > 0xFFFFFFFFull) return invalid();
    }
    return static_cast<std::uint32_t>(value);
}

// Ranges come out in the order typed, neither sorted nor merged: "3,1-3" gives 3-3 then 1-3, and
// page 3 is copied twice. The first wrong item ends the parsing.
std::expected<std::vector<PageRange>, std::string> parse_page_list(std::string_view text, std::uint32_t page_count) {
    // `rest` and the items are views into this string, so it has to outlive the loop. Errors
    // therefore quote the lowercased text with plain dashes.
    std::string prepared = normalize_page_dashes(lower_case(utf8::trim(text)), U'\u2013', U'\u2014');
    std::string_view rest = prepared;
    for (auto word : kLeadingWords) {
        if (rest.starts_with(word)) {
            rest.remove_prefix(word.size());
            break;
        }
    }
    std::vector<PageRange> ranges;
    std::size_t start = 0;
    // The equal case lets an empty text, or the piece after a final separator, run once and be
    // skipped as empty. With no separator left, `end` is the size and `start` moves past it, which
    // ends the loop.
    while (start <= rest.size()) {
        const auto end = std::min(rest.find_first_of(",;", start), rest.size());
        const std::string_view item = utf8::trim(rest.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        std::uint32_t first = 0, last = 0;
        // Splits at the first dash. In "1-2-3" the right side is "2-3", which the number parser
        // refuses.
        if (const auto dash = item.find('-'); dash != std::string_view::npos) {
            const std::string_view left = item.substr(0, dash), right = item.substr(dash + 1);
            // A missing side means the document's edge: with 10 pages, "-3" is 1 to 3, "4-" is 4
            // to 10, and "-" alone is all of them.
            if (utf8::trim(left).empty()) {
                first = 1;
            } else {
                auto n = parse_page_number(left, item);
                if (!n) return std::unexpected(n.error());
                first = *n;
            }
            if (utf8::trim(right).empty()) {
                last = page_count;
            } else {
                auto n = parse_page_number(right, item);
                if (!n) return std::unexpected(n.error());
                last = *n;
            }
        } else {
            auto n = parse_page_number(item, item);
            if (!n) return std::unexpected(n.error());
            first = last = *n;
        }
        // Tested before the order of the two ends, so "3-0" is told that pages start from 1, not
        // to write the lower page first.
        if (first == 0 || last == 0) return std::unexpected(kFromOne.str());
        if (first > last) return std::unexpected(fill(kLowerFirst, item));
        // `first` is no greater than `last` by now, so this one test bounds both.
        if (last > page_count) {
            const std::string has = page_count == 1 ? kHasOnePage.str() : fill(kHasPages, page_count);
            return std::unexpected(fill(kNoSuchPage, has, last));
        }
        ranges.push_back({first, last});
    }
    // Text made of nothing but separators, or a leading word by itself, ends here.
    if (ranges.empty()) return std::unexpected(kEmptyList.str());
    return ranges;
}

std::string extracted_pdf_name(const std::string& source_path, const std::vector<PageRange>& ranges) {
    // The singular needs one range of one page; "1,3" has two ranges and takes the plural.
    const bool one_page = ranges.size() == 1 && ranges[0].first == ranges[0].last;
    std::string list;
    // Ranges 2-5 and 7-7 become "2-5,7".
    for (const auto& range : ranges) {
        if (!list.empty()) list += ',';
        list += range.first == range.last ? fmt::format("{}", range.first)
                                          : fmt::format("{}-{}", range.first, range.last);
    }
    const std::string middle = fmt::format(" - {} ", one_page ? kPageWord.str() : kPagesWord.str());
    return fit_pdf_name(pdf_output_base_name(source_path), middle, list);
}

PdfJob<PdfJobResult> extract_pdf_pages(const std::string& path, const std::string& pages,
                                       const std::filesystem::path& engine_folder) {
    auto engine = load_pdf_engine(engine_folder);
    if (!engine) return std::unexpected(engine.error());
    const extract::PdfEngine& pdf = **engine;
    // The source and the new document share one reader: pages are copied there.
    auto session = pdf.session();
    if (!session) return std::unexpected(pdf_engine_error(session.error()));
    const std::string name = path_display_name(path);
    // A file whose reading the reader's limits stopped is too large for this.
    auto unreadable = [&] {
        return stopped_at_a_limit(*session) ? PdfError::nothing(fill(kTooLargeToExtract, name))
                                            : PdfError::corrupt(name);
    };
    auto source = open_pdf_document(pdf, *session, path);
    if (!source) {
        // The general too-large error is replaced by the sentence about extracting pages when the
        // session reports a limit, and by the corrupt one otherwise.
        if (source.error().kind == PdfError::Kind::TooLarge) return std::unexpected(unreadable());
        return std::unexpected(source.error());
    }
    auto counted = pdf.page_count(*source);
    if (!counted) return std::unexpected(unreadable());
    // A negative count turned unsigned would be huge and let any page number through; as 0, it
    // makes the parser refuse them all.
    const auto count = static_cast<std::uint32_t>(std::max(*counted, 0));
    auto ranges = parse_page_list(pages, count);
    if (!ranges) return std::unexpected(PdfError::pages(ranges.error()));

    auto made = pdf.new_document(*session);
    if (!made) return std::unexpected(pdf_engine_error(made.error()));
    extract::PdfDocument& target = *made;
    std::uint64_t total = 0;
    for (const auto& range : *ranges) {
        std::vector<int> indexes;
        indexes.reserve(range.last - range.first + 1);
        // The list counts from 1 and the engine from 0: 2-5 becomes 1, 2, 3, 4. The parser has
        // bounded `last` by a count that came from an int, so the casts fit.
        for (std::uint64_t page = range.first; page <= range.last; ++page) indexes.push_back(static_cast<int>(page - 1));
        // The current page count is the position after the last page, so each range lands behind
        // the previous one and the typed order is kept.
        const int at = page_count_or_zero(pdf, target);
        if (auto imported = pdf.import_pages(target, *source, indexes, at); !imported) {
            // A structure the engine refuses to copy, or a copy past its limits.
            const int code = imported.error().code;
            if (code == extract::kPdfErrFormat || code == extract::kPdfErrStopped) return std::unexpected(unreadable());
            if (code == extract::kPdfErrAttachment) return std::unexpected(PdfError::attachments_encrypted(name));
            return std::unexpected(pdf_engine_error(imported.error()));
        }
        total += indexes.size();
    }
    // An import that fails returns before this call, so a partly filled document isn't handed on
    // for writing.
    return write_new_pdf_file(pdf, target, path, extracted_pdf_name(path, *ranges), static_cast<std::uint32_t>(total),
                              {});
}

}  // namespace brivo::pdftools
