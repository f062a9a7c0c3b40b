// Images dropped on the pet: the pet offers to make one PDF of them, one page per
// image, sorted by name; then tells what it left out and what it made, and offers
// to open or undo it. Only when the offer cannot be shown do the images take the
// ordinary tidy-up road.
#pragma once

#include "core/app_state.h"
#include "pet_state/pet_app.h"

#include <memory>
#include <string>
#include <vector>

namespace brivo::commands {

// By display name: lower-cased, digit runs compared by value ("foto2" < "foto10"),
// the names as they are deciding last.
bool natural_name_less(const std::string& a, const std::string& b);

// "Ho lasciato fuori ..." for the skipped inputs; empty when none.
std::string skipped_report(const std::vector<organizer::FileIssue>& skipped);

// The flow itself, run as a task of its own by drop_files (not awaited).
void pdf_drop_flow(const std::shared_ptr<const pet::PetApp>& app, const std::shared_ptr<core::AppState>& state,
                   std::vector<std::string> paths);

}  // namespace brivo::commands
