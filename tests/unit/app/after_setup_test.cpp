// The after-setup task on fakes and a virtual clock: the pet window sized for the
// setting, seated and shown; the start-up messages at their times; the ticks in
// their order, on their grid, and the end of a portable copy whose folder went.
#include "app/after_setup.h"

#include "common/demo_inbox.h"
#include "common/text.h"
#include "organizer/folder_language.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_frame.h"
#include "support/temp_dir.h"
#include "unit/pet_state/pet_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace brivo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brivo::testing::TempDir;

// `config.llm` goes in twice, inside the whole config and as the llm part's own settings, so both
// start from the same values.
std::shared_ptr<core::AppState> make_state(const settings::Config& config, core::AppPaths paths) {
    core::AppStateSetup setup;
    setup.config = config;
    setup.llm.settings = config.llm;
    setup.paths = std::move(paths);
    return std::make_shared<core::AppState>(std::move(setup));
}

// The fake shell, with every event stamped with the virtual time it went out at.
class TimedShell final : public pet::PetShell {
public:
    // `at` is counted from the clock's start, not from the previous event. The payload is kept
    // parsed, so a test compares its content and not the sender's spacing.
    struct Stamped {
        std::chrono::milliseconds at;
        std::string event;
        nlohmann::json payload;
    };

    // The clock is fixed here and has to be the one the code under test runs on. A test that swaps
    // the clock therefore builds a new TimedShell as well, or the stamps would still follow the
    // old clock.
    TimedShell(std::shared_ptr<pet::FakePetShell> inner, std::shared_ptr<pet::FakeClock> clock)
        : inner_(std::move(inner)), clock_(std::move(clock)) {}

    // Gives a copy taken under the lock, so a caller can walk through it while more events are
    // being recorded.
    std::vector<Stamped> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // "<ms> <event> <payload>" for each event named `event`.
    std::vector<std::string> lines_of(std::string_view event) {
        // dump() writes object keys in alphabetical order and without spaces, so the expected
        // strings hold whatever order the sender wrote the keys in. The time comes first, which
        // lets a test cut a line at its first space.
        std::vector<std::string> lines;
        for (const auto& e : events()) {
            if (e.event == event) lines.push_back(std::to_string(e.at.count()) + " " + e.payload.dump());
        }
        return lines;
    }

    // From here on each call but `emit` goes straight to the fake shell, so the windows, the call
    // records and the refusals a test sets up stay in `inner_`.
    bool window_exists(std::string_view label) override { return inner_->window_exists(label); }
    pet::ShellAnswer<bool> window_visible(std::string_view label) override { return inner_->window_visible(label); }
    pet::ShellAnswer<pet::DevicePoint> outer_position(std::string_view label) override {
        return inner_->outer_position(label);
    }
    pet::ShellAnswer<pet::DeviceSize> outer_size(std::string_view label) override { return inner_->outer_size(label); }
    pet::ShellAnswer<double> scale_factor(std::string_view label) override { return inner_->scale_factor(label); }
    pet::ShellAnswer<void> show(std::string_view label) override { return inner_->show(label); }
    pet::ShellAnswer<void> hide(std::string_view label) override { return inner_->hide(label); }
    pet::ShellAnswer<void> close(std::string_view label) override { return inner_->close(label); }
    pet::ShellAnswer<void> move(std::string_view label, double x, double y) override {
        return inner_->move(label, x, y);
    }
    pet::ShellAnswer<void> resize(std::string_view label, double width, double height) override {
        return inner_->resize(label, width, height);
    }
    pet::ShellAnswer<void> set_ignore_cursor_events(std::string_view label, bool ignore) override {
        return inner_->set_ignore_cursor_events(label, ignore);
    }
    pet::ShellAnswer<void> focus(std::string_view label) override { return inner_->focus(label); }
    std::expected<void, pet::BuildRefusal> build_window(const shell::WindowBuild& build) override {
        return inner_->build_window(build);
    }
    pet::ShellAnswer<void> restore_declared_window(std::string_view label) override {
        return inner_->restore_declared_window(label);
    }
    pet::ShellAnswer<void> emit(std::string_view event, std::string payload_json) override {
        {
            // The lock covers the stamp as well as the push, so the stored order agrees with the
            // times. It is let go before the inner shell is called, which keeps that call from
            // running under this mutex.
            std::lock_guard lock(mutex_);
            // The event is recorded before the inner shell answers, so one it refuses is listed
            // too. The parse throws on a payload that is not JSON. It has to come before the
            // payload is moved into the inner call below.
            events_.push_back(Stamped{std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now() -
                                                                                            clock_->start()),
                                      std::string(event), nlohmann::json::parse(payload_json)});
        }
        return inner_->emit(event, std::move(payload_json));
    }
    bool page_listens(std::string_view label, std::string_view event) override {
        return inner_->page_listens(label, event);
    }

private:
    std::shared_ptr<pet::FakePetShell> inner_;
    std::shared_ptr<pet::FakeClock> clock_;
    // Guards `events_` alone; the two pointers above are set once in the constructor and not
    // changed after.
    std::mutex mutex_;
    std::vector<Stamped> events_;
};

// Puts the timed shell in place of the fixture's plain one, so tests read window state from
// `shell` and the times of events from `timed`; both see the same calls. A test that needs times
// from zero replaces `clock` and `timed` and hands both to `app` before it calls env().
class AfterSetup : public pet::testing::PetFixture {
protected:
    AfterSetup() {
        app.shell = timed;
        set_ui_language(UiLanguage::English);
        // A lone brace is unfinished JSON: the file is there but cannot be parsed. The write also
        // makes the data folder that env() points to.
        temp.write("data/config.json", "{");
    }
    // The language outlives the fixture, so it goes back to Italian here; the tests without the
    // fixture that change it leave it the same way.
    ~AfterSetup() override { set_ui_language(UiLanguage::Italian); }

    // The task's world; the pet handle shares the fixture's state, shell and clock.
    AfterSetupEnv env(bool with_state = true) {
        AfterSetupEnv e;
        // A copy of `app` as it is now: a clock or shell put into `app` after this call does not
        // reach the environment already made.
        e.pet = std::make_shared<pet::PetApp>(app);
        if (with_state) {
            core::AppPaths paths;
            paths.data_dir = temp / "data";
            paths.config_path = temp / "data" / "config.json";
            // Each call with state builds a new AppState from the fixture's config at that moment,
            // so a test changes `config` first. The member keeps the latest one, which lets a test
            // look at it after the run.
            state = make_state(config, std::move(paths));
            e.state = state;
        }
        // Quitting is only counted, so the test program lives on and can tell one quit from
        // several.
        e.quit = [this] { ++quits; };
        return e;
    }

    TempDir temp;
    // Built from `shell` and `clock`, which belong to the base class and so exist before this
    // initializer runs.
    std::shared_ptr<TimedShell> timed = std::make_shared<TimedShell>(shell, clock);
    std::shared_ptr<core::AppState> state;
    int quits = 0;
};

// The factors apply to a full size of 160 by 200 points: Small gives 96 by 120 and Normal 120 by
// 150, the sizes the window test below expects.
TEST(PetScale, FollowsThePetSizeSetting) {
    EXPECT_EQ(pet::pet_scale(settings::PetSize::Small), 0.6);
    EXPECT_EQ(pet::pet_scale(settings::PetSize::Normal), 0.75);
    EXPECT_EQ(pet::pet_scale(settings::PetSize::Large), 1.0);
}

TEST(DamagedSettingsText, NamesTheFileTheSetAsideCopyWillTake) {
    TempDir temp;
    temp.write("config.json", "{");
    struct Case {
        UiLanguage language;
        std::vector<std::string> present;  // set-aside copies already there
        bool with_path;
        std::string expected;
    };
    // The name is the first free one: with .bak and .bak-2 taken it is .bak-3. In the last case
    // .bak exists too, but without a path there is no folder to look in, so the plain name is
    // given.
    const Case cases[] = {
        {UiLanguage::English, {}, true,
         "My config.json is damaged: I'm using the basic settings. I'm keeping the original aside in "
         "config.json.bak."},
        {UiLanguage::Italian, {}, true,
         "Il mio config.json è rovinato: uso le impostazioni di base. L'originale lo tengo da parte in "
         "config.json.bak."},
        {UiLanguage::Italian, {"config.json.bak", "config.json.bak-2"}, true,
         "Il mio config.json è rovinato: uso le impostazioni di base. L'originale lo tengo da parte in "
         "config.json.bak-3."},
        {UiLanguage::English, {"config.json.bak"}, false,
         "My config.json is damaged: I'm using the basic settings. I'm keeping the original aside in "
         "config.json.bak."},
    };
    // The copies of one case are removed at its end, or they would push the next case on to a
    // higher number. The damaged config.json itself stays for all the cases.
    for (const auto& c : cases) {
        for (const auto& name : c.present) temp.write(name, "{");
        set_ui_language(c.language);
        const auto path = c.with_path ? std::optional<fs::path>(temp / "config.json") : std::nullopt;
        EXPECT_EQ(damaged_settings_text(path), c.expected);
        for (const auto& name : c.present) fs::remove(temp / name);
    }
    set_ui_language(UiLanguage::Italian);
}

// Covers a path that is a plain file, one that was never there, and a folder that was seen first
// and then removed, as when a drive is pulled out.
TEST(PortableRootGone, WhenTheFolderCannotBeSeenOrIsNoFolder) {
    TempDir temp;
    fs::create_directories(temp / "stick");
    temp.write("file", "x");
    EXPECT_FALSE(portable_root_gone(temp / "stick"));
    EXPECT_TRUE(portable_root_gone(temp / "file"));
    EXPECT_TRUE(portable_root_gone(temp / "missing"));
    fs::remove(temp / "stick");
    EXPECT_TRUE(portable_root_gone(temp / "stick"));
}

TEST_F(AfterSetup, ThePetWindowIsSizedForTheSettingSeatedOnTheBottomAndShown) {
    // One screen of 2880 by 1800 pixels, work area from y 50, 1700 high: the pet
    // stands at three quarters across (2160 pixels) on the work area's bottom.
    struct Case {
        std::optional<settings::PetSize> size;  // none: no application state
        pet::DeviceSize points;       // the window's size in points (scale 1)
        pet::DevicePoint at;          // its top-left corner in points
    };
    // In points the pixel figures are halved: the pet's middle is at 2160 / 2 = 1080 and the
    // bottom at (50 + 1700) / 2 = 875. Small is 96 by 120, so its corner is 1080 - 48 = 1032
    // across and 875 - 120 = 755 down.
    const Case cases[] = {
        {settings::PetSize::Small, {96, 120}, {1032, 755}},
        {settings::PetSize::Normal, {120, 150}, {1020, 725}},
        {settings::PetSize::Large, {160, 200}, {1000, 675}},
        {std::nullopt, {160, 200}, {1000, 675}},
    };
    // Both windows are put back hidden at their old place for each case, and the records emptied,
    // so neither a size nor an event from the case before can satisfy the checks.
    for (const auto& c : cases) {
        shell->add_window("kessa", pet::FakeWindow{false, {500, 300}, {120, 150}, 1});
        shell->add_window("bubble", pet::FakeWindow{false, {0, 0}, {300, 150}, 1});
        shell->clear_records();
        // Without application state the fixture's config still says Normal, yet the expected
        // window is the full 160 by 200. The last case thus shows that the fallback is full size
        // and not the Normal setting.
        config.pet.size = c.size.value_or(settings::PetSize::Normal);

        run_start_up_sequence(env(c.size.has_value()), AfterSetupInputs{});

        const auto pet_window = shell->window("kessa");
        EXPECT_EQ(pet_window->size, c.points);
        EXPECT_EQ(pet_window->position, c.at);
        EXPECT_TRUE(pet_window->visible);
        EXPECT_TRUE(shell->window("bubble")->ignores_cursor);
        EXPECT_FALSE(shell->window("bubble")->visible);
        // Comparing the whole list also checks that the pet is announced once, not once for each
        // step that touches the window.
        EXPECT_EQ(shell->payloads_of("kessa://visible"), std::vector<std::string>{R"({"visible":true})"});
        EXPECT_TRUE(shell->payloads_of("kessa://say").empty());
    }
    EXPECT_EQ(clock->now(), clock->start());  // nothing to say, nothing waited for
}

// Stopped work may take seconds to finish (a big file read back): it runs on a
// task of its own once the pet shows, and the start goes on without waiting.
TEST_F(AfterSetup, StoppedWorkIsFinishedOnATaskOfItsOwnOnceThePetShows) {
    // Run once with nothing to say and once with two start-up lines, because the delay handed to
    // the stopped work depends on that.
    for (const bool other_lines : {false, true}) {
        shell->add_window("kessa", pet::FakeWindow{false, {500, 300}, {120, 150}, 1});
        shell->add_window("bubble", pet::FakeWindow{false, {0, 0}, {300, 150}, 1});
        // `called` brings back what the job saw when it began, `release` holds it at work, and
        // `finished` tells that it has reached its last line.
        std::promise<std::pair<bool, std::chrono::seconds>> called;
        std::promise<void> release, finished;
        AfterSetupEnv e = env();
        // std::function needs a callable that can be copied and a plain future can only be moved,
        // so the job captures a shared one.
        e.finish_stopped_work = [&, released = release.get_future().share()](std::function<void()>,
                                                                            std::chrono::seconds first_line_delay) {
            called.set_value({shell->window("kessa")->visible, first_line_delay});
            released.wait();
            finished.set_value();
        };
        // The job is blocked until `release` is set further down, so this call could not return if
        // the sequence ran the job itself or waited for it.
        run_start_up_sequence(e, other_lines ? AfterSetupInputs{true, "Archive line.", std::nullopt}
                                             : AfterSetupInputs{});
        const auto [pet_shown, delay] = called.get_future().get();  // still at work: the start did not wait
        EXPECT_TRUE(pet_shown) << "the pet shows first";
        EXPECT_EQ(delay, other_lines ? 20s : 2s) << "its lines come after the start-up's own";
        release.set_value();
        // The job refers to the locals of this turn of the loop, so the turn does not end before
        // the job has set its last promise.
        finished.get_future().wait();
    }
}

// The first run has a bubble that refuses click-through and no pet window; the second has neither
// window. The memory line still goes out in the first, so a missing pet does not stop the
// messages.
TEST_F(AfterSetup, MissingWindowsAndARefusedClickThroughAreLoggedAndTheRestGoesOn) {
    shell->remove_window("kessa");
    shell->refuse("ignore_cursor");
    run_start_up_sequence(env(), AfterSetupInputs{false, std::nullopt, "poca memoria"});
    EXPECT_TRUE(logged(LogLevel::Warn, "fumetto non click-through: refused: ignore_cursor"));
    EXPECT_TRUE(logged(LogLevel::Error, "finestra della ketta mancante"));
    EXPECT_EQ(timed->lines_of("kessa://say").size(), 1u);

    shell->remove_window("bubble");
    // Empties the call list, so that the check below sees only the second run.
    shell->clear_records();
    run_start_up_sequence(env(), AfterSetupInputs{});
    EXPECT_TRUE(shell->calls_of("ignore_cursor").empty());  // no bubble: passed over in silence
    // The one warning is still that of the first run; the second has added none.
    EXPECT_EQ(messages(LogLevel::Warn).size(), 1u);
}

TEST_F(AfterSetup, StartUpMessagesComeOneAfterTheOtherAtTheirTimes) {
    const std::string settings_line =
        "My config.json is damaged: I'm using the basic settings. I'm keeping the original aside in config.json.bak.";
    const std::string archive_line = "My archive was damaged: I set it aside (brivo.db.rovinato-1) and started a new one.";
    const std::string memory_line = "Memory is short.";
    // Builds an expected line in the form lines_of() gives, with the fields these lines share
    // already filled in; only time, text and mood differ.
    auto say = [](int ms, const std::string& text, const char* mood) {
        return std::to_string(ms) + " " +
               nlohmann::json{{"text", text}, {"mood", mood}, {"ttl_ms", 8000}, {"progress", nullptr}}.dump();
    };
    struct Case {
        const char* name;
        AfterSetupInputs inputs;
        std::vector<std::string> said;    // "<ms> <payload>"
        std::vector<int> error_sounds_at;  // ms
    };
    // A damaged-settings or archive line comes at 1 s when it is first, the second of the two 9 s
    // later. The memory line follows 2 s after the start or the line before, but waits for that
    // line to be read. The waits in these tests fit 2500 ms plus 55 ms a character: the archive
    // line has 83, so 2500 + 4565 = 7065, and 10000 + 7065 = 17065.
    const Case cases[] = {
        {"nothing to say", {}, {}, {}},
        {"settings", {true, std::nullopt, std::nullopt}, {say(1000, settings_line, "error")}, {1000}},
        {"archive", {false, archive_line, std::nullopt}, {say(1000, archive_line, "error")}, {1000}},
        {"settings and archive",
         {true, archive_line, std::nullopt},
         {say(1000, settings_line, "error"), say(10000, archive_line, "error")},
         {1000, 10000}},
        {"memory", {false, std::nullopt, memory_line}, {say(2000, memory_line, "info")}, {}},
        {"all three",
         {true, archive_line, memory_line},
         // Said 2 s after the archive line, the memory line waits until that one is read.
         {say(1000, settings_line, "error"), say(10000, archive_line, "error"), say(17065, memory_line, "info")},
         {1000, 10000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts at time zero on a clock of its own. The shell is rebuilt around that
        // clock, and `app` takes both before env() copies it.
        clock = std::make_shared<pet::FakeClock>();
        app.clock = clock;
        timed = std::make_shared<TimedShell>(shell, clock);
        app.shell = timed;
        // Puts the pet's fields back to their defaults, or a look or a bubble left by the case
        // before would carry into this one.
        change([](pet::PetFields& f) { f = pet::PetFields{}; });

        run_start_up_sequence(env(), c.inputs);
        clock->advance(30s);  // the timers still running: back to idle, bubbles going

        EXPECT_EQ(timed->lines_of("kessa://say"), c.said);
        std::vector<std::string> sounds;
        // Only the lines with the error mood have a sound, sent at the same virtual time as the
        // line; the memory line is silent.
        for (int ms : c.error_sounds_at) sounds.push_back(std::to_string(ms) + R"( {"name":"error","volume":0.5})");
        EXPECT_EQ(timed->lines_of("kessa://sound"), sounds);
        // The damaged settings make the pet look confused for 4 s.
        if (c.inputs.settings_damaged) {
            EXPECT_EQ(timed->lines_of("kessa://anim"),
                      (std::vector<std::string>{R"(1000 {"anim":"confused","facing":"right","speed_px_s":null})",
                                                R"(5000 {"anim":"idle","facing":"right","speed_px_s":null})"}));
        } else {
            // The archive line also has the error mood, but it leaves the animation alone: only
            // damaged settings make the pet confused.
            EXPECT_TRUE(timed->lines_of("kessa://anim").empty());
        }
        // Drops what is still pending on this clock before the next case moves on to another one.
        clock->drop_timers();
    }
}

// In demo mode the hint names the inbox of the recorded documents folder in the
// folder-name language, said 2 s after the line before it and shown once that one
// is read, then the inbox is shown in the file manager, then the start-up task goes
// off; a refused reveal is a warning.
TEST_F(AfterSetup, TheDemoHintNamesTheInboxAndTheFileManagerShowsIt) {
    const fs::path documents = temp / "Brivo-demo" / "data" / "Documents";
    // Undoes the settings in a destructor, because a failed ASSERT returns from the middle of the
    // test and would skip plain statements at its end.
    struct Forget {
        ~Forget() {
            clear_demo_inbox_for_tests();
            organizer::set_folder_language(UiLanguage::Italian);
        }
    } forget;
    set_demo_inbox(documents);
    organizer::set_folder_language(UiLanguage::English);
    // The start-up task goes off once the messages are said and the inbox shown.
    std::vector<std::string> startup_task_started;
    // The recorded string joins the time with the lines and reveals seen so far, so a single
    // comparison checks both when the task starts and what came before it.
    AfterSetupEnv world = env();
    world.start_startup_task = [&] {
        startup_task_started.push_back(
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - clock->start()).count()) +
            " after " + std::to_string(timed->lines_of("kessa://say").size()) + " lines and " +
            std::to_string(platform.script().revealed_paths.size()) + " reveal");
    };
    run_start_up_sequence(world, AfterSetupInputs{false, std::nullopt, "Memory is short."});
    // The memory line goes out at 2000 and the hint's turn comes at 4000. The hint is still
    // waiting for the memory line to be read, so just one line is out when the task starts, while
    // the inbox has already been shown.
    EXPECT_EQ(startup_task_started, std::vector<std::string>{"4000 after 1 lines and 1 reveal"});
    clock->advance(10s);
    const nlohmann::json hint{
        {"text", "Demo mode: everything here is made up, none of your documents. Drag me the ones in the \"To tidy "
                 "up\" folder."},
        {"mood", "info"},
        {"ttl_ms", 8000},
        {"progress", nullptr}};
    const auto said = timed->lines_of("kessa://say");
    ASSERT_EQ(said.size(), 2u);
    // The memory line has 16 characters, so it is read after 2500 + 16 * 55 = 3380 ms, and the
    // hint shows at 2000 + 3380 = 5380.
    EXPECT_EQ(said[1], "5380 " + hint.dump());
    EXPECT_EQ(platform.script().revealed_paths, std::vector<fs::path>{documents / "To tidy up"});

    // Italian names and text; the file manager refuses.
    clock->drop_timers();
    set_ui_language(UiLanguage::Italian);
    organizer::set_folder_language(UiLanguage::Italian);
    // Makes the fake file manager answer with an error, whose text has to turn up at the end of
    // the warning.
    platform.update([](desktop::FakeScript& s) { s.open_error = IoError::other("nessun gestore di file"); });
    run_start_up_sequence(env(), AfterSetupInputs{});
    clock->advance(10s);
    const auto italian = timed->lines_of("kessa://say");
    // The clock and the timed shell are kept from the first half, so the two English lines are
    // still listed and the Italian hint is the third.
    ASSERT_EQ(italian.size(), 3u);
    EXPECT_NE(italian[2].find("Modalità demo: qui è tutto finto, nessun tuo documento. Trascinami quelli nella "
                              "cartella «Da riordinare»."),
              std::string::npos)
        << italian[2];
    EXPECT_TRUE(logged(LogLevel::Warn, "demo: cartella dei documenti non mostrata: nessun gestore di file"));
}

TEST_F(AfterSetup, TheFirstLineWaitsForTheBubblePageToListenAtMostAMinute) {
    struct Case {
        std::chrono::seconds page_ready;  // when the page starts listening
        int said_at_ms;
        bool warned;
    };
    // The line comes 1 s after the page starts to listen: ready at 3 s gives 4000, at 45 s gives
    // 46000. With 90 s the wait ends at 60 s with a warning and the line is said at 61000. Nothing
    // here empties the log between cases, so the one that warns has to come last.
    for (const auto& c : {Case{0s, 1000, false}, Case{3s, 4000, false}, Case{45s, 46000, false},
                          Case{90s, 61000, true}}) {
        clock = std::make_shared<pet::FakeClock>();
        app.clock = clock;
        timed = std::make_shared<TimedShell>(shell, clock);
        app.shell = timed;
        auto e = env();
        // `ready` is worked out once, at capture, as a fixed point on the new clock; the clock
        // itself is read again at each call.
        e.bubble_listens = [this, ready = clock->start() + c.page_ready] { return clock->now() >= ready; };

        run_start_up_sequence(e, AfterSetupInputs{true, std::nullopt, std::nullopt});

        const auto said = timed->lines_of("kessa://say");
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].starts_with(std::to_string(c.said_at_ms) + " ")) << said[0];
        EXPECT_EQ(logged(LogLevel::Warn,
                         "la pagina del fumetto non ascolta ancora: i messaggi di avvio potrebbero perdersi"),
                  c.warned);
        clock->drop_timers();
    }
}

// The pet's window is shown once its page has drawn the first pose, ten seconds after
// the start at the latest.
TEST_F(AfterSetup, ThePetShowsOnceItsPageHasDrawnAtMostTenSecondsIn) {
    struct Case {
        std::chrono::seconds page_ready;
        std::string shown;  // the visibility event: "<ms> <payload>"
        bool warned;
    };
    // A page ready at 0 or 3 s has the pet shown at that very time. One that needs 30 s is not
    // waited for past 10 s: the pet is shown at 10000 and a warning logged. That case stands last
    // because the log is not emptied in between.
    for (const auto& c : {Case{0s, "0 {\"visible\":true}", false}, Case{3s, "3000 {\"visible\":true}", false},
                          Case{30s, "10000 {\"visible\":true}", true}}) {
        clock = std::make_shared<pet::FakeClock>();
        app.clock = clock;
        timed = std::make_shared<TimedShell>(shell, clock);
        app.shell = timed;
        auto e = env();
        e.pet_page_ready = [this, ready = clock->start() + c.page_ready] { return clock->now() >= ready; };

        run_start_up_sequence(e, AfterSetupInputs{});

        const auto shown = timed->lines_of("kessa://visible");
        // An ASSERT, because front() below must not be called on an empty list.
        ASSERT_FALSE(shown.empty()) << c.page_ready.count();
        EXPECT_EQ(shown.front(), c.shown);
        EXPECT_EQ(logged(LogLevel::Warn, "la pagina della ketta non ha ancora disegnato: la mostro lo stesso"), c.warned);
        clock->drop_timers();
    }
}

// With nothing else to say, the start-up task (which may speak) still waits for the page.
TEST_F(AfterSetup, TheStartUpTaskWaitsForTheBubblePageToListen) {
    auto e = env();
    e.bubble_listens = [this, ready = clock->start() + 7s] { return clock->now() >= ready; };
    // Stays empty if the task is never started, which the ASSERT below reports before the value is
    // read.
    std::optional<std::chrono::milliseconds> started_at;
    e.start_startup_task = [&] {
        started_at = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - clock->start());
    };
    run_start_up_sequence(e, AfterSetupInputs{});
    ASSERT_TRUE(started_at);
    // A range instead of an exact time: the task must not start before the page listens, and has
    // to follow within a second.
    EXPECT_GE(*started_at, 7s);
    EXPECT_LT(*started_at, 8s);
}

// Every landed step with the virtual time it ran at: the engine, each line said
// (by its first word), the demo inbox shown, the start-up task, the shortcut
// (awaited) and the undo item's refresh, in order, after the wait for the bubble page.
TEST_F(AfterSetup, TheStartUpStepsRunInTheirOrderWithTheirWaits) {
    struct Forget {
        ~Forget() { clear_demo_inbox_for_tests(); }
    } forget;
    set_demo_inbox(temp / "Brivo-demo" / "data" / "Documents");
    // The turn with all notices comes first because the demo inbox is set before the loop; the
    // second turn clears it and nothing sets it again.
    for (const bool everything_due : {true, false}) {
        SCOPED_TRACE(everything_due ? "all notices due, demo on" : "nothing to say");
        if (!everything_due) clear_demo_inbox_for_tests();
        clock = std::make_shared<pet::FakeClock>();
        app.clock = clock;
        timed = std::make_shared<TimedShell>(shell, clock);
        app.shell = timed;
        std::vector<std::string> steps;
        std::mutex steps_mutex;
        // Takes the lock for each entry, so the record stays whole whichever thread a step runs
        // on.
        const auto note = [&](const std::string& step) {
            std::lock_guard lock(steps_mutex);
            steps.push_back(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() -
                                                                                                 clock->start())
                                               .count()) +
                            " " + step);
        };
        auto e = env();
        e.bubble_listens = [this, ready = clock->start() + 3s] { return clock->now() >= ready; };
        e.start_pet_engine = [&] { note("engine"); };
        e.pet_is_there = [&] { note("second launches"); };
        e.start_startup_task = [&] { note("startup task"); };
        // The sleep moves the virtual clock on by 2 s. If the sequence did not wait for the
        // shortcut, the undo item would be noted at the earlier time.
        e.register_shortcut = [&] {
            clock->sleep_for(2s);  // a slow registration holds the later steps back
            note("shortcut");
        };
        e.refresh_undo_item = [&] { note("undo item"); };
        const AfterSetupInputs inputs = everything_due ? AfterSetupInputs{true, "Archive line.", "Memory line."}
                                                       : AfterSetupInputs{};

        run_start_up_sequence(e, inputs);
        clock->advance(30s);  // the lines still waiting their turn

        // A line and a step at the same virtual time: the line was said first.
        std::vector<std::string> lines;
        // Cuts each line at its first space into time and payload, then keeps the first word of
        // the text, enough to tell the four lines apart.
        for (const auto& line : timed->lines_of("kessa://say")) {  // "<ms> <payload>"
            const std::size_t space = line.find(' ');
            const std::string text = nlohmann::json::parse(line.substr(space + 1))["text"];
            lines.push_back(line.substr(0, space) + " " + text.substr(0, text.find(' ')));
        }
        // The lines go in front and the sort is stable, so on equal times a line stays ahead of a
        // step. stol stops at the space, so only the leading number is compared.
        steps.insert(steps.begin(), lines.begin(), lines.end());
        std::stable_sort(steps.begin(), steps.end(), [](const std::string& a, const std::string& b) {
            return std::stol(a) < std::stol(b);
        });
        if (everything_due) {
            // Each line said 2 s after the one before shows once that one is read.
            EXPECT_EQ(steps, (std::vector<std::string>{"0 engine", "0 second launches", "4000 My", "13000 Archive",
                                                       "16215 Memory", "17000 startup task", "19000 shortcut",
                                                       "19000 undo item", "19375 Demo"}));
            EXPECT_EQ(platform.script().revealed_paths.size(), 1u);
        } else {
            // Without a line to say there is no extra second after the page listens: the startup
            // task goes off at 3000, and only the 2 s of the shortcut come on top.
            EXPECT_EQ(steps, (std::vector<std::string>{"0 engine", "0 second launches", "3000 startup task",
                                                       "5000 shortcut", "5000 undo item"}));
        }
        clock->drop_timers();
    }
}

TEST_F(AfterSetup, TheConfusedPetStaysWhenSomethingElseChangedItsAnimation) {
    run_start_up_sequence(env(), AfterSetupInputs{true, std::nullopt, std::nullopt});
    // The confused look began at 1 s and its return to idle is due at 5 s. The animation is
    // changed before that, so the timer that fires during the 10 s below has to leave the new one
    // alone.
    pet::set_pet_anim(app, pet::Anim::Read, pet::Facing::Keep, std::nullopt);
    clock->advance(10s);
    EXPECT_EQ(fields().anim, pet::Anim::Read);
}

// The tick steps recorded as "<seconds> <step>".
struct TickRecord {
    // The record owns its clock, so each test starts at time zero.
    std::shared_ptr<pet::FakeClock> clock = std::make_shared<pet::FakeClock>();
    std::vector<std::string> steps;
    // Counts down by one at each portable check, and the check that brings it to zero reports the
    // folder gone. The loop returns only then, so each test sets a small number: with 5, the ticks
    // at 0, 5, 10 and 15 s pass and the one at 20 s ends it.
    int portable_checks_until_gone = 1000;

    // The cast drops fractions of a second, so the entries carry whole seconds.
    void note(const char* step) {
        steps.push_back(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(clock->now() - clock->start())
                                           .count()) +
                        " " + step);
    }
    // The steps hold a pointer to this record, so it must stay in place while the loop runs.
    // `arrivals` and `notices_job` are left empty, and an empty step has to be passed over, as it
    // cannot be called.
    TickSteps tick_steps() {
        return TickSteps{
            .portable_root_gone = [this] { note("portable"); return --portable_checks_until_gone == 0; },
            .stop_server = [this] { note("stop_server"); },
            .quit = [this] { note("quit"); },
            .arrivals = {},
            .focus_step = [this] { note("focus"); },
            .break_step = [this] { note("break"); },
            .idle_stop = [this] { note("idle_stop"); },
            .notices_job = {},
        };
    }
};

TEST(TickLoop, TicksAtOnceThenEveryFiveSecondsWithTheIdleStopOnEvenTicks) {
    TickRecord record;
    // The fifth check falls on the tick at 20 s. That tick stops the server and quits, in this
    // order, and runs none of its other steps, though as an even tick it would have had an idle
    // stop.
    record.portable_checks_until_gone = 5;
    run_tick_loop(*record.clock, record.tick_steps());
    EXPECT_EQ(record.steps,
              (std::vector<std::string>{"0 portable", "0 focus", "0 break", "0 idle_stop", "5 portable", "5 focus",
                                        "5 break", "10 portable", "10 focus", "10 break", "10 idle_stop",
                                        "15 portable", "15 focus", "15 break", "20 portable", "20 stop_server",
                                        "20 quit"}));
}

TEST(TickLoop, TheNoticesJobRunsEveryMinuteFrom55Seconds) {
    TickRecord record;
    // The 25th check is made at 24 * 5 = 120 s, which leaves room for the jobs at 55 and 115 s and
    // ends the loop before a third.
    record.portable_checks_until_gone = 25;
    auto steps = record.tick_steps();
    // Replaced by a step that records nothing; the focus and break entries are left in and
    // filtered out below.
    steps.idle_stop = [] {};
    steps.notices_job = [&] { record.note("notices"); };
    run_tick_loop(*record.clock, steps);
    std::vector<std::string> notices;
    for (const auto& step : record.steps) {
        if (step.ends_with("notices")) notices.push_back(step);
    }
    EXPECT_EQ(notices, (std::vector<std::string>{"55 notices", "115 notices"}));
}

TEST(TickLoop, LateTicksAreMadeUpAtOnceOnTheirGrid) {
    TickRecord record;
    record.portable_checks_until_gone = 5;
    auto steps = record.tick_steps();
    bool slow_once = true;
    steps.idle_stop = [&] {
        record.note("idle_stop");
        // exchange gives true the first time and false from then on, so only the tick at 0 s is
        // slow. It ends at 12 s, when the ticks due at 5 and 10 s are late: both run at 12 s, and
        // the next is back on the grid at 15 s. The idle stop goes by the tick's number, so of
        // these two only the second has it.
        if (std::exchange(slow_once, false)) record.clock->advance(12s);  // a slow first step
    };
    run_tick_loop(*record.clock, steps);
    EXPECT_EQ(record.steps,
              (std::vector<std::string>{"0 portable", "0 focus", "0 break", "0 idle_stop", "12 portable", "12 focus",
                                        "12 break", "12 portable", "12 focus", "12 break", "12 idle_stop",
                                        "15 portable", "15 focus", "15 break", "20 portable", "20 stop_server",
                                        "20 quit"}));
}

TEST_F(AfterSetup, APortableCopyWhoseFolderWentStopsTheServerAndEndsTheTask) {
    fs::create_directories(temp / "stick");
    auto e = env();
    core::AppPaths paths;
    paths.data_dir = temp / "stick" / "data";
    paths.portable_root_dir = temp / "stick";
    // Replaces the state env() made, which has no portable root; the environment must be given the
    // new one as well.
    state = make_state(config, std::move(paths));
    e.state = state;
    // Set on the virtual clock, so the folder goes between two ticks: those at 0, 5 and 10 s still
    // find it and the one at 15 s does not.
    clock->after(12s, [this] { fs::remove_all(temp / "stick"); });

    after_setup_task(e, AfterSetupInputs{});  // returns only because the folder went

    EXPECT_EQ(clock->now() - clock->start(), 15s);  // the first tick after the drive was pulled
    EXPECT_EQ(quits, 1);
    // The stopping of the server shows in the state as a cancelled `quitting`, which is why the
    // test keeps its own pointer to that state.
    EXPECT_TRUE(state->llm.quitting.cancelled());
}

TEST_F(AfterSetup, WithoutAPortableRootNoTickEndsTheProgram) {
    // The environment is a temporary, gone at the end of this line, so the steps have to hold what
    // they need from it themselves.
    const auto steps = tick_steps(env());
    // A true answer means the loop goes on. Four ticks take in even and odd numbers, so both kinds
    // are run.
    for (std::uint64_t n = 0; n < 4; ++n) EXPECT_TRUE(run_tick(steps, n));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(state->llm.quitting.cancelled());
    EXPECT_TRUE(run_tick(tick_steps(env(false)), 0));  // nor without any application state
}

// Ticks 0 to 23: the idle stop on even ticks, the notices job at 11 and 23; a slow
// notices job makes the ticks it held back come at once, on their grid.
TEST(TickLoop, TwentyFourTicksInOrderWithASlowNoticesJobMadeUpInABurst) {
    TickRecord record;
    // The 25th check belongs to tick 24 at 120 s, which ends the loop before its idle stop; that
    // is why the expected list stops at tick 23.
    record.portable_checks_until_gone = 25;
    auto steps = record.tick_steps();
    // Focus and break record nothing here, as only the idle stop and the notices job are compared.
    steps.focus_step = [] {};
    steps.break_step = [] {};
    int jobs = 0;
    steps.notices_job = [&] {
        record.note("notices");
        // The job starts at 55 s and ends at 55 + 17 = 72 s, past the ticks due at 60, 65 and 70
        // s; the one at 75 s is on time again.
        if (++jobs == 1) record.clock->advance(17s);  // the first job takes 17 s
    };
    run_tick_loop(*record.clock, steps);
    std::vector<std::string> seen;
    for (const auto& step : record.steps) {
        if (step.ends_with("idle_stop") || step.ends_with("notices")) seen.push_back(step);
    }
    std::vector<std::string> expected;
    // Works out the list from the tick numbers. Tick 12 gives "72 idle_stop", tick 13 nothing,
    // tick 14 "72 idle_stop" again and tick 16 "80 idle_stop"; ticks 11 and 23 leave 11 when
    // divided by 12, which puts the notices at 55 and 115 s.
    for (int n = 0; n < 24; ++n) {
        // Ticks 12 to 14 (60 to 70 s) were due while the job ran: they come at 72 s.
        const int at = n >= 12 && n <= 14 ? 72 : n * 5;
        if (n % 2 == 0) expected.push_back(std::to_string(at) + " idle_stop");
        if (n % 12 == 11) expected.push_back(std::to_string(at) + " notices");
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace brivo::app
