// The Spending intent: the subject and the period of the question, the stored
// amounts that match them, the documents as cards, and one sentence with the
// total, the count and how many of those documents are no longer in place.
#include "chat/search/search_handlers.h"

#include "chat/chat_archive.h"
#include "chat/chat_results.h"
#include "chat/search/time_limited.h"
#include "common/log.h"
#include "organizer/amounts.h"
#include "search/keywords.h"
#include "search/spending.h"
#include "text/chat_text.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace brivo::chat {
namespace {

// Words that carry the question itself rather than its subject, so they must not reach the archive
// query. The length is written out: a new word needs 43 raised, since too low a number does not
// compile and too high a one leaves empty entries at the end. kDroppedWords takes its size from
// here.
constexpr std::array<std::string_view, 43> SPENDING_WORDS{
    "quanto", "quanti", "quanta", "speso",  "spesi",   "spesa",   "spese",   "spendo",   "pagato", "pagati", "pagata",
    "pagate", "pago",   "costato", "costata", "costati", "costate", "costo",  "costi",    "totale", "soldi",  "euro",
    "eur",    "finora", "somma",  "conto",  "conti",   "much",    "many",    "spend",    "spent",  "spending", "pay",
    "paid",   "paying", "cost",   "costs",  "total",   "money",   "euros",   "far",      "sum",    "altogether"};

// The words dropped from a spending question: the spending words and "ad", the
// form "a" takes before a vowel ("ad aprile"), which the search's stop words
// lack and which would otherwise become the subject of every such question.
constexpr std::array<std::string_view, SPENDING_WORDS.size() + 1> kDroppedWords = [] {
    std::array<std::string_view, SPENDING_WORDS.size() + 1> words{};
    // The copy fills every slot but the last, which value initialization left empty for "ad".
    std::ranges::copy(SPENDING_WORDS, words.begin());
    words.back() = "ad";
    return words;
}();

// Indexed by month minus one, in step with kEnglishMonths; lowercase because the names appear in
// the middle of a sentence.
constexpr std::array<std::string_view, 12> kItalianMonths{"gennaio", "febbraio", "marzo",     "aprile",
                                                          "maggio",  "giugno",   "luglio",    "agosto",
                                                          "settembre", "ottobre", "novembre", "dicembre"};
constexpr std::array<std::string_view, 12> kEnglishMonths{"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

constexpr TextPair kTellMeWhatAndWhen{"Dimmi cosa e quando: per esempio «quanto ho speso di luce nel 2026?».",
                                      "Tell me what and when: for example “how much did I spend on electricity in 2026?”."};
// The arguments are numbered because the two languages order them differently: {0} is the
// qualifier, {1} the total, {2} the document count. {3} follows the full stop directly, since the
// missing note brings its own leading blank or is empty.
constexpr TextPair kSpent{"Secondo i documenti che ho riordinato, {0} hai speso {1} ({2}).{3}",
                          "According to the documents I tidied up, you spent {1} {0} ({2}).{3}"};
// No blank before {}: the caller adds one only when there is a period or a subject to name.
constexpr TextPair kNoAmounts{"Non ho importi{}: li leggo solo dai documenti riordinati da adesso in poi.",
                              "I have no amounts{}: I only read them from documents tidied up from now on."};
constexpr TextPair kOneDocument{"1 documento", "1 document"};
constexpr TextPair kDocuments{"{} documenti", "{} documents"};
constexpr TextPair kOneMissing{" Nel conto c'è anche 1 documento non più trovato al suo posto.",
                               " The total also includes 1 document I can no longer find where I put it."};
constexpr TextPair kSeveralMissing{" Nel conto ci sono anche {} documenti non più trovati al loro posto.",
                                   " The total also includes {} documents I can no longer find where I put them."};
constexpr TextPair kSubject{"per «{}»", "on “{}”"};
// Used when there is a subject but no period. Italian puts the qualifier before the verb and needs
// "in tutto, per «luce»," to read well, while English puts it after the amount, where the subject
// alone is enough.
constexpr TextPair kSubjectOnly{"in tutto, {},", "{}"};
constexpr TextPair kInTotal{"in tutto", "in total"};
constexpr TextPair kYearOnly{"nel {}", "in {}"};

// Limits the cards only; the total and the count still cover every matching document.
constexpr std::size_t kSpendingCards = 20;
constexpr auto kMissingCheckLimit = std::chrono::seconds(3);

// Either field may be set alone: a month without a year is a valid period, and both empty means no
// limit in time.
struct Period {
    std::optional<std::int32_t> year;
    std::optional<std::uint32_t> month;
};

bool one_of(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::ranges::find(list, word) != list.end();
}

// "quest'anno", "last month", "mese scorso": the first pair of words that names a
// period relative to today.
Period relative_period(std::string_view message, const Date& today) {
    // The words are views, so the normalized text stays in a local that lives as long as they do.
    const std::string normal = text::normalize_query(message);
    const std::vector<std::string_view> words = text::chat_words(normal);
    const Period this_year{today.year, std::nullopt};
    const Period this_month{today.year, static_cast<std::uint32_t>(today.month)};
    const Period last_year{today.year - 1, std::nullopt};
    // In January the previous month belongs to the year before: January 2026 gives December 2025,
    // not month 0 of 2026.
    const Period last_month = today.month == 1 ? Period{today.year - 1, 12u}
                                               : Period{today.year, static_cast<std::uint32_t>(today.month - 1)};
    // Written as i + 1 < size so that an empty list or a single word skips the loop; size - 1
    // would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string_view first = words[i];
        const std::string_view second = words[i + 1];
        if (one_of(first, {"this", "quest", "questo"})) {
            if (one_of(second, {"anno", "year"})) return this_year;
            if (one_of(second, {"mese", "month"})) return this_month;
        }
        if (one_of(first, {"last", "scorso"})) {
            if (one_of(second, {"anno", "year"})) return last_year;
            if (one_of(second, {"mese", "month"})) return last_month;
        }
        // Italian also puts the adjective after the noun, so "anno scorso" and "mese scorso" need
        // the pair in reverse order.
        if (first == "anno" && second == "scorso") return last_year;
        if (first == "mese" && second == "scorso") return last_month;
    }
    return {};
}

// The month must be 1 to 12, as nothing is checked here; period_text does so before calling.
std::string month_name(std::uint32_t month) {
    const auto& names = ui_language() == UiLanguage::Italian ? kItalianMonths : kEnglishMonths;
    return std::string(names[month - 1]);
}

// "a gennaio 2026", "ad aprile", "nel 2026", "in January 2026"; empty without a period.
std::string period_text(const Period& period) {
    const bool italian = ui_language() == UiLanguage::Italian;
    // A month outside 1 to 12 is ignored and the text falls back to the year, if there is one.
    if (period.month && *period.month >= 1 && *period.month <= 12) {
        const std::string name = month_name(*period.month);
        // Italian uses "ad" before a vowel, which among the months means aprile and agosto: month
        // 4 with year 2026 gives "ad aprile 2026", month 5 gives "a maggio 2026".
        std::string text = italian ? (name.starts_with('a') ? "ad " : "a ") + name : "in " + name;
        if (period.year) text += fmt::format(" {}", *period.year);
        return text;
    }
    if (period.year) return fill(kYearOnly, *period.year);
    return {};
}

std::string join_blank(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// Never empty, because kSpent always needs something in {0}: period and subject give "nel 2026 per
// «luce»", neither gives "in tutto".
std::string qualifier(const std::string& period, const std::string& subject) {
    if (!period.empty()) return join_blank(period, subject);
    if (!subject.empty()) return fill(kSubjectOnly, subject);
    return kInTotal.str();
}

std::string missing_note(std::size_t missing) {
    if (missing == 0) return {};
    if (missing == 1) return kOneMissing.str();
    return fill(kSeveralMissing, missing);
}

std::size_t missing_files(const std::vector<store::DocumentRecord>& documents) {
    std::vector<std::filesystem::path> paths;
    // Documents marked as elsewhere are left out of the check. One without a destination still
    // goes in, as an empty path.
    for (const store::DocumentRecord& document : documents)
        if (!document.elsewhere) paths.push_back(document.dest_path.value_or(std::filesystem::path()));
    // The paths are moved into the job because it may outlive this call when the limit passes; a
    // reference to the documents would then dangle.
    auto missing = run_with_time_limit([paths = std::move(paths)] { return search::count_missing_files(paths); },
                                       kMissingCheckLimit);
    // A check that timed out or threw counts as zero, which drops the note from the answer but
    // still lets the total be given.
    return missing ? *missing : 0;
}

}  // namespace

HandlerAnswer answer_spending(const ChatRequest& request) {
    const ChatApp& app = request.app;
    if (text::chat_words(request.message).empty()) return {ChatOutcome::answer(kTellMeWhatAndWhen.str()), std::nullopt};
    const search::PeriodFilter filter = search::period_filter(request.message, kDroppedWords);
    std::optional<std::string> text;
    // Without subject words the text stays unset, so the totals are limited by the period alone.
    if (!filter.words.empty()) text = search::fts_and_query(filter.words);
    Period period{filter.year, filter.month};
    // Relative wording is tried only when the message names neither a year nor a month, so an
    // explicit period wins.
    if (!period.year && !period.month) period = relative_period(request.message, today_local(*app.pet));

    const std::string machine = app.state->machine_id;
    auto totals = chat::chat_archive_job(app, [&](store::Store& store) {
        return search::spending_totals(store, machine, text ? std::optional<std::string_view>(*text) : std::nullopt,
                                       period.year, period.month);
    });
    // The archive job's error is already a ChatOutcome and becomes the answer as it is.
    if (!totals) return {std::move(totals.error()), std::nullopt};
    if (request.task.aborted()) return {};

    // The cards go out before the check for missing files, which can take up to three seconds, so
    // the user does not wait for them.
    if (!totals->documents.empty()) {
        ChatResults results{request.id, {}, false, std::nullopt};
        for (std::size_t i = 0; i < std::min(totals->documents.size(), kSpendingCards); ++i)
            results.hits.push_back(document_hit(totals->documents[i]));
        request.task.unless_aborted([&] { emit_chat_results(*app.pet, results); });
    }
    const std::size_t missing = missing_files(totals->documents);
    // Checked again after each blocking step, so an aborted request ends with an empty answer
    // instead of a sentence.
    if (request.task.aborted()) return {};

    std::string subject_words;
    for (const std::string& word : filter.words) subject_words += (subject_words.empty() ? "" : " ") + word;
    const std::string subject = subject_words.empty() ? std::string() : fill(kSubject, subject_words);
    const std::string period_part = period_text(period);
    if (totals->count == 0) {
        const std::string both = join_blank(period_part, subject);
        // The blank goes in front only when something follows, giving "Non ho importi nel 2026 per
        // «luce»:" or plain "Non ho importi:".
        return {ChatOutcome::answer(fill(kNoAmounts, both.empty() ? std::string() : " " + both)), std::nullopt};
    }
    const std::string count = totals->count == 1 ? kOneDocument.str() : fill(kDocuments, totals->count);
    return {ChatOutcome::answer(fill(kSpent, qualifier(period_part, subject), organizer::format_cents(totals->total_cents), count,
                                     missing_note(missing))),
            std::nullopt};
}

}  // namespace brivo::chat
