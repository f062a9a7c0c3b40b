// The pet engine on fakes, in virtual time: the pet window at (1000, 1450) pixels
// on the floor of one screen (work area 0, 50, 2880 x 1700; the pet 240 x 300, so
// the floor is y 1450 and the right end x 2640), shown and idle; display-link
// frames that each advance the clock by 1/75 s; scripted random words.
//
// Inputs are timers at virtual instants (`at`, `send_at`); `close_at` drops the
// test's sender, which ends the loop. `run` runs pet_engine_loop on a thread of its
// own and waits for it; timers run on that thread, so they may look at the state.
#pragma once

#include "pet_state/engine.h"
#include "pet_state/fake/scripted_rng.h"
#include "pet_state/moves.h"
#include "pet_state/pet_events.h"
#include "unit/pet_state/pet_fixture.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brivo::pet::testing {

using namespace std::chrono_literals;

inline constexpr auto kLinkFrame = std::chrono::nanoseconds(1'000'000'000 / 75);

class EngineFixture : public PetFixture {
public:
    EngineFixture() {
        shell->add_window("kessa", FakeWindow{true, {500, 725}, {120, 150}, 1});
        change([](PetFields& f) { f.window_visible = true; });
        platform.update([this](desktop::FakeScript& s) {
            s.frames = 100'000'000;
            s.on_frame = [clock = clock] { clock->advance(kLinkFrame); };
        });
        config.sound.enabled = false;
        // Equal quiet hours: never night, whatever the time zone of the machine.
        config.pet.night_start = "12:00";
        config.pet.night_end = "12:00";
    }

    // Words that make every decision on the ground a 5 s hold of idle, with the
    // fixture's mood 60 and energy 70: no place (a draw near 1), the brain's U, a
    // pick at 0.7 of its table (the idle entry lies between 0.65 and 0.74), 5000 ms.
    static std::vector<std::uint64_t> idle_hold_words() {
        return {~0ull, 0, fraction(0.7), fraction(0.75)};
    }
    // The word that is `p` of the way through the 64-bit range.
    static std::uint64_t fraction(double p) {
        return static_cast<std::uint64_t>(static_cast<long double>(p) * 18446744073709551616.0L);
    }

    ~EngineFixture() override {
        platform.update([](desktop::FakeScript& s) { s.on_frame = nullptr; });
    }

    // A fresh engine state as the thread would start it, with `words` for its generator.
    EngineState make_engine(std::vector<std::uint64_t> words = {}) {
        auto [tx, rx] = engine_channel();
        sender.emplace(std::move(tx));
        return make_engine_state(EngineStartContext{std::make_shared<PetApp>(app), std::move(rx),
                                                    std::make_unique<ScriptedRng>(std::move(words))});
    }

    void vitals(double mood, double energy) {
        change([&](PetFields& f) {
            f.mood = mood;
            f.energy = energy;
        });
    }

    // Virtual time since the clock started.
    Clock::duration elapsed() { return clock->now() - clock->start(); }
    // Runs `action` when `t` has passed since the clock started.
    void at(Clock::duration t, std::function<void()> action) {
        clock->after(t - elapsed(), std::move(action));
    }
    void send_at(Clock::duration t, EngineMsg msg) {
        at(t, [this, msg] { sender->send(msg); });
    }
    void input_at(Clock::duration t, PetInputKind kind, std::string data = {}) {
        send_at(t, EngineMsg::input_of(kind, std::move(data)));
    }
    void close_at(Clock::duration t) {
        at(t, [this] { sender.reset(); });
    }
    void run(EngineState& engine) {
        std::thread loop([&engine] { pet_engine_loop(engine); });
        loop.join();
    }

    // The pet window's position in pixels.
    std::pair<double, double> pet_at() {
        const auto w = shell->window("kessa");
        return {2 * w->position.x, 2 * w->position.y};
    }
    void put_pet_at(double x, double y) {
        auto w = *shell->window("kessa");
        w.position = {x / 2, y / 2};
        shell->add_window("kessa", w);
    }
    // The animation names sent to the page, in order.
    std::vector<std::string> anims_sent() {
        std::vector<std::string> names;
        for (const auto& payload : sent(kAnimEvent)) names.push_back(payload["anim"]);
        return names;
    }
    std::vector<bool> link_requests() { return platform.script().link_requests; }

    std::optional<EngineSender> sender;
};

}  // namespace brivo::pet::testing
