/*
 * Checks what the pet sends to its page (animations, look points and sounds) and what it records
 * about them. A test calls one function on the fixture's app, then compares the exact JSON the
 * fake shell recorded with the pet's shared fields and the captured log. Animation changes are
 * numbered, so a caller can tell whether its own is still the current one. Sounds depend on the
 * time of the last one played, so those tests move the fake clock by hand between calls.
 */
#include "pet_state/pet_events.h"

#include "support/decimal_comma_locale.h"
#include "unit/pet_state/pet_fixture.h"

#include <cmath>
#include <limits>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;
using testing::PetFixture;

using SetPetAnim = PetFixture;

// Facing::Keep is resolved before sending, so the page receives a real side: right after the walk,
// left after the peek. JSON has no NaN or infinity, so such speeds go out as null, like a missing
// one.
TEST_F(SetPetAnim, SendsTheAnimationTheFacingInEffectAndAFiniteSpeed) {
    EXPECT_EQ(set_pet_anim(app, Anim::Walk, Facing::Right, 85.0), 1u);
    EXPECT_EQ(set_pet_anim(app, Anim::Idle, Facing::Keep, std::nullopt), 2u);
    EXPECT_EQ(set_pet_anim(app, Anim::PeekOut, Facing::Left, std::numeric_limits<double>::quiet_NaN()), 3u);
    set_pet_anim(app, Anim::Trot, Facing::Keep, std::numeric_limits<double>::infinity());
    // Repeating the animation still takes a new number, which is why the count ends at 5 and
    // number 4 is stale.
    set_pet_anim(app, Anim::Trot, Facing::Keep, 150.0);  // unchanged, sent all the same

    EXPECT_EQ(shell->payloads_of("kessa://anim"),
              (std::vector<std::string>{R"({"anim":"walk","facing":"right","speed_px_s":85.0})",
                                        R"({"anim":"idle","facing":"right","speed_px_s":null})",
                                        R"({"anim":"peek_out","facing":"left","speed_px_s":null})",
                                        R"({"anim":"trot","facing":"left","speed_px_s":null})",
                                        R"({"anim":"trot","facing":"left","speed_px_s":150.0})"}));
    const auto f = fields();
    EXPECT_EQ(f.anim, Anim::Trot);
    EXPECT_FALSE(f.facing_right);
    EXPECT_EQ(f.anim_generation, 5u);
    EXPECT_TRUE(anim_still_current(app, 5));
    EXPECT_FALSE(anim_still_current(app, 4));
}

// The fields change whether or not the page hears of it, so a refused event costs a warning and
// nothing is rolled back.
TEST_F(SetPetAnim, AFailedEventIsLoggedAndTheStateKeepsTheChange) {
    shell->refuse("emit");
    set_pet_anim(app, Anim::Happy, Facing::Left, std::nullopt);
    EXPECT_EQ(fields().anim, Anim::Happy);
    EXPECT_TRUE(logged(LogLevel::Warn, "evento kessa://anim non inviato: refused: emit"));
}

TEST_F(SetPetAnim, LogsTheChangeAtDebugLevel) {
    set_pet_anim(app, Anim::Walk, Facing::Left, 85.0);
    set_pet_anim(app, Anim::Sit, Facing::Keep, std::nullopt);
    // The log too shows the side in effect, Left for Keep, and leaves the speed out when none was
    // given.
    EXPECT_EQ(messages(LogLevel::Debug), (std::vector<std::string>{"anim Walk Left 85.0 px/s", "anim Sit Left"}));
}

// Sit falls through to the 2000 ms default, while Land and Groom have lengths in the table. A
// length in the skin's durations wins: 700 replaces 500 for Land.
TEST_F(PetFixture, AnimationLengthsComeFromTheSkinThenTheTableThen2000) {
    EXPECT_EQ(anim_duration_ms(app, Anim::Sit), 2000u);
    EXPECT_EQ(anim_duration_ms(app, Anim::Land), 500u);
    EXPECT_EQ(anim_duration_ms(app, Anim::Groom), 3400u);
    change([](PetFields& f) { f.durations[Anim::Land] = 700; });
    EXPECT_EQ(anim_duration_ms(app, Anim::Land), 700u);
}

// No point is sent as an explicit null; the key is not left out.
TEST_F(PetFixture, LookEventsCarryAPointOrNull) {
    emit_look(app, std::pair{131.0, 110.5});
    emit_look(app, std::nullopt);
    EXPECT_EQ(shell->payloads_of("kessa://look"),
              (std::vector<std::string>{R"({"at":[131.0,110.5]})", R"({"at":null})"}));
}

class PlaySound : public PetFixture {
protected:
    // What the ask sound sends when it plays at `volume`, 2 s after any other.
    std::vector<std::string> ask_sound_at(float volume) {
        config.sound.volume = volume;
        shell->clear_records();
        // Two seconds exceed the 1.5 s spacing, so successive calls in one test are not dropped.
        // With the records cleared first, the result holds this sound alone.
        clock->advance(2s);
        play_sound(app, Sound::Ask);
        return shell->payloads_of("kessa://sound");
    }
};

// The spacing counts from the last sound that played, not the last one asked for: the reminder
// comes 0.1 s after the dropped error and still plays. Exactly 1.5 s is enough.
TEST_F(PlaySound, SoundsAreSpacedByOneAndAHalfSecondsAndDroppedNotDelayed) {
    play_sound(app, Sound::Done);
    clock->advance(1400ms);
    play_sound(app, Sound::Error);  // 1.4 s after: dropped
    clock->advance(100ms);
    play_sound(app, Sound::Reminder);  // 1.5 s after the first: plays
    clock->advance(1500ms);
    play_sound(app, Sound::Petted);
    EXPECT_EQ(shell->payloads_of("kessa://sound"),
              (std::vector<std::string>{R"({"name":"done","volume":0.5})", R"({"name":"reminder","volume":0.5})",
                                        R"({"name":"petted","volume":0.5})"}));
    EXPECT_TRUE(logged(LogLevel::Debug, "suono Reminder"));
}

TEST_F(PlaySound, StaysSilentWhenThePetMustNotMakeNoise) {
    // Each arrange switches on a single reason for silence, starting from a state where the sound
    // would play.
    struct Case {
        const char* name;
        std::function<void(PlaySound&)> arrange;
    };
    const Case cases[] = {
        {"sound off", [](PlaySound& t) { t.config.sound.enabled = false; }},
        {"no application state yet", [](PlaySound& t) { t.settings_registered = false; }},
        {"focus working", [](PlaySound& t) { t.focus_working_now = true; }},
        {"asleep", [](PlaySound& t) { t.change([](PetFields& f) { f.anim = Anim::Sleep; }); }},
        {"do not disturb", [](PlaySound& t) { t.change([](PetFields& f) { f.dnd = true; }); }},
        {"hidden for full screen", [](PlaySound& t) { t.change([](PetFields& f) { f.hidden_for_fullscreen = true; }); }},
    };
    for (const auto& c : cases) {
        // Everything an arrange may touch is put back first; otherwise an earlier reason would
        // keep the pet silent and hide a failure in a later one.
        config = settings::Config{};
        config.sound.enabled = true;
        settings_registered = true;
        focus_working_now = false;
        change([](PetFields& f) { f = PetFields{}; });
        c.arrange(*this);
        shell->clear_records();

        play_sound(app, Sound::Done);

        EXPECT_TRUE(shell->payloads_of("kessa://sound").empty()) << c.name;
        // A silent request leaves no time behind, so it cannot hold back the next sound.
        EXPECT_FALSE(fields().last_sound.has_value()) << c.name;
    }
}

TEST_F(PlaySound, TheVolumeIsClampedToZeroToOne) {
    const std::pair<float, const char*> cases[] = {
        {0.7f, R"({"name":"ask","volume":0.7})"},
        {1.7f, R"({"name":"ask","volume":1.0})"},
        {-0.2f, R"({"name":"ask","volume":0.0})"},
    };
    for (const auto& [volume, payload] : cases) EXPECT_EQ(ask_sound_at(volume), std::vector<std::string>{payload});
}

// On an Italian desktop the pet's sounds play at the volume of the settings, not
// at the 0 of a "0.5" read up to its '.'.
TEST_F(PlaySound, TheVolumeTravelsWholeUnderADecimalCommaLocale) {
    const brivo::testing::DecimalCommaLocale italian;
    // Without such a locale on the machine the comparisons would pass and prove nothing, so the
    // test stops here.
    ASSERT_TRUE(italian.active()) << brivo::testing::kNoDecimalCommaLocale;
    const std::pair<float, const char*> cases[] = {
        {0.5f, R"({"name":"ask","volume":0.5})"},
        {0.35f, R"({"name":"ask","volume":0.35})"},
        {0.7f, R"({"name":"ask","volume":0.7})"},
        {1.0f, R"({"name":"ask","volume":1.0})"},
    };
    for (const auto& [volume, payload] : cases) EXPECT_EQ(ask_sound_at(volume), std::vector<std::string>{payload});
}

}  // namespace
}  // namespace brivo::pet
