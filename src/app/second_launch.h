// A later launch of the program by the same user, handed over to this running
// copy (single_instance.h). The running copy answers by showing the pet, in case
// it was hidden, and letting it say that it is already there. The new launch's
// arguments and working folder never reach this side.
#pragma once

#include "pet_state/pet_app.h"

#include <functional>

namespace brivo::app {

// The visible answer: the pet window shown when it exists, the pet happy for
// 1.5 s, and "Sono già qui!" / "I'm already here!" in the bubble for 3 s.
void show_already_here(const pet::PetApp& app);

// Replaces the answer (by default show_already_here with the registered pet).
void set_second_launch_handler(std::function<void()> handler);

// Called on the listener thread for each accepted hand-over: starts the answer as a
// task of its own, returning at once. A hand-over that comes while the program is
// still starting (the listener runs from its first moments) is held until the pet
// is on the screen: said earlier, the line would be lost.
void deliver_second_launch();

// The pet is on the screen: the held hand-overs, however many, are answered now
// with one answer, and later ones each at once.
void answer_held_second_launches();

// As at the program's start: the pet not yet on the screen, nothing held, the
// default answer (tests run many starts in one process).
void reset_second_launches_for_tests();

}  // namespace brivo::app
