// The search of this computer from the chat, with the fixture's shell recording
// every event: kind words, roots and their notes, the answers in both languages,
// cards while the scan runs (at most one event per 300 ms) and at the end, a chat
// cancel, a scan that no longer answers, and the card ids of found files.
#include "chat/search/file_search.h"
#include "chat/search/search_handlers.h"
#include "chat_fixture.h"
#include "common/demo_inbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace brivo::chat {
namespace {

using ::testing::ElementsAre;
using search::FoundFile;
using search::ScanOutcome;
using search::StopReason;

// A text reader that blocks until the test lets it go.
struct HeldReader {
    // Guards `released`. The waiting count is atomic instead, because the test polls it without
    // taking this lock.
    std::mutex mutex;
    std::condition_variable cv;
    // Goes from false to true once and is not set back, so a test that wants to hold a second scan
    // needs a new HeldReader.
    bool released = false;
    std::atomic<int> waiting{0};
    // The flag is set under the mutex before the readers are woken. Otherwise a reader that has
    // just seen false, but is not asleep yet, could miss the call and wait forever.
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
};

// Runs the whole search on real files in a temporary folder, which is its one root, while the fake
// shell records the card events. A test puts files, calls find and compares the answer; the cards
// are then read from the events in the order they were sent. The reader can be replaced by one
// that blocks, which lets a test stop the scan at a known point. Language, HOME and the demo
// folder outlive a test, so they have to be put back.
class FileSearch : public testing::ChatFixture {
protected:
    FileSearch() {
        const char* home = std::getenv("HOME");
        // Copied into a string, because the pointer from getenv may no longer be valid once the
        // variable is removed.
        if (home) saved_home = home;
        // No HOME: no default folders; each test names the folders it walks.
        ::unsetenv("HOME");
        // The folder must exist before the first search, since a missing root adds a note to the
        // results.
        std::filesystem::create_directories(folder);
        set_settings([&](settings::Config& c) { c.search.roots = {folder}; });
        // The final cards are sent only while a chat window exists, so the fixture provides one.
        shell->add_window("chat", pet::FakeWindow{});
    }
    ~FileSearch() override {
        // A scan that the search has given up on may still be blocked in its reader. Releasing it
        // lets that thread carry on.
        held->release();
        if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
        clear_demo_inbox_for_tests();
    }
    void put(const std::filesystem::path& relative, std::string_view text = "x") {
        const auto path = folder / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Returns when the search is over, so a test that wants to cancel it has to run this on
    // another thread. The request id is 5, which shows up again in the payloads. Without a reader,
    // file contents are still read in the normal way.
    ChatOutcome find(const std::string& message, std::optional<std::string> lead_in = std::nullopt,
                     search::TextReader reader = {}) {
        ChatTask task;
        return find_files_flow_reading(chat_app(), task, 5, message, lead_in, std::move(reader));
    }
    search::TextReader holding_reader() {
        // The shared pointer is copied into the reader, so an abandoned scan can keep using it
        // after the test has replaced or dropped its own. The stop argument is ignored on purpose:
        // this is a read that does not react to a cancel.
        return [held = held](const std::filesystem::path&, const extract::ReadStop&) -> std::optional<std::string> {
            ++held->waiting;
            std::unique_lock lock(held->mutex);
            // Testing the flag covers both a release that came before the wait and a wake-up
            // without a cause.
            held->cv.wait(lock, [&] { return held->released; });
            return std::string();
        };
    }
    std::vector<nlohmann::json> results() { return sent(kChatResultsEvent); }
    std::vector<std::string> card_titles(const nlohmann::json& event) {
        std::vector<std::string> titles;
        for (const auto& hit : event["hits"]) titles.push_back(hit["title"]);
        return titles;
    }

    std::optional<std::string> saved_home;
    // `dir` belongs to the base class, which is built first, so it is ready when this path is
    // made.
    std::filesystem::path folder = dir / "Documenti";
    std::shared_ptr<HeldReader> held = std::make_shared<HeldReader>();
};

TEST_F(FileSearch, KindWordsBecomeExtensionsInOrderOfMention) {
    EXPECT_EQ(file_search_words("foto mare"),
              (FileSearchWords{{"mare"}, {"jpg", "jpeg", "png", "heic"}}));
    // The kind words leave the search words, and their extensions keep the order of mention:
    // Excel's before Word's.
    EXPECT_EQ(file_search_words("excel budget word"),
              (FileSearchWords{{"budget"}, {"xlsx", "xls", "docx", "doc"}}));
    // A kind named twice gives its extension once. The small words and the month are dropped,
    // which leaves "contratto" to search for.
    EXPECT_EQ(file_search_words("il pdf del contratto di marzo, PDF"), (FileSearchWords{{"contratto"}, {"pdf"}}));
    EXPECT_EQ(file_search_words("cerca le foto"), (FileSearchWords{{}, {"jpg", "jpeg", "png", "heic"}}));
}

TEST_F(FileSearch, NoWordLeftAsksForANameInEitherLanguage) {
    EXPECT_EQ(find("cerca le foto"), ChatOutcome::answer("Dimmi il nome del file, o una parola che c'è dentro."));
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(find("find the photos"), ChatOutcome::answer("Tell me the file name, or a word that's inside it."));
    set_ui_language(UiLanguage::Italian);
    // The question is asked before the search starts, so not even the opening event with empty
    // cards is sent.
    EXPECT_TRUE(results().empty());
}

TEST_F(FileSearch, OneFileIsNamedAndItsCardsArriveWhileAndAfterTheScan) {
    put("Contratto affitto.pdf");
    put("Altro.txt", "niente");
    EXPECT_EQ(find("cerca contratto nel pc"), ChatOutcome::answer("Ho trovato un file: «Contratto affitto.pdf»."));
    const auto events = results();
    // One event opens the search with no cards, one brings the first file, and one closes it.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(shell->payloads_of(kChatResultsEvent)[0], R"({"id":5,"hits":[],"searching":true,"note":null})");
    EXPECT_EQ(events[1]["searching"], true);
    EXPECT_THAT(card_titles(events[1]), ElementsAre("Contratto affitto.pdf"));
    EXPECT_EQ(events[2]["searching"], false);
    EXPECT_EQ(events[2]["note"], nullptr);
    EXPECT_EQ(events[2]["hits"][0]["kind"], "file");
    EXPECT_EQ(events[2]["hits"][0]["detail"], "Documenti");
    // The card opens the file it shows.
    const auto id = events[2]["hits"][0]["id"].get<std::uint64_t>();
    // The id on the card leads back to the full path through the bar's map, since the card itself
    // shows just the name and folder.
    EXPECT_EQ(with_chat_bar([&](ChatBarState& bar) { return bar.found_files.at(id); }), folder / "Contratto affitto.pdf");
    // The stop handle must be gone once the search is over; it is how a cancel knows whether
    // something is running.
    EXPECT_FALSE(with_chat_bar([](ChatBarState& bar) { return bar.search_stop.has_value(); }));
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(find("affitto"), ChatOutcome::answer("I found a file: “Contratto affitto.pdf”."));
    // Found again, the file keeps its card.
    EXPECT_EQ(results().back()["hits"][0]["id"], id);
    set_ui_language(UiLanguage::Italian);
}

TEST_F(FileSearch, ManyFilesAreCountedAndCardEventsAreThrottled) {
    for (int i = 0; i < 12; ++i) put(fmt::format("Bolletta {}.pdf", i));
    // The plural "bollette" also finds files named "Bolletta".
    EXPECT_EQ(find("bollette"), ChatOutcome::answer("Ho trovato 12 file: eccoli."));
    const auto events = results();
    // The start, the first file at once, the rest within 300 ms only at the end.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["hits"].size(), 1u);
    // The last event holds the full list, not just the files found since the one before, so a
    // skipped event loses nothing.
    EXPECT_EQ(events[2]["hits"].size(), 12u);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(find("bollette"), ChatOutcome::answer("I found 12 files: here they are."));
    set_ui_language(UiLanguage::Italian);
}

TEST_F(FileSearch, NothingFoundSaysWhereItLookedWithTheStopAndContentNotes) {
    put("Lettera.txt", "niente di utile");
    // The letter was opened and read, so the sentence mentions the words inside. With reading
    // switched off below, that half is left out.
    EXPECT_EQ(find("preventivo"),
              ChatOutcome::answer("Nelle cartelle che guardo non trovo niente con quel nome o con quelle parole dentro."));
    set_settings([](settings::Config& c) { c.search.read_contents = false; });
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(find("preventivo"), ChatOutcome::answer("In the folders I look at I can't find anything with that name."));
    set_ui_language(UiLanguage::Italian);
}

TEST_F(FileSearch, AContentMatchSaysWhereItWasFound) {
    put("Lettera.txt", "Il preventivo della caldaia");
    EXPECT_EQ(find("preventivo"), ChatOutcome::answer("Ho trovato un file: «Lettera.txt»."));
    EXPECT_EQ(results().back()["hits"][0]["detail"], "Documenti · trovato nel testo");
}

TEST_F(FileSearch, RootsNotesAndTheLeadIn) {
    set_settings([&](settings::Config& c) { c.search.roots = {folder, dir / "sparita"}; });
    put("Contratto.pdf");
    EXPECT_EQ(find("contratto"), ChatOutcome::answer("Ho trovato un file: «Contratto.pdf»."));
    // The missing folder is named by its last part and does not stop the search in the other one.
    EXPECT_EQ(results().back()["note"], "Non trovo su questo computer (o sono di rete): sparita.");
    // With no roots set and HOME removed there is nowhere to look. The lead-in stands before this
    // sentence, as it does before the question for a name below.
    set_settings([&](settings::Config& c) { c.search.roots = {}; });
    EXPECT_EQ(find("contratto", std::string("Tra i documenti riordinati non c'è.")),
              ChatOutcome::answer("Tra i documenti riordinati non c'è. Su questo computer non trovo cartelle in cui cercare."));
    EXPECT_EQ(find("cerca le foto", std::string("Tra i documenti riordinati non c'è.")).text,
              "Tra i documenti riordinati non c'è. Dimmi il nome del file, o una parola che c'è dentro.");
}

TEST_F(FileSearch, DemoModeWalksTheDemoFolder) {
    std::filesystem::create_directories(dir / "demo");
    std::ofstream(dir / "demo" / "Contratto demo.pdf") << "x";
    set_demo_inbox(dir / "demo");
    // This file would match as well, so its absence from the answer shows that the demo folder
    // replaces the roots and is not added to them.
    put("Contratto vero.pdf");
    EXPECT_EQ(find("contratto"), ChatOutcome::answer("Ho trovato un file: «Contratto demo.pdf»."));
}

TEST_F(FileSearch, AChatCancelStopsTheScanAndKeepsWhatWasFound) {
    put("Preventivo uno.pdf");
    put("Preventivo due.pdf");
    put("Lettera.txt", "preventivo");
    auto flow = std::async(std::launch::async, [&] { return find("preventivo", std::nullopt, holding_reader()); });
    // A waiting reader means that the scan has got as far as file contents. The two matches by
    // name are already in by then, so the cancel keeps them, while the letter's text is never
    // delivered and doesn't count.
    ASSERT_TRUE(wait_until([&] { return held->waiting.load() > 0; }));
    EXPECT_TRUE(cancel_file_search());
    EXPECT_EQ(flow.get(), ChatOutcome::answer("Ho interrotto la ricerca. Ho trovato 2 file: eccoli."));
    // The interruption is told in the answer, so the cards carry no second remark about it.
    EXPECT_EQ(results().back()["note"], nullptr);
    EXPECT_EQ(results().back()["hits"].size(), 2u);
    // With the search over there is nothing to stop, and the call says so.
    EXPECT_FALSE(cancel_file_search());
    set_ui_language(UiLanguage::English);
    // The new reader starts its count at zero; the old one would satisfy the wait below before the
    // second scan had begun to read.
    held = std::make_shared<HeldReader>();
    // Without the two matches by name the cancelled search has nothing to keep, which gives the
    // other sentence.
    std::filesystem::remove(folder / "Preventivo uno.pdf");
    std::filesystem::remove(folder / "Preventivo due.pdf");
    auto empty = std::async(std::launch::async, [&] { return find("preventivo", std::nullopt, holding_reader()); });
    ASSERT_TRUE(wait_until([&] { return held->waiting.load() > 0; }));
    cancel_file_search();
    EXPECT_EQ(empty.get(), ChatOutcome::answer("I stopped the search before finding anything."));
    set_ui_language(UiLanguage::Italian);
}

TEST_F(FileSearch, AScanThatStopsAnsweringIsAbandonedTwoSecondsAfterItsLimit) {
    set_settings([](settings::Config& c) { c.search.max_seconds = 2; });
    put("Lettera.txt", "niente");
    const auto start = std::chrono::steady_clock::now();
    const ChatOutcome outcome = find("preventivo", std::nullopt, holding_reader());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome, ChatOutcome::answer("Nelle cartelle che guardo non trovo niente con quel nome. Una cartella non "
                                           "risponde (forse un disco di rete o scollegato): mi sono fermata lì."));
    // Two seconds of search and two of grace make four; 100 ms are allowed for timing. The upper
    // bound is wide, so a slow machine passes too.
    EXPECT_GE(took, std::chrono::milliseconds(3900));
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_TRUE(std::ranges::any_of(messages(LogLevel::Info), [](const std::string& m) {
        // The counts are zero although a file was being read, because an abandoned scan hands
        // nothing back. The duration varies and is left out of the comparison.
        return m.starts_with("chat: ricerca nel PC: 0 file guardati, 0 letti, 0 trovati in ") &&
               m.ends_with(" ms, stop Some(Unresponsive)");
    }));
}

// A document whose read outlasts the time limit, read by a reader that heeds its
// stop as the real ones do: the scan ends at its limit and says so, blaming no
// folder, and a chat cancel ends the read at once; no scan is left running.
TEST_F(FileSearch, AReadThatOutlastsTheSearchEndsWithIt) {
    set_settings([](settings::Config& c) { c.search.max_seconds = 2; });
    put("Lettera.docx", "niente");
    auto long_reader = [](const std::filesystem::path&, const extract::ReadStop& stop) -> std::optional<std::string> {
        // A last resort: if the stop never came, the read would end after a minute and the test
        // would fail on time instead of hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::nullopt;
    };
    // Counts the line written by the scan itself, which has no "chat:" in front, unlike the line
    // checked in the test before. It proves that the scan ended and was not just left behind.
    auto scans_ended = [&](std::string_view stop) {
        return std::ranges::count_if(messages(LogLevel::Info), [&](const std::string& m) {
            return m.starts_with("ricerca nel PC: 1 file guardati, 1 letti, 0 trovati in ") && m.ends_with(stop);
        });
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(find("preventivo", std::nullopt, long_reader),
              ChatOutcome::answer("Nelle cartelle che guardo non trovo niente con quel nome o con quelle parole dentro. "
                                  "Mi sono fermata per il limite di tempo dopo 1 file: aggiungi una parola o una "
                                  "cartella più precisa."));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::milliseconds(3900));  // before the flow would give the scan up
    EXPECT_EQ(scans_ended("fermata: Some(TimeLimit)"), 1);

    // With a minute to go the time limit can't be what ends this second search, so the cancel must
    // be.
    set_settings([](settings::Config& c) { c.search.max_seconds = 60; });
    auto flow = std::async(std::launch::async, [&] { return find("preventivo", std::nullopt, long_reader); });
    // Until the stop handle is set, a cancel would find no search to stop.
    ASSERT_TRUE(wait_until([&] { return with_chat_bar([](ChatBarState& bar) { return bar.search_stop.has_value(); }); }));
    // Gives the scan time to enter the reader, so the log can say that one file was read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(cancel_file_search());
    EXPECT_EQ(flow.get(), ChatOutcome::answer("Ho interrotto la ricerca prima di trovare qualcosa."));
    // The answer may arrive before the scan has written its last line, so the test waits for it.
    EXPECT_TRUE(wait_until([&] { return scans_ended("fermata: Some(Cancelled)") == 1; }, std::chrono::seconds(2)));
}

TEST_F(FileSearch, WithTheChatWindowClosedNoFinalCardsAreSent) {
    shell->remove_window("chat");
    put("Contratto.pdf");
    EXPECT_EQ(find("contratto").text, "Ho trovato un file: «Contratto.pdf».");
    // Events sent while the scan runs are accepted; just the closing one must be missing. The
    // answer above is complete all the same.
    for (const auto& event : results()) EXPECT_EQ(event["searching"], true);
}

TEST(FileCards, IdsAreKeptForKnownPathsAndTheMapIsEmptiedAt500) {
    ChatBarState bar;
    EXPECT_EQ(register_file_card(bar, "/a/1"), 1u);
    EXPECT_EQ(register_file_card(bar, "/a/2"), 2u);
    EXPECT_EQ(register_file_card(bar, "/a/1"), 1u);
    // Adds 498 paths to the two already there, which fills the map to exactly 500.
    for (int i = 3; i <= 500; ++i) register_file_card(bar, fmt::format("/b/{}", i));
    EXPECT_EQ(bar.found_files.size(), 500u);
    // A known path is found even in a full map and does not empty it.
    EXPECT_EQ(register_file_card(bar, "/a/2"), 2u);
    // The first new path beyond 500 empties the map and is then stored alone. Ids go on counting
    // and do not start again, so an old card can't open a different file.
    EXPECT_EQ(register_file_card(bar, "/c/nuovo"), 501u);
    EXPECT_EQ(bar.found_files.size(), 1u);
    EXPECT_EQ(register_file_card(bar, "/a/1"), 502u);
}

TEST(FileCards, CardAndPayloadOfAFoundFile) {
    const FoundFile file{1741176000, "/casa/Fatture/2024/Fattura \xEF\xBF\xBD.pdf", "Fattura \xEF\xBF\xBD.pdf", 10, true};
    const ChatHit card = file_card(file, 42);
    EXPECT_EQ(card.detail, "Fatture/2024 · trovato nel testo");
    ASSERT_TRUE(card.date);
    // The day is taken in local time and depends on the machine's time zone, so its neighbours are
    // accepted. Below it is set to one value to compare the payload as text.
    EXPECT_TRUE(*card.date == "2025-03-05" || *card.date == "2025-03-06" || *card.date == "2025-03-04");
    ChatHit fixed = card;
    fixed.date = "2025-03-05";
    EXPECT_EQ(chat_results_payload(ChatResults{3, {fixed}, false, "Nota."}),
              R"({"id":3,"hits":[{"kind":"file","id":42,"title":"Fattura �.pdf","detail":"Fatture/2024 · trovato nel testo",)"
              R"("date":"2025-03-05"}],"searching":false,"note":"Nota."})");
    // A path without a folder and a file without a time give an empty detail and no date.
    const ChatHit undated = file_card(FoundFile{std::nullopt, "Solo.pdf", "Solo.pdf", 1, false}, 1);
    EXPECT_EQ(undated.detail, "");
    EXPECT_EQ(undated.date, std::nullopt);
}

TEST(FileAnswers, SentencesAndNotesForEveryStop) {
    // Builds a finished scan by hand. No files are read unless a test says so, and with none read
    // the answer says nothing about words inside files.
    auto outcome = [](std::size_t results, std::optional<StopReason> stop, std::uint32_t seen = 20000,
                      std::uint32_t read = 0, std::uint32_t skipped = 0) {
        ScanOutcome o;
        for (std::size_t i = 0; i < results; ++i) o.results.push_back(FoundFile{{}, "x", "Contratto.pdf", 1, false});
        o.files_seen = seen;
        o.files_read = read;
        o.content_skipped = skipped;
        o.stop = stop;
        return o;
    };
    // When files were found, the reason for stopping stays out of the sentence and comes from
    // stop_text. With nothing found, the two are joined, as the next answer shows.
    EXPECT_EQ(file_search_answer(outcome(3, StopReason::TimeLimit)), "Ho trovato 3 file: eccoli.");
    EXPECT_EQ(stop_text(outcome(3, StopReason::TimeLimit)),
              "Mi sono fermata per il limite di tempo dopo 20.000 file: aggiungi una parola o una cartella più precisa.");
    EXPECT_EQ(file_search_answer(outcome(0, StopReason::TimeLimit)),
              "Nelle cartelle che guardo non trovo niente con quel nome. Mi sono fermata per il limite di tempo dopo "
              "20.000 file: aggiungi una parola o una cartella più precisa.");
    // Thousands are separated by a dot in Italian and by a comma in English, as the checks further
    // down show.
    EXPECT_EQ(stop_text(outcome(0, StopReason::Cancelled, 1234)), "Ricerca interrotta: avevo guardato 1.234 file.");
    EXPECT_EQ(stop_text(outcome(0, StopReason::FileLimit, 100)),
              "Ho guardato 100 file e mi sono fermata: aggiungi una parola o una cartella più precisa.");
    EXPECT_EQ(stop_text(outcome(30, StopReason::ResultLimit)), "Mostro i primi 30 risultati: aggiungi una parola per restringere.");
    EXPECT_EQ(stop_text(outcome(0, std::nullopt)), std::nullopt);
    // The note depends on the second number, the files whose contents were skipped; with none
    // skipped there is nothing to admit.
    EXPECT_EQ(content_note(40, 0), std::nullopt);
    EXPECT_EQ(content_note(1, 3), "Dentro i file ho guardato solo il più recente, e solo le prime pagine.");
    EXPECT_EQ(content_note(1500, 3), "Dentro i file ho guardato solo i 1.500 più recenti, e solo le prime pagine.");
    // Here 40 files were read and 7 skipped, so the answer mentions the words inside and adds the
    // note on how far the reading went.
    EXPECT_EQ(file_search_answer(outcome(0, std::nullopt, 50, 40, 7)),
              "Nelle cartelle che guardo non trovo niente con quel nome o con quelle parole dentro. Dentro i file ho "
              "guardato solo i 40 più recenti, e solo le prime pagine.");
    EXPECT_EQ(file_search_answer(outcome(1, StopReason::Cancelled)), "Ho interrotto la ricerca. Ho trovato un file: «Contratto.pdf».");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(stop_text(outcome(0, StopReason::TimeLimit)),
              "I stopped at the time limit after 20,000 files: add a word or a more specific folder.");
    EXPECT_EQ(stop_text(outcome(0, StopReason::Unresponsive)),
              "A folder isn't responding (maybe a network or disconnected disk): I stopped there.");
    EXPECT_EQ(file_search_answer(outcome(2, StopReason::Cancelled)), "I stopped the search. I found 2 files: here they are.");
    EXPECT_EQ(content_note(1, 1), "Inside the files I only looked at the most recent one, and only its first pages.");
    EXPECT_EQ(file_search_answer(outcome(1, std::nullopt)), "I found a file: “Contratto.pdf”.");
    set_ui_language(UiLanguage::Italian);
}

}  // namespace
}  // namespace brivo::chat
