/*
 * Polls the lookup on the caller's thread, sleeping on the given clock between tries, until a view
 * appears or patience runs out.
 */
#include "core/app_state_wait.h"

#include "common/log.h"
#include "core/command_texts.h"

#include <chrono>

namespace brivo::core {
namespace {

using namespace std::chrono_literals;

constexpr auto kStep = 25ms;
constexpr auto kPatience = 20s;
constexpr std::uint64_t kNotableWaitMs = 50;

}  // namespace

std::expected<AppStateView, std::string> wait_for_app_state(pet::Clock& clock) {
    const auto start = clock.now();
    for (;;) {
        if (auto view = look_up_app_state()) {
            const std::uint64_t waited = pet::whole_ms_between(start, clock.now());
            if (waited >= kNotableWaitMs) {
                log_info(kCommandsLog, "pagina della ketta in anticipo sull'avvio: attesi {} ms", waited);
            }
            return *view;
        }
        // Tested only after a failed look-up, so there is at least one try, and a state that
        // appears during the last sleep is still returned.
        if (clock.now() - start >= kPatience) return std::unexpected(kStartupNotFinished.str());
        clock.sleep_for(kStep);
    }
}

}  // namespace brivo::core
