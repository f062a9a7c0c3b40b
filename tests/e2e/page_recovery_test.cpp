// Windows whose web process dies, in the real program under Xvfb and openbox with
// the stand-in model server beside a copy of it: the pet, the settings window and
// the chat bar come back and work when the probe ends their web process, and a
// window's page killed with SIGKILL too; a page ended four times in five minutes is
// not loaded a fifth time, and the pet's window then goes while the program goes on;
// the bubble's window, gone so, is built again for the next line; a drop on the pet
// while its page does not listen yet starts the same tidy-up as any drop (two such
// drops one tidy-up of both, a drop as the page dies too, a drop before the page's
// first load has committed), one on a window that never hears drops is refused, and
// one lost with the chat bar closed for good is told; the bar then opens again,
// drawing without GL, and answers. At start the pet shows in its first pose only,
// and a right click on it the moment it shows opens no menu of WebKit's own.
#include "support/drag.h"
#include "support/model_rig.h"
#include "support/pet_page.h"
#include "support/probe_client.h"
#include "support/session.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

// How soon a window whose page died works again: within 10 s on a quiet machine,
// but a page's load alone can take longer on a busy one. The time it took is printed.
constexpr auto kBackWithin = 60s;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The program with the stand-in model beside it, and what tests read of it.
class RunningBrivo {
public:
    explicit RunningBrivo(std::vector<std::string> env = {}) {
        const fs::path program = install_brivo_with_model(session_);
        env.push_back("LANGUAGE=it");
        brivo_ = &session_.launch({.env = env, .program = program.string(), .probe = true});
        probe_.emplace(session_.probe_socket(), 90s);
    }

    Session& session() { return session_; }
    ProbeClient& probe() { return *probe_; }
    Process& brivo() { return *brivo_; }

    std::optional<json> window(const std::string& label) {
        for (const auto& w : probe_->request({{"op", "windows"}}).value)
            if (w.value("label", "") == label) return w;
        return std::nullopt;
    }
    bool visible(const std::string& label) {
        const auto w = window(label);
        return w && w->value("visible", false);
    }
    std::string log() { return read_text(session_.brivo_data() / "logs" / "brivo.log"); }
    // The calls `label`'s pages made to `command` (their arguments, oldest first).
    std::vector<json> calls(const std::string& label, const std::string& command) {
        std::vector<json> found;
        for (const auto& call : probe_->request({{"op", "calls"}, {"window", label}}).value)
            if (call.value("cmd", "") == command) found.push_back(call["args"]);
        return found;
    }
    // Marks the page `label` shows now, so that the page a reload brings can be told
    // from it (the probe's record of calls keeps only the last few hundred).
    void mark_page(const std::string& label) {
        const auto marked = probe_->eval(label, "window.__old = true; return true;");
        ASSERT_TRUE(marked.ok) << marked.error;
    }
    // True once `label` shows a new page, loaded, for which `ready` (a script
    // expression) holds.
    bool new_page(const std::string& label, const std::string& ready = "true") {
        return probe_->eval(label, "return !window.__old && document.readyState === 'complete' && Boolean(" + ready +
                                       ");")
                   .value == true;
    }
    std::size_t reload_lines(const std::string& label) {
        return count_of(log(), "pagina di " + label + " terminata (");
    }
    void end_page(const std::string& label) {
        const auto ended = probe_->request({{"op", "end_page"}, {"window", label}});
        ASSERT_TRUE(ended.ok) << ended.error;
    }
    void xdotool(std::vector<std::string> args) {
        const Finished run = session_.run({.args = std::move(args), .program = "xdotool"});
        EXPECT_TRUE(run.clean()) << "xdotool: " << run.describe();
    }
    void click(const json& w, int button, int repeat = 1) {
        const int x = w.value("x", 0) + w.value("width", 0) / 2;
        const int y = w.value("y", 0) + w.value("height", 0) * 2 / 3;
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        xdotool({"click", "--repeat", std::to_string(repeat), "--delay", "90", std::to_string(button)});
    }
    // Makes the chat page push every chat-done payload into window.__done.
    bool collect_chat_answers() {
        return probe_->wait_until("chat",
                                  "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                  "if (!window.__done) { window.__done = []; await window.__BRIVO_SHELL__.listen("
                                  "'kessa://chat-done', (p) => window.__done.push(p)); } return true;",
                                  60s);
    }
    // Types `text` into the chat bar's field and presses Enter, as the page sees it.
    void type_in_chat(const std::string& text) {
        const auto typed = probe_->eval("chat", "const input = document.querySelector('.input'); input.value = " +
                                                    json(text).dump() +
                                                    "; input.dispatchEvent(new Event('input', {bubbles: true})); "
                                                    "input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', "
                                                    "bubbles: true})); return true;");
        ASSERT_TRUE(typed.ok) << typed.error;
    }
    std::string last_chat_answer() {
        const auto done = probe_->eval("chat", "return window.__done || []").value;
        return done.empty() ? "" : done.back().value("text", "");
    }

private:
    Session session_{{.openbox = true}};
    Process* brivo_ = nullptr;
    std::optional<ProbeClient> probe_;
};

// Waits until `back` holds, at most kBackWithin, and prints how long it took.
template <typename Back>
bool came_back(const std::string& what, Back back) {
    const auto ended = std::chrono::steady_clock::now();
    const bool done = eventually(back, kBackWithin);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
    std::printf("%s back after %lld ms\n", what.c_str(), static_cast<long long>(took.count()));
    return done;
}

// The web processes among the program's children, by their process names.
std::set<pid_t> web_processes_of(pid_t parent) {
    std::set<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_text(entry.path() / "stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 1, close - open - 1).starts_with("WebKitWebProces")) {
            found.insert(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

class PageRecovery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path pages = fs::temp_directory_path() / ("brivo-deaf-pages-" + std::to_string(::getpid()));
        fs::create_directories(pages);
        // A page of the program's own that never listens for anything, as a page that
        // has not got there yet.
        std::ofstream(pages / "deaf.html") << "<!doctype html><title>deaf</title><p>...</p>";
        pages_folder = new fs::path(pages);
        running = new RunningBrivo({"BRIVO_TEST_PAGES=" + pages.string()});
        ASSERT_TRUE(eventually([] { return running->visible("kessa"); }, 90s)) << "the pet was never shown";
    }
    static void TearDownTestSuite() {
        delete running;
        running = nullptr;
        fs::remove_all(*pages_folder);
        delete pages_folder;
    }

    // A text file in `folder` that the stand-in model reads as an invoice.
    static fs::path invoice(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        const fs::path path = folder / name;
        std::ofstream(path) << "Fattura n. 12 emessa da Acme Energia del 15/03/2024 per la fornitura di luce. "
                               "Totale 82,50 euro.";
        return path;
    }
    // A real drag of `paths` on the middle of the pet; the page of the window labelled
    // `end_page_at_drop`, if any, dies as the drop lands.
    static void drop_on_pet(const json& paths, const std::string& end_page_at_drop = {}) {
        const auto pet = running->window("kessa");
        ASSERT_TRUE(pet);
        drag_and_drop(running->session(), running->probe(), paths,
                      {pet->value("x", 0) + pet->value("width", 0) / 2, pet->value("y", 0) + pet->value("height", 0) / 2},
                      end_page_at_drop);
    }
    struct TidyUp {
        json paths;  // what the pet's page handed to drop_files
        json names;  // the names of the batch's items, then of the files it turned down
    };
    // The tidy-up the pet's page starts after its `drops` earlier drop_files calls;
    // its batch is cancelled once read.
    static TidyUp tidy_up(std::size_t drops) {
        TidyUp tidy;
        json batch;
        EXPECT_TRUE(eventually([&] { return running->calls("kessa", "drop_files").size() > drops; }, 60s))
            << "the pet's page never handed the drop on";
        EXPECT_TRUE(eventually(
            [&] {
                batch = running->probe().invoke("preview", "get_pending_batch").value;
                return batch.is_object();
            },
            120s))
            << running->log();
        tidy.names = json::array();
        for (const auto& list : {"items", "rejected"})
            for (const auto& entry : batch.value(list, json::array()))
                tidy.names.push_back(entry.value(list == std::string("items") ? "original_name" : "name", ""));
        const auto calls = running->calls("kessa", "drop_files");
        if (!calls.empty()) tidy.paths = calls.back()["paths"];
        running->probe().invoke("preview", "cancel_batch");
        EXPECT_TRUE(eventually([] { return running->probe().invoke("preview", "get_pending_batch").value.is_null(); }));
        return tidy;
    }
    // The pet's window shows a page that does not listen (yet), as while it loads.
    static void deafen(const std::string& label) {
        ASSERT_TRUE(running->probe().request({{"op", "load"}, {"window", label}, {"page", "__test__/deaf.html"}}).ok);
        ASSERT_TRUE(running->probe().wait_until(label, "return document.title === 'deaf';"));
    }
    static std::size_t held_lines() { return count_of(running->log(), "prima che la pagina li ascolti"); }

    static inline RunningBrivo* running = nullptr;
    static inline fs::path* pages_folder = nullptr;
};

TEST_F(PageRecovery, ThePetComesBackInItsPlaceAndTakesAClick) {
    // The start-up stands the pet on the floor (the bottom of the 1080-pixel screen)
    // once its window has its size.
    std::optional<json> before;
    ASSERT_TRUE(eventually(
        [&] {
            before = running->window("kessa");
            return before && before->value("y", 0) + before->value("height", 0) == 1080;
        },
        60s))
        << (before ? before->dump() : "no pet");
    running->mark_page("kessa");

    running->end_page("kessa");
    // Back: the pet drawn in the pose of the state its page read again.
    ASSERT_TRUE(came_back("the pet's page", [&] {
        return running->new_page("kessa", "document.querySelector('.kessa-rig')?.style.visibility === ''");
    })) << "the pet's page did not come back";
    const std::size_t clicks = running->calls("kessa", "kessa_input").size();
    EXPECT_EQ(count_of(running->log(), "pagina di kessa terminata (terminato dal programma): la ricarico"), 1u)
        << running->log();
    const auto after = running->window("kessa");
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->value("visible", false));
    EXPECT_EQ(after->value("x", -1), before->value("x", -2));
    EXPECT_EQ(after->value("y", -1), before->value("y", -2));

    running->click(*after, 1);
    EXPECT_TRUE(eventually(
        [&] {
            const auto inputs = running->calls("kessa", "kessa_input");
            for (std::size_t i = clicks; i < inputs.size(); ++i)
                if (inputs[i].value("kind", "") == "click") return true;
            return false;
        },
        kBackWithin))
        << "the pet's new page took no click";
}

TEST_F(PageRecovery, TheSettingsPageComesBackAndReadsItsView) {
    ASSERT_TRUE(running->probe().request({{"op", "open"}, {"window", "settings"}}).ok);
    const std::string tabs = "return document.querySelectorAll('[role=tab]').length === 10;";
    ASSERT_TRUE(running->probe().wait_until("settings", tabs));
    running->mark_page("settings");

    running->end_page("settings");
    EXPECT_TRUE(came_back("the settings page", [&] {
        return running->new_page("settings", "document.querySelectorAll('[role=tab]').length === 10") &&
               !running->calls("settings", "get_settings").empty();
    })) << "the settings page never read its view again";
    EXPECT_EQ(count_of(running->log(), "pagina di settings terminata (terminato dal programma): la ricarico"), 1u)
        << running->log();
    EXPECT_TRUE(running->visible("settings"));
    running->probe().request({{"op", "close"}, {"window", "settings"}});
    EXPECT_TRUE(eventually([] { return !running->window("settings"); }, 30s));
}

TEST_F(PageRecovery, TheChatBarComesBackEmptyAndAnswers) {
    ASSERT_TRUE(running->probe().request({{"op", "menu_event"}, {"item", "kessa-chat"}}).ok);
    ASSERT_TRUE(eventually([] { return running->visible("chat"); }, 60s)) << "the chat never opened";
    ASSERT_TRUE(running->collect_chat_answers());
    running->type_in_chat("quanto fa 3+3");
    ASSERT_TRUE(eventually([] { return running->last_chat_answer().find('6') != std::string::npos; }, 60s))
        << running->last_chat_answer();
    ASSERT_TRUE(running->probe().eval("chat", "document.querySelector('.input').value = 'a metà'; return true;").ok);

    running->mark_page("chat");
    running->end_page("chat");
    ASSERT_TRUE(came_back("the chat page", [] { return running->new_page("chat"); })) << "the chat page did not come back";
    EXPECT_EQ(count_of(running->log(), "pagina di chat terminata (terminato dal programma): la ricarico"), 1u)
        << running->log();
    ASSERT_TRUE(running->collect_chat_answers());
    EXPECT_EQ(running->probe().eval("chat", "return document.querySelector('.input').value").value, "");
    running->type_in_chat("2+2");
    EXPECT_TRUE(eventually([] { return running->last_chat_answer().find('4') != std::string::npos; }, kBackWithin))
        << running->last_chat_answer();
    running->probe().invoke("chat", "chat_close");
    EXPECT_TRUE(eventually([] { return !running->visible("chat"); }, 30s));
}

TEST_F(PageRecovery, AWebProcessKilledWithSigkillComesBackToo) {
    const std::set<pid_t> before = web_processes_of(running->brivo().pid());
    ASSERT_FALSE(before.empty()) << "no web process among the program's children";
    ASSERT_TRUE(running->probe().request({{"op", "open"}, {"window", "reminders"}}).ok);
    ASSERT_TRUE(running->probe().wait_until("reminders", "return document.readyState === 'complete';"));
    std::set<pid_t> added;
    ASSERT_TRUE(eventually([&] {
        added.clear();
        for (const pid_t pid : web_processes_of(running->brivo().pid()))
            if (!before.contains(pid)) added.insert(pid);
        return added.size() == 1;
    })) << added.size() << " new web processes";
    running->mark_page("reminders");

    ASSERT_EQ(::kill(*added.begin(), SIGKILL), 0);
    EXPECT_TRUE(came_back("the reminders page", [] { return running->new_page("reminders"); }))
        << "the reminders page did not come back\n"
        << running->probe().request({{"op", "calls"}, {"window", "reminders"}}).value.dump();
    EXPECT_EQ(count_of(running->log(), "pagina di reminders terminata (crash): la ricarico"), 1u) << running->log();
    EXPECT_TRUE(running->visible("reminders"));
    running->probe().request({{"op", "close"}, {"window", "reminders"}});
    EXPECT_TRUE(eventually([] { return !running->window("reminders"); }, 30s));
}

TEST_F(PageRecovery, APageEndedFourTimesInFiveMinutesClosesItsWindow) {
    ASSERT_TRUE(running->probe().request({{"op", "open"}, {"window", "pdftools"}}).ok);
    ASSERT_TRUE(eventually([] { return running->new_page("pdftools"); }, 60s)) << "the PDF tools' page never loaded";
    for (std::size_t death = 1; death <= 3; ++death) {
        running->mark_page("pdftools");
        running->end_page("pdftools");
        ASSERT_TRUE(eventually([&] { return running->reload_lines("pdftools") == death; }, kBackWithin));
        ASSERT_TRUE(came_back("the PDF tools' page", [] { return running->new_page("pdftools"); }))
            << "the PDF tools' page, load " << death + 1;
    }
    running->end_page("pdftools");
    EXPECT_TRUE(eventually([] { return !running->window("pdftools"); }, kBackWithin)) << "the window stayed";
    const std::string log = running->log();
    EXPECT_EQ(count_of(log, "pagina di pdftools terminata (terminato dal programma): la ricarico"), 3u) << log;
    EXPECT_EQ(count_of(log, "pagina di pdftools terminata (terminato dal programma), 4 volte in 5 minuti: chiudo "
                            "la finestra"),
              1u)
        << log;
    EXPECT_EQ(running->probe().request({{"op", "ping"}}).value, "pong");
    EXPECT_TRUE(running->visible("kessa"));
    // Opened again, it is a new window with a new count.
    ASSERT_TRUE(running->probe().request({{"op", "open"}, {"window", "pdftools"}}).ok);
    EXPECT_TRUE(eventually([] { return running->visible("pdftools"); }, 30s));
    running->probe().request({{"op", "close"}, {"window", "pdftools"}});
}

TEST_F(PageRecovery, AFolderDroppedOnThePetBeforeItsPageListensIsTidiedAsALaterDrop) {
    const fs::path folder = running->session().root() / "cartella lasciata";
    const fs::path bill = invoice(folder, "bolletta.txt");
    const json dropped = json::array({folder.string(), bill.string()});

    std::size_t drops = running->calls("kessa", "drop_files").size();
    const std::size_t held = held_lines();
    deafen("kessa");
    drop_on_pet(dropped);
    ASSERT_TRUE(eventually([&] { return held_lines() == held + 1; }, 30s)) << running->log();
    EXPECT_EQ(running->calls("kessa", "drop_files").size(), drops);
    // Its page loads and listens: the drop is told, and the tidy-up starts.
    ASSERT_TRUE(running->probe().request({{"op", "load"}, {"window", "kessa"}, {"page", "kessa.html"}}).ok);
    const TidyUp early = tidy_up(drops);
    EXPECT_EQ(early.paths, dropped);
    EXPECT_EQ(early.names, json::array({"bolletta.txt", "cartella lasciata"}));

    // The same drop once the page listens.
    drops = running->calls("kessa", "drop_files").size();
    drop_on_pet(dropped);
    const TidyUp later = tidy_up(drops);
    EXPECT_EQ(later.paths, dropped);
    EXPECT_EQ(later.names, early.names);
}

// GTK was told at once that each drop succeeded: a second drop before the page
// listens must not push the first one out.
TEST_F(PageRecovery, TwoDropsBeforeThePetsPageListensBothReachTheTidyUp) {
    const fs::path folder = running->session().root() / "due lanci";
    const fs::path a = invoice(folder, "a.txt"), b = invoice(folder, "b.txt"), c = invoice(folder, "c.txt");
    const std::size_t drops = running->calls("kessa", "drop_files").size();
    const std::size_t held = held_lines();
    deafen("kessa");
    drop_on_pet(json::array({a.string(), b.string()}));
    ASSERT_TRUE(eventually([&] { return held_lines() == held + 1; }, 30s)) << running->log();
    drop_on_pet(json::array({b.string(), c.string()}));
    ASSERT_TRUE(eventually([&] { return held_lines() == held + 2; }, 30s)) << running->log();
    EXPECT_NE(running->log().find("file lasciati su kessa prima che la pagina li ascolti: li tengo per lei (3 in "
                                  "attesa)"),
              std::string::npos)
        << running->log();
    EXPECT_EQ(running->calls("kessa", "drop_files").size(), drops);

    ASSERT_TRUE(running->probe().request({{"op", "load"}, {"window", "kessa"}, {"page", "kessa.html"}}).ok);
    const TidyUp tidy = tidy_up(drops);
    EXPECT_EQ(tidy.paths, json::array({a.string(), b.string(), c.string()}));
    std::set<std::string> names;
    for (const auto& name : tidy.names) names.insert(name.get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt", "c.txt"})) << tidy.names.dump();
    EXPECT_EQ(running->calls("kessa", "drop_files").size(), drops + 1) << "one drop_files for both drops";
}

// The pet's web process ends as a drop lands on it, between the drop and its files:
// the drop is finished and held like any other, and the page that comes back gets it.
TEST_F(PageRecovery, ADropOnAPetPageThatDiesAsItLandsReachesTheNextPage) {
    const fs::path letter = invoice(running->session().root() / "a metà strada", "lettera.txt");
    const std::size_t drops = running->calls("kessa", "drop_files").size();
    const std::size_t reloads = running->reload_lines("kessa");
    const std::size_t held = held_lines();
    ASSERT_TRUE(eventually([] { return running->new_page("kessa"); }, kBackWithin));
    running->mark_page("kessa");
    drop_on_pet(json::array({letter.string()}), "kessa");
    ASSERT_TRUE(eventually([&] { return running->reload_lines("kessa") == reloads + 1; }, kBackWithin))
        << running->log();
    ASSERT_TRUE(eventually([&] { return held_lines() == held + 1; }, 30s)) << running->log();
    // The page died first, the files came after it.
    const std::string log = running->log();
    const auto death = log.rfind("pagina di kessa terminata (terminato dal programma): la ricarico");
    const auto kept = log.rfind("prima che la pagina li ascolti");
    EXPECT_LT(death, kept) << log;

    const TidyUp tidy = tidy_up(drops);
    EXPECT_EQ(tidy.paths, json::array({letter.string()}));
    EXPECT_EQ(tidy.names, json::array({"lettera.txt"}));
    EXPECT_TRUE(running->new_page("kessa"));
}

// The bubble's page ended four times in five minutes: its window goes for good, and
// the next line builds it again. The line reaches the new page, and so do the lines
// of a tidy-up after it.
TEST_F(PageRecovery, TheBubbleClosedAfterFourDeathsComesBackForTheNextLine) {
    for (std::size_t death = 1; death <= 3; ++death) {
        ASSERT_TRUE(eventually([] { return running->new_page("bubble"); }, kBackWithin)) << "load " << death;
        running->mark_page("bubble");
        running->end_page("bubble");
        ASSERT_TRUE(eventually([&] { return running->reload_lines("bubble") == death; }, kBackWithin));
    }
    ASSERT_TRUE(came_back("the bubble's page", [] { return running->new_page("bubble"); }));
    running->end_page("bubble");
    const std::string closed =
        "pagina di bubble terminata (terminato dal programma), 4 volte in 5 minuti: chiudo la finestra";
    ASSERT_TRUE(eventually([&] { return count_of(running->log(), closed) == 1; }, kBackWithin)) << running->log();
    ASSERT_TRUE(eventually([] { return !running->window("bubble"); }, kBackWithin)) << "the bubble's window stayed";

    const std::string line = "Eccomi di nuovo, con il fumetto.";
    ASSERT_TRUE(running->probe().request({{"op", "say"}, {"text", line}}).ok);
    const auto bubble_text = [] {
        return running->probe().eval("bubble", "return document.querySelector('.text')?.textContent ?? ''").value;
    };
    EXPECT_TRUE(came_back("the bubble with its line", [&] { return running->visible("bubble") && bubble_text() == line; }))
        << bubble_text() << "\n"
        << running->log();
    const std::string log = running->log();
    EXPECT_NE(log.find("finestra bubble costruita di nuovo"), std::string::npos) << log;
    EXPECT_NE(log.find("fumetto rimandato, la sua pagina non ascolta ancora: " + line), std::string::npos) << log;

    // A tidy-up's lines after it.
    ASSERT_TRUE(running->probe().wait_until("bubble", R"(
      if (!window.__said) { window.__said = []; await window.__BRIVO_SHELL__.listen('kessa://say', (p) => window.__said.push(p.text)); }
      return true;)"));
    const std::size_t drops = running->calls("kessa", "drop_files").size();
    drop_on_pet(json::array({invoice(running->session().root() / "dopo il fumetto", "conto.txt").string()}));
    EXPECT_TRUE(eventually(
        [] {
            for (const auto& text : running->probe().eval("bubble", "return window.__said").value)
                if (text.get<std::string>().starts_with("Ecco cosa propongo")) return true;
            return false;
        },
        120s))
        << running->probe().eval("bubble", "return window.__said").value.dump();
    EXPECT_EQ(tidy_up(drops).names, json::array({"conto.txt"}));
}

// A drop held for the chat bar's page, which dies four times before it listens: the
// bar closes for good, and the drop is lost with it; the log and the pet say so.
// Asked for again, the bar opens drawing without GL, as the bubble does, and answers.
TEST_F(PageRecovery, ADropLostWithTheChatBarIsToldAndTheBarOpensAgainWithoutGlAndAnswers) {
    ASSERT_TRUE(running->probe().request({{"op", "menu_event"}, {"item", "kessa-chat"}}).ok);
    ASSERT_TRUE(eventually([] { return running->visible("chat"); }, 60s)) << "the chat never opened";
    ASSERT_EQ(running->window("chat").value_or(json::object()).value("gl", false), true)
        << "the chat bar drew without GL from the start";
    deafen("chat");
    // The pet's line goes to the bubble; its page is made to keep every line.
    ASSERT_TRUE(running->probe().wait_until("bubble", R"(
      if (!window.__said) { window.__said = []; await window.__BRIVO_SHELL__.listen('kessa://say', (p) => window.__said.push(p.text)); }
      return true;)"));
    const std::size_t held = held_lines();
    const fs::path note = invoice(running->session().root() / "per la chat", "nota.txt");
    drag_and_drop(running->session(), running->probe(), json::array({note.string()}), [] {
        const auto chat = running->window("chat");
        if (!chat) return DropTarget{};
        return DropTarget{{chat->value("x", 0) + chat->value("width", 0) / 2, chat->value("y", 0) + chat->value("height", 0) / 2},
                          chat->value("xid", std::uint64_t{0})};
    });
    ASSERT_TRUE(eventually([&] { return held_lines() == held + 1; }, 30s)) << running->log();

    // The bar may have died before in this run: its page is ended until the bar closes.
    const std::string reloaded = "pagina di chat terminata (terminato dal programma): la ricarico";
    const std::string closed = "pagina di chat terminata (terminato dal programma), 4 volte in 5 minuti: chiudo la "
                               "finestra";
    for (std::size_t death = 1; death <= 4 && count_of(running->log(), closed) == 0; ++death) {
        const std::size_t reloads = count_of(running->log(), reloaded);
        running->end_page("chat");
        ASSERT_TRUE(eventually(
            [&] {
                const std::string log = running->log();
                return count_of(log, reloaded) > reloads || count_of(log, closed) > 0;
            },
            kBackWithin));
        if (count_of(running->log(), closed) == 0) {
            ASSERT_TRUE(running->probe().wait_until("chat", "return document.title === 'deaf';", kBackWithin));
        }
    }
    ASSERT_EQ(count_of(running->log(), closed), 1u) << running->log();
    ASSERT_TRUE(eventually([] { return !running->window("chat"); }, kBackWithin)) << "the chat bar stayed";
    const std::string lost = "1 file lasciati su chat persi: la finestra si è chiusa prima che la pagina li ascoltasse";
    EXPECT_TRUE(eventually([&] { return running->log().find(lost) != std::string::npos; }, 30s)) << running->log();
    const std::string told = "Ho perso i file che mi avevi lasciato: la finestra si è chiusa prima che li prendessi. "
                             "Trascinameli di nuovo.";
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& text : running->probe().eval("bubble", "return window.__said ?? []").value)
                if (text == told) return true;
            return false;
        },
        60s))
        << running->probe().eval("bubble", "return window.__said").value.dump();

    ASSERT_TRUE(running->probe().request({{"op", "menu_event"}, {"item", "kessa-chat"}}).ok);
    ASSERT_TRUE(eventually([] { return running->visible("chat"); }, 60s)) << "the chat never opened again";
    EXPECT_EQ(running->window("chat").value_or(json::object()).value("gl", true), false)
        << "the chat bar came back drawing with GL";
    EXPECT_EQ(count_of(running->log(), "finestra chat costruita di nuovo, disegna senza GL"), 1u) << running->log();
    ASSERT_TRUE(running->collect_chat_answers());
    running->type_in_chat("5+5");
    EXPECT_TRUE(eventually([] { return running->last_chat_answer().find("10") != std::string::npos; }, kBackWithin))
        << running->last_chat_answer();
    running->probe().invoke("chat", "chat_close");
    EXPECT_TRUE(eventually([] { return !running->visible("chat"); }, 30s));
}

// The parts of the skin that `animation` shows, the way the pet page picks them:
// a part in no group always; one in a group when the animation names it, or when it
// is its group's default and the animation names no other part of that group. A
// blink may close the eyes of an animation that blinks.
std::set<std::string> parts_shown_by(const json& manifest, const std::string& animation) {
    const json& chosen = manifest["animations"][animation];
    std::set<std::string> named;
    for (const auto& id : chosen.value("show", json::array())) named.insert(id.get<std::string>());
    std::set<std::string> shown;
    for (const auto& part : manifest["parts"]) {
        const std::string id = part["id"];
        if (!part.contains("group") || named.contains(id)) {
            shown.insert(id);
            continue;
        }
        if (!part.value("default", false)) continue;
        bool other = false;
        for (const auto& sibling : manifest["parts"])
            if (sibling.value("group", "") == part["group"] && named.contains(sibling["id"].get<std::string>())) other = true;
        if (!other) shown.insert(id);
    }
    if (chosen.value("blink", false)) shown.insert(manifest["blink"]["to"].get<std::string>());
    return shown;
}

// The parts the pet page draws now: not hidden, and not see-through with the bones
// that carry them.
constexpr const char* kDrawnParts = R"(
  const rig = document.querySelector('.kessa-rig');
  if (!rig || getComputedStyle(rig).visibility === 'hidden') return [];
  const drawn = [];
  for (const part of document.querySelectorAll('.kessa-part')) {
    let opacity = 1;
    for (let e = part; e && e !== rig.parentElement; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    if (opacity > 0.01) drawn.push(part.dataset.part);
  }
  return drawn;)";

TEST(PetFirstSecond, ThePetShowsInItsFirstPoseOnlyAndGoesOnWithoutAPageThatKeepsDyingAndNorDoesTheBubble) {
    RunningBrivo running({"BRIVO_RENDERING=accelerated"});
    ProbeClient& probe = running.probe();
    ASSERT_TRUE(eventually([&] { return running.visible("kessa"); }, 90s)) << "the pet was never shown";
    // Through its first second on the screen, as often as the probe can look.
    std::vector<json> looks;
    const auto shown_at = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - shown_at < 1s) looks.push_back(probe.eval("kessa", kDrawnParts).value);
    const auto state = probe.invoke("kessa", "get_kessa_state");
    ASSERT_TRUE(state.ok) << state.error;
    const std::string pose = state.value.value("anim", "");
    const json manifest = json::parse(
        read_text(fs::path(program_under_test()).parent_path() / "resources" / "skin" / "manifest.json"));
    ASSERT_TRUE(manifest["animations"].contains(pose)) << pose;
    const std::set<std::string> allowed = parts_shown_by(manifest, pose);
    std::size_t drawn_looks = 0;
    for (const json& look : looks) {
        if (!look.is_array()) continue;
        if (!look.empty()) ++drawn_looks;
        for (const auto& part : look)
            EXPECT_TRUE(allowed.contains(part.get<std::string>())) << part << " shows in the first pose " << pose;
    }
    EXPECT_GT(drawn_looks, 0u) << "the pet was shown but not drawn in its first second";

    // A page that dies four times in five minutes: the pet, drawn with GL in this run,
    // tries once more without it; dead again, the program goes on without its window.
    const std::string drawn = "document.querySelector('.kessa-rig')?.style.visibility === ''";
    for (std::size_t death = 1; death <= 5; ++death) {
        ASSERT_TRUE(eventually([&] { return running.new_page("kessa", drawn); }, kBackWithin))
            << "the pet's page, load " << death;
        running.mark_page("kessa");
        running.end_page("kessa");
        if (death < 5) {
            ASSERT_TRUE(eventually([&] { return running.reload_lines("kessa") == death; }, kBackWithin));
        }
    }
    EXPECT_TRUE(eventually([&] { return !running.window("kessa"); }, kBackWithin)) << "the pet's window stayed";
    const std::string log = running.log();
    EXPECT_EQ(count_of(log, "pagina di kessa terminata (terminato dal programma): la ricarico"), 3u) << log;
    EXPECT_EQ(count_of(log, "pagina di kessa terminata (terminato dal programma), 4 volte in 5 minuti: la ricarico "
                            "disegnando senza GL"),
              1u)
        << log;
    EXPECT_EQ(count_of(log, "pagina di kessa terminata (terminato dal programma) anche senza GL: Brivo va avanti "
                            "senza la sua finestra"),
              1u)
        << log;
    // The menus and the chat still work.
    EXPECT_FALSE(probe.request({{"op", "menus"}}).value["tray"].empty());
    ASSERT_TRUE(probe.request({{"op", "menu_event"}, {"item", "kessa-chat"}}).ok);
    ASSERT_TRUE(eventually([&] { return running.visible("chat"); }, 60s)) << "the chat never opened";
    ASSERT_TRUE(running.collect_chat_answers());
    running.type_in_chat("2+2");
    EXPECT_TRUE(eventually([&] { return running.last_chat_answer().find('4') != std::string::npos; }, 60s))
        << running.last_chat_answer();

    // The bubble's page, drawn with GL too, dies four times: its window goes, and the
    // next line builds it again drawing without GL, even with the pet gone.
    for (std::size_t death = 1; death <= 4; ++death) {
        ASSERT_TRUE(eventually([&] { return running.new_page("bubble"); }, kBackWithin)) << "the bubble, load " << death;
        running.mark_page("bubble");
        running.end_page("bubble");
        ASSERT_TRUE(eventually([&] { return running.reload_lines("bubble") == death; }, kBackWithin));
    }
    ASSERT_TRUE(eventually([&] { return !running.window("bubble"); }, kBackWithin)) << "the bubble's window stayed";
    ASSERT_TRUE(probe.request({{"op", "say"}, {"text", "Ci sono ancora."}}).ok);
    EXPECT_TRUE(eventually(
        [&] {
            return probe.eval("bubble", "return document.querySelector('.text')?.textContent ?? ''").value ==
                   "Ci sono ancora.";
        },
        kBackWithin))
        << running.log();
    EXPECT_EQ(count_of(running.log(), "finestra bubble costruita di nuovo, disegna senza GL"), 1u) << running.log();
}

// The probe holds the pet's page unanswered, so its window's first load stays before
// its commit; the window shows all the same once its wait for the page's first
// picture runs out, where the start-up seated it: at three quarters of the floor
// (the X server had the hidden window where it was made, not where it was to show,
// and the pet was not moved by what it said). A drop on it then is held like any
// early drop, and the page, once served, starts the tidy-up with it. A drop on the
// settings, whose pages never listen for drops, is refused.
TEST(PetFirstLoad, AFileDroppedOnThePetBeforeItsPageCommittedReachesTheTidyUp) {
    RunningBrivo running({"BRIVO_TEST_HOLD_PAGE=kessa.html"});
    ASSERT_TRUE(eventually([&] { return running.visible("kessa"); }, 90s)) << "the pet was never shown";
    const fs::path bill = running.session().root() / "al primo caricamento" / "bolletta.txt";
    fs::create_directories(bill.parent_path());
    std::ofstream(bill) << "Fattura n. 12 emessa da Acme Energia del 15/03/2024 per la fornitura di luce. "
                           "Totale 82,50 euro.";
    // The window manager puts the window in its place a moment after it shows, later
    // on a busy machine: until then the X server has it where it was made, in the
    // screen's corner under the drag source. The drag heads for the pet once it stands
    // on the floor, aimed at its place as the pointer gets there.
    std::optional<json> pet;
    ASSERT_TRUE(eventually(
        [&] {
            pet = running.window("kessa");
            return pet && pet->value("y", 0) + pet->value("height", 0) == 1080;
        },
        60s))
        << (pet ? pet->dump() : "no pet");
    EXPECT_EQ(pet->value("x", 0) + pet->value("width", 0) / 2, 1920 * 3 / 4) << pet->dump();
    drag_and_drop(running.session(), running.probe(), json::array({bill.string()}), [&] {
        const auto now = running.window("kessa").value_or(json::object());
        return DropTarget{
            {now.value("x", 0) + now.value("width", 0) / 2, now.value("y", 0) + now.value("height", 0) / 2},
            now.value("xid", std::uint64_t{0})};
    });
    ASSERT_TRUE(eventually([&] { return count_of(running.log(), "prima che la pagina li ascolti") == 1; }, 30s))
        << running.log();
    // The page was still unanswered, so its load had not committed.
    const auto released = running.probe().request({{"op", "release_pages"}});
    ASSERT_TRUE(released.ok) << released.error;
    EXPECT_EQ(released.value, 1) << "the pet's page was served before the drop";

    ASSERT_TRUE(eventually([&] { return !running.calls("kessa", "drop_files").empty(); }, 60s))
        << "the pet's page never handed the drop on: " << running.log();
    EXPECT_EQ(running.calls("kessa", "drop_files").front()["paths"], json::array({bill.string()}));
    json batch;
    ASSERT_TRUE(eventually(
        [&] {
            batch = running.probe().invoke("preview", "get_pending_batch").value;
            return batch.is_object();
        },
        120s))
        << running.log();
    ASSERT_EQ(batch["items"].size(), 1u) << batch.dump();
    EXPECT_EQ(batch["items"][0]["original_name"], "bolletta.txt");
    ASSERT_TRUE(running.probe().invoke("preview", "cancel_batch").ok);

    // A window whose pages may never hear a drop refuses it rather than hold it.
    ASSERT_TRUE(running.probe().request({{"op", "open"}, {"window", "settings"}}).ok);
    ASSERT_TRUE(eventually([&] { return running.visible("settings"); }, 60s)) << "the settings never opened";
    const fs::path note = bill.parent_path() / "nota.txt";
    std::ofstream(note) << "una nota";
    drag_and_drop(running.session(), running.probe(), json::array({note.string()}), [&] {
        const auto settings = running.window("settings").value_or(json::object());
        return DropTarget{{settings.value("x", 0) + settings.value("width", 0) / 2,
                           settings.value("y", 0) + settings.value("height", 0) / 2},
                          settings.value("xid", std::uint64_t{0})};
    });
    EXPECT_TRUE(eventually(
        [&] {
            return running.log().find("1 file lasciati su settings rifiutati: la sua pagina non può riceverli") !=
                   std::string::npos;
        },
        30s))
        << running.log();
    EXPECT_EQ(running.probe().request({{"op", "granted"}, {"path", note.string()}}).value, false);
    EXPECT_TRUE(ProbeDrag(running.session(), running.probe()).ended());
}

TEST(PetFirstSecond, ARightClickThePetTakesTheMomentItShowsOpensNoWebKitMenu) {
    RunningBrivo running;
    ASSERT_TRUE(eventually([&] { return running.visible("kessa"); }, 90s)) << "the pet was never shown";
    const auto pet = running.window("kessa");
    ASSERT_TRUE(pet);
    running.click(*pet, 3);
    // The page takes the click and asks for the pet's own menu (a busy machine may
    // lose a click: more come, none of them may open WebKit's).
    bool menu = eventually([&] { return !running.probe().request({{"op", "menus"}}).value["pet"].empty(); }, 15s);
    // The later clicks once the page has its handlers, each at the window's place of
    // the moment.
    EXPECT_TRUE(menu || eventually([&] { return pet_page_takes_clicks(running.probe()); }, 60s));
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        running.click(running.window("kessa").value_or(*pet), 3);
        menu = eventually([&] { return !running.probe().request({{"op", "menus"}}).value["pet"].empty(); }, 15s);
    }
    EXPECT_TRUE(menu) << "no menu of the pet's own";
    EXPECT_EQ(running.probe().request({{"op", "context_menus"}, {"window", "kessa"}}).value["shown"], 0);

    // A text field keeps its editing menu: the chat bar's. The pet's menu goes first
    // (an open menu holds the pointer).
    running.xdotool({"key", "Escape"});
    ASSERT_TRUE(eventually([&] { return running.probe().request({{"op", "menus"}}).value["pet"].empty(); }, 30s));
    ASSERT_TRUE(running.probe().request({{"op", "menu_event"}, {"item", "kessa-chat"}}).ok);
    ASSERT_TRUE(eventually([&] { return running.visible("chat"); }, 60s)) << "the chat never opened";
    ASSERT_TRUE(running.probe().wait_until("chat", "return document.readyState === 'complete' && "
                                                   "document.querySelector('.input').getBoundingClientRect().width > 0;"));
    const auto chat_menus = [&] { return running.probe().request({{"op", "context_menus"}, {"window", "chat"}}).value; };
    json menus;
    // Aimed again at each try: the bar's window may still be taking its place.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto field = running.probe().eval("chat", R"(
          const box = document.querySelector('.input').getBoundingClientRect();
          return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };)");
        const auto chat = running.window("chat");
        ASSERT_TRUE(field.ok && chat) << field.error;
        running.xdotool({"mousemove", std::to_string(chat->value("x", 0) + field.value["x"].get<int>()),
                         std::to_string(chat->value("y", 0) + field.value["y"].get<int>())});
        running.xdotool({"click", "3"});
        if (eventually([&] { return (menus = chat_menus()).value("asked", 0) > 0; }, 15s)) break;
    }
    EXPECT_GE(menus.value("asked", 0), 1) << menus.dump();
    EXPECT_EQ(menus["shown"], menus["asked"]) << menus.dump();
    running.xdotool({"key", "Escape"});
}

}  // namespace
}  // namespace brivo::e2e
