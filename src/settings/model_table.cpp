#include "settings/model_table.h"

namespace brivo {

bool model_spec_eq(const ModelSpec& a, const ModelSpec& b) {
    return a.id == b.id && a.name == b.name && a.url == b.url && a.sha256 == b.sha256 &&
           a.file_name == b.file_name && a.license == b.license && a.size == b.size &&
           a.min_memory == b.min_memory && a.ctx == b.ctx;
}

}  // namespace brivo
