// The preview, the ask card and the bubble beside the pet on screens of 1280 by
// 720 points and up: the card is open first (the start-at-login question stays
// until answered), the preview opens, the card moves aside if it has to, and the
// bubble says its line. The preview, its title bar included, meets neither.
#include "ask/ask.h"
#include "pet_state/bubble.h"
#include "pet_state/clear_spot.h"
#include "tidy/preview_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace brivo::tidy {
namespace {

std::string text_of(const desktop::Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

bool inside(const desktop::Rect& r, const desktop::Rect& area) {
    return r.x >= area.x && r.y >= area.y && std::int64_t{r.x} + r.width <= std::int64_t{area.x} + area.width &&
           std::int64_t{r.y} + r.height <= std::int64_t{area.y} + area.height;
}

struct Screen {
    const char* name;
    desktop::Rect work;  // pixels, two per point
};

TEST(PreviewPlacement, ThePreviewMeetsNeitherTheCardNorTheBubble) {
    const Screen screens[] = {
        {"1280x720", {0, 0, 2560, 1440}},
        {"1280x720 with a top panel", {0, 56, 2560, 1384}},
        {"1366x768", {0, 0, 2732, 1536}},
        {"1920x1080", {0, 0, 3840, 2160}},
        {"2560x1440, second monitor", {3840, 0, 5120, 2880}},
    };
    const double pet_scales[] = {1.0, 0.75, 0.6};
    const double across[] = {0.0, 0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 1.0};
    const bool card_open[] = {true, false};
    const std::uint32_t card_height = 168;  // points: two rows of question, one of buttons
    const pet::PixelSize bubble_size{600, 300};

    for (const auto& screen : screens) {
        for (const double scale : pet_scales) {
            for (const double at : across) {
                for (const bool with_card : card_open) {
                    const desktop::Rect& work = screen.work;
                    const auto width = static_cast<std::int32_t>(std::lround(320 * scale));
                    const auto height = static_cast<std::uint32_t>(std::lround(400 * scale));
                    const auto x = work.x + static_cast<std::int32_t>(std::lround(at * (work.width - width)));
                    const auto y = static_cast<std::int32_t>(work.y + work.height - height);
                    const pet::PetFrame pet{x, y, width, height, 2.0, 2.0 * scale};
                    SCOPED_TRACE(std::string(screen.name) + ", pet " + text_of(pet::pet_rect(pet)) +
                                 (with_card ? ", card open" : ""));

                    const desktop::Rect bubble_home = pet::bubble_over_pet(pet, bubble_size, work);
                    std::optional<desktop::Rect> card;
                    if (with_card) card = ask::ask_card_beside(pet, work, card_height);

                    const auto [px, py] = preview_position_clear_of(pet, work, card, bubble_home);
                    const desktop::Rect page{static_cast<std::int32_t>(std::lround(px * 2)),
                                             static_cast<std::int32_t>(std::lround(py * 2)), 1200, 1040};
                    const desktop::Rect room = pet::preview_room_of(page);
                    ASSERT_TRUE(inside(page, work)) << text_of(page);
                    if (card) card = ask::ask_card_clear_of(*card, pet, work, room, bubble_home);
                    const desktop::Rect bubble = pet::bubble_clear_of(bubble_home, pet, work, room, card);

                    EXPECT_FALSE(pet::rects_meet(room, bubble)) << text_of(page) << " / bubble " << text_of(bubble);
                    EXPECT_TRUE(inside(bubble, work)) << text_of(bubble);
                    if (card) {
                        EXPECT_FALSE(pet::rects_meet(room, *card)) << text_of(page) << " / card " << text_of(*card);
                        EXPECT_TRUE(inside(*card, work)) << text_of(*card);
                    }
                    // Where the screen has room beside the pet, the preview leaves it in sight too.
                    if (work.width >= 3840) {
                        EXPECT_FALSE(pet::rects_meet(room, pet::pet_rect(pet))) << text_of(page);
                    }
                }
            }
        }
    }
}

// Alone beside the pet, nothing moves: the preview keeps its place, beside the pet,
// when the card and the bubble are elsewhere.
TEST(PreviewPlacement, WithRoomTheUsualPlaceStands) {
    const desktop::Rect work{0, 0, 3840, 2160};
    const pet::PetFrame pet{200, 1760, 320, 400, 2.0, 2.0};
    EXPECT_EQ(preview_position_clear_of(pet, work, std::nullopt, std::nullopt), preview_position_in(pet, work));
    // A bubble far from the preview's side does not push it.
    const desktop::Rect far_bubble{3000, 0, 600, 300};
    EXPECT_EQ(preview_position_clear_of(pet, work, std::nullopt, far_bubble), preview_position_in(pet, work));
}

}  // namespace
}  // namespace brivo::tidy
