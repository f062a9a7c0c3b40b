// Reading confirm_batch's argument `edit`, the preview page's JSON form of a
// BatchEdit, with the shell's argument readers and their wording.
#pragma once

#include "core/conventions.h"
#include "tidy/batch_edit.h"

#include <nlohmann/json_fwd.hpp>

namespace brivo::commands {

// The argument `edit` of confirm_batch; the failure is the argument error
// "invalid args `edit` for command `confirm_batch`: {reason}" (a missing field, a
// wrong type, an amount with a fraction, an unknown category).
core::Sentence<tidy::BatchEdit> read_batch_edit(const nlohmann::json& args);

}  // namespace brivo::commands
