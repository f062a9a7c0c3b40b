/*
 * Maps item statuses to fixed text keys; a value outside the enumerators falls through to "ok".
 */
#include "organizer/pending_batch.h"

namespace brivo::organizer {

std::string_view item_status_key(ItemStatus status) {
    switch (status) {
        case ItemStatus::Ok: return "ok";
        case ItemStatus::NoText: return "no_text";
        case ItemStatus::LlmFailed: return "llm_failed";
        case ItemStatus::Duplicate: return "duplicate";
    }
    return "ok";
}

}  // namespace brivo::organizer
