/*
 * Changes one thing about the pet and then tells whoever depends on it: fields are written under
 * the lock, and events, engine messages and shell calls follow once it is released. Delayed work
 * goes through `later`, whose tasks capture at most one number and use the `PetApp` handed to
 * them, not the caller's reference. A task that carries a number acts only while the matching
 * counter still has that value.
 */
#include "pet_state/pet_services.h"

#include "common/log.h"
#include "pet_state/bubble.h"
#include "pet_state/engine_channel.h"
#include "pet_state/internal/tasks.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_window.h"
#include "pet_state/state_file.h"

#include <nlohmann/json.hpp>

namespace brivo::pet {
namespace {

constexpr const char* kLog = "brivo_lib::pet_state";
constexpr const char* kMenuLog = "brivo_lib::menu";
constexpr std::uint64_t kHoldReleaseMs = 2720;
constexpr std::uint64_t kLaterHideMs = 220;

}  // namespace

std::string outfit_payload(std::optional<settings::Category> outfit) {
    nlohmann::ordered_json payload;
    payload["outfit"] = outfit ? nlohmann::ordered_json(settings::category_key(*outfit)) : nlohmann::ordered_json(nullptr);
    return payload.dump();
}

void set_outfit(const PetApp& app, std::optional<settings::Category> outfit) {
    app.state->with([outfit](PetFields& f) { f.outfit = outfit; });
    emit_pet_event(app, kOutfitEvent, outfit_payload(outfit));
}

void play_anim_for(const PetApp& app, Anim anim, std::uint64_t ms) {
    const std::uint64_t generation = set_pet_anim(app, anim, Facing::Keep, std::nullopt);
    return_to_idle_later(app, generation, ms);
}

void return_to_idle_later(const PetApp& app, std::uint64_t generation, std::uint64_t ms) {
    later(app, ms, [generation](const PetApp& app) {
        // If generation 7 is due back in 2000 ms and another animation makes it 8 after 1000 ms,
        // this timer finds 8 and leaves the newer animation alone. The set_pet_anim call stays
        // outside the lambda because it changes the same fields, and the mutex is not recursive.
        const bool back = app.state->with([generation](PetFields& f) {
            return f.anim_generation == generation && !f.busy;
        });
        if (back) set_pet_anim(app, Anim::Idle, Facing::Keep, std::nullopt);
    });
}

// Closing does not move the preview token, so two timers for the same preview can both get here;
// the later one then finds no window and only sends Refresh.
void close_preview_window(const PetApp& app) {
    if (app.shell->window_exists(kPreviewWindow)) {
        if (auto closed = app.shell->close(kPreviewWindow); !closed) {
            log_warn(kLog, "chiusura anteprima: {}", closed.error());
        }
    }
    send_engine(EngineMsg::refresh());
}

void close_preview_later(const PetApp& app, std::uint64_t ms) {
    // The token is read now, at scheduling time; read inside the task it would always match.
    close_preview_later_if_current(app, current_preview_token(app), ms);
}

std::uint64_t current_preview_token(const PetApp& app) {
    return app.state->with([](PetFields& f) { return f.preview_token; });
}

void close_preview_later_if_current(const PetApp& app, std::uint64_t token, std::uint64_t ms) {
    later(app, ms, [token](const PetApp& app) {
        if (app.state->with([](PetFields& f) { return f.preview_token; }) == token) close_preview_window(app);
    });
}

void open_chat_async(const PetApp& app) {
    later(app, 0, [](const PetApp& app) {
        if (!app.open_chat_window) {
            log_warn(kLog, "apertura della chat: {}", "la chat non è disponibile");
            return;
        }
        if (auto opened = app.open_chat_window(); !opened) log_warn(kLog, "apertura della chat: {}", opened.error());
    });
}

void toggle_pet_window(const PetApp& app) {
    if (!app.shell->window_exists(kPetWindow)) return;
    // A visibility that cannot be read counts as hidden, so the toggle then shows the pet.
    const bool visible = app.shell->window_visible(kPetWindow).value_or(false);
    // Either way the user decided: the pet no longer stays hidden for a full-screen app.
    app.state->with([](PetFields& f) { f.hidden_for_fullscreen = false; });
    if (visible) {
        hide_pet_window(app);
    } else {
        show_pet_window(app, true);
    }
    send_engine(EngineMsg::refresh());
}

void set_dnd(const PetApp& app, bool on) {
    // The flag is stored first, so that the save and the engine's reaction both come after the new
    // value is in place.
    app.state->with([on](PetFields& f) { f.dnd = on; });
    save_vitals(app);
    send_engine(EngineMsg::dnd_changed());
}

void refresh_dnd_item(const PetApp& app) {
    if (!app.set_dnd_check) return;
    const auto done = app.set_dnd_check(is_dnd(app));
    // An empty answer passes silently; only an answer that holds an error is logged.
    if (done && !*done) log_warn(kMenuLog, "spunta di Non disturbare: {}", done->error());
}

void release_bubble_hold(const PetApp& app, std::uint64_t token) {
    later(app, kHoldReleaseMs, [token](const PetApp& app) { hide_bubble_if_current(app, token); });
}

void hide_bubble_later_task(const PetApp& app, std::uint64_t token) {
    later(app, kLaterHideMs, [token](const PetApp& app) { hide_bubble_if_current(app, token); });
}

}  // namespace brivo::pet
