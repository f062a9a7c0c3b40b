#include "autostart/autostart_error.h"

namespace brivo::autostart {

namespace {

constexpr TextPair kPortable{
    "L'avvio con il sistema non c'è nella versione portatile: lascerebbe tracce su questo computer.",
    "Starting with the computer isn't available in the portable version: it would leave traces on this computer."};
constexpr TextPair kNotHere{"Da qui non posso partire da sola con il computer: {}",
                            "From here I can't start on my own with the computer: {}"};
constexpr TextPair kSystem{"Il sistema non mi lascia cambiare l'avvio automatico: {}",
                           "The system won't let me change the automatic start: {}"};

}  // namespace

std::string autostart_error_text(const AutostartError& error) {
    switch (error.kind) {
        case AutostartError::Kind::Portable: return kPortable.str();
        case AutostartError::Kind::NotHere: return fill(kNotHere, error.reason.str());
        case AutostartError::Kind::System: return fill(kSystem, error.system_text);
    }
    return {};
}

}  // namespace brivo::autostart
