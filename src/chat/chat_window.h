// The chat bar: the window "chat" (chat.html, 360 points wide, 56 high with only
// the bar showing and at most 376 with the results panel), opened beside the pet,
// kept between the pet and the speech bubble, resized for the page, and closed on
// request or after two idle minutes, which resets the bar's state.
//
// Geometry is worked out in pixels at the pet's backing scale of 2 and handed to
// the window system in points (pixels × 0.5). The page draws its bar at the bottom
// of the window, so placing by the bottom edge keeps the bar still while the
// panel grows.
#pragma once

#include "chat/chat_app.h"
#include "desktop/records.h"
#include "pet_state/pet_frame.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace brivo::chat {

inline constexpr double kChatWidth = 360;      // points
inline constexpr double kChatBarHeight = 56;   // points: the bar alone
inline constexpr double kChatMaxHeight = 376;  // points: the bar and the full panel

// Where the bar and the bubble go, in pixels.
struct ChatPlacement {
    std::int64_t bar_x = 0;
    std::int64_t bar_y = 0;
    std::int64_t bubble_x = 0;
    std::int64_t bubble_y = 0;
    bool operator==(const ChatPlacement&) const = default;
};

// The bar's bottom edge 126 s pixels above the pet window's bottom (s the pet's
// scale), centred on the pet; the bubble on the bar, overlapping it by 6 b; both
// inside the work area, whose top and left edges win. `bubble` is (0, 0) without
// a bubble window.
ChatPlacement chat_placement(const pet::PetFrame& frame, const desktop::Rect& work, pet::PixelSize bar,
                             pet::PixelSize bubble);

// Places the chat window and the bubble window beside the pet; nothing without a
// chat window, a pet frame or a screen. With `bar_points` the bar's new size is
// handed over together with its move (a resize).
void place_chat_window(const pet::PetApp& pet, std::optional<std::pair<double, double>> bar_points = std::nullopt);

std::expected<void, std::string> open_chat_window(const ChatApp& app);
std::expected<void, std::string> close_chat_bar(const ChatApp& app);

// The page's height request: clamp(height, 56, 376) (56 when not finite); nothing
// without a chat window; a refused resize is the failure.
std::expected<void, std::string> chat_resize(const pet::PetApp& pet, double height);

// The idle timer of window generation `generation`: every 10 s it checks whether
// the chat is idle (no running request, no activity for 120 s) and closes the bar;
// it ends when the window is gone or a newer one was opened.
void chat_idle_timer(const ChatApp& app, std::uint64_t generation);

}  // namespace brivo::chat

namespace brivo::chat {

// The tray's chat item and the global shortcut: closes the bar when its window
// exists, opens it otherwise.
std::expected<void, std::string> toggle_chat_bar(const ChatApp& app);

}  // namespace brivo::chat
