// The Search intent against an archive filled through the store and the stand-in
// llama-server: cards and the cited answer, the fixed sentences when the model
// cites nothing, fails or is missing, notes, the model's search words when the
// message's own words found nothing, moved files, and where each scope goes when
// the archive gives nothing; plus the archive lookup and the hits block.
#include "chat/search/search_handlers.h"
#include "chat_fixture.h"
#include "unit/search/tidied_archive.h"

// Each case names only the document fields it sets; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brivo::chat {
namespace {

using brivo::testing::TidiedDoc;

class SearchHandler : public testing::ChatFixture {
protected:
    std::int64_t add(TidiedDoc doc) {
        // The kHere marker is replaced by the machine name used in these chat tests, so the
        // document counts as local. Any other name is kept and makes the document belong to
        // another computer.
        doc.machine = doc.machine == brivo::testing::kHere ? std::string(kThisMachine) : doc.machine;
        return brivo::testing::record_doc(*store, dir.path(), doc);
    }
    HandlerAnswer ask(const std::string& message, SearchScope scope = SearchScope::Archive, bool with_archive = true) {
        ChatTask task;
        const ChatApp chat = chat_app(with_archive);
        // The message id is always 7; the expected card payload and the delta_text(7) check rely
        // on it.
        return answer_search(ChatRequest{chat, task, 7, message}, scope);
    }
    std::vector<nlohmann::json> results() { return sent(kChatResultsEvent); }
    std::vector<std::string> infos() { return messages(LogLevel::Info); }
    bool logged_containing(LogLevel level, const std::string& part) {
        return std::ranges::any_of(messages(level), [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    // The streamed answer requests (not the keyword requests).
    std::vector<nlohmann::json> answer_bodies() {
        std::vector<nlohmann::json> found;
        // A body without a "stream" key counts as not streamed.
        for (auto& body : chat_bodies())
            if (body.value("stream", false)) found.push_back(body);
        return found;
    }
    std::vector<nlohmann::json> keyword_bodies() {
        std::vector<nlohmann::json> found;
        // The contains test has to come first: on a mutable JSON object, operator[] would add a
        // null entry for a missing key.
        for (auto& body : chat_bodies())
            if (body.contains("response_format") && body["response_format"]["json_schema"]["name"] == "parole")
                found.push_back(body);
        return found;
    }
};

TEST_F(SearchHandler, AFoundDocumentGivesItsCardAndTheModelsCitedAnswer) {
    const auto id = add({.name = "Bolletta luce marzo.pdf", .folder = "Bollette/2026", .date = "2026-03-02",
                         .type = "Bolletta", .sender = "Enel", .summary = "Bolletta della luce di marzo."});
    // Shares no search word with the question, so it must stay out of the cards.
    add({.name = "Contratto.pdf"});
    // The model cites by number, and the handler swaps «[#id]» for the quoted file name before the
    // user sees the sentence.
    set_scenario({{"content", fmt::format("È [#{}], nella cartella «Bollette/2026».", id)}});
    const HandlerAnswer answer = ask("Dove ho messo la bolletta della luce di marzo?");
    EXPECT_EQ(answer.outcome, ChatOutcome::answer("È «Bolletta luce marzo.pdf», nella cartella «Bollette/2026»."));
    const auto cards = shell->payloads_of(kChatResultsEvent);
    ASSERT_EQ(cards.size(), 1u);
    // Compared as raw text, which also pins the order of the keys and the explicit null note. The
    // doubled braces are fmt escapes for single ones.
    EXPECT_EQ(cards[0], fmt::format(R"({{"id":7,"hits":[{{"kind":"document","id":{},"title":"Bolletta luce )"
                                           R"(marzo.pdf","detail":"Bollette/2026 · Enel","date":"2026-03-02"}}],)"
                                           R"("searching":false,"note":null}})",
                                           id));
    const auto bodies = answer_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    const std::string system = bodies[0]["messages"][0]["content"];
    // The facts about the hits must close the system message, with the user's question following
    // unchanged as the next message.
    EXPECT_TRUE(system.ends_with(fmt::format("[#{}] Bolletta · Enel · 2026-03-02 · cartella «Bollette/2026» — "
                                             "Bolletta della luce di marzo.",
                                             id)))
        << system;
    EXPECT_EQ(bodies[0]["messages"][1]["content"], "Dove ho messo la bolletta della luce di marzo?");
    // This is 0.3 stored as a float and widened to double; a comparison with the double 0.3 would
    // fail.
    EXPECT_EQ(bodies[0]["temperature"], 0.30000001192092896);
    EXPECT_TRUE(keyword_bodies().empty());
}

TEST_F(SearchHandler, WithoutAValidCitationOrAWorkingModelTheFixedSentenceAnswers) {
    add({.name = "Bolletta.pdf", .folder = "Bollette"});
    add({.name = "Bolletta gas.pdf", .folder = "Bollette", .date = "2020-01-01"});
    const std::string fixed = "Ho trovato 2 documenti: il più adatto è «Bolletta.pdf», nella cartella «Bollette».";
    // No document found has the number 999, so the citation cannot be resolved and the whole reply
    // is dropped for the fixed sentence.
    set_scenario({{"content", "Eccola, è [#999] o forse no."}});
    EXPECT_EQ(ask("bollette").outcome, ChatOutcome::answer(fixed));
    EXPECT_TRUE(logged_containing(LogLevel::Info, "chat: risposta sui documenti senza citazioni valide: frase fissa"));
    // Nothing of the rejected reply may have been streamed, or the user would see text that the
    // fixed sentence then contradicts.
    EXPECT_TRUE(delta_text(7).empty());

    // A failing server costs only the wording: the documents are already found, so the outcome is
    // still an answer, with a warning in the log.
    set_scenario({{"http_status", 500}, {"http_body", "rotto"}});
    EXPECT_EQ(ask("bollette").outcome, ChatOutcome::answer(fixed));
    EXPECT_TRUE(logged_containing(LogLevel::Warn, "chat: risposta sui documenti: "));

    set_settings([](settings::Config& c) { c.model.file_name = "assente.gguf"; });
    // The two attempts above already left requests, so the check is that this count does not grow.
    const std::size_t before = answer_bodies().size();
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(ask("bollette").outcome,
              ChatOutcome::answer("I found 2 documents: the best match is “Bolletta.pdf” in the folder “Bollette”."));
    set_ui_language(UiLanguage::Italian);
    EXPECT_EQ(answer_bodies().size(), before);
}

TEST_F(SearchHandler, NotesAloneGiveAnEmptyCardListAndTheNoteSentenceWithoutTheModel) {
    ASSERT_TRUE(store::insert_note(*store, "Codice del cancello: 6914").has_value());
    const HandlerAnswer one = ask("codice cancello");
    ASSERT_TRUE(one.outcome.is_answer());
    // Only the two ends are compared, which leaves the date between them open.
    EXPECT_TRUE(one.outcome.text.starts_with("Ho una nota del ")) << one.outcome.text;
    EXPECT_TRUE(one.outcome.text.ends_with(": «Codice del cancello: 6914».")) << one.outcome.text;
    ASSERT_EQ(results().size(), 1u);
    // The event is sent even though notes make no cards, with an empty list of hits.
    EXPECT_TRUE(results()[0]["hits"].empty());
    ASSERT_TRUE(store::insert_note(*store, "Un altro cancello, molto lungo " + std::string(150, 'x')).has_value());
    const std::string several = ask("cancello").outcome.text;
    EXPECT_TRUE(several.starts_with("Ho 2 note: del ")) << several;
    EXPECT_NE(several.find("»; del "), std::string::npos) << several;
    // The opening words take 31 characters, so 89 x bring the quoted note to 120 before the
    // ellipsis.
    EXPECT_NE(several.find(std::string(89, 'x') + "…»"), std::string::npos) << several;
    EXPECT_TRUE(answer_bodies().empty());
}

TEST_F(SearchHandler, TheModelsSearchWordsAreAskedOnlyWhenTheMessagesWordsFoundNothing) {
    // Neither the name nor the sender matches a word of the question, so only the model's words
    // can reach this document. Its March date still fits the month asked for.
    const auto id = add({.name = "Fornitura energia.pdf", .date = "2026-03-01", .sender = "Enel"});
    // Both replies are scripted together because a single message causes both requests: first the
    // search words, then the streamed answer.
    set_scenario({{"schema_answers", {{"parole", R"({"parole":["energia","Enel"]})"}}},
                  {"content", fmt::format("È [#{}].", id)}});
    const HandlerAnswer answer = ask("dov'è la bolletta della luce di marzo?");
    EXPECT_EQ(answer.outcome, ChatOutcome::answer("È «Fornitura energia.pdf»."));
    const auto keywords = keyword_bodies();
    ASSERT_EQ(keywords.size(), 1u);
    EXPECT_EQ(keywords[0]["messages"][1]["content"], "dov'è la bolletta della luce di marzo?");

    // A month finds nothing from the words and the model says nothing usable.
    set_scenario({{"schema_answers", {{"parole", R"({"parole":["x"]})"}}}});
    EXPECT_EQ(ask("la bolletta della luce di aprile").outcome,
              ChatOutcome::answer("Tra i documenti che ho riordinato non trovo niente: prova con altre parole."));
    EXPECT_TRUE(logged_containing(LogLevel::Warn, "chat: parole chiave dal modello: non c'è niente da fare"));

    // Period words alone: no keyword request.
    const std::size_t asked = keyword_bodies().size();
    // The month and the year are read as a period and leave no words over, so there is nothing for
    // the model to replace.
    EXPECT_EQ(ask("i documenti di dicembre 2019").outcome,
              ChatOutcome::answer("Tra i documenti che ho riordinato non trovo niente: prova con altre parole."));
    EXPECT_EQ(keyword_bodies().size(), asked);
}

TEST_F(SearchHandler, MovedFilesAreDroppedAndOtherComputersKept) {
    const auto moved = add({.name = "Assicurazione.pdf"});
    // The row stays in the archive and only the file goes, so the search matches but the check on
    // disk drops the hit.
    std::filesystem::remove(dir / "Fatture" / "Assicurazione.pdf");
    // With no usable model the fixed sentences answer, so the texts below do not depend on a
    // scripted reply.
    set_settings([](settings::Config& c) { c.model.file_name = "assente.gguf"; });
    EXPECT_EQ(ask("assicurazione").outcome,
              ChatOutcome::answer(
                  "L'avevo riordinato, ma non è più dove l'avevo messo: forse l'hai spostato o cancellato."));
    // A file on another computer cannot be looked for here, so its absence does not drop the hit.
    // The sentence names this document alone, as the moved one still matches but stays out.
    const auto elsewhere = add({.name = "Assicurazione auto.pdf", .machine = "altro computer", .create_file = false});
    EXPECT_EQ(ask("assicurazione").outcome,
              ChatOutcome::answer("Ho trovato «Assicurazione auto.pdf», nella cartella «Fatture»."));
    EXPECT_EQ(results().back()["hits"][0]["id"], elsewhere);
    EXPECT_EQ(results().back()["hits"][0]["detail"], "Fatture · su un altro computer");
    (void)moved;
}

TEST_F(SearchHandler, ArchiveOnlyScopeAnswersWhatItCouldNotDo) {
    // These words name nothing to look for, so no query is built, no card event is sent and the
    // reply asks what to search.
    EXPECT_EQ(ask("dove l'ho messo?").outcome,
              ChatOutcome::answer("Dimmi cosa cerchi: un tipo di documento, un mittente o un mese."));
    EXPECT_TRUE(results().empty());
}

TEST_F(SearchHandler, WithoutAnArchiveTheArchiveScopeFailsAndBothGoesStraightToTheComputer) {
    state(false);
    EXPECT_EQ(ask("bolletta", SearchScope::Archive, false).outcome,
              ChatOutcome::failure("Il mio archivio non si è aperto: riavviami e riprova."));
    const char* home = std::getenv("HOME");
    // Copied now because the pointer from getenv may no longer be valid once HOME is removed;
    // after that, the pointer serves only as a flag.
    const std::string saved_home = home ? home : "";
    ::unsetenv("HOME");
    set_settings([&](settings::Config& c) { c.search.roots = {dir / "cartella"}; });
    std::filesystem::create_directories(dir / "cartella");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the search starts.
    std::ofstream(dir / "cartella" / "Contratto affitto.pdf") << "x";
    // There is no lead-in about the tidied documents, because the archive was never searched.
    EXPECT_EQ(ask("contratto", SearchScope::Both, false).outcome,
              ChatOutcome::answer("Ho trovato un file: «Contratto affitto.pdf»."));
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
    // Both events come from the second message; the refused one sent none.
    EXPECT_TRUE(results().size() == 2 && results()[0]["searching"] == true && results()[1]["searching"] == true);
}

TEST_F(SearchHandler, OtherScopesGoOnToTheComputerWithTheirLeadIn) {
    // Without HOME there are no default folders: only the extra folder is walked.
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    ::unsetenv("HOME");
    set_settings([&](settings::Config& c) { c.search.roots = {dir / "cartella"}; });
    std::filesystem::create_directories(dir / "cartella");
    std::ofstream(dir / "cartella" / "Contratto affitto.pdf") << "x";
    shell->add_window("chat", pet::FakeWindow{});
    EXPECT_EQ(ask("contratto", SearchScope::Both).outcome,
              ChatOutcome::answer("Tra i documenti riordinati non c'è. Ho trovato un file: «Contratto affitto.pdf»."));
    // The same empty question gets another reply than in the archive scope: it asks for a file
    // name or for a word inside the file.
    EXPECT_EQ(ask("dove l'ho messo?", SearchScope::Both).outcome,
              ChatOutcome::answer("Dimmi il nome del file, o una parola che c'è dentro."));
    // Recorded without a file, so the archive matches it and then finds it gone. The lead-in
    // changes to say so, and the search goes on to the computer.
    add({.name = "Contratto.pdf", .create_file = false});
    EXPECT_EQ(ask("contratto", SearchScope::Both).outcome.text,
              "L'avevo riordinato, ma non è più dove l'avevo messo: forse l'hai spostato o cancellato. Ho trovato un "
              "file: «Contratto affitto.pdf».");
    // The computer alone never looks in the archive.
    EXPECT_EQ(ask("contratto", SearchScope::Computer).outcome.text, "Ho trovato un file: «Contratto affitto.pdf».");
    // Reached even after a failed check, since EXPECT does not end the test. An ASSERT added above
    // would skip it and leave later tests without HOME.
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(ArchiveLookup, AQueryNeedsWordsOrAPeriod) {
    EXPECT_EQ(archive_query_from_message("dove l'ho messo?"), std::nullopt);
    const auto query = archive_query_from_message("fatture marzo");
    ASSERT_TRUE(query);
    // The word is cut to a stem with a prefix star, so «fattura» matches too, while the words list
    // keeps it whole. «marzo» leaves the text and becomes month 3.
    EXPECT_EQ(query->text, "\"fattur\"*");
    EXPECT_EQ(query->words, std::vector<std::string>{"fatture"});
    EXPECT_EQ(query->month, 3u);
    const auto period = archive_query_from_message("documenti del 2024");
    ASSERT_TRUE(period);
    // A period alone is a valid query: the text is empty and the year does the filtering.
    EXPECT_EQ(period->text, "");
    EXPECT_EQ(period->year, 2024);
}

TEST_F(SearchHandler, AClosedArchiveLogsOneWarningAndFindsNothing) {
    state(false);
    // Dereferencing is fine because «bolletta» is a search word, so a query always comes back.
    const search::ArchiveHits hits = run_archive_search(chat_app(false), *archive_query_from_message("bolletta"));
    EXPECT_TRUE(hits.documents.empty());
    EXPECT_TRUE(hits.notes.empty());
    EXPECT_TRUE(logged_containing(LogLevel::Warn, "chat: ricerca nell'archivio: Il mio archivio non è disponibile"));
}

TEST(HitsContext, ListsDocumentsByNumberThenNotes) {
    store::DocumentRecord full;
    full.id = 7;
    full.dest_name = "b.pdf";
    full.doc_type = "Bolletta";
    full.sender = "Enel";
    full.doc_date = "2026-03-01";
    // The label keeps only Bollette/2026 from this path, without the file name and the leading
    // /casa.
    full.dest_path = "/casa/Bollette/2026/b.pdf";
    // One character over the limit: the block shows 240 and an ellipsis.
    full.summary = std::string(241, 's');
    store::DocumentRecord bare;
    bare.id = 8;
    bare.dest_name = "nudo.pdf";
    // Fields made of blanks count as missing, so this document's line shrinks to its number and
    // file name.
    bare.doc_type = "  ";
    bare.sender = " ";
    bare.summary = " ";
    const std::vector<store::DocumentRecord> documents{full, bare};
    // The blanks around the note are trimmed, and its timestamp is shortened to day and month,
    // 5/3.
    const std::vector<store::NoteRow> notes{{1, "  nota  ", "2024-03-05 10:00:00"}};
    EXPECT_EQ(hits_context(documents, notes),
              "[#7] Bolletta · Enel · 2026-03-01 · cartella «Bollette/2026» — " + std::string(240, 's') +
                  "…\n[#8] nudo.pdf\nNota del 5/3: nota");
    set_ui_language(UiLanguage::English);
    EXPECT_TRUE(hits_context(std::span(documents).first(1), {})
                    .starts_with("[#7] Bolletta · Enel · 2026-03-01 · folder “Bollette/2026” — "));
    EXPECT_EQ(hit_label(full), "“b.pdf” in the folder “Bollette/2026”");
    // This record has no destination path, so the label leaves out the folder part.
    EXPECT_EQ(hit_label(bare), "“nudo.pdf”");
    set_ui_language(UiLanguage::Italian);
}

}  // namespace
}  // namespace brivo::chat
