/*
 * Copies fields of `PetState` out under its lock, names a place in text for the log, and joins the
 * busy flag, the open windows and the focus timer into one answer. What a caller gets is a copy,
 * so it can be out of date by the time it is used.
 */
#include "pet_state/pet_readers.h"

#include <fmt/core.h>

namespace brivo::pet {

std::string debug_text(const Place& place) {
    switch (place.kind) {
        case Place::Kind::Ground: return "Ground";
        case Place::Kind::OnWindow: return fmt::format("OnWindow {{ id: {} }}", place.id);
        case Place::Kind::EdgeHidden: return fmt::format("EdgeHidden {{ side: {} }}", side_debug_name(place.side));
        case Place::Kind::BehindWindow:
            return fmt::format("BehindWindow {{ id: {}, side: {} }}", place.id, side_debug_name(place.side));
    }
    return "Ground";
}

bool is_dnd(const PetApp& app) {
    return app.state->with([](PetFields& f) { return f.dnd; });
}

Place place_state(const PetApp& app) {
    return app.state->with([](PetFields& f) { return f.place; });
}

bool is_busy(const PetApp& app) {
    return app.state->with([](PetFields& f) { return f.busy; });
}

std::pair<Anim, bool> pet_anim_and_busy(const PetApp& app) {
    // Both fields are read under one lock, so the pair belongs to a single moment; two separate
    // reads could mix an old animation with a new flag.
    return app.state->with([](PetFields& f) { return std::pair{f.anim, f.busy}; });
}

bool pet_is_busy(const PetApp& app) {
    if (is_busy(app)) return true;
    for (const auto label : {kPreviewWindow, kChatWindow, kAskWindow}) {
        if (app.shell->window_exists(label)) return true;
    }
    return focus_working(app);
}

}  // namespace brivo::pet
