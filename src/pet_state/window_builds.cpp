/*
 * Repeats a shell build while its label is still taken, so the caller may wait through 40 sleeps
 * of 50 ms, about 2 seconds in total.
 */
#include "pet_state/window_builds.h"

#include <chrono>

namespace brivo::pet {

std::expected<void, std::string> build_window_when_free(const PetApp& app, const shell::WindowBuild& build) {
    for (int retries = 0;; ++retries) {
        auto built = app.shell->build_window(build);
        if (built) return {};
        if (!built.error().label_in_use || retries >= kLabelInUseRetries) {
            return std::unexpected(built.error().text);
        }
        app.clock->sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace brivo::pet
