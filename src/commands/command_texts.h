// The sentences the command bodies share, Italian and English twins.
#pragma once

#include "common/text.h"

namespace brivo::commands {

inline constexpr TextPair kInternalError{"Errore interno: riprova tra un attimo.",
                                         "Internal error: try again in a moment."};
inline constexpr TextPair kStartupNotFinished{"Brivo non ha finito di avviarsi.", "Brivo hasn't finished starting up."};
inline constexpr TextPair kSkinMissing{"Non trovo il mio costume: reinstalla Brivo.",
                                       "I can't find my costume: reinstall Brivo."};

// Log target of the command bodies.
inline constexpr const char* kCommandsLog = "brivo_lib::commands";

}  // namespace brivo::commands
