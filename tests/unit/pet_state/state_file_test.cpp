/*
 * Checks how mood, energy and the do-not-disturb flag are read from state.json at the start,
 * brought up to date for the time away and written back. `load_vitals` comes first in each round
 * trip because it also records the path that `save_vitals` writes to. A file that can't be read or
 * parsed gives the defaults, mood 60 and energy 70, with a warning; a missing file gives them
 * silently. The parsing and text functions are tested on their own too, with their exact error
 * texts and layout.
 */
#include "pet_state/state_file.h"

#include "common/fileops.h"
#include "support/temp_dir.h"
#include "unit/pet_state/pet_fixture.h"

#include <cmath>
#include <optional>

namespace brivo::pet {
namespace {

using testing::PetFixture;
using brivo::testing::TempDir;

constexpr std::uint64_t kNow = 1767225600;  // the fake wall clock's start

// Mood after `minutes` of relaxation toward 60, as the catch-up charges it.
double relaxed(double mood, double minutes) { return mood + (60 - mood) * (1 - std::exp(-minutes / 30)); }

// One start: the file's content and the vitals expected from it. The warning is only a prefix,
// since the parser's own words may follow the opening bracket.
struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // none: no state.json
    double mood;
    double energy;
    bool dnd;
    const char* warning;  // the start of the expected warning, or nullptr for none
};

class LoadVitals : public PetFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadVitals, StartsFromTheFileAndTheTimeAway) {
    const LoadCase& c = GetParam();
    TempDir dir;
    if (c.file) dir.write("state.json", *c.file);

    load_vitals(app, dir.path());

    const auto f = fields();
    EXPECT_EQ(f.state_path, dir.path() / "state.json");
    EXPECT_DOUBLE_EQ(f.mood, c.mood);
    EXPECT_DOUBLE_EQ(f.energy, c.energy);
    EXPECT_EQ(f.dnd, c.dnd);
    const auto warnings = messages(LogLevel::Warn);
    if (c.warning == nullptr) {
        // gtest evaluates the streamed text only when the check fails, so `front()` is not called
        // on an empty vector.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with((dir.path() / "state.json").string() + " " + c.warning)) << warnings[0];
    }
}

// Builds a state file's text; the doubled braces are fmt's escapes for single ones. A `saved_at`
// of 0 means no time away is charged, which lets a test load exactly the values it wrote.
std::string saved(double mood, double energy, std::uint64_t saved_at, bool dnd = false) {
    return fmt::format(R"({{"vitals": {{"mood": {}, "energy": {}}}, "dnd": {}, "saved_at": {}}})", mood, energy, dnd,
                       saved_at);
}

// Time away adds 4 energy per minute, up to 100, and pulls the mood toward 60: one minute turns 30
// into 34, ten hours reach the cap. Absences count as twelve hours at most, and a time in the
// future counts as none. One bad known field discards the whole file, so "energy_missing" also
// loses its `dnd` of true. Unknown keys are skipped even when doubled, while a doubled known key
// is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadVitals,
    ::testing::Values(
        LoadCase{"missing", std::nullopt, 60, 70, false, nullptr},
        LoadCase{"saved_at_zero", saved(20, 30, 0), 20, 30, false, nullptr},
        LoadCase{"saved_at_absent", R"({"vitals": {"mood": 20, "energy": 30}})", 20, 30, false, nullptr},
        LoadCase{"dnd_absent", R"({"vitals": [55, 40]})", 55, 40, false, nullptr},
        LoadCase{"ten_hours_ago", saved(20, 30, kNow - 36000), relaxed(20, 600), 100, false, nullptr},
        LoadCase{"thirty_days_count_as_twelve_hours", saved(20, 30, kNow - 30 * 86400, true), relaxed(20, 720), 100,
                 true, nullptr},
        LoadCase{"one_minute_ago", saved(20, 30, kNow - 60), relaxed(20, 1), 34, false, nullptr},
        LoadCase{"saved_in_the_future", saved(20, 30, kNow + 3600), 20, 30, false, nullptr},
        LoadCase{"out_of_range_clamped", saved(150, -5, 0), 100, 0, false, nullptr},
        LoadCase{"unknown_keys_skipped", R"({"x": 1, "x": 2, "vitals": {"mood": 1, "energy": 2, "y": []}})", 1, 2,
                 false, nullptr},
        LoadCase{"mood_overflows", R"({"vitals": {"mood": 1e400, "energy": 30}})", 60, 70, false, "non valido ("},
        LoadCase{"mood_not_a_number", R"({"vitals": {"mood": "tanto", "energy": 30}})", 60, 70, false,
                 "non valido ("},
        LoadCase{"duplicate_mood", R"({"vitals": {"mood": 10, "mood": 20, "energy": 30}})", 60, 70, false,
                 "non valido (duplicate field `mood`): stato della ketta da capo"},
        LoadCase{"duplicate_dnd", R"({"dnd": true, "dnd": false})", 60, 70, false,
                 "non valido (duplicate field `dnd`): stato della ketta da capo"},
        LoadCase{"energy_missing", R"({"vitals": {"mood": 10}, "dnd": true})", 60, 70, false,
                 "non valido (missing field `energy`)"},
        LoadCase{"negative_saved_at", R"({"saved_at": -5})", 60, 70, false, "non valido ("},
        LoadCase{"not_json", "{ciao", 60, 70, false, "non valido ("},
        LoadCase{"not_text", "{\"dnd\": \"s\xC3\x28\"}", 60, 70, false,
                 "illeggibile: stream did not contain valid UTF-8"},
        LoadCase{"not_an_object", "[1, 2]", 60, 70, false, "non valido (invalid type: sequence, expected struct Saved)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PetFixture, AnUnreadableStateFileIsLoggedAndTheDefaultsApply) {
    TempDir dir;
    // A directory under the file's name exists but can't be read as a file, which separates this
    // case from a missing file and its silent defaults.
    std::filesystem::create_directory(dir / "state.json");
    // A value other than the default shows that a failed load really writes the defaults instead
    // of leaving the fields as they were.
    change([](PetFields& f) { f.mood = 5; });

    load_vitals(app, dir.path());

    EXPECT_DOUBLE_EQ(fields().mood, 60);
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with((dir / "state.json").string() + " illeggibile: ")) << warnings[0];
}

TEST_F(PetFixture, LoadingLogsTheVitalsItStartsFrom) {
    TempDir dir;
    dir.write("state.json", saved(42.5, 30, 0, true));
    load_vitals(app, dir.path());
    EXPECT_TRUE(logged(LogLevel::Info, "ketta: umore 42.5, energia 30, non disturbare true"));
}

TEST(ReadVitals, ReadsAnObjectOrAPairAndNamesWhatIsWrong) {
    struct Case {
        const char* json;
        std::optional<Vitals> vitals;
        const char* error;
    };
    // An object may have its keys in either order, but a pair is read as mood, then energy: "[55,
    // 40]" equals mood 55, energy 40.
    const Case cases[] = {
        {R"({"energy": 40, "mood": 55, "tail": "lunga"})", Vitals{55, 40}, ""},
        {"[55, 40]", Vitals{55, 40}, ""},
        {"[55.5, 40]", Vitals{55.5, 40}, ""},
        {R"({"mood": 55})", std::nullopt, "missing field `energy`"},
        {R"({"energy": 55})", std::nullopt, "missing field `mood`"},
        {"[55]", std::nullopt, "invalid length 1, expected struct Vitals with 2 elements"},
        {R"("55")", std::nullopt, "invalid type: string \"55\", expected struct Vitals"},
        {R"({"mood": true, "energy": 1})", std::nullopt, "invalid type: boolean `true`, expected f64"},
        {R"({"mood": 1, "energy": 2, "energy": 3})", std::nullopt, "duplicate field `energy`"},
    };
    for (const auto& c : cases) {
        const auto read = read_vitals(c.json);
        if (c.vitals) {
            ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error();
            EXPECT_EQ(*read, *c.vitals) << c.json;
        } else {
            ASSERT_FALSE(read.has_value()) << c.json;
            EXPECT_EQ(read.error(), c.error) << c.json;
        }
    }
}

// A whole number keeps its decimal, 70 becoming "70.0", and the text ends at the closing brace
// without a line break.
TEST(SavedText, WritesTheKeysInOrderTwoSpacesPerLevel) {
    EXPECT_EQ(saved_text(Saved{{61.5, 70}, true, 1767225600}),
              "{\n"
              "  \"vitals\": {\n"
              "    \"mood\": 61.5,\n"
              "    \"energy\": 70.0\n"
              "  },\n"
              "  \"dnd\": true,\n"
              "  \"saved_at\": 1767225600\n"
              "}");
}

TEST_F(PetFixture, SavingWritesWhatTheNextStartReads) {
    TempDir dir;
    load_vitals(app, dir.path());
    change([](PetFields& f) {
        f.mood = 33.25;
        f.energy = 12;
        f.dnd = true;
    });
    // Moves the clock so that the saved time must be that of the save, `kNow` + 90, and not that
    // of the load.
    clock->advance(std::chrono::seconds(90));

    save_vitals(app);

    const auto back = parse_saved(brivo::testing::read_all(dir / "state.json"));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, (Saved{{33.25, 12}, true, kNow + 90}));
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json.tmp"));
}

TEST_F(PetFixture, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string old = saved(20, 30, 7);
    dir.write("state.json", old);
    load_vitals(app, dir.path());
    // Makes the new text differ from the old, so an unchanged file proves that the failed save did
    // not touch it.
    change([](PetFields& f) { f.mood = 99; });
    {
        // The scope ends the injected fault right after the save. The rename is the last step that
        // could replace the old file, so failing it must leave that file whole and the temporary
        // one removed.
        fileops::Faults faults;
        faults.fail_rename = true;
        fileops::ScopedFaults scoped(faults);
        save_vitals(app);
    }
    EXPECT_EQ(brivo::testing::read_all(dir / "state.json"), old);
    EXPECT_FALSE(std::filesystem::exists(dir / "state.json.tmp"));
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("salvataggio di " + (dir / "state.json").string() + ": ")) << warnings[0];
}

// With no path recorded yet the save returns without a write and without a log line, not even a
// warning.
TEST_F(PetFixture, SavingBeforeTheStateWasLoadedWritesNothing) {
    save_vitals(app);
    EXPECT_EQ(log_count(), 0u);
}

}  // namespace
}  // namespace brivo::pet
