#include "tidy/history_clear.h"

#include "common/log.h"
#include "store/history.h"
#include "tidy/recovery_gate.h"
#include "tidy/undo.h"

#include <mutex>

namespace brivo::tidy {

core::Sentence<void> clear_history(core::AppState& state) {
    // Held by an undo throughout, and by a confirmation from its first record to its
    // end; held here for the clear, so that neither begins to write meanwhile.
    std::unique_lock undoing(state.undo, std::try_to_lock);
    if (!undoing.owns_lock() || recovery_gate_closed()) {
        log_info(core::kCommandsLog, "storico non cancellato: c'è un lavoro sui file in corso");
        return std::unexpected(kClearWhileWorking.str());
    }
    auto cleared = core::archive_job(state.store, [](store::Store& store) { return store::clear_history_task(store); });
    // Nothing the menu's question offers to undo is on record any more.
    if (cleared) withdraw_undo_question();
    return cleared;
}

}  // namespace brivo::tidy
