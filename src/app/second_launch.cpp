/*
 * Holds later launches as a bare count until the pet is on the screen, then answers them.
 * deliver_second_launch either adds to the count or spawns the current answer, and
 * answer_held_second_launches opens the way and settles the count. The handler, the flag and the
 * count share handler_mutex, while the answers run in spawned tasks outside it.
 */
#include "app/second_launch.h"

#include "common/runtime.h"
#include "common/text.h"
#include "pet_state/bubble.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"
#include "pet_state/pet_window.h"

#include <cstddef>
#include <mutex>
#include <utility>

namespace brivo::app {

namespace {

constexpr TextPair kAlreadyHere{"Sono già qui!", "I'm already here!"};
constexpr std::uint64_t kHappyMs = 1500;
constexpr std::uint64_t kLineMs = 3000;

std::mutex handler_mutex;
std::function<void()> handler;
// Guarded by handler_mutex: whether the pet is on the screen yet, and how many
// hand-overs came before it was.
bool pet_on_screen = false;
std::size_t held = 0;

// Looks the pet up when the task runs; with none registered, nothing is shown.
void answer_with_registered_pet() {
    if (auto pet = pet::registered_pet_app()) show_already_here(*pet);
}

// Under handler_mutex.
std::function<void()> current_answer() { return handler ? handler : answer_with_registered_pet; }

}  // namespace

void show_already_here(const pet::PetApp& app) {
    if (app.shell->window_exists(pet::kPetWindow)) pet::show_pet_window(app, true);
    // set_pet_anim must come first, because its generation tells return_to_idle_later which
    // animation the delayed return belongs to.
    const std::uint64_t generation = pet::set_pet_anim(app, pet::Anim::Happy, pet::Facing::Keep, std::nullopt);
    pet::return_to_idle_later(app, generation, kHappyMs);
    pet::say_answer(app, kAlreadyHere.str(), pet::BubbleMood::Info, kLineMs);
}

void set_second_launch_handler(std::function<void()> new_handler) {
    std::lock_guard lock(handler_mutex);
    handler = std::move(new_handler);
}

void deliver_second_launch() {
    std::function<void()> answer;
    {
        std::lock_guard lock(handler_mutex);
        // Testing the flag and counting under one lock means a launch racing with
        // answer_held_second_launches is either counted before the count is taken or answered on
        // its own.
        if (!pet_on_screen) {
            ++held;
            return;
        }
        answer = current_answer();
    }
    spawn(std::move(answer));
}

void answer_held_second_launches() {
    std::function<void()> answer;
    bool any = false;
    {
        std::lock_guard lock(handler_mutex);
        pet_on_screen = true;
        // Taking the count also clears it: with 3 held, this call answers once and a repeated call
        // finds 0 and stays silent.
        any = std::exchange(held, 0) > 0;
        answer = current_answer();
    }
    // However many launches waited, the pet says it once.
    if (any) spawn(std::move(answer));
}

void reset_second_launches_for_tests() {
    std::lock_guard lock(handler_mutex);
    handler = nullptr;
    pet_on_screen = false;
    held = 0;
}

}  // namespace brivo::app
