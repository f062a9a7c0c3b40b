/*
 * Turns the results of a reading into short sentences in Italian or English, and answers a few
 * questions about paths and dates. The three note builders share one pattern: they count the
 * cases, answer none at zero, word a single case on its own and give only a number for more. Each
 * sentence is a TextPair, which holds both languages side by side, and fill puts the values into
 * its {} places, so both halves must take the same values in the same order. Nothing is kept
 * between calls, so they may come in any order.
 */
#include "tidy/drop_notes.h"

#include "common/text.h"
#include "common/time.h"
#include "common/unicode.h"
#include "common/utf8.h"

#include <fmt/core.h>

#include <array>

namespace brivo::tidy {

namespace {

// Looked up by month number minus one, so the order must stay January to December here and in the
// English table.
constexpr std::array<std::string_view, 12> kMonthsIt{"gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
                                                     "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
constexpr std::array<std::string_view, 12> kMonthsEn{"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};

// Expects a piece already in lower case. The name must end there or go on with "-" or " - ", as in
// "onedrive-personal" or "onedrive - studio"; a folder called "onedrives" does not match.
bool is_onedrive(const std::string& piece) {
    return piece == "onedrive" || piece.starts_with("onedrive-") || piece.starts_with("onedrive - ");
}

}  // namespace

std::optional<std::string> cloud_service_of(std::string_view path) {
    std::vector<std::string> pieces;
    std::string current;
    const std::string text = utf8::lossy(path);
    // Both separators split the path, whichever system it comes from. Going byte by byte is
    // enough, since neither "/" nor "\" occurs inside a multi-byte UTF-8 character. A leading "/"
    // gives an empty first piece, which matches none of the names below.
    for (char c : text) {
        if (c == '/' || c == '\\') {
            pieces.push_back(unicode::lower_full(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last piece has no separator after it. Without this line a path that ends at the cloud
    // folder itself, such as "/Users/x/OneDrive", would go unrecognised.
    pieces.push_back(unicode::lower_full(current));
    // Pieces are tried from the root down, so when one cloud folder lies inside another the outer
    // one is named.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        if (is_onedrive(piece)) return "OneDrive";
        if (piece == "iclouddrive") return "iCloud Drive";
        // These two names count only directly under their parent folder, because alone they are
        // too ordinary: "/Users/x/Library/Mobile Documents/a" is iCloud Drive, while
        // "/Users/x/Mobile Documents/a" is not. The test on i keeps the look back from running
        // before the first piece.
        if (i > 0 && pieces[i - 1] == "cloudstorage" && piece.starts_with("icloud")) return "iCloud Drive";
        if (i > 0 && pieces[i - 1] == "library" && piece == "mobile documents") return "iCloud Drive";
    }
    return std::nullopt;
}

std::optional<std::string> batch_date(const std::vector<organizer::PendingItem>& items) {
    for (const auto& item : items) {
        // Both the analysis and its date may be absent, so they are tested before being
        // dereferenced on the next line.
        if (item.status != organizer::ItemStatus::Ok || !item.analysis || !item.analysis->data_documento) continue;
        // The parsed value serves only as a check, and the stored text is returned unchanged. A
        // date that does not parse is passed over, and a later item may still give the batch its
        // date.
        if (parse_date(*item.analysis->data_documento)) return item.analysis->data_documento;
    }
    return std::nullopt;
}

// The labels are not TextPairs, so they stay Italian under an English interface. The switch has no
// default, which lets the compiler warn about an unhandled category; the return after it covers a
// value outside the enumerators.
std::string_view display_category(settings::Category category) {
    switch (category) {
    case settings::Category::Lavoro: return "Lavoro";
    case settings::Category::Viaggio: return "Viaggio";
    case settings::Category::Scuola: return "Scuola";
    case settings::Category::Fatture: return "Fatture";
    case settings::Category::Personale: return "Personale";
    case settings::Category::Altro: return "Altro";
    }
    return "Altro";
}

// Adds up two sources of trouble: items in the batch whose status is NoText or LlmFailed, and
// files in `rejected`. A single problem is told with its file name and cause. One of each already
// makes two, so p = 1 and r = 1 falls through to the last sentence, which says 2 files and points
// to the preview.
std::optional<std::string> problem_note(const organizer::PendingBatch& batch, const std::vector<organizer::FileIssue>& rejected) {
    // Pointers into batch.items, valid because the batch is const here and outlives the call.
    std::vector<const organizer::PendingItem*> problems;
    for (const auto& item : batch.items)
        if (item.status == organizer::ItemStatus::NoText || item.status == organizer::ItemStatus::LlmFailed) problems.push_back(&item);
    const std::size_t p = problems.size(), r = rejected.size();
    if (p == 0 && r == 0) return std::nullopt;
    if (p == 0 && r == 1)
        return fill(TextPair{"Ecco cosa propongo. {}: {}", "Here's what I suggest. {}: {}"}, rejected[0].name,
                    rejected[0].reason);
    if (p == 1 && r == 0) {
        const organizer::PendingItem& item = *problems[0];
        if (item.status == organizer::ItemStatus::LlmFailed)
            return fill(TextPair{"Ecco cosa propongo. {}: il mio cervello non è riuscito a leggerlo, l'ho segnato da verificare.",
                                 "Here's what I suggest. {}: my brain couldn't read it, so I marked it to check."},
                        item.original_name);
        // From here the status is NoText. Without an OCR error the file simply held no text; with
        // one, the sentence after this quotes it, so this test must come before ocr_error is
        // dereferenced.
        if (!item.ocr_error)
            return fill(TextPair{"Ecco cosa propongo. {}: non trovo testo (forse è una scansione), l'ho segnato da verificare.",
                                 "Here's what I suggest. {}: I can't find any text (maybe it's a scan), so I marked it to check."},
                        item.original_name);
        return fill(TextPair{"Ecco cosa propongo. {}: non sono riuscita a leggere la scansione ({}), l'ho segnato da verificare.",
                             "Here's what I suggest. {}: I couldn't read the scan ({}), so I marked it to check."},
                    item.original_name, *item.ocr_error);
    }
    return fill(TextPair{"Ecco cosa propongo, ma {} file hanno un problema: guarda l'anteprima.",
                         "Here's what I suggest, but {} files have a problem: check the preview."},
                p + r);
}

// Two or more duplicates give only their number, whatever their kind. For a single one the wording
// depends on what is known: no document id means its twin is not an archived document, and
// otherwise the archive's date and folder are told.
std::optional<std::string> duplicate_note(const std::vector<organizer::PendingItem>& items) {
    std::vector<const organizer::DuplicateInfo*> duplicates;
    for (const auto& item : items)
        if (item.duplicate_of) duplicates.push_back(&*item.duplicate_of);
    if (duplicates.empty()) return std::nullopt;
    if (duplicates.size() >= 2)
        return fill(TextPair{"{} file li avevo già riordinati: li ho lasciati fuori.",
                             "I had already tidied up {} of these files: I left them out."},
                    duplicates.size());
    const organizer::DuplicateInfo& d = *duplicates[0];
    if (!d.document_id)
        return TextPair{"Due file sono uguali: uno l'ho lasciato fuori.", "Two files are identical: I left one out."}.str();
    // Only the first ten characters are parsed, so a time after the date does no harm:
    // "2024-03-05T10:20:00" gives day 5 and months[2], told as "5 marzo" or "5 March". The year is
    // left out. If the text does not parse, the last sentence gives the folder alone.
    if (auto date = parse_date(std::string_view(d.organized_at).substr(0, std::min<std::size_t>(10, d.organized_at.size())))) {
        // Both tables have the same type, so the conditional yields a reference to one of them and
        // copies nothing.
        const auto& months = ui_language() == UiLanguage::Italian ? kMonthsIt : kMonthsEn;
        const std::string day = fmt::format("{} {}", date->day, months[static_cast<std::size_t>(date->month - 1)]);
        return fill(TextPair{"Questo l'avevo già riordinato il {} ({}): l'ho lasciato fuori.",
                             "I had already tidied this one up on {} ({}): I left it out."},
                    day, d.where_label);
    }
    return fill(TextPair{"Questo l'avevo già riordinato ({}): l'ho lasciato fuori.",
                         "I had already tidied this one up ({}): I left it out."},
                d.where_label);
}

std::optional<std::string> stop_note(std::uint32_t not_read) {
    if (not_read == 0) return std::nullopt;
    // One unread file has its own wording because verbs and pronouns change with the number in
    // both languages.
    if (not_read == 1)
        return TextPair{"Ho smesso di leggere: ecco i file già letti. Uno non l'ho letto e resta dov'è.",
                        "I stopped reading: here are the files I'd already read. I didn't read one, and it stays where it is."}
            .str();
    return fill(TextPair{"Ho smesso di leggere: ecco i file già letti. Altri {} non li ho letti e restano dove sono.",
                         "I stopped reading: here are the files I'd already read. I didn't read {} others, and they stay where they are."},
                not_read);
}

// Start, Timeout, Io and ContextTooSmall get a sentence that tells the user what went wrong. The
// kinds that break out share the general one at the end, which is also the answer for a value
// outside the enumerators. With no default, a newly added kind can be noticed by the compiler.
std::string model_failure_sentence(const llm::LlmError& error) {
    switch (error.kind) {
    case llm::LlmErrorKind::Start:
        return TextPair{"Il mio cervello non vuole accendersi: riprova tra poco.",
                        "My brain won't switch on: try again in a moment."}.str();
    case llm::LlmErrorKind::Timeout:
        return TextPair{"Il mio cervello si è bloccato: riprova tra poco.", "My brain froze: try again in a moment."}.str();
    case llm::LlmErrorKind::Io:
        return TextPair{"Non riesco a usare il mio cervello: c'è un problema col disco.",
                        "I can't use my brain: there's a problem with the disk."}.str();
    case llm::LlmErrorKind::ContextTooSmall: return llm::context_too_small_sentence(error);
    case llm::LlmErrorKind::Http:
    case llm::LlmErrorKind::Json:
    case llm::LlmErrorKind::ModelMissing: break;
    }
    return TextPair{"Il mio cervello si è confuso: riprova tra poco.", "My brain got confused: try again in a moment."}.str();
}

}  // namespace brivo::tidy
