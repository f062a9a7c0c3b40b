/*
 * Pins the animation table and the texts made from the pet's types. A sample of rows fixes names,
 * default lengths, energy rates and costs, while the count and the last enum value guard the table
 * as a whole. Names must survive a round trip through the parser, which refuses near misses with
 * an error that quotes the input. The debug texts are compared whole, so a change in spelling or
 * number format fails here.
 */
#include "pet_state/anim.h"

#include "pet_state/pet_state.h"

#include <gtest/gtest.h>

namespace brivo::pet {
namespace {

TEST(Anim, TheTableHoldsNamesLengthsRatesAndCosts) {
    // A length of nullopt means that the animation has no default length. The rate is signed:
    // Sleep gives 4 a minute, Jump takes 2.5 and costs 4 besides.
    struct Row {
        Anim anim;
        const char* name;
        const char* debug;
        std::optional<std::uint64_t> length;
        double rate;
        double cost;
    };
    const Row rows[] = {
        {Anim::Idle, "idle", "Idle", std::nullopt, 0.8, 0},
        {Anim::Walk, "walk", "Walk", std::nullopt, -1, 0},
        {Anim::Read, "read", "Read", std::nullopt, -2.5, 0},
        {Anim::Sleep, "sleep", "Sleep", std::nullopt, 4, 0},
        {Anim::Stretch, "stretch", "Stretch", 2200, 0.8, 0},
        {Anim::Jump, "jump", "Jump", 1100, -2.5, 4},
        {Anim::Flip, "flip", "Flip", 1200, -2.5, 7},
        {Anim::Land, "land", "Land", 500, 0.8, 0},
        {Anim::Climb, "climb", "Climb", 500, -2.5, 3},
        {Anim::PeekOut, "peek_out", "PeekOut", 1400, 0.8, 0},
        {Anim::PlayBow, "play_bow", "PlayBow", 2000, -2.5, 1},
        {Anim::Shake, "shake", "Shake", 1500, -1, 0},
        {Anim::Groom, "groom", "Groom", 3400, 0.8, 0},
        {Anim::Dig, "dig", "Dig", 2400, -1, 2},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(anim_name(row.anim), row.name);
        EXPECT_EQ(anim_debug_name(row.anim), row.debug);
        EXPECT_EQ(default_anim_length_ms(row.anim), row.length) << row.name;
        EXPECT_DOUBLE_EQ(energy_rate_per_minute(row.anim), row.rate) << row.name;
        EXPECT_DOUBLE_EQ(one_shot_cost(row.anim), row.cost) << row.name;
    }
    // Numbering starts at 0, so 33 animations end at 32. One put before Dig shifts the second
    // number, and one put after it changes only the count.
    EXPECT_EQ(all_anims().size(), 33u);
    EXPECT_EQ(static_cast<int>(Anim::Dig), 32);
}

TEST(Anim, NamesAreReadExactly) {
    EXPECT_EQ(parse_anim_name("peek_out"), Anim::PeekOut);
    for (const auto& anim : all_anims()) EXPECT_EQ(parse_anim_name(anim_name(anim)), anim);
    for (const char* wrong : {"Peek_out", "peek-out", "PEEK_OUT", "", "wave"}) {
        const auto read = parse_anim_name(wrong);
        ASSERT_FALSE(read.has_value()) << wrong;
        // Only the start of the message is compared, so names added later in the list do not break
        // this; for "wave" it begins with "unknown variant `wave`".
        EXPECT_TRUE(read.error().starts_with(fmt::format("unknown variant `{}`, expected one of `idle`, `walk`", wrong)))
            << read.error();
    }
}

TEST(Anim, DebugTextsOfThePetTypes) {
    // Each kind prints only the fields it uses: Hold leaves out the speed, OneShot the duration,
    // and Walk its Idle. A whole speed still shows a decimal, 85 as 85.0.
    EXPECT_EQ(debug_text(PetPlan{PetPlan::Kind::Hold, Anim::Sit, 8000, 0}), "Hold { anim: Sit, ms: 8000 }");
    EXPECT_EQ(debug_text(PetPlan{PetPlan::Kind::OneShot, Anim::Stretch, 0, 0}), "OneShot(Stretch)");
    EXPECT_EQ(debug_text(PetPlan{PetPlan::Kind::Walk, Anim::Idle, 0, 85}), "Walk { speed_px_s: 85.0 }");
    EXPECT_EQ(debug_text(Place::ground()), "Ground");
    EXPECT_EQ(debug_text(Place::on_window(7)), "OnWindow { id: 7 }");
    EXPECT_EQ(debug_text(Place::edge_hidden(Side::Left)), "EdgeHidden { side: Left }");
    EXPECT_EQ(debug_text(Place::behind_window(7, Side::Right)), "BehindWindow { id: 7, side: Right }");
    EXPECT_EQ(climb_step_debug_name(ClimbStep::TooHigh), "TooHigh");
    EXPECT_EQ(sound_name(Sound::Petted), "petted");
}

}  // namespace
}  // namespace brivo::pet
