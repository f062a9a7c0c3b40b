// Small readers of `PetState` that other parts of the program consult before
// they make the pet act. Each takes the lock for one or two fields.
#pragma once

#include "pet_state/pet_app.h"

#include <utility>

namespace brivo::pet {

bool is_dnd(const PetApp& app);
Place place_state(const PetApp& app);
// The busy flag: a tidy-up is being read.
bool is_busy(const PetApp& app);
std::pair<Anim, bool> pet_anim_and_busy(const PetApp& app);

// The pet must not start something of its own: it is busy, or a window labelled
// "preview", "chat" or "ask" exists (shown or not), or the focus timer works.
// The checks run in this order and stop at the first true.
bool pet_is_busy(const PetApp& app);

}  // namespace brivo::pet
