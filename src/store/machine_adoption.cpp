#include "store/machine_adoption.h"

#include "common/log.h"
#include "settings/config_save.h"
#include "store/machine_id.h"

namespace brivo::store {

namespace {

// Adoption runs as a step of start-up and logs as start-up does.
constexpr const char* kStartupLog = "brivo_lib";

// Replaces a field that holds the legacy identity; true when it did.
bool retag(std::optional<std::string>& field, std::string_view current, std::string_view legacy) {
    if (!field || *field != legacy) return false;
    field = std::string(current);
    return true;
}

}  // namespace

void adopt_machine_identity_at_start(Store* store, settings::Config& config, const std::filesystem::path& config_path,
                                     std::string_view current, std::string_view legacy) {
    if (current == legacy) return;  // no host id here: nothing to adopt
    if (store != nullptr) {
        auto adopted = adopt_machine_id(*store, legacy, current);
        if (!adopted) {
            log_warn(kStartupLog, "storico, identificativo del computer: {}", display_store_error(adopted.error()));
        } else if (*adopted > 0) {
            log_info(kStartupLog, "storico: {} operazioni riassegnate al nuovo identificativo di questo computer",
                     *adopted);
        }
    }
    const bool organizer_changed = retag(config.organizer.host_paths_machine, current, legacy);
    const bool search_changed = retag(config.search.roots_machine, current, legacy);
    if (!organizer_changed && !search_changed) return;  // the file stays untouched
    if (auto saved = settings::save_config(config_path, config); !saved) {
        log_warn(kStartupLog, "impostazioni, identificativo del computer: {}", saved.error().text());
    }
}

}  // namespace brivo::store
