// Reading the settings page's edits: what the page may leave out, the lenient
// readings, one wrong-type row per record with its exact reason, and the array
// form. The sections' reasons are the settings file reader's own wording.
#include "commands/settings/editable_settings_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brivo::commands {
namespace {

using nlohmann::json;

// The eight required fields, as a page sends them.
json required_fields() {
    // Each test starts from a fresh copy and changes what it needs. Several values differ from the
    // defaults on purpose of the checks: night_start is 22:00 here against a default of 23:00, so
    // a value that was read can be told from one that was filled in.
    return json::parse(R"({
        "destination_root": null,
        "destinations": {"lavoro": "Lavoro/{anno}"},
        "move_files": false,
        "watch": {"enabled": true, "folder": "/home/anna/Scaricati", "extensions": ["pdf", "md"]},
        "reminders": {"from_time": "09:15", "morning_brief": false},
        "pet": {"sleep_idle_minutes": 7, "night_start": "22:00", "night_end": "06:30", "tricks": false,
                "climb_windows": true, "hide_edges": false, "seasonal": true, "size": "grande", "activity": "calma"},
        "dnd": true,
        "personality": "Sii breve."
    })");
}

TEST(EditableSettingsReader, RequiredFieldsOnlyLeaveTheOptionalOnesUngiven) {
    auto edits = read_editable_settings(required_fields());
    ASSERT_TRUE(edits) << edits.error();
    // The key is required but may be null, which reads as no folder chosen.
    EXPECT_FALSE(edits->destination_root);
    EXPECT_EQ(edits->destinations, (std::map<settings::Category, std::string>{{settings::Category::Lavoro, "Lavoro/{anno}"}}));
    EXPECT_TRUE(edits->watch.enabled);
    EXPECT_EQ(edits->watch.folder, std::filesystem::path("/home/anna/Scaricati"));
    EXPECT_EQ(edits->watch.extensions, (std::vector<std::string>{"pdf", "md"}));
    EXPECT_EQ(edits->reminders.from_time, "09:15");
    EXPECT_EQ(edits->pet.sleep_idle_minutes, 7u);
    EXPECT_EQ(edits->pet.size, settings::PetSize::Large);
    EXPECT_EQ(edits->pet.activity, settings::PetActivity::Calm);
    EXPECT_TRUE(edits->dnd);
    EXPECT_EQ(edits->personality, "Sii breve.");
    // Fields that were not sent must stay empty and not take a default, so that the caller can
    // tell "not sent" from a value the page did send.
    EXPECT_FALSE(edits->search || edits->focus || edits->sound || edits->ocr_enabled || edits->allow_low_ram ||
                 edits->pause || edits->shortcut || edits->language);
}

TEST(EditableSettingsReader, NullOptionalFieldsAreNotGivenAndOthersAreRead) {
    json values = required_fields();
    values["destination_root"] = "/home/anna/Archivio";
    // Null on an optional field means the same as leaving the key out.
    values["search"] = nullptr;
    values["focus"] = {{"minutes", 40}};
    values["sound"] = {{"enabled", true}, {"volume", 0.25}};
    values["ocr_enabled"] = false;
    values["allow_low_ram"] = nullptr;
    values["pause"] = {{"enabled", true}, {"minutes", 45}};
    // Empty keys are accepted as they are; the reader does not check whether a shortcut makes
    // sense.
    values["shortcut"] = {{"enabled", false}, {"keys", ""}};
    values["language"] = "en";
    // An unknown key is ignored and does not cause a refusal.
    values["unknown_key"] = 12;
    auto edits = read_editable_settings(values);
    ASSERT_TRUE(edits) << edits.error();
    EXPECT_EQ(edits->destination_root, "/home/anna/Archivio");
    EXPECT_FALSE(edits->search);
    EXPECT_EQ(edits->focus, (settings::FocusConfig{40, 5}));  // break_minutes takes its default
    // 0.25 has an exact binary form, so comparing it as a float is reliable.
    EXPECT_EQ(edits->sound, (settings::SoundConfig{true, 0.25f}));
    // This compares an optional with false, and an empty optional would not be equal. It therefore
    // proves that a sent false is kept apart from a field that was not sent.
    EXPECT_EQ(edits->ocr_enabled, false);
    EXPECT_FALSE(edits->allow_low_ram);
    EXPECT_EQ(edits->pause, (settings::PauseConfig{true, 45}));
    EXPECT_EQ(edits->shortcut, (settings::ShortcutConfig{false, ""}));
    EXPECT_EQ(edits->language, settings::LanguageSetting::English);
}

TEST(EditableSettingsReader, LenientReadings) {
    json values = required_fields();
    // An unknown size falls back to Normal instead of refusing the whole edit. The activity is
    // written as an object with a single key and a null value, which reads the same as the bare
    // name "vivace".
    values["pet"] = {{"size", "enorme"}, {"activity", {{"vivace", nullptr}}}};
    // A language that isn't offered becomes Auto, again without an error.
    values["language"] = "de";
    // The inner braces around one string build a one-element JSON array, not a plain string.
    values["search"] = {{"roots", {"/home/anna/Foto"}}};
    // An empty section is valid and takes all its defaults, unlike a missing "watch", which is a
    // required key.
    values["watch"] = json::object();
    auto edits = read_editable_settings(values);
    ASSERT_TRUE(edits) << edits.error();
    EXPECT_EQ(edits->pet.size, settings::PetSize::Normal);
    EXPECT_EQ(edits->pet.activity, settings::PetActivity::Lively);
    // Assigning "pet" replaced the whole object, so the 22:00 from required_fields() is gone and
    // the default shows.
    EXPECT_EQ(edits->pet.night_start, "23:00");  // absent keys take the section's defaults
    EXPECT_EQ(edits->language, settings::LanguageSetting::Auto);
    ASSERT_TRUE(edits->search);
    EXPECT_EQ(edits->search->roots, (std::vector<std::string>{"/home/anna/Foto"}));
    EXPECT_FALSE(edits->search->read_contents);  // false, unlike the settings file's default
    EXPECT_EQ(edits->watch, settings::WatchConfig{});
    EXPECT_EQ(edits->watch.extensions, (std::vector<std::string>{"pdf"}));

    // The language accepts the same single-key object form as the activity.
    values["language"] = {{"en", nullptr}};
    edits = read_editable_settings(values);
    ASSERT_TRUE(edits) << edits.error();
    EXPECT_EQ(edits->language, settings::LanguageSetting::English);
}

struct RefusedCase {
    const char* name;
    const char* key;
    // Since null stands for removal, this table can't express a key that is sent as null.
    json value;  // null: the key is removed
    const char* reason;
};

class EditableSettingsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(EditableSettingsRefused, FirstFailureIsTheReason) {
    json values = required_fields();
    // Just one key differs from a valid record, so the reason has to come from that key.
    if (GetParam().value.is_null()) {
        values.erase(GetParam().key);
    } else {
        values[GetParam().key] = GetParam().value;
    }
    auto edits = read_editable_settings(values);
    ASSERT_FALSE(edits);
    EXPECT_EQ(edits.error(), GetParam().reason);
}

// The wording depends on the place. Sections such as pet or focus say "a string" without quoting
// it, while search and the plain fields quote the text, as in string "yes". Numbers and booleans
// are quoted in both. A wrong value inside a section gives the inner type: 2.5 minutes reports
// u64, not PetConfig.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditableSettingsRefused,
    ::testing::Values(
        RefusedCase{"MissingPet", "pet", nullptr, "missing field `pet`"},
        RefusedCase{"MissingDnd", "dnd", nullptr, "missing field `dnd`"},
        RefusedCase{"PetText", "pet", "x", "invalid type: a string, expected struct PetConfig"},
        RefusedCase{"WatchNumber", "watch", 3, "invalid type: integer `3`, expected struct WatchConfig"},
        RefusedCase{"RemindersBool", "reminders", true, "invalid type: boolean `true`, expected struct RemindersConfig"},
        RefusedCase{"FocusText", "focus", "25", "invalid type: a string, expected struct FocusConfig"},
        RefusedCase{"SoundNumber", "sound", 1, "invalid type: integer `1`, expected struct SoundConfig"},
        RefusedCase{"PauseText", "pause", "on", "invalid type: a string, expected struct PauseConfig"},
        RefusedCase{"ShortcutBool", "shortcut", false, "invalid type: boolean `false`, expected struct ShortcutConfig"},
        RefusedCase{"SearchText", "search", "/x", "invalid type: string \"/x\", expected struct SearchEditable"},
        RefusedCase{"DestinationsKey", "destinations", json{{"work", "W"}},
                    "unknown variant `work`, expected one of `lavoro`, `viaggio`, `scuola`, `fatture`, `personale`, "
                    "`altro`"},
        RefusedCase{"DestinationsList", "destinations", json::array(), "invalid type: a sequence, expected a map"},
        RefusedCase{"MoveFilesText", "move_files", "yes", "invalid type: string \"yes\", expected a boolean"},
        RefusedCase{"PersonalityNumber", "personality", 4, "invalid type: integer `4`, expected a string"},
        RefusedCase{"RootNumber", "destination_root", 7, "invalid type: integer `7`, expected a string"},
        RefusedCase{"SleepFraction", "pet", json{{"sleep_idle_minutes", 2.5}},
                    "invalid type: floating point `2.5`, expected u64"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditableSettingsReader, ArrayInFieldOrder) {
    // Positions replace keys here: the eight required fields come first, in the order of
    // required_fields(), followed by search, focus, sound and ocr_enabled. The sections are arrays
    // too. Twelve of the 16 places are filled, and the missing ones at the end are optional, so
    // they are simply not given.
    const json values = json::parse(R"([
        "/srv/archivio", {"fatture": "Fatture"}, true,
        [true, null, ["txt"]], ["07:45", true],
        [3, "21:00", "06:00", true, true, true, false, "piccola", "vivace"], false, "Ciao",
        [["/home/anna/Foto"], true], [30, 10], null, true
    ])");
    auto edits = read_editable_settings(values);
    ASSERT_TRUE(edits) << edits.error();
    EXPECT_EQ(edits->destination_root, "/srv/archivio");
    EXPECT_TRUE(edits->move_files);
    EXPECT_EQ(edits->watch.extensions, (std::vector<std::string>{"txt"}));
    EXPECT_EQ(edits->reminders.from_time, "07:45");
    EXPECT_EQ(edits->pet.size, settings::PetSize::Small);
    // The seventh place in the pet array is seasonal, the only false among its four flags, so a
    // shift by one position would show.
    EXPECT_FALSE(edits->pet.seasonal);
    EXPECT_EQ(edits->personality, "Ciao");
    ASSERT_TRUE(edits->search);
    EXPECT_TRUE(edits->search->read_contents);
    EXPECT_EQ(edits->focus, (settings::FocusConfig{30, 10}));
    // A null inside the array holds its place and counts as not given, so the true after it still
    // lands on ocr_enabled.
    EXPECT_FALSE(edits->sound);
    EXPECT_EQ(edits->ocr_enabled, true);
    EXPECT_FALSE(edits->language);

    // Three values end before watch, which is required. The number in the error is the length
    // found, against the 16 of a full record.
    EXPECT_EQ(read_editable_settings(json::array({nullptr, json::object(), false})).error(),
              "invalid length 3, expected struct EditableSettings with 16 elements");
    EXPECT_EQ(read_editable_settings(json("x")).error(), "invalid type: string \"x\", expected struct EditableSettings");
}

}  // namespace
}  // namespace brivo::commands
