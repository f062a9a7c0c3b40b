// A GPU that crashed or hung the language-model server during this run: the
// `gpu_failed` setting remembers it, and when the large model is in use the pet
// offers to go back to the small one, which is bearable on the processor.
#pragma once

#include "core/conventions.h"
#include "model_download/model_download.h"


namespace brivo::model_download {

// After a batch of classification work: when the GPU failed this run and the
// settings do not say so yet, saves `gpu_failed` (kept in memory even when the
// file cannot be written) and, for the large model, asks the question in the
// background.
void gpu_failure_persist(const core::PetHandle& app);
// 6 s on the pet's clock, then asks (ask facility) "Switch back to Ministral 3 3B?";
// "yes" uses it.
void gpu_failure_question(const core::PetHandle& app);
// The table model becomes the active one: at once when its file is present, else
// after its download.
void use_model(const core::PetHandle& app, const settings::ModelSpec& model);

}  // namespace brivo::model_download
