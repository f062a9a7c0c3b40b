// The pet's animations and the few value types that travel with them: the 33
// animation kinds the pet page can show (`Anim`), their built-in lengths, the
// energy they cost per minute and as one-shots, the sounds of the pet page, the
// engine's plan record and the debug texts these types have in log lines.
//
// The page knows an animation by its name ("peek_out"); log lines print its debug
// name (`PeekOut`). Both tables are fixed: the skin may change lengths, never names.
#pragma once

#include "common/text.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brivo::pet {

enum class Anim : std::uint8_t {
    Idle, Walk, Read, Happy, Confused, Curious, Sit, Lie, Sleep, Stretch, Yawn, Scratch, Sniff, Look, Jump,
    Flip, Petted, Sulk, Dangle, Fall, Land, Talk, Listen, Climb, Peek, PeekOut, Trot, Pounce, PlayBow, Spin,
    Shake, Groom, Dig,
};
inline constexpr std::size_t kAnimCount = 33;

// Every animation in index order.
const std::array<Anim, kAnimCount>& all_anims();

std::string_view anim_name(Anim anim);        // "peek_out"
std::string_view anim_debug_name(Anim anim);  // "PeekOut"

// Exact, case-sensitive match of the 33 names; otherwise the JSON reader's
// unknown-variant error ("unknown variant `wave`, expected one of `idle`, ...").
std::expected<Anim, std::string> parse_anim_name(std::string_view name);

// The built-in length in milliseconds (indexes 9 to 32); none for the first nine.
std::optional<std::uint64_t> default_anim_length_ms(Anim anim);
// Energy gained per minute while the animation is current (negative: spent).
double energy_rate_per_minute(Anim anim);
// Energy taken when the animation starts as a one-shot.
double one_shot_cost(Anim anim);

enum class Side : std::uint8_t { Left, Right };
std::string_view side_debug_name(Side side);  // "Left", "Right"

// Which way the pet looks after an animation change: a side, or the one it has.
enum class Facing : std::uint8_t { Left, Right, Keep };

enum class Sound : std::uint8_t { Done, Error, Reminder, Ask, Petted };
std::string_view sound_name(Sound sound);        // "done"
std::string_view sound_debug_name(Sound sound);  // "Done"

// What the behaviour choice decided next.
struct PetPlan {
    enum class Kind : std::uint8_t { Hold, OneShot, Walk };
    Kind kind = Kind::Hold;
    Anim anim = Anim::Idle;      // Hold and OneShot
    std::uint64_t ms = 0;        // Hold
    double speed_px_s = 0;       // Walk
};
// "Hold { anim: Sit, ms: 8000 }", "OneShot(Stretch)", "Walk { speed_px_s: 85.0 }".
std::string debug_text(const PetPlan& plan);

// The vertical step to a window top that the climbing code logs.
enum class ClimbStep : std::uint8_t { Level, Up, TooHigh, Down };
std::string_view climb_step_debug_name(ClimbStep step);

// The lines the pet says when it sulks.
const std::array<TextPair, 4>& sulk_lines_after_tease();
const std::array<TextPair, 3>& sulk_lines_after_throw();

}  // namespace brivo::pet
