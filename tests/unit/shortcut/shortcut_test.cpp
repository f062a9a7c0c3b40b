/*
 * Follows the chat shortcut from the text a person types to the keys held by the system.
 * parse_shortcut turns the text into one canonical form, from which come both the wording shown to
 * the user and the GTK accelerator. register_chat_shortcut then releases the old keys, registers
 * the new ones, and reports through a stored sentence, the log and the pet's bubble. The language,
 * the stored sentence and the installed facility are shared state, so the tests set them first and
 * put them back. The last test covers the key press itself.
 */
#include "shortcut/shortcut.h"

#include "common/text.h"
#include "support/eventually.h"
#include "unit/pet_state/pet_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace brivo::shortcut {
namespace {

struct ParseCase {
    std::string_view text;
    UiLanguage language;
    std::string_view expected;  // the canonical text, or the sentence
    bool ok;
};

// The language is restored in the destructor, which runs even when an ASSERT leaves the test body
// early.
class ParseShortcut : public ::testing::TestWithParam<ParseCase> {
protected:
    ~ParseShortcut() override { set_ui_language(UiLanguage::Italian); }
};

// `ok` decides which side of the result is compared with `expected`, so a row cannot pass with the
// right sentence on the wrong side.
TEST_P(ParseShortcut, GivesTheCanonicalTextOrTheFirstProblem) {
    const ParseCase& c = GetParam();
    set_ui_language(c.language);
    const auto parsed = parse_shortcut(c.text);
    if (c.ok) {
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, c.expected);
    } else {
        ASSERT_FALSE(parsed) << *parsed;
        EXPECT_EQ(parsed.error(), c.expected);
    }
}

constexpr auto It = UiLanguage::Italian;
constexpr auto En = UiLanguage::English;

// Accepted text comes out with the modifiers in the order Ctrl, Alt, Shift, Super, then the key,
// whatever the order, case, spaces or repeats typed: "cmd+shift+space" becomes
// "Shift+Super+Space". Only the first problem is told: an empty piece between plus signs gives the
// general hint, and "Ctrl+F+Enter" is refused for its two keys, not for Enter. A refused key is
// quoted as typed, without the spaces around it. Function keys are matched as F1 to F12 exactly,
// so F01 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseShortcut,
    ::testing::Values(
        ParseCase{"Ctrl+Alt+F", It, "Ctrl+Alt+F", true},
        ParseCase{" ctrl + ALT + f ", It, "Ctrl+Alt+F", true},
        ParseCase{"cmd+shift+space", It, "Shift+Super+Space", true},
        ParseCase{"Control+Win+maiusc+spazio", En, "Ctrl+Shift+Super+Space", true},
        ParseCase{"option+7", En, "Alt+7", true}, ParseCase{"opt+meta+q", En, "Alt+Super+Q", true},
        ParseCase{"command+z", En, "Super+Z", true}, ParseCase{"super+0", En, "Super+0", true},
        ParseCase{"Alt+Alt+X", It, "Alt+X", true}, ParseCase{"f+ctrl", It, "Ctrl+F", true},
        ParseCase{"ctrl+f1", It, "Ctrl+F1", true}, ParseCase{"Alt+F12", It, "Alt+F12", true},
        ParseCase{"ctrl+f9", En, "Ctrl+F9", true},
        ParseCase{"Ctrl+Alt+", It, "Scorciatoia: scrivila come Ctrl+Alt+F.", false},
        ParseCase{"+Ctrl+F", En, "Shortcut: write it like Ctrl+Alt+F.", false},
        ParseCase{"Ctrl++F", It, "Scorciatoia: scrivila come Ctrl+Alt+F.", false},
        ParseCase{"Ctrl+ +F", It, "Scorciatoia: scrivila come Ctrl+Alt+F.", false},
        ParseCase{"", En, "Shortcut: write it like Ctrl+Alt+F.", false},
        ParseCase{"Ctrl+Alt", It, "Scorciatoia: manca il tasto, per esempio Ctrl+Alt+F.", false},
        ParseCase{"Ctrl+Alt", En, "Shortcut: the key is missing, for example Ctrl+Alt+F.", false},
        ParseCase{"Shift+F", It, "Scorciatoia: serve almeno Ctrl, Alt o Super.", false},
        ParseCase{"F", En, "Shortcut: it needs at least Ctrl, Alt or Super.", false},
        ParseCase{"Ctrl+F+G", It, "Scorciatoia: un solo tasto dopo Ctrl, Alt, Maiusc o Super.", false},
        ParseCase{"Ctrl+F+Enter", En, "Shortcut: just one key after Ctrl, Alt, Shift or Super.", false},
        ParseCase{"Ctrl+Enter", It,
                  "Scorciatoia: il tasto «Enter» non va bene. Usa una lettera, un numero, F1–F12 o Spazio.", false},
        ParseCase{"Ctrl+Enter", En, "Shortcut: the key “Enter” won't do. Use a letter, a number, F1–F12 or Space.",
                  false},
        // The key is checked before the modifiers: Shift alone with a bad key names the key.
        ParseCase{"Shift+ enter ", En,
                  "Shortcut: the key “enter” won't do. Use a letter, a number, F1–F12 or Space.", false},
        ParseCase{"Ctrl+F0", En, "Shortcut: the key “F0” won't do. Use a letter, a number, F1–F12 or Space.", false},
        ParseCase{"Ctrl+f13", En, "Shortcut: the key “f13” won't do. Use a letter, a number, F1–F12 or Space.",
                  false},
        ParseCase{"Ctrl+F01", En, "Shortcut: the key “F01” won't do. Use a letter, a number, F1–F12 or Space.",
                  false},
        ParseCase{"Ctrl+é", En, "Shortcut: the key “é” won't do. Use a letter, a number, F1–F12 or Space.",
                  false}));

struct DisplayCase {
    std::string_view canonical;
    std::string_view italian;
    std::string_view english;
};

// The canonical text is the same in both languages; only Shift and Space have an Italian word, and
// the order of the parts does not change.
TEST(ShortcutDisplayText, NamesShiftAndSpaceInTheLanguageAndKeepsTheRest) {
    const DisplayCase cases[] = {
        {"Ctrl+Alt+F", "Ctrl+Alt+F", "Ctrl+Alt+F"},
        {"Shift+Super+Space", "Maiusc+Super+Spazio", "Shift+Super+Space"},
        {"Ctrl+Shift+F12", "Ctrl+Maiusc+F12", "Ctrl+Shift+F12"},
        {"Alt+7", "Alt+7", "Alt+7"},
    };
    for (const auto& c : cases) {
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(shortcut_display_text(c.canonical), c.italian);
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(shortcut_display_text(c.canonical), c.english);
    }
    set_ui_language(UiLanguage::Italian);
}

// Modifiers turn into bracketed names in the same order. Letters and Space become lower case,
// while digits and function keys stay as they are: "Ctrl+F12" gives "<Control>F12" but
// "Ctrl+Alt+F" ends in "f".
TEST(ShortcutAccelerator, MapsCanonicalTextToGtkAccelerators) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Ctrl+Alt+F", "<Control><Alt>f"},
        {"Shift+Super+Space", "<Shift><Super>space"},
        {"Ctrl+F12", "<Control>F12"},
        {"Alt+7", "<Alt>7"},
        {"Ctrl+Alt+Shift+Super+Z", "<Control><Alt><Shift><Super>z"},
    };
    for (const auto& [canonical, accelerator] : cases) {
        const auto mapped = shortcut_accelerator(canonical);
        ASSERT_TRUE(mapped) << canonical;
        EXPECT_EQ(*mapped, accelerator);
    }
    // Only canonical text is accepted. "Ctrl+f" and "Ctrl+space" are refused here although
    // parse_shortcut takes such spellings, so typed text has to go through the parser first.
    for (std::string_view refused : {"Ctrl+Enter", "Hyper+F", "Ctrl+f", "Ctrl+space", ""}) {
        EXPECT_FALSE(shortcut_accelerator(refused)) << refused;
    }
}

// A facility that records what it is asked and answers as scripted.
class FakeFacility final : public ShortcutFacility {
public:
    // The call is noted before the answer is given, so an attempt that fails is still in the list
    // and the order of release and registration can be checked.
    std::expected<void, std::string> unregister_all() override {
        calls.push_back("unregister_all");
        return release_answer;
    }
    std::expected<void, std::string> register_accelerator(const std::string& accelerator) override {
        calls.push_back("register " + accelerator);
        return register_answer;
    }
    std::vector<std::string> calls;
    // A default std::expected<void, ...> holds success, so both calls succeed unless a test puts
    // an error here.
    std::expected<void, std::string> release_answer;
    std::expected<void, std::string> register_answer;
};

// Adds a fake facility to the pet fixture. The shortcut state is reset first and the fake
// installed after it, so each test begins with this facility in place.
class RegisterChatShortcut : public pet::testing::PetFixture {
protected:
    RegisterChatShortcut() {
        reset_shortcut_state_for_tests();
        install_shortcut_facility(facility);
    }
    ~RegisterChatShortcut() override {
        reset_shortcut_state_for_tests();
        set_ui_language(UiLanguage::Italian);
    }
    // Texts of the bubble events sent so far, in order; they pile up over a test, so a second call
    // to register_chat_shortcut adds to the first.
    std::vector<std::string> said() {
        std::vector<std::string> texts;
        for (const auto& payload : sent("kessa://say")) texts.push_back(payload["text"].get<std::string>());
        return texts;
    }
    // Keeps only the lines written under the shortcut's own target, so that log lines from other
    // parts do not disturb the exact comparisons.
    std::vector<std::string> lines(LogLevel level) {
        std::vector<std::string> found;
        for (const auto& line : logs(level)) {
            if (line.target == kLogTarget) found.push_back(line.message);
        }
        return found;
    }
    // The test holds its own share of the fake, so the recorded calls can still be read after
    // another facility, or none, has been installed.
    std::shared_ptr<FakeFacility> facility = std::make_shared<FakeFacility>();
};

// Despite its name, registered_shortcut() gives the sentence about a problem, and nullopt means
// there is none. A stale sentence is stored first to prove that success removes it. The log line
// carries the display wording, Maiusc and Spazio, not the canonical text.
TEST_F(RegisterChatShortcut, RegistersTheConfiguredKeysAndClearsTheSlot) {
    store_registered_shortcut("a stale sentence");
    config.shortcut.keys = "Shift+Super+Space";
    register_chat_shortcut(app);
    EXPECT_EQ(facility->calls, (std::vector<std::string>{"unregister_all", "register <Shift><Super>space"}));
    EXPECT_EQ(lines(LogLevel::Info), std::vector<std::string>{"scorciatoia della chat: Maiusc+Super+Spazio"});
    EXPECT_EQ(registered_shortcut(), std::nullopt);
    EXPECT_TRUE(said().empty());
}

// Switching off still has to release the keys, or the old combination would go on working; no
// registration follows.
TEST_F(RegisterChatShortcut, SwitchedOffReleasesThePreviousAndShowsNoProblem) {
    store_registered_shortcut("a stale sentence");
    config.shortcut.enabled = false;
    register_chat_shortcut(app);
    EXPECT_EQ(facility->calls, std::vector<std::string>{"unregister_all"});
    EXPECT_EQ(registered_shortcut(), std::nullopt);
}

// With no facility the function leaves the stored sentence alone. Clearing it, as a success does,
// would hide from the user why the shortcut does not work.
TEST_F(RegisterChatShortcut, WithoutTheFacilityTheSetUpSentenceStays) {
    install_shortcut_facility(nullptr);
    store_registered_shortcut(facility_missing_text());
    register_chat_shortcut(app);
    EXPECT_EQ(registered_shortcut(), "Su questo computer non riesco a usare una scorciatoia globale.");
    EXPECT_TRUE(facility->calls.empty());
}

// The new keys are tried even when the old ones could not be released. The problem goes to the log
// only: once the registration succeeds, there is nothing to show the user.
TEST_F(RegisterChatShortcut, AFailedReleaseIsAWarningAndTheRegistrationGoesOn) {
    facility->release_answer = std::unexpected(std::string("X says no"));
    register_chat_shortcut(app);
    EXPECT_EQ(lines(LogLevel::Warn), std::vector<std::string>{"scorciatoia, rilascio della precedente: X says no"});
    EXPECT_EQ(facility->calls.back(), "register <Control><Alt>f");
    EXPECT_EQ(registered_shortcut(), std::nullopt);
}

// A failure has three outlets: the log keeps the facility's raw reason, the stored sentence
// follows the latest failure, and the bubble speaks only for the first.
TEST_F(RegisterChatShortcut, ACombinationTakenElsewhereIsToldOnceAndTheSlotKeepsTheLatest) {
    set_ui_language(UiLanguage::English);
    // The facility reports plain text, so a combination already taken is told from other failures
    // by the words of the reason, here in mixed case on purpose.
    facility->register_answer = std::unexpected(std::string("<Control><Alt>f is Already Registered by another client"));
    register_chat_shortcut(app);
    const std::string taken = "Another program already uses Ctrl+Alt+F: pick a different one.";
    EXPECT_EQ(lines(LogLevel::Warn),
              std::vector<std::string>{
                  "scorciatoia Ctrl+Alt+F non registrata: <Control><Alt>f is Already Registered by another client"});
    EXPECT_EQ(registered_shortcut(), taken);
    EXPECT_EQ(said(), std::vector<std::string>{"The chat shortcut isn't working. " + taken});
    EXPECT_EQ(sent("kessa://say").front()["mood"], "info");
    EXPECT_EQ(sent("kessa://say").front()["ttl_ms"], 9000);

    // A second failure of another kind: the slot follows, the bubble stays quiet.
    config.shortcut.keys = "Alt+F12";
    // This reason does not speak of another client, so the general sentence with the advice to try
    // another combination is chosen.
    facility->register_answer = std::unexpected(std::string("no key code for <Alt>F12 on this keyboard"));
    register_chat_shortcut(app);
    EXPECT_EQ(registered_shortcut(), "I can't turn on Alt+F12: try another combination in Settings.");
    EXPECT_EQ(said().size(), 1u);

    // Then a success empties the slot.
    facility->register_answer = {};
    register_chat_shortcut(app);
    EXPECT_EQ(registered_shortcut(), std::nullopt);
}

// The old keys are released before the new text turns out to be unusable, so a bad setting leaves
// no shortcut active. The user hears the parser's sentence; no accelerator is sent to the
// facility.
TEST_F(RegisterChatShortcut, KeysThatDoNotParseGiveTheParseSentenceWithoutALogLine) {
    config.shortcut.keys = "Ctrl+Enter";
    register_chat_shortcut(app);
    const std::string problem =
        "Scorciatoia: il tasto «Enter» non va bene. Usa una lettera, un numero, F1–F12 o Spazio.";
    EXPECT_EQ(registered_shortcut(), problem);
    EXPECT_EQ(said(), std::vector<std::string>{"La scorciatoia della chat non funziona. " + problem});
    EXPECT_EQ(facility->calls, std::vector<std::string>{"unregister_all"});
    EXPECT_TRUE(lines(LogLevel::Warn).empty());
}

// The toggle runs on another thread after on_global_shortcut has returned, which is why the test
// waits and why both values are atomic.
TEST(OnGlobalShortcut, APressStartsTheToggleOnATaskAndAReleaseDoesNothing) {
    std::atomic<int> toggles{0};
    std::atomic<bool> other_thread{false};
    const auto caller = std::this_thread::get_id();
    const std::function<void()> toggle = [&] {
        // The thread is noted before the count goes up, so once the wait has seen the count at 1
        // the flag is already set.
        other_thread = std::this_thread::get_id() != caller;
        ++toggles;
    };
    // The release comes first: had it started a toggle as well, the count would go on to 2.
    on_global_shortcut(KeyState::Released, toggle);
    on_global_shortcut(KeyState::Pressed, toggle);
    ASSERT_TRUE(brivo::testing::eventually([&] { return toggles == 1; }));
    EXPECT_TRUE(other_thread);
}

}  // namespace
}  // namespace brivo::shortcut
