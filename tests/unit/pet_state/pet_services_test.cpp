/*
 * Drives the small services around the pet's animation, preview, bubble, tray mark and chat
 * against a fake shell and a fake clock. A test calls a service on `app`, advances the clock in
 * exact steps, then reads back the events sent, the shell's windows and calls, the log and the
 * shared fields. Delayed work runs when the clock reaches its due moment, so a delay can be pinned
 * between the last millisecond before it and the moment itself. Tokens kept in the fields let a
 * delayed close or hide find out that a newer preview or bubble has taken its place.
 */
#include "pet_state/pet_services.h"

#include "pet_state/bubble.h"
#include "pet_state/state_file.h"
#include "support/temp_dir.h"
#include "unit/pet_state/pet_fixture.h"

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;
using testing::PetFixture;

class PetServices : public PetFixture {
protected:
    // Returns the animation names in sending order with repeats kept, so comparing the whole list
    // also proves that no extra event went out.
    std::vector<std::string> anims() {
        std::vector<std::string> names;
        for (const auto& payload : sent("kessa://anim")) names.push_back(payload["anim"].get<std::string>());
        return names;
    }
};

// Both reactions run out at the same moment, 0 + 3000 and 1000 + 2000 ms, yet a single "idle" may
// follow. The check at 2999 ms shows that nothing is sent early, and the ten extra seconds show
// that no second "idle" trails behind.
TEST_F(PetServices, TheNewestReactionDecidesWhenThePetGoesBackToIdle) {
    play_anim_for(app, Anim::Happy, 3000);
    clock->advance(1000ms);
    play_anim_for(app, Anim::Confused, 2000);
    clock->advance(1999ms);
    EXPECT_EQ(anims(), (std::vector<std::string>{"happy", "confused"}));  // the first timer did nothing at 3000
    clock->advance(1ms);
    EXPECT_EQ(anims(), (std::vector<std::string>{"happy", "confused", "idle"}));
    clock->advance(10s);
    EXPECT_EQ(anims().size(), 3u);
}

// While `busy` is set the end of the reaction sends nothing: one second is well past the 500 ms,
// and "happy" stays the last animation.
TEST_F(PetServices, AReactionWhileReadingDoesNotSendThePetBackToIdle) {
    change([](PetFields& f) { f.busy = true; });
    play_anim_for(app, Anim::Happy, 500);
    clock->advance(1s);
    EXPECT_EQ(anims(), std::vector<std::string>{"happy"});
}

TEST_F(PetServices, TheReactionKeepsTheFacing) {
    change([](PetFields& f) { f.facing_right = false; });
    play_anim_for(app, Anim::Talk, 100);
    // The reaction has to run out before the loop, so that the payload of the return to idle is
    // checked for its facing along with the talk.
    clock->advance(100ms);
    for (const auto& payload : sent("kessa://anim")) EXPECT_EQ(payload["facing"], "left");
}

// The first close is due at 1500 ms, but the token changes at 1000 ms, so at 2000 ms the preview
// still stands. The second close takes the current token and works exactly at its 100 ms.
TEST_F(PetServices, ADelayedPreviewCloseSparesANewerPreview) {
    shell->add_window("preview", FakeWindow{true, {}, {}, 1, false});
    close_preview_later(app, 1500);
    clock->advance(1000ms);
    change([](PetFields& f) { ++f.preview_token; });  // a new drop opened its preview
    clock->advance(1s);
    EXPECT_TRUE(shell->window("preview").has_value());

    close_preview_later(app, 100);
    clock->advance(99ms);
    EXPECT_TRUE(shell->window("preview").has_value());
    clock->advance(1ms);
    EXPECT_FALSE(shell->window("preview").has_value());
}

TEST_F(PetServices, ClosingAMissingPreviewAsksTheShellNothing) {
    close_preview_window(app);
    EXPECT_TRUE(shell->calls_of("close").empty());
    shell->add_window("preview", FakeWindow{true, {}, {}, 1, false});
    // With a window present the close does reach the shell, and a refusal ends as a warning, not
    // as an error for the caller.
    shell->refuse("close");
    close_preview_window(app);
    EXPECT_TRUE(logged(LogLevel::Warn, "chiusura anteprima: refused: close"));
}

TEST_F(PetServices, TheOutfitIsACategoryKeyOrNull) {
    set_outfit(app, settings::Category::Fatture);
    set_outfit(app, std::nullopt);
    EXPECT_EQ(shell->payloads_of("kessa://outfit"),
              (std::vector<std::string>{R"({"outfit":"fatture"})", R"({"outfit":null})"}));
    EXPECT_FALSE(fields().outfit.has_value());
}

TEST_F(PetServices, ToggleHidesAVisiblePetAndShowsAHiddenOne) {
    shell->add_window("kessa", FakeWindow{true, {500, 300}, {120, 150}, 1});
    // Set beforehand to prove that a toggle by hand clears it; otherwise the flag would already be
    // false and the check below would show nothing.
    change([](PetFields& f) { f.hidden_for_fullscreen = true; });
    toggle_pet_window(app);
    EXPECT_FALSE(shell->window("kessa")->visible);
    EXPECT_FALSE(fields().hidden_for_fullscreen);

    toggle_pet_window(app);
    EXPECT_TRUE(shell->window("kessa")->visible);
    EXPECT_TRUE(fields().window_visible);
    EXPECT_EQ(shell->payloads_of("kessa://visible"),
              (std::vector<std::string>{R"({"visible":false})", R"({"visible":true})"}));
}

TEST_F(PetServices, ToggleWithoutThePetWindowDoesNothing) {
    shell->remove_window("kessa");
    toggle_pet_window(app);
    EXPECT_TRUE(shell->calls().empty());
}

TEST_F(PetServices, DoNotDisturbIsSavedAtOnce) {
    brivo::testing::TempDir dir;
    // Loading comes first because it records the path of state.json; without a path a save writes
    // nothing.
    load_vitals(app, dir.path());
    set_dnd(app, true);
    // The file is read with no clock step and no explicit save in between, so the write must
    // happen inside `set_dnd`.
    const auto saved = parse_saved(brivo::testing::read_all(dir / "state.json"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->dnd);
    EXPECT_TRUE(fields().dnd);
}

TEST_F(PetServices, TheTrayCheckMarkFollowsTheFlag) {
    std::vector<bool> marks;
    app.set_dnd_check = [&](bool on) -> std::optional<std::expected<void, std::string>> {
        marks.push_back(on);
        // The mark is pushed before this test, so the second call is the one that fails. Its value
        // still lands in `marks`, and the failure gives exactly one warning.
        if (marks.size() == 2) return std::expected<void, std::string>(std::unexpected("menu chiuso"));
        return std::expected<void, std::string>();
    };
    change([](PetFields& f) { f.dnd = true; });
    refresh_dnd_item(app);
    change([](PetFields& f) { f.dnd = false; });
    refresh_dnd_item(app);
    EXPECT_EQ(marks, (std::vector<bool>{true, false}));
    const auto warnings = logs(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, "brivo_lib::menu");
    EXPECT_EQ(warnings[0].message, "spunta di Non disturbare: menu chiuso");
}

TEST_F(PetServices, AReleasedBubbleGoesTwoSecondsAnd720MillisecondsLater) {
    say(app, "Ciao", BubbleMood::Info, std::nullopt);
    const auto token = fields().bubble_token;
    release_bubble_hold(app, token);
    // 2000 ms of release delay plus 720 ms make 2720 ms, so the bubble is still up at 2719.
    clock->advance(2719ms);
    EXPECT_TRUE(shell->window("bubble")->visible);
    clock->advance(1ms);
    EXPECT_FALSE(shell->window("bubble")->visible);
}

// As a chat answer held under the pointer, then the next answer.
TEST_F(PetServices, ANewLineWithinTheReleaseDelayKeepsItsOwnTime) {
    show_bubble_at_once(app, BubbleLine{"Ciao", BubbleMood::Info, std::nullopt, std::nullopt});
    release_bubble_hold(app, fields().bubble_token);
    clock->advance(1s);
    show_bubble_at_once(app, BubbleLine{"Nuovo", BubbleMood::Info, 5000, std::nullopt});
    clock->advance(2s);  // the release fires with a stale token
    EXPECT_TRUE(shell->window("bubble")->visible);
    // The second line came at 1000 ms with 5000 ms of its own; 220 ms more for the hide give 6220,
    // which is 1000 + 2000 + 3220.
    clock->advance(3220ms);
    EXPECT_FALSE(shell->window("bubble")->visible);
}

TEST_F(PetServices, TheShortHideWaits220Milliseconds) {
    say(app, "Ciao", BubbleMood::Info, std::nullopt);
    hide_bubble_later_task(app, fields().bubble_token);
    clock->advance(219ms);
    EXPECT_TRUE(shell->window("bubble")->visible);
    clock->advance(1ms);
    EXPECT_FALSE(shell->window("bubble")->visible);
}

TEST_F(PetServices, TheChatOpensInATaskOfItsOwn) {
    int opened = 0;
    app.open_chat_window = [&]() -> std::expected<void, std::string> {
        ++opened;
        return std::unexpected("niente finestra");
    };
    open_chat_async(app);
    EXPECT_EQ(opened, 0);
    // A step of zero length moves no time but lets a task that is already due run, which separates
    // "queued" from "opened at once".
    clock->advance(0ms);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(logged(LogLevel::Warn, "apertura della chat: niente finestra"));
}

}  // namespace
}  // namespace brivo::pet
