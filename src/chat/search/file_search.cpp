// The search of this computer from the chat: words and kinds, the roots (at most
// 5 seconds), the scan on a pool thread watched every 100 ms (a cancel is honoured
// within half a second, a stuck scan abandoned 2 seconds after its time limit),
// cards while it runs and once more at the end, and one answer sentence.
#include "chat/search/file_search.h"

#include "chat/search/search_handlers.h"
#include "chat/search/time_limited.h"
#include "common/demo_inbox.h"
#include "common/log.h"
#include "common/time.h"
#include "organizer/amounts.h"
#include "search/files/search_roots.h"
#include "search/keywords.h"

#include <array>
#include <chrono>
#include <mutex>

namespace brivo::chat {
namespace {

using SteadyClock = std::chrono::steady_clock;

// One row of the kind table: typing a word from the first list asks for the extensions in the
// second. The match is on the whole word, so a new entry must be written in the form that
// period_filter returns.
struct KindWords {
    std::initializer_list<std::string_view> words;
    std::initializer_list<std::string_view> extensions;
};

// A row is taken as a whole: “word” asks for docx and doc, and “png” also lets jpg, jpeg and heic
// through. file_search_words stops at the first row holding the word, so the same word in a later
// row would have no effect.
const std::array<KindWords, 5> kKinds{{
    {{"pdf"}, {"pdf"}},
    {{"txt"}, {"txt"}},
    {{"docx", "word"}, {"docx", "doc"}},
    {{"xls", "xlsx", "excel", "spreadsheet", "spreadsheets"}, {"xlsx", "xls"}},
    {{"jpg", "jpeg", "png", "heic", "foto", "photo", "photos", "image", "images", "picture", "pictures", "immagine",
      "immagini", "fotografia", "fotografie"},
     {"jpg", "jpeg", "png", "heic"}},
}};

// Also the answer to a message made of kind words alone: “pdf” gives an extension but no word to
// look for, and the flow does not start a scan on extensions by themselves.
constexpr TextPair kNoWords{"Dimmi il nome del file, o una parola che c'è dentro.",
                            "Tell me the file name, or a word that's inside it."};
constexpr TextPair kRootsNotResponding{
    "Le cartelle in cui cerco non rispondono: forse un disco è scollegato. Riprova tra poco.",
    "The folders I search aren't responding: maybe a disk is disconnected. Try again in a moment."};
constexpr TextPair kNoRoots{"Su questo computer non trovo cartelle in cui cercare.",
                            "I can't find any folders to search on this computer."};
constexpr TextPair kScanFailed{"Non sono riuscita a cercare nelle cartelle.", "I couldn't search the folders."};
constexpr TextPair kFoundOne{"Ho trovato un file: «{}».", "I found a file: “{}”."};
constexpr TextPair kFoundMany{"Ho trovato {} file: eccoli.", "I found {} files: here they are."};
constexpr TextPair kStoppedWith{"Ho interrotto la ricerca. {}", "I stopped the search. {}"};
constexpr TextPair kStoppedEmpty{"Ho interrotto la ricerca prima di trovare qualcosa.",
                                 "I stopped the search before finding anything."};
constexpr TextPair kNothingFound{"Nelle cartelle che guardo non trovo niente {}.",
                                 "In the folders I look at I can't find anything {}."};
// The two endings for kNothingFound: the claim about words inside is made when at least one file
// was read, otherwise the sentence speaks of names alone.
constexpr TextPair kWithNameOrWords{"con quel nome o con quelle parole dentro", "with that name or with those words inside"};
constexpr TextPair kWithName{"con quel nome", "with that name"};
constexpr TextPair kStopCancelled{"Ricerca interrotta: avevo guardato {} file.", "Search stopped: I had looked at {} files."};
constexpr TextPair kStopTime{
    "Mi sono fermata per il limite di tempo dopo {} file: aggiungi una parola o una cartella più precisa.",
    "I stopped at the time limit after {} files: add a word or a more specific folder."};
constexpr TextPair kStopFiles{"Ho guardato {} file e mi sono fermata: aggiungi una parola o una cartella più precisa.",
                              "I looked at {} files and stopped: add a word or a more specific folder."};
constexpr TextPair kStopResults{"Mostro i primi {} risultati: aggiungi una parola per restringere.",
                                "Showing the first {} results: add a word to narrow it down."};
constexpr TextPair kStopUnresponsive{
    "Una cartella non risponde (forse un disco di rete o scollegato): mi sono fermata lì.",
    "A folder isn't responding (maybe a network or disconnected disk): I stopped there."};
constexpr TextPair kOneRead{"Dentro i file ho guardato solo il più recente, e solo le prime pagine.",
                            "Inside the files I only looked at the most recent one, and only its first pages."};
constexpr TextPair kSomeRead{"Dentro i file ho guardato solo i {} più recenti, e solo le prime pagine.",
                             "Inside the files I only looked at the {} most recent ones, and only their first pages."};
constexpr TextPair kUnreachable{"Non trovo su questo computer (o sono di rete): {}.",
                                "I can't find these on this computer (or they're on the network): {}."};
constexpr TextPair kRefusedElsewhere{
    "Non guardo le cartelle in più scelte su un altro computer: se servono, salvale di nuovo nelle Impostazioni da qui.",
    "I don't look in the extra folders chosen on another computer: if you need them, save them again in Settings "
    "from here."};
constexpr TextPair kFoundInText{"trovato nel testo", "found in the text"};

constexpr auto kRootsLimit = std::chrono::seconds(5);
// The wait between two checks of the abort flag and the deadlines, so a stop can be noticed up to
// 100 ms late.
constexpr auto kPollStep = std::chrono::milliseconds(100);
// Time past the scan's own limit in which it can still stop by itself and hand over its full
// outcome. With a limit of 20 seconds the flow gives up at 22.
constexpr auto kGraceAfterLimit = std::chrono::seconds(2);
constexpr auto kGraceAfterCancel = std::chrono::milliseconds(500);
// Least time between two card updates during the scan. A file found sooner waits in the list for
// the next update or for the final cards.
constexpr auto kCardThrottle = std::chrono::milliseconds(300);

// Joins the archive's sentence and the computer's into one reply; without a lead-in the answer
// passes unchanged.
std::string with_lead_in(const std::optional<std::string>& lead_in, std::string answer) {
    if (!lead_in) return answer;
    return *lead_in + " " + answer;
}

// What the scanning thread and the flow share; it outlives an abandoned flow.
struct Reporter {
    // The same flag the flow, the scan and the chat bar hold, so a stop set by one of them is seen
    // by the others.
    search::CancelToken cancel;
    ChatApp app;
    std::uint64_t id = 0;
    std::mutex mutex;  // guards found, cards and last_emit
    // Kept apart from the scan's own outcome, which is lost when the scan is abandoned: the flow
    // then builds its partial result from this list.
    std::vector<search::FoundFile> found;
    // Grows for the whole scan, because an update sends the full list so far and not just the new
    // card.
    std::vector<ChatHit> cards;
    // Empty until the first card, which is therefore sent without waiting.
    std::optional<SteadyClock::time_point> last_emit;

    // One lock at a time: the list's, then the bar's, then the list's again.
    void report(const search::FoundFile& file) {
        // A scan the flow has given up on may still be running; from the moment the flag is set,
        // newly reported files are dropped here.
        if (cancel->load()) return;
        {
            // The file is listed before its card is made, so a flow that gives up in between still
            // counts it.
            std::lock_guard lock(mutex);
            found.push_back(file);
        }
        // The bar's map gives this path an id that the final cards will find again, as long as the
        // map has not been emptied in between.
        const std::uint64_t card_id = with_chat_bar([&](ChatBarState& bar) { return register_file_card(bar, file.path); });
        ChatHit card = file_card(file, card_id);
        // The third field is true while the search runs and false in the closing update.
        ChatResults results{id, {}, true, std::nullopt};
        {
            std::lock_guard lock(mutex);
            cards.push_back(std::move(card));
            const auto now = SteadyClock::now();
            // With files found at 0, 100 and 350 ms, the first is sent at once, the second is only
            // stored, and the third update carries all three. The card is already in the list
            // before this return, so nothing is lost.
            if (last_emit && now - *last_emit < kCardThrottle) return;
            last_emit = now;
            // Copied under the lock so the sending below can run without it, while the list stays
            // here for the next update.
            results.hits = cards;
        }
        emit_chat_results(*app.pet, results);
    }
};

// The note that goes with the final cards. It gathers up to four sentences: why the scan stopped,
// how few contents were read, folders not reached, and folders refused on this computer.
std::optional<std::string> result_note(const search::ScanOutcome& outcome, const search::SearchRoots& roots) {
    std::vector<std::string> parts;
    // With no results, file_search_answer puts these two sentences in the reply itself, and after
    // a cancel the reply already says the search was stopped. Adding them here would say the same
    // thing twice.
    if (!outcome.results.empty() && outcome.stop != search::StopReason::Cancelled) {
        if (auto text = stop_text(outcome)) parts.push_back(std::move(*text));
        if (auto note = content_note(outcome.files_read, outcome.content_skipped)) parts.push_back(std::move(*note));
    }
    // Reported even when nothing was found or the user stopped, since the folders were left out
    // before the scan began.
    if (!roots.unreachable.empty()) {
        std::string names;
        for (const std::string& name : roots.unreachable) names += (names.empty() ? "" : ", ") + name;
        parts.push_back(fill(kUnreachable, names));
    }
    if (roots.refused_elsewhere) parts.push_back(kRefusedElsewhere.str());
    if (parts.empty()) return std::nullopt;
    std::string note;
    for (const std::string& part : parts) note += (note.empty() ? "" : " ") + part;
    return note;
}

}  // namespace

// Splits the message's words in two: kind words become extensions, the rest stay as search words.
// “contratto word pdf” gives the word “contratto” and the extensions docx, doc and pdf. The period
// that period_filter may find is not used for files.
FileSearchWords file_search_words(std::string_view message) {
    FileSearchWords out;
    for (std::string& word : search::period_filter(message).words) {
        const auto kind = std::ranges::find_if(kKinds, [&](const KindWords& k) {
            return std::ranges::find(k.words, word) != k.words.end();
        });
        if (kind == kKinds.end()) {
            out.words.push_back(std::move(word));
            continue;
        }
        // Two words of one row, such as “word docx”, would otherwise list docx and doc twice.
        for (std::string_view extension : kind->extensions)
            if (std::ranges::find(out.extensions, extension) == out.extensions.end())
                out.extensions.emplace_back(extension);
    }
    return out;
}

std::uint64_t register_file_card(ChatBarState& bar, const std::filesystem::path& path) {
    // A plain walk over the map, which is keyed by id and not by path; the size limit keeps it
    // short. Paths are compared as written, so two spellings of one file get two ids.
    for (const auto& [id, known] : bar.found_files)
        if (known == path) return id;
    // The counter is not reset with the map. A card shown before the clearing then has an id that
    // matches nothing, instead of one that now belongs to another file.
    if (bar.found_files.size() >= kFoundFileMapLimit) bar.found_files.clear();
    const std::uint64_t id = ++bar.next_file_id;
    bar.found_files.emplace(id, path);
    return id;
}

ChatHit file_card(const search::FoundFile& file, std::uint64_t id) {
    ChatHit hit;
    hit.kind = ChatHitKind::File;
    hit.id = id;
    hit.title = file.name;
    const std::filesystem::path parent = file.path.parent_path();
    // A path with no parent, or a root that is its own parent, is passed as no folder, leaving
    // folder_display to choose the text.
    hit.detail = folder_display(parent.empty() || parent == file.path ? std::nullopt
                                                                        : std::optional<std::filesystem::path>(parent));
    if (file.in_text) hit.detail += " · " + kFoundInText.str();
    // The stored value is in seconds since the Unix epoch and is shown as a local day. Without it
    // the card's date stays as ChatHit sets it by default.
    if (file.modified) {
        const auto instant = std::chrono::system_clock::time_point(std::chrono::seconds(*file.modified));
        hit.date = format_date(to_local(instant).date);
    }
    return hit;
}

// The sentence for why a scan ended early; none when it ran to its end. The reply uses it when
// nothing was found, the note under the cards when something was.
std::optional<std::string> stop_text(const search::ScanOutcome& outcome) {
    if (!outcome.stop) return std::nullopt;
    switch (*outcome.stop) {
        case search::StopReason::Cancelled: return fill(kStopCancelled, organizer::group_thousands(outcome.files_seen));
        case search::StopReason::TimeLimit: return fill(kStopTime, organizer::group_thousands(outcome.files_seen));
        case search::StopReason::FileLimit: return fill(kStopFiles, organizer::group_thousands(outcome.files_seen));
        // The one sentence that counts results; the cancel, time and file limits count the files
        // looked at.
        case search::StopReason::ResultLimit: return fill(kStopResults, outcome.results.size());
        case search::StopReason::Unresponsive: return kStopUnresponsive.str();
    }
    return std::nullopt;
}

// Speaks up only when some contents were left unread: 40 read and 12 skipped gives the sentence
// with 40, while 52 read and none skipped gives nothing.
std::optional<std::string> content_note(std::uint32_t files_read, std::uint32_t files_skipped) {
    if (files_skipped == 0) return std::nullopt;
    if (files_read == 1) return kOneRead.str();
    return fill(kSomeRead, organizer::group_thousands(files_read));
}

// With results the reply stays short, because limits and notes travel with the cards. Without
// results there is no card to hold them, so they follow the “nothing found” sentence.
std::string file_search_answer(const search::ScanOutcome& outcome) {
    const std::size_t n = outcome.results.size();
    // An outcome with no stop reason compares unequal here, so a scan that ran to its end is not
    // taken for a cancelled one.
    const bool cancelled = outcome.stop == search::StopReason::Cancelled;
    if (n > 0) {
        const std::string found = n == 1 ? fill(kFoundOne, outcome.results[0].name) : fill(kFoundMany, n);
        return cancelled ? fill(kStoppedWith, found) : found;
    }
    if (cancelled) return kStoppedEmpty.str();
    std::string answer = fill(kNothingFound, outcome.files_read > 0 ? kWithNameOrWords.str() : kWithName.str());
    // A cancelled scan has already returned above, so this adds a limit or a folder that does not
    // respond.
    if (auto text = stop_text(outcome)) answer += " " + *text;
    if (auto note = content_note(outcome.files_read, outcome.content_skipped)) answer += " " + *note;
    return answer;
}

ChatOutcome find_files_flow(const ChatApp& app, ChatTask& task, std::uint64_t id, std::string_view message,
                            const std::optional<std::string>& lead_in) {
    return find_files_flow_reading(app, task, id, message, lead_in, {});
}

// Runs on the chat task's thread and polls, while the disk work runs elsewhere. Both slow steps
// own what they use, so this function can return while one of them is still stuck. An aborted task
// gets an empty outcome.
ChatOutcome find_files_flow_reading(const ChatApp& app, ChatTask& task, std::uint64_t id, std::string_view message,
                                    const std::optional<std::string>& lead_in, search::TextReader read_text) {
    FileSearchWords words = file_search_words(message);
    // Checked before the disk is touched; the extensions alone do not count as something to search
    // for.
    if (words.words.empty()) return ChatOutcome::answer(with_lead_in(lead_in, kNoWords.str()));

    const settings::Config config = core::copy_settings(*app.state);
    search::RootsRequest roots_request{config.search, app.state->paths.portable_root_dir, app.state->machine_id,
                                       app.pet->platform, demo_inbox(), {}};
    // The job holds its own request and a copy of the app, because after a timeout it may still be
    // running when this function has returned.
    auto roots = run_with_time_limit(
        [roots_request = std::move(roots_request), keep = app]() mutable {
            // Looked up inside the job so that a slow disk here also falls under the time limit.
            roots_request.default_folders = search::default_search_folders();
            return search::search_roots(roots_request);
        },
        kRootsLimit);
    // A timeout and an exception get the same sentence; only the exception is logged.
    if (!roots) {
        if (!roots.error().timed_out) log_error(kChatLog, "chat: lavoro su disco: {}", roots.error().what);
        return ChatOutcome::answer(with_lead_in(lead_in, kRootsNotResponding.str()));
    }
    if (roots->roots.empty()) return ChatOutcome::answer(with_lead_in(lead_in, kNoRoots.str()));
    if (task.aborted()) return {};

    const search::ScanLimits limits = search::clamp_scan_limits(config.search);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Leaves the flag where code outside this flow can reach it, so the search can be stopped
    // without aborting the chat task.
    with_chat_bar([&](ChatBarState& bar) { bar.search_stop = cancel; });
    // An empty list marked as running announces the search before the first file is found.
    task.unless_aborted([&] { emit_chat_results(*app.pet, ChatResults{id, {}, true, std::nullopt}); });

    const auto start = SteadyClock::now();
    auto reporter = std::make_shared<Reporter>();
    reporter->cancel = cancel;
    reporter->app = app;
    reporter->id = id;
    // The callback holds a share of the reporter, which keeps it alive for as long as the scan
    // exists. The words are moved out, so they must not be read after this.
    search::ScanRequest scan{roots->roots, std::move(words.words), std::move(words.extensions), limits, cancel,
                             app.state->paths.pdf_engine_dir,
                             [reporter](const search::FoundFile& file) { reporter->report(file); },
                             std::move(read_text)};
    using ScanResult = std::expected<search::ScanOutcome, std::string>;
    auto receiver = spawn_job([scan = std::move(scan)] { return search::scan_files(scan); });

    std::optional<ScanResult> finished;
    std::optional<SteadyClock::time_point> cancel_seen;
    // Measured from the start of the scan and not from the last result, so a scan that keeps
    // reporting files is given up all the same.
    const auto give_up_at = start + std::chrono::seconds(limits.time_limit) + kGraceAfterLimit;
    // Leaves in one of three ways: the scan's result, a channel closed without one, or a partial
    // result built here.
    while (!finished) {
        auto received = receiver.wait_for(kPollStep);
        if (received) {
            finished = std::move(*received);
            break;
        }
        // The job ended without sending anything. Waiting longer would bring nothing, so it
        // becomes a failure and takes the error path below.
        if (received.error() == RecvError::Closed) {
            finished = ScanResult(std::unexpected(std::string("unknown")));
            break;
        }
        // Passes the chat's abort on to the scan, which watches its own flag and not the task.
        if (task.aborted()) cancel->store(true);
        const auto now = SteadyClock::now();
        // Set once, at the first poll that sees the flag, so the grace period is not renewed at
        // later polls.
        if (cancel->load() && !cancel_seen) cancel_seen = now;
        const bool in_time = now < give_up_at;
        // If the cancel is seen at 3.0 seconds, the scan has until about 3.5 to return its own
        // outcome; after that it is abandoned.
        const bool cancel_fresh = !cancel_seen || now - *cancel_seen < kGraceAfterCancel;
        if (in_time && cancel_fresh) continue;
        // Needed on a timeout too, where the flag may still be unset: it makes the reporter drop
        // later files and tells the scan to end.
        cancel->store(true);
        search::ScanOutcome abandoned;
        {
            // The scan thread may be adding a file at this very moment, so the list is taken under
            // the reporter's lock.
            std::lock_guard lock(reporter->mutex);
            abandoned.results = std::move(reporter->found);
            reporter->found.clear();
        }
        search::sort_found_files(abandoned.results);
        // A cancel seen before giving up wins over the time limit, so the user reads that the
        // search was stopped and not that a folder is stuck.
        abandoned.stop = cancel_seen ? search::StopReason::Cancelled : search::StopReason::Unresponsive;
        finished = std::move(abandoned);
    }
    // Done before the returns below so that a finished search leaves no flag behind. The
    // comparison leaves alone the flag of another search that has since taken the slot.
    with_chat_bar([&](ChatBarState& bar) {
        if (bar.search_stop && *bar.search_stop == cancel) bar.search_stop.reset();
    });
    if (task.aborted()) return {};

    // The empty closing update ends the running state announced earlier; without it the card list
    // would still be marked as searching.
    if (!*finished) {
        log_error(kChatLog, "chat: ricerca nel PC: {}", finished->error());
        task.unless_aborted([&] { emit_chat_results(*app.pet, ChatResults{id, {}, false, std::nullopt}); });
        return ChatOutcome::failure(with_lead_in(lead_in, kScanFailed.str()));
    }
    const search::ScanOutcome& outcome = **finished;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
    log_info(kChatLog, "chat: ricerca nel PC: {} file guardati, {} letti, {} trovati in {} ms, stop {}",
             outcome.files_seen, outcome.files_read, outcome.results.size(), ms, search::stop_log_text(outcome.stop));

    // Without the chat window no cards are built and no ids are used up; the sentence is still
    // returned.
    if (app.pet->shell->window_exists(pet::kChatWindow)) {
        ChatResults results{id, {}, false, result_note(outcome, *roots)};
        for (const search::FoundFile& file : outcome.results) {
            // The bar's lock is taken anew for each file, so it is not held while the cards are
            // built.
            const std::uint64_t card_id =
                with_chat_bar([&](ChatBarState& bar) { return register_file_card(bar, file.path); });
            results.hits.push_back(file_card(file, card_id));
        }
        // Sent outside the throttle, so cards held back during the scan appear now, together with
        // the note.
        task.unless_aborted([&] { emit_chat_results(*app.pet, results); });
    }
    return ChatOutcome::answer(with_lead_in(lead_in, file_search_answer(outcome)));
}

}  // namespace brivo::chat
