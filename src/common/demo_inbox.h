// The demo documents folder: where demo mode lays out its sample documents, set
// once by the demo's set-up and read by whoever must write there instead of the
// user's own folders (the calendar export, the tidy-up destination, the demo
// hint). Readers see either nothing or the final value.
#pragma once

#include <filesystem>
#include <optional>

namespace brivo::inline common {

// Records the folder; the first call wins. A later call changes nothing and
// logs the warning "demo: cartella dei documenti già impostata".
void set_demo_inbox(std::filesystem::path folder);
// None outside demo mode (until set_demo_inbox ran).
std::optional<std::filesystem::path> demo_inbox();

// Tests only: forgets the folder.
void clear_demo_inbox_for_tests();

}  // namespace brivo::common
