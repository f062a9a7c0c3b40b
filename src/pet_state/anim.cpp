/*
 * Holds the fixed table of animations and answers lookups about names, lengths and energy from it,
 * together with the texts of the small enums and plans that go into log lines. Lookups by
 * animation index the table directly with the enum value, so its rows must stand in the order of
 * the enum. Parsing a name goes the other way and searches the rows one by one. Nothing here
 * changes at run time.
 */
#include "pet_state/anim.h"

#include "pet_state/internal/numbers.h"

#include <fmt/core.h>

namespace brivo::pet {
namespace {

// One row per animation. The length is 16 bits wide, so a built-in length above 65,535 ms would
// not compile in the table.
struct AnimRow {
    Anim anim;
    std::string_view name;
    std::string_view debug;
    std::uint16_t length_ms;  // 0: no built-in length
    double rate;              // energy per minute
    double cost;              // energy taken by a one-shot
};

// Rates per minute shared by most rows: ten minutes of an animation at kHard take 25 energy, ten
// at kRest give back 8.
constexpr double kRest = 0.8;
constexpr double kLight = -1.0;
constexpr double kHard = -2.5;

// The row position must equal the enum value, because row() does not compare the `anim` field. A
// new animation needs its enum entry, its row at the same position and a higher kAnimCount; a
// missing row would be zero-filled without a compile error, giving an empty name.
constexpr std::array<AnimRow, kAnimCount> kAnims{{
    {Anim::Idle, "idle", "Idle", 0, kRest, 0},
    {Anim::Walk, "walk", "Walk", 0, kLight, 0},
    {Anim::Read, "read", "Read", 0, kHard, 0},
    {Anim::Happy, "happy", "Happy", 0, kRest, 0},
    {Anim::Confused, "confused", "Confused", 0, kRest, 0},
    {Anim::Curious, "curious", "Curious", 0, kRest, 0},
    {Anim::Sit, "sit", "Sit", 0, kRest, 0},
    {Anim::Lie, "lie", "Lie", 0, kRest, 0},
    {Anim::Sleep, "sleep", "Sleep", 0, 4.0, 0},
    {Anim::Stretch, "stretch", "Stretch", 2200, kRest, 0},
    {Anim::Yawn, "yawn", "Yawn", 1800, kRest, 0},
    {Anim::Scratch, "scratch", "Scratch", 2400, kRest, 0},
    {Anim::Sniff, "sniff", "Sniff", 2600, kRest, 0},
    {Anim::Look, "look", "Look", 2400, kRest, 0},
    {Anim::Jump, "jump", "Jump", 1100, kHard, 4},
    {Anim::Flip, "flip", "Flip", 1200, kHard, 7},
    {Anim::Petted, "petted", "Petted", 2000, kRest, 0},
    {Anim::Sulk, "sulk", "Sulk", 2000, kRest, 0},
    {Anim::Dangle, "dangle", "Dangle", 2000, kHard, 0},
    {Anim::Fall, "fall", "Fall", 2000, kHard, 0},
    {Anim::Land, "land", "Land", 500, kRest, 0},
    {Anim::Talk, "talk", "Talk", 2000, kRest, 0},
    {Anim::Listen, "listen", "Listen", 2000, kRest, 0},
    {Anim::Climb, "climb", "Climb", 500, kHard, 3},
    {Anim::Peek, "peek", "Peek", 2000, kRest, 0},
    {Anim::PeekOut, "peek_out", "PeekOut", 1400, kRest, 0},
    {Anim::Trot, "trot", "Trot", 2000, kHard, 0},
    {Anim::Pounce, "pounce", "Pounce", 2600, kHard, 4},
    {Anim::PlayBow, "play_bow", "PlayBow", 2000, kHard, 1},
    {Anim::Spin, "spin", "Spin", 1800, kHard, 3},
    {Anim::Shake, "shake", "Shake", 1500, kLight, 0},
    {Anim::Groom, "groom", "Groom", 3400, kRest, 0},
    {Anim::Dig, "dig", "Dig", 2400, kLight, 2},
}};

// No range check: the value must be one of the enumerators, since a number from 33 up would read
// past the table.
const AnimRow& row(Anim anim) { return kAnims[static_cast<std::size_t>(anim)]; }

// Italian first, English second. The number of lines is part of the type that the accessor
// returns, so adding one means changing its declaration too.
constexpr std::array<TextPair, 4> kAfterTease{{
    {"Ehi. Basta così.", "Hey. That's enough."},
    {"Mh. Non sono un pulsante.", "Hm. I'm not a button."},
    {"Va bene, ho capito. Ora lasciami stare un attimo.", "All right, I get it. Now leave me be for a moment."},
    {"Così non si fa.", "That's not how it's done."},
}};

constexpr std::array<TextPair, 3> kAfterThrow{{
    {"Con calma, per favore.", "Easy, please."},
    {"Grazie del volo. Non era necessario.", "Thanks for the flight. It wasn't necessary."},
    {"Mh. Atterraggio non richiesto.", "Hm. Landing not requested."},
}};

}  // namespace

const std::array<Anim, kAnimCount>& all_anims() {
    // Built once, on the first call, from the table itself, so the list cannot drift from the
    // rows; callers share the one array by reference.
    static const std::array<Anim, kAnimCount> anims = [] {
        std::array<Anim, kAnimCount> list{};
        for (std::size_t i = 0; i < kAnimCount; ++i) list[i] = kAnims[i].anim;
        return list;
    }();
    return anims;
}

std::string_view anim_name(Anim anim) { return row(anim).name; }
std::string_view anim_debug_name(Anim anim) { return row(anim).debug; }

std::expected<Anim, std::string> parse_anim_name(std::string_view name) {
    for (const auto& entry : kAnims) {
        if (entry.name == name) return entry.anim;
    }
    // The list of names is put together only after the search has failed, so a known name costs no
    // allocation here.
    std::string expected;
    for (const auto& entry : kAnims) {
        if (!expected.empty()) expected += ", ";
        expected += fmt::format("`{}`", entry.name);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", name, expected));
}

std::optional<std::uint64_t> default_anim_length_ms(Anim anim) {
    const auto length = row(anim).length_ms;
    // Zero in the table means no built-in length, which is different from a length of 0 ms;
    // callers get nullopt for Idle up to Sleep.
    if (length == 0) return std::nullopt;
    return length;
}

double energy_rate_per_minute(Anim anim) { return row(anim).rate; }
double one_shot_cost(Anim anim) { return row(anim).cost; }

std::string_view side_debug_name(Side side) { return side == Side::Left ? "Left" : "Right"; }

std::string_view sound_name(Sound sound) {
    switch (sound) {
        case Sound::Done: return "done";
        case Sound::Error: return "error";
        case Sound::Reminder: return "reminder";
        case Sound::Ask: return "ask";
        case Sound::Petted: return "petted";
    }
    // Reached only by a value outside the enum; the cases have no default, so a compiler that
    // warns about unhandled enumerators can point out a newly added sound.
    return "done";
}

std::string_view sound_debug_name(Sound sound) {
    switch (sound) {
        case Sound::Done: return "Done";
        case Sound::Error: return "Error";
        case Sound::Reminder: return "Reminder";
        case Sound::Ask: return "Ask";
        case Sound::Petted: return "Petted";
    }
    return "Done";
}

// Prints just the fields that matter for the kind, so a walk shows its speed and not the `anim` it
// also carries. Doubled braces are how fmt writes a literal one.
std::string debug_text(const PetPlan& plan) {
    switch (plan.kind) {
        case PetPlan::Kind::Hold:
            return fmt::format("Hold {{ anim: {}, ms: {} }}", anim_debug_name(plan.anim), plan.ms);
        case PetPlan::Kind::OneShot: return fmt::format("OneShot({})", anim_debug_name(plan.anim));
        case PetPlan::Kind::Walk: return fmt::format("Walk {{ speed_px_s: {} }}", float_debug_text(plan.speed_px_s));
    }
    // An out-of-range kind gives an empty text.
    return {};
}

std::string_view climb_step_debug_name(ClimbStep step) {
    switch (step) {
        case ClimbStep::Level: return "Level";
        case ClimbStep::Up: return "Up";
        case ClimbStep::TooHigh: return "TooHigh";
        case ClimbStep::Down: return "Down";
    }
    return "Level";
}

// References to constants with static storage, valid for the whole run.
const std::array<TextPair, 4>& sulk_lines_after_tease() { return kAfterTease; }
const std::array<TextPair, 3>& sulk_lines_after_throw() { return kAfterThrow; }

}  // namespace brivo::pet
