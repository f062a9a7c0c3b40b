// The sentences the command bodies share, Italian and English twins.
#pragma once

#include "app/router.h"
#include "common/text.h"

namespace brivo::commands {

// Also the router's answer for a body that threw.
using app::kInternalError;
inline constexpr TextPair kStartupNotFinished{"Brivo non ha finito di avviarsi.", "Brivo hasn't finished starting up."};
inline constexpr TextPair kSkinMissing{"Non trovo il mio costume: reinstalla Brivo.",
                                       "I can't find my costume: reinstall Brivo."};

// Log target of the command bodies.
inline constexpr const char* kCommandsLog = "brivo_lib::commands";

}  // namespace brivo::commands
