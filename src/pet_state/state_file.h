// state.json in the data folder: mood, energy and do-not-disturb across runs.
//
//   {
//     "vitals": {
//       "mood": 60.0,
//       "energy": 70.0
//     },
//     "dnd": false,
//     "saved_at": 1767225600
//   }
//
// Reading is strict about what it knows: "vitals" needs both numbers (an array
// [mood, energy] reads too), "dnd" is a boolean, "saved_at" whole Unix seconds; a
// known key given twice makes the file invalid; unknown keys are skipped. Any
// missing top-level key takes its default. A file that does not read is logged and
// the pet starts from 60 and 70: the program never refuses to start for it.
#pragma once

#include "pet_state/pet_app.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brivo::pet {

struct Saved {
    Vitals vitals;
    bool dnd = false;
    std::uint64_t saved_at = 0;  // Unix seconds of the save; 0: no catch-up
    bool operator==(const Saved&) const = default;
};

// The JSON reader's error text on failure ("missing field `energy`", ...).
std::expected<Saved, std::string> parse_saved(std::string_view text);
std::expected<Vitals, std::string> read_vitals(std::string_view json_text);

// Pretty text, two spaces per level, keys in the order above.
std::string saved_text(const Saved& saved);

// Called once by set-up before any window shows: reads state.json, charges the
// time away, stores mood, energy, do-not-disturb and the file's path.
void load_vitals(const PetApp& app, const std::filesystem::path& data_dir);

// Writes state.json from the pet state through state.json.tmp and a rename.
// Failures are logged; the previous file stays as it was.
void save_vitals(const PetApp& app);

}  // namespace brivo::pet
