// What set-up hands to the after-setup task: set-up itself shows nothing, so its
// messages for the user wait here until that task takes them and says them in the
// bubble.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brivo::app {

struct AfterSetupInputs {
    bool settings_damaged = false;              // config.json existed but was unreadable or invalid
    std::optional<std::string> archive_notice;  // the archive was set aside, or none could be opened
    std::optional<std::string> memory_notice;   // the model is too big for this computer's memory
    bool operator==(const AfterSetupInputs&) const = default;
};

// Set-up stores the inputs once; the after-setup task takes them (once: a second
// take answers none).
void store_after_setup_inputs(AfterSetupInputs inputs);
std::optional<AfterSetupInputs> take_after_setup_inputs();

}  // namespace brivo::app
