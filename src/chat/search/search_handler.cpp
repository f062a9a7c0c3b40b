// The Search intent: the archive lookup, the file check of its hits, cards, the
// cited answer or the fixed sentences, and the hand-over to the computer search.
#include "chat/search/search_handlers.h"

#include "chat/chat_archive.h"
#include "chat/chat_results.h"
#include "chat/prompts.h"
#include "chat/search/time_limited.h"
#include "chat/stream.h"
#include "common/log.h"
#include "common/utf8.h"
#include "llm/chat_requests.h"
#include "search/keywords.h"

#include <chrono>

namespace brivo::chat {
namespace {

constexpr TextPair kOneDocument{"Ho trovato {}.", "I found {}."};
// “Best match” is simply the first document in the list, so the sentence depends on the order the
// search gives.
constexpr TextPair kSeveralDocuments{"Ho trovato {} documenti: il più adatto è {}.",
                                     "I found {} documents: the best match is {}."};
constexpr TextPair kOneNote{"Ho una nota del {}: «{}».", "I have a note from {}: “{}”."};
constexpr TextPair kSeveralNotes{"Ho {} note: {}.", "I have {} notes: {}."};
constexpr TextPair kNotePart{"del {} «{}»", "from {} “{}”"};
constexpr TextPair kArchiveClosed{"Il mio archivio non si è aperto: riavviami e riprova.",
                                  "My archive didn't open: restart me and try again."};
constexpr TextPair kTellMeWhat{"Dimmi cosa cerchi: un tipo di documento, un mittente o un mese.",
                               "Tell me what you're looking for: a type of document, a sender or a month."};
constexpr TextPair kNothingInArchive{"Tra i documenti che ho riordinato non trovo niente: prova con altre parole.",
                                     "I can't find anything among the documents I tidied up: try other words."};
constexpr TextPair kMovedAway{
    "L'avevo riordinato, ma non è più dove l'avevo messo: forse l'hai spostato o cancellato.",
    "I had tidied it up, but it's no longer where I put it: maybe you moved or deleted it."};
constexpr TextPair kNotAmongTidied{"Tra i documenti riordinati non c'è.", "It's not among the tidied documents."};
constexpr TextPair kFolderLabel{"«{}», nella cartella «{}»", "“{}” in the folder “{}”"};
constexpr TextPair kNameLabel{"«{}»", "“{}”"};
constexpr TextPair kFolderPart{"cartella «{}»", "folder “{}”"};
constexpr TextPair kNoteLine{"Nota del {}: {}", "Note from {}: {}"};

constexpr auto kFileCheckLimit = std::chrono::seconds(5);
// A single note may take 200 characters; when several share one sentence, each is cut to 120.
constexpr std::size_t kOneNoteChars = 200;
constexpr std::size_t kNoteOfSeveralChars = 120;
// Lengths for the text given to the model, separate from those of the fixed sentences, so changing
// one leaves the other alone.
constexpr std::size_t kSummaryContextChars = 240;
constexpr std::size_t kNoteContextChars = 300;

bool blank(const std::optional<std::string>& text) { return !text || utf8::trim(*text).empty(); }

// Empty when the document has no destination path or the path has no parent; callers then leave
// the folder out.
std::string document_folder(const store::DocumentRecord& document) {
    if (!document.dest_path || !document.dest_path->has_parent_path()) return {};
    return folder_display(document.dest_path->parent_path());
}

// The sentences that answer without the model.
std::string fixed_sentences(const std::vector<store::DocumentRecord>& documents, const std::vector<store::NoteRow>& notes) {
    // At most one sentence on documents and one on notes, documents first. With both lists empty
    // the text is empty, so the caller must have at least one hit.
    std::vector<std::string> sentences;
    if (documents.size() == 1) sentences.push_back(fill(kOneDocument, hit_label(documents[0])));
    if (documents.size() > 1) sentences.push_back(fill(kSeveralDocuments, documents.size(), hit_label(documents[0])));
    if (notes.size() == 1) {
        sentences.push_back(
            fill(kOneNote, search::short_date(notes[0].created_at), search::cut_text(notes[0].text, kOneNoteChars)));
    } else if (notes.size() > 1) {
        // Gives one piece per note, joined by semicolons, which then fills the second slot of the
        // sentence while the count fills the first.
        std::string parts;
        for (const store::NoteRow& note : notes) {
            if (!parts.empty()) parts += "; ";
            parts += fill(kNotePart, search::short_date(note.created_at), search::cut_text(note.text, kNoteOfSeveralChars));
        }
        sentences.push_back(fill(kSeveralNotes, notes.size(), parts));
    }
    std::string text;
    for (const std::string& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
    return text;
}

// The model's search words for a message whose own words found nothing, as an
// OR text; none when the request or its answer cannot be used.
std::optional<std::string> model_keyword_query(const ChatRequest& request) {
    const ChatApp& app = request.app;
    auto answer = llm::structured_chat_request(app.state->llm, *app.pet->platform,
                                               search::ask_search_keywords(request.message),
                                               &request.task.cancel_flag());
    // A stopped request also ends here, but it is no fault and is not logged.
    if (!answer) {
        if (!request.task.aborted()) log_warn(kChatLog, "chat: parole chiave dal modello: {}", answer.error().text());
        return std::nullopt;
    }
    auto words = search::parse_search_keywords(*answer);
    if (!words) {
        log_warn(kChatLog, "chat: parole chiave dal modello: {}", words.error().text());
        return std::nullopt;
    }
    // Any one of the model's words is enough for a match, while the first search asked for all of
    // the user's words; this is what widens the second attempt.
    return search::fts_or_query(*words);
}

// The documents whose files are still in place; none when the check fails or
// takes more than 5 seconds.
std::vector<store::DocumentRecord> documents_in_place(std::vector<store::DocumentRecord> documents) {
    // The list is moved into the job, so a check stuck on a dead disk keeps its own data after the
    // time limit has passed.
    auto kept = run_with_time_limit([documents = std::move(documents)]() mutable {
        return search::keep_existing_hits(std::move(documents));
    }, kFileCheckLimit);
    if (!kept) {
        if (!kept.error().timed_out) log_error(kChatLog, "chat: lavoro su disco: {}", kept.error().what);
        return {};
    }
    return std::move(*kept);
}

// The answer about documents in place and notes: cards, then the model's cited
// answer or the fixed sentences.
ChatOutcome answer_with_hits(const ChatRequest& request, const std::vector<store::DocumentRecord>& documents,
                             const std::vector<store::NoteRow>& notes) {
    // The reply has two stages: the cards go out at once, then the text. The fixed sentences are
    // built before the model is asked, so each way it can fail has an answer ready.
    const ChatApp& app = request.app;
    ChatResults results{request.id, {}, false, std::nullopt};
    // Cards are made for documents only; notes appear in the text.
    for (const store::DocumentRecord& document : documents) results.hits.push_back(document_hit(document));
    request.task.unless_aborted([&] { emit_chat_results(*app.pet, results); });
    std::string fixed = fixed_sentences(documents, notes);
    // Notes alone do not go to the model: its answer must cite a document, and notes carry no
    // number to cite.
    if (documents.empty() || !model_ready_now(*app.state)) return ChatOutcome::answer(std::move(fixed));

    const settings::Config config = core::copy_settings(*app.state);
    CitationState citations;
    // The keys are the same ids that hits_context writes as “[#id]”, which ties a citation in the
    // answer to a file name.
    for (const store::DocumentRecord& document : documents) citations.names[document.id] = document.dest_name;
    const auto body = archive_answer_request(config, hits_context(documents, notes), request.message);
    // Receives the citation state by address, and the cited list is read after it returns to judge
    // the answer.
    auto streamed = stream_chat_answer(app, request.task, request.id, &citations, body);
    if (!streamed) {
        if (!request.task.aborted()) log_warn(kChatLog, "chat: risposta sui documenti: {}", streamed.error().text());
        return ChatOutcome::answer(std::move(fixed));
    }
    const std::string_view text = utf8::trim(*streamed);
    // An answer that cites none of the documents is not kept, even if it reads well, since nothing
    // ties it to the hits.
    if (text.empty() || citations.cited.empty()) {
        log_info(kChatLog, "chat: risposta sui documenti senza citazioni valide: frase fissa");
        return ChatOutcome::answer(std::move(fixed));
    }
    // The trimmed text is a view into the streamed string, so it is copied before that string goes
    // away.
    return ChatOutcome::answer(std::string(text));
}

}  // namespace

// None when the message leaves neither a word nor a period. A month or a year alone is enough for
// a query, which then filters by date.
std::optional<search::ArchiveQuery> archive_query_from_message(std::string_view message) {
    search::PeriodFilter filter = search::period_filter(message);
    if (filter.words.empty() && !filter.year && !filter.month) return std::nullopt;
    search::ArchiveQuery query;
    // Built before the words are moved into the query on the next line; the other order would make
    // it from an empty list.
    query.text = search::fts_and_query(filter.words);
    query.words = std::move(filter.words);
    query.year = filter.year;
    query.month = filter.month;
    return query;
}

search::ArchiveHits run_archive_search(const ChatApp& app, const search::ArchiveQuery& query) {
    const std::string machine = app.state->machine_id;
    auto hits = chat::chat_archive_job(app, [&](store::Store& store) { return search::search_archive(store, machine, query); });
    // A failed lookup is logged and comes back as no hits, so the caller goes on as if nothing had
    // matched.
    if (!hits) {
        log_warn(kChatLog, "chat: ricerca nell'archivio: {}", hits.error().text);
        return {};
    }
    return std::move(*hits);
}

std::string hit_label(const store::DocumentRecord& document) {
    const std::string folder = document_folder(document);
    return folder.empty() ? fill(kNameLabel, document.dest_name) : fill(kFolderLabel, document.dest_name, folder);
}

// Writes the hits as text for the model, one line each, documents before notes. A document may
// read: [#7] Invoice · folder “Bills” — summary. Missing parts are skipped together with their
// separator.
std::string hits_context(std::span<const store::DocumentRecord> documents, std::span<const store::NoteRow> notes) {
    std::vector<std::string> lines;
    for (const store::DocumentRecord& document : documents) {
        std::vector<std::string> parts;
        // The file name stands in only when the type is blank; otherwise the line does not contain
        // it.
        parts.push_back(blank(document.doc_type) ? document.dest_name : *document.doc_type);
        if (!blank(document.sender)) parts.push_back(*document.sender);
        if (document.doc_date) parts.push_back(*document.doc_date);
        if (const std::string folder = document_folder(document); !folder.empty())
            parts.push_back(fill(kFolderPart, folder));
        // The number is the document's id in the store and not its place in the list, so it still
        // fits when documents were filtered out before.
        std::string line = fmt::format("[#{}] ", document.id);
        for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? " · " : "") + parts[i];
        if (!utf8::trim(document.summary).empty())
            line += " — " + search::cut_text(document.summary, kSummaryContextChars);
        lines.push_back(std::move(line));
    }
    for (const store::NoteRow& note : notes)
        lines.push_back(fill(kNoteLine, search::short_date(note.created_at), search::cut_text(note.text, kNoteContextChars)));
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// Goes from the archive to the computer and stops at the first that can answer: own words, the
// model's words, the file check, then the scope decides. Hits still in place end the search even
// when the scope is Both.
HandlerAnswer answer_search(const ChatRequest& request, SearchScope scope) {
    const ChatApp& app = request.app;
    const bool archive_open = app.state->store != nullptr;
    std::optional<search::ArchiveQuery> query;
    search::ArchiveHits hits;
    // With the archive closed or the scope set to the computer, the query stays empty, and the
    // sentences further down rely on that.
    if (scope != SearchScope::Computer && archive_open) {
        query = archive_query_from_message(request.message);
        if (query) {
            hits = run_archive_search(app, *query);
            // Checked again after each slow step, so a stopped request does not start the next
            // one.
            if (request.task.aborted()) return {};
            // The second attempt needs a first one that had words and found nothing. A query with
            // only a period is not retried, because there are no words to replace.
            if (hits.documents.empty() && hits.notes.empty() && query->text && !query->text->empty() &&
                model_ready_now(*app.state)) {
                if (auto keywords = model_keyword_query(request)) {
                    // A copy that changes the text alone, so the year and month the user gave
                    // still narrow the second search.
                    search::ArchiveQuery second = *query;
                    second.text = std::move(*keywords);
                    hits = run_archive_search(app, second);
                }
                if (request.task.aborted()) return {};
            }
        }
    }
    // Read before the list is moved away on the next lines. It later tells “found but no longer in
    // place” from “not found at all”.
    const bool documents_found = !hits.documents.empty();
    std::vector<store::DocumentRecord> in_place;
    if (documents_found) in_place = documents_in_place(std::move(hits.documents));
    if (request.task.aborted()) return {};
    // Notes have no file to check, so a single note is enough to answer here even if no document
    // is in place.
    if (!in_place.empty() || !hits.notes.empty()) return {answer_with_hits(request, in_place, hits.notes), std::nullopt};

    std::optional<std::string> lead_in;
    switch (scope) {
        case SearchScope::Archive:
            // Tested before the missing query, because a closed archive leaves the query empty too
            // and the user would be asked to rephrase for nothing.
            if (!archive_open) return {ChatOutcome::failure(kArchiveClosed.str()), std::nullopt};
            if (!query) return {ChatOutcome::answer(kTellMeWhat.str()), std::nullopt};
            if (documents_found) return {ChatOutcome::answer(kMovedAway.str()), std::nullopt};
            return {ChatOutcome::answer(kNothingInArchive.str()), std::nullopt};
        case SearchScope::Both:
            if (documents_found) {
                lead_in = kMovedAway.str();
            } else if (query) {
                // Said only if a query was made. When the archive was closed or the message gave
                // nothing to look up, it was not searched, and the computer's answer stands alone.
                lead_in = kNotAmongTidied.str();
            }
            break;
        case SearchScope::Computer: break;
    }
    // Reached for Both and Computer; the lead-in is put before whatever sentence the computer
    // search returns, its failures included.
    return {find_files_flow(app, request.task, request.id, request.message, lead_in), std::nullopt};
}

}  // namespace brivo::chat
