#include "pdftools/combine.h"

#include "common/log.h"
#include "common/text.h"
#include "pdftools/image_pages.h"
#include "pdftools/pdf_inputs.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>

namespace brivo::pdftools {
namespace {

constexpr TextPair kTooMany{"Sono troppi file insieme: al massimo {}.", "That's too many files at once: {} at most."};
constexpr TextPair kTooMuchData{
    "Sono troppi dati insieme ({} GB): al massimo {} GB per volta. Dividi l'unione in più parti.",
    "That's too much data at once ({} GB): {} GB at most each time. Split the merge into several parts."};
constexpr TextPair kTooManyPixels{
    "Le immagini PNG sono troppo grandi insieme ({} megapixel, al massimo {}): dividi l'unione in più parti.",
    "The PNG images are too large together ({} megapixels, {} at most): split the merge into several parts."};
constexpr TextPair kNothingUsable{"Nessun file utilizzabile per il PDF. {}", "No usable files for the PDF. {}"};
constexpr TextPair kNeedTwo{"Per unire servono almeno due PDF leggibili{}.", "Merging needs at least two readable PDFs{}."};
constexpr TextPair kTooHeavyTogether{
    "Questi file sono troppo pesanti da unire tutti insieme: dividi l'unione in più parti.",
    "These files are too heavy to merge all at once: split the merge into several parts."};

constexpr TextPair kOther{"non è un PDF né un'immagine PNG o JPEG", "it's not a PDF or a PNG or JPEG image"};
constexpr TextPair kProtected{"è protetto da password", "it's password-protected"};
constexpr TextPair kMissing{"file non trovato", "file not found"};
constexpr TextPair kCorrupt{"non è un PDF leggibile", "it's not a readable PDF"};
constexpr TextPair kTooLargeToMerge{"è troppo grande da unire", "it's too large to merge"};
constexpr TextPair kNotCopied{"le sue pagine non si possono copiare", "its pages can't be copied"};
constexpr TextPair kAttachmentsEncrypted{"i suoi allegati sono cifrati, quindi le sue pagine non si possono copiare",
                                         "its attachments are encrypted, so its pages can't be copied"};
constexpr TextPair kNotJpeg{"non è un JPEG leggibile", "it's not a readable JPEG"};
constexpr TextPair kPngTooBig{"non è un PNG leggibile (è troppo grande)", "it's not a readable PNG (it's too big)"};

constexpr TextPair kOne{"{}.pdf", "{}.pdf"};
constexpr TextPair kOneOther{"{} e un altro.pdf", "{} and 1 other.pdf"};
constexpr TextPair kOneOtherImage{"{} e un'altra.pdf", "{} and 1 other.pdf"};
constexpr TextPair kOthers{"{} e altri {}.pdf", "{} and {} others.pdf"};
constexpr TextPair kOthersImages{"{} e altre {}.pdf", "{} and {} others.pdf"};

struct Used {
    std::string path;
    bool image = false;
};

// The memory a reader building from an input may hold for it until the save:
// a JPEG's bytes, a PNG's pixels as RGB, a PDF's structure (about its size).
constexpr std::uint64_t kRgbBytesPerPixel = 3;

// The input cap. Test builds: BRIVO_TEST_COMBINE_MAX_BYTES scales it down,
// with the reader's memory (BRIVO_TEST_PDF_MEMORY_MIB), so that a test
// combines inputs just under the cap in seconds.
std::uint64_t combine_byte_cap() {
#ifdef BRIVO_TEST_PROBE
    if (const char* text = std::getenv("BRIVO_TEST_COMBINE_MAX_BYTES"); text != nullptr && *text != '\0')
        return std::strtoull(text, nullptr, 10);
#endif
    return kMaxCombineBytes;
}

// The reason a PDF input cannot be opened, as a skip reason.
std::string open_reason(const PdfError& error) {
    switch (error.kind) {
        case PdfError::Kind::Protected: return kProtected.str();
        case PdfError::Kind::Missing: return kMissing.str();
        case PdfError::Kind::TooLarge: return kTooLargeToMerge.str();
        default: return kCorrupt.str();
    }
}

// Appends every page of the PDF at `path`; the skip reason when it cannot. The
// source stays open in `sources`: its pages are read when the new file is saved.
std::optional<std::string> add_pdf_input(const extract::PdfEngine& engine, extract::PdfDocument& target, const std::string& path,
                                         std::vector<extract::PdfDocument>& sources) {
    auto source = open_pdf_document(engine, target.session(), path);
    if (!source) return open_reason(source.error());
    const int before = page_count_or_zero(engine, target);
    auto counted = engine.page_count(*source);
    if (!counted) return kCorrupt.str();
    std::vector<int> indexes(static_cast<std::size_t>(std::max(*counted, 1)));
    std::iota(indexes.begin(), indexes.end(), 0);
    if (auto imported = engine.import_pages(target, *source, indexes, before); !imported) {
        const int code = imported.error().code;
        if (code == extract::kPdfErrStopped || code == extract::kPdfErrFormat) return kCorrupt.str();
        if (code == extract::kPdfErrAttachment) return kAttachmentsEncrypted.str();
        log_warn(kPdfToolsLog, "strumenti PDF: pagine non copiate da un file: {}", imported.error().message);
        while (page_count_or_zero(engine, target) > before) {
            if (auto removed = engine.delete_page(target, page_count_or_zero(engine, target) - 1); !removed) {
                log_warn(kPdfToolsLog, "strumenti PDF: pagina non tolta: {}", removed.error().message);
                break;
            }
        }
        return kNotCopied.str();
    }
    sources.push_back(std::move(*source));
    return std::nullopt;
}

// Appends the pages of one input to `target`; the skip reason when it cannot.
std::optional<std::string> add_input(const extract::PdfEngine& pdf, extract::PdfDocument& target, const std::string& path,
                                     std::vector<extract::PdfDocument>& sources) {
    switch (file_kind_by_extension(path)) {
        case FileKind::Other: return kOther.str();
        case FileKind::Pdf: return add_pdf_input(pdf, target, path, sources);
        case FileKind::Image: break;
    }
    return lower_extension(path) == "png" ? add_png_input(pdf, target, path) : add_jpeg_input(pdf, target, path);
}

// The reason of an input whose reading ended the session's reader: at its
// time or memory limit, or by a fault of its own.
std::string stopped_reason(const std::string& path, const extract::PdfSession& session) {
    if (file_kind_by_extension(path) == FileKind::Pdf) {
        return stopped_at_a_limit(session) ? kTooLargeToMerge.str() : kCorrupt.str();
    }
    return lower_extension(path) == "png" ? kPngTooBig.str() : kNotJpeg.str();
}

}  // namespace

std::string format_gib(std::uint64_t bytes) {
    std::string text = fmt::format("{:.1f}", static_cast<double>(bytes) / 1073741824.0);
    if (ui_language() != UiLanguage::English)
        for (char& c : text)
            if (c == '.') c = ',';
    return text;
}

std::string combined_pdf_name(const std::string& first_path, std::size_t others, bool images_only) {
    const std::string base = pdf_output_base_name(first_path);
    // The name's fixed part, filled with an empty base, gives the room left for it.
    auto named = [&](const TextPair& pair) {
        const std::string shape = fill(pair, "\x01", others);
        const auto at = shape.find('\x01');
        const std::string suffix = shape.substr(at + 1, shape.size() - at - 1 - 4);  // without ".pdf"
        return fit_pdf_name(base, suffix, "");
    };
    if (others == 0) return named(kOne);
    if (others == 1) return named(images_only ? kOneOtherImage : kOneOther);
    return named(images_only ? kOthersImages : kOthers);
}

namespace {

// True once the target's reader was stopped: its documents are gone.
bool reader_stopped(const extract::PdfEngine& pdf, const extract::PdfDocument& target) {
    auto count = pdf.page_count(target);
    return !count && count.error().code == extract::kPdfErrStopped;
}

// Tries one input alone, in a reader started for it with room for what it
// holds: its skip reason there (the stopped reason when the engine stopped it
// again), or none when it goes in.
PdfJob<std::optional<std::string>> reason_alone(const extract::PdfEngine& pdf, const std::string& path, std::uint64_t need) {
    auto session = pdf.new_reader_session(extract::PdfLimits{.extra_memory_bytes = need});
    if (!session) return std::unexpected(pdf_engine_error(session.error()));
    std::vector<extract::PdfDocument> sources;
    auto made = pdf.new_document(*session);
    if (!made) return std::unexpected(pdf_engine_error(made.error()));
    auto reason = add_input(pdf, *made, path, sources);
    if (reason && reader_stopped(pdf, *made)) return stopped_reason(path, *session);
    return reason;
}

// The new file from what was used, or the sentence when too little was.
PdfJob<PdfJobResult> finish_combine(const extract::PdfEngine& pdf, extract::PdfDocument& target, const std::vector<Used>& used,
                                    std::vector<organizer::FileIssue> skipped) {
    if (used.empty()) {
        const std::string first =
            skipped.empty() ? std::string() : fmt::format("{}: {}.", skipped[0].name, skipped[0].reason);
        return std::unexpected(PdfError::nothing(fill(kNothingUsable, first)));
    }
    if (used.size() == 1 && !used[0].image) {
        const std::string first =
            skipped.empty() ? std::string() : fmt::format(" ({}: {})", skipped[0].name, skipped[0].reason);
        return std::unexpected(PdfError::nothing(fill(kNeedTwo, first)));
    }
    const bool images_only = std::all_of(used.begin(), used.end(), [](const Used& u) { return u.image; });
    const std::string name = combined_pdf_name(used[0].path, used.size() - 1, images_only);
    const auto pages = static_cast<std::uint32_t>(page_count_or_zero(pdf, target));
    return write_new_pdf_file(pdf, target, used[0].path, name, pages, std::move(skipped));
}

}  // namespace

PdfJob<PdfJobResult> combine_into_pdf(const std::vector<std::string>& paths,
                                      const std::filesystem::path& engine_folder) {
    if (paths.size() > kMaxPdfInputs) return std::unexpected(PdfError::nothing(fill(kTooMany, kMaxPdfInputs)));
    // What each input may hold in the reader until the save: its bytes, and a
    // PNG's pixels as RGB besides.
    std::vector<std::uint64_t> needs(paths.size(), 0);
    std::uint64_t total_bytes = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        struct stat info {};
        if (::stat(paths[k].c_str(), &info) == 0) needs[k] = static_cast<std::uint64_t>(info.st_size);
        total_bytes += needs[k];
    }
    std::uint64_t png_pixels = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (lower_extension(paths[k]) != "png") continue;
        if (auto size = png_header_size(paths[k])) {
            const std::uint64_t pixels = std::uint64_t{size->first} * size->second;
            png_pixels += pixels;
            needs[k] += pixels * kRgbBytesPerPixel;
        }
    }
    const std::uint64_t byte_cap = combine_byte_cap();
    if (total_bytes > byte_cap)
        return std::unexpected(PdfError::nothing(fill(kTooMuchData, format_gib(total_bytes), format_gib(byte_cap))));
    if (png_pixels > kMaxPngPixelsTotal)
        return std::unexpected(PdfError::nothing(fill(kTooManyPixels, png_pixels / 1'000'000, 150)));

    auto engine = load_pdf_engine(engine_folder);
    if (!engine) return std::unexpected(engine.error());
    const extract::PdfEngine& pdf = **engine;
    // All inputs go into one reader, given room for everything the caps let
    // them hold. An input whose reading the engine stopped at its limits takes
    // that reader with it: it is left out and the build starts again without
    // it. A call's time is that input's own, but memory is what all the inputs
    // so far hold together: stopped there, an input is blamed only when it
    // fails alone too, in a reader of its own. One that goes in alone leaves no
    // single culprit: the inputs are too much together, and the job fails as a
    // whole.
    const extract::PdfLimits limits{.extra_memory_bytes = std::accumulate(needs.begin(), needs.end(), std::uint64_t{0})};
    std::map<std::size_t, std::string> blamed;
    for (;;) {
        // A reader of its own: a spare's leftovers would take from the room given.
        auto session = pdf.new_reader_session(limits);
        if (!session) return std::unexpected(pdf_engine_error(session.error()));
        // Sources first: they must outlive the new document's save.
        std::vector<extract::PdfDocument> sources;
        auto made = pdf.new_document(*session);
        if (!made) return std::unexpected(pdf_engine_error(made.error()));
        extract::PdfDocument& target = *made;

        std::vector<Used> used;
        std::vector<organizer::FileIssue> skipped;
        std::optional<std::size_t> stopped_at;
        bool over_memory = false;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const std::string& path = paths[k];
            const FileKind kind = file_kind_by_extension(path);
            std::optional<std::string> reason;
            if (auto found = blamed.find(k); found != blamed.end()) {
                reason = found->second;
            } else {
                reason = add_input(pdf, target, path, sources);
                if (reason && kind != FileKind::Other && reader_stopped(pdf, target)) {
                    stopped_at = k;
                    over_memory = session->stopped_over_memory();
                    break;
                }
            }
            if (reason)
                skipped.push_back(organizer::FileIssue{path_display_name(path), std::move(*reason)});
            else
                used.push_back(Used{path, kind == FileKind::Image});
        }
        if (stopped_at && !over_memory) {
            blamed.emplace(*stopped_at, stopped_reason(paths[*stopped_at], *session));
            continue;
        }
        if (stopped_at) {
            auto alone = reason_alone(pdf, paths[*stopped_at], needs[*stopped_at]);
            if (!alone) return std::unexpected(alone.error());
            if (!*alone) {
                log_warn(kPdfToolsLog, "strumenti PDF: unione fermata al limite di memoria del lettore senza un file colpevole");
                return std::unexpected(PdfError::nothing(kTooHeavyTogether.str()));
            }
            blamed.emplace(*stopped_at, std::move(**alone));
            continue;
        }
        return finish_combine(pdf, target, used, std::move(skipped));
    }
}

}  // namespace brivo::pdftools
