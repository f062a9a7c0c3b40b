// The sentences the command bodies share, Italian and English twins.
#pragma once

#include "common/text.h"
#include "core/router.h"

namespace brivo::core {

// Also the router's answer for a body that threw, and of a failed non-archive job
// where a command says so.
using core::kInternalError;
inline constexpr TextPair kStartupNotFinished{"Brivo non ha finito di avviarsi.", "Brivo hasn't finished starting up."};
inline constexpr TextPair kSkinMissing{"Non trovo il mio costume: reinstalla Brivo.",
                                       "I can't find my costume: reinstall Brivo."};
// The archive did not open at start.
inline constexpr TextPair kNoArchive{"Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.",
                                     "My archive isn't available: history, undo and reminders are off."};
// An archive job or an archive error failed.
inline constexpr TextPair kArchiveProblem{"Il mio archivio ha avuto un problema: riprova.",
                                          "My archive had a problem: try again."};
// config.json not written; filled with one of the "what" texts below.
inline constexpr TextPair kSaveFailed{"Impossibile salvare {} sul disco.", "Couldn't save {} to the disk."};

// What a settings change saves, as the save-failure sentence names it.
inline constexpr TextPair kWhatSettings{"le impostazioni", "the settings"};
inline constexpr TextPair kWhatYourAnswer{"la tua risposta", "your answer"};
inline constexpr TextPair kWhatModelChoice{"la scelta del modello", "the model choice"};
inline constexpr TextPair kWhatWelcomeEnd{"la fine del benvenuto", "the end of the welcome"};
inline constexpr TextPair kWhatAutostart{"la scelta dell'avvio con il computer",
                                         "your choice about starting with the computer"};
inline constexpr TextPair kWhatDontAskAgain{"la scelta di non chiedere più", "your choice not to be asked again"};

// Log target of the command bodies.
inline constexpr const char* kCommandsLog = "brivo_lib::commands";

}  // namespace brivo::core
