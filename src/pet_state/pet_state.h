// `PetState`: the one shared record of the pet. How it feels (mood and energy),
// what the pet page shows (animation, facing, clip, outfit), where it is (`Place`),
// the bubble's tokens and the flags every part of the program consults before it
// makes the pet act. One mutex guards it, always for a few field reads or writes:
// nothing that waits, touches a window, emits an event or writes a file runs
// while it is held (copy, release, then act).
#pragma once

#include "pet_state/anim.h"
#include "pet_state/bubble_turns.h"
#include "pet_state/clock.h"
#include "settings/category.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace brivo::pet {

// Where the pet is.
struct Place {
    enum class Kind : std::uint8_t { Ground, OnWindow, EdgeHidden, BehindWindow };
    Kind kind = Kind::Ground;
    std::uint64_t id = 0;   // window number: OnWindow, BehindWindow
    Side side = Side::Left; // EdgeHidden, BehindWindow

    static Place ground() { return {}; }
    static Place on_window(std::uint64_t id) { return {Kind::OnWindow, id, Side::Left}; }
    static Place edge_hidden(Side side) { return {Kind::EdgeHidden, 0, side}; }
    static Place behind_window(std::uint64_t id, Side side) { return {Kind::BehindWindow, id, side}; }

    // At a screen edge or behind a window.
    bool hidden() const { return kind == Kind::EdgeHidden || kind == Kind::BehindWindow; }
    bool operator==(const Place&) const = default;
};

// "Ground", "OnWindow { id: 7 }", "EdgeHidden { side: Left }", "BehindWindow { id: 7, side: Right }".
std::string debug_text(const Place& place);

// Mood and energy, each 0 to 100.
struct Vitals {
    double mood = 60;
    double energy = 70;
    bool operator==(const Vitals&) const = default;
};

struct PetFields {
    std::optional<std::filesystem::path> state_path;  // state.json, set by load_vitals
    std::map<Anim, std::uint64_t> durations;          // skin's animation lengths, ms
    double mood = 60;
    double energy = 70;
    Anim anim = Anim::Idle;
    bool facing_right = true;
    std::uint64_t anim_generation = 0;  // +1 on every set_pet_anim
    std::uint64_t bubble_token = 0;     // identity of the bubble shown (or held) now
    std::uint64_t bubble_seq = 0;       // +1 for every line said: its identity
    BubbleTurns bubble_turns;           // the line on the page and those waiting their turn
    bool bubble_shown = false;
    bool bubble_sticky = false;         // the line has no lifetime of its own
    std::uint64_t preview_token = 0;    // identity of the preview window last opened
    double clip_left = 0;               // stage units cut at the left screen edge
    double clip_right = 0;
    std::int32_t clipped_width = 0;     // pixels: the whole stage's width while a clip applies
    Place place;
    bool busy = false;                  // reading documents
    bool dragged = false;
    bool airborne = false;
    bool dnd = false;
    bool hidden_for_fullscreen = false;
    bool window_visible = false;        // the pet window was last shown successfully
    std::optional<settings::Category> outfit;
    std::optional<Clock::time_point> last_sound;
};

class PetState {
public:
    // Runs `change` with the fields under the lock; keep it to field reads and writes.
    template <typename F>
    auto with(F&& change) {
        std::lock_guard lock(mutex_);
        return change(fields_);
    }
    PetFields snapshot() const {
        std::lock_guard lock(mutex_);
        return fields_;
    }

private:
    mutable std::mutex mutex_;
    PetFields fields_;
};

}  // namespace brivo::pet
