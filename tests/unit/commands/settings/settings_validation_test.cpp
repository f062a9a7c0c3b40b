// The checks of save_settings: one row per rule with its sentence in both
// languages, the cleaned values that pass, and the edge cases of times, limits,
// extensions, search folders (duplicates, network mounts, another computer's
// stamp) and the shortcut.
#include "commands/settings/settings_validation.h"

#include "commands/settings/settings_view.h"

#include "common/text.h"
#include "organizer/destination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace brivo::commands {
namespace {

namespace fs = std::filesystem;

// Repeats whole pieces, so with a letter of several bytes the count is in characters: 4001 times
// "è" is 8002 bytes in UTF-8. Zero or a negative count gives an empty text.
std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The settings page's values as the view shows the configuration.
EditableSettings page_values(const settings::Config& config) { return build_settings_view(config, ViewFacts{}).values; }

// The members are the inputs of one check and `validate` reads them when called, so a test changes
// `snapshot`, `portable` or `directories` first and then validates. `snapshot` plays the stored
// configuration that the page's values are compared with and laid over.
class SettingsValidation : public ::testing::Test {
protected:
    // The interface language is global and picks the language of the error sentences, so each test
    // starts from Italian.
    void SetUp() override { set_ui_language(UiLanguage::Italian); }
    // Runs even when an ASSERT leaves a test during its English pass, so the language doesn't leak
    // into the next test.
    void TearDown() override { set_ui_language(UiLanguage::Italian); }

    std::expected<settings::Config, std::string> validate(const EditableSettings& values, bool move_confirmed = false) {
        return validate_settings(ValidationInput{values, move_confirmed, snapshot, portable, "machine-A", folders, parse});
    }

    settings::Config snapshot = settings::default_config();
    bool portable = false;
    // "/mnt/nas/dati" is listed here and among the network mounts: it exists, so only the network
    // rule can refuse it.
    std::set<std::string> directories{"/home/anna/Foto", "/home/anna/Musica", "/mnt/nas/dati", "/home/anna/Posta"};
    std::set<std::string> network_mounts{"/mnt/nas/dati"};
    FolderFacts folders{
        [this](const fs::path& path) {
            // Trailing slashes are stripped so that "/home/anna/Foto/" finds "/home/anna/Foto".
            // The size check leaves the root "/" as it is.
            std::string text = path.native();
            while (text.size() > 1 && text.ends_with('/')) text.pop_back();
            return directories.contains(text);
        },
        [this](const fs::path& path) { return network_mounts.contains(path.native()); },
    };
    // Stands in for the shortcut module's check: letters after Ctrl or Alt.
    ShortcutParser parse = [](std::string_view keys) -> std::expected<std::string, std::string> {
        // Blank keys fail here too, since they start with neither prefix.
        if (keys.starts_with("Ctrl+") || keys.starts_with("Alt+")) return std::string(keys);
        return std::unexpected(std::string("Scorciatoia non valida."));
    };
};

TEST_F(SettingsValidation, DefaultValuesPassUnchanged) {
    auto result = validate(page_values(snapshot));
    ASSERT_TRUE(result) << result.error();
    // The view and the validation must be inverse to each other on the defaults. A default that
    // broke its own rule, or that the page showed in a form not turned back on saving, would fail
    // here.
    EXPECT_EQ(*result, snapshot);
}

TEST_F(SettingsValidation, EachRuleRefusesWithItsSentence) {
    // Each row spoils one part of a page that is otherwise valid, so the sentence can only come
    // from the rule named by the row.
    struct Case {
        const char* name;
        std::function<void(EditableSettings&)> edit;
        const char* italian;
        const char* english;
    };
    // Rows that fix an order or a form: " .DOC" is cleaned before it is quoted, so the sentence
    // says ".doc", and "..." is cleaned to nothing, leaving only the sentence's own dot.
    // "//server/share" is not among the known directories yet gets the network sentence, so that
    // check comes before the search for the folder. NaN fails every ordered comparison, so the
    // volume check has to require a value inside the range. The shortcut row repeats one sentence
    // because the parser's text is passed on untranslated.
    const Case cases[] = {
        {"main folder with ..", [](auto& v) { v.destination_root = "/a/../b"; },
         "Cartella principale: il percorso non può contenere \"..\".", "Main folder: the path can't contain \"..\"."},
        {"main folder relative", [](auto& v) { v.destination_root = " Docs "; },
         "Cartella principale: scrivi il percorso completo (per esempio dalla Scrivania con \"Sfoglia…\").",
         "Main folder: write the full path (for example with \"Browse…\")."},
        {"moving without confirmation", [](auto& v) { v.move_files = true; },
         "Per spostare i file invece di copiarli serve la tua conferma.",
         "Moving files instead of copying them needs your confirmation."},
        {"no file type", [](auto& v) { v.watch.extensions.clear(); },
         "Cartella sorvegliata: serve almeno un tipo di file.", "Watched folder: pick at least one file type."},
        {"unreadable type", [](auto& v) { v.watch.extensions = {"pdf", " .DOC"}; },
         "Cartella sorvegliata: non so leggere i file .doc.", "Watched folder: I can't read .doc files."},
        {"only dots", [](auto& v) { v.watch.extensions = {"..."}; },
         "Cartella sorvegliata: non so leggere i file ..", "Watched folder: I can't read . files."},
        {"network watched folder", [](auto& v) { v.watch = {true, fs::path("//server/share"), {"pdf"}}; },
         "Cartella sorvegliata: le cartelle di rete non si possono sorvegliare. Scegline una di questo computer.",
         "Watched folder: network folders can't be watched. Pick one on this computer."},
        {"watched folder on a network mount", [](auto& v) { v.watch = {true, fs::path("/mnt/nas/dati"), {"pdf"}}; },
         "Cartella sorvegliata: le cartelle di rete non si possono sorvegliare. Scegline una di questo computer.",
         "Watched folder: network folders can't be watched. Pick one on this computer."},
        {"missing watched folder", [](auto& v) { v.watch = {true, fs::path("/home/anna/Sparita"), {"pdf"}}; },
         "Cartella sorvegliata: non trovo la cartella /home/anna/Sparita. Cambiala o spegni la sorveglianza.",
         "Watched folder: I can't find the folder /home/anna/Sparita. Change it or turn watching off."},
        {"relative watched folder", [](auto& v) { v.watch = {true, fs::path("Posta"), {"pdf"}}; },
         "Cartella sorvegliata: non trovo la cartella Posta. Cambiala o spegni la sorveglianza.",
         "Watched folder: I can't find the folder Posta. Change it or turn watching off."},
        {"reminders time", [](auto& v) { v.reminders.from_time = "8:30"; },
         "Avvisi dalle: scrivi l'ora come HH:MM (per esempio 08:30).",
         "Reminders from: write the time as HH:MM (for example 08:30)."},
        {"sleep", [](auto& v) { v.pet.sleep_idle_minutes = 721; }, "Sonno: al massimo 720 minuti (0 = mai).",
         "Sleep: 720 minutes at most (0 = never)."},
        {"night start", [](auto& v) { v.pet.night_start = "24:00"; },
         "Notte, inizio: scrivi l'ora come HH:MM (per esempio 08:30).",
         "Night, start: write the time as HH:MM (for example 08:30)."},
        {"night end", [](auto& v) { v.pet.night_end = "12:60"; },
         "Notte, fine: scrivi l'ora come HH:MM (per esempio 08:30).",
         "Night, end: write the time as HH:MM (for example 08:30)."},
        {"persona", [](auto& v) { v.personality = repeated("è", 4001); },
         "Personalità: al massimo 4000 caratteri.", "Personality: 4000 characters at most."},
        {"search ..", [](auto& v) { v.search->roots = {"/home/../etc"}; },
         "Cerca nel computer: il percorso non può contenere \"..\".", "Search this computer: the path can't contain \"..\"."},
        {"search network", [](auto& v) { v.search->roots = {"\\\\server\\share"}; },
         "Cerca nel computer: le cartelle di rete non si possono usare.", "Search this computer: network folders can't be used."},
        {"search network mount", [](auto& v) { v.search->roots = {"/mnt/nas/dati"}; },
         "Cerca nel computer: le cartelle di rete non si possono usare.", "Search this computer: network folders can't be used."},
        {"search relative", [](auto& v) { v.search->roots = {" Foto "}; },
         "Cerca nel computer: scrivi il percorso completo di Foto.", "Search this computer: write the full path of Foto."},
        {"search missing", [](auto& v) { v.search->roots = {"/home/anna/Sparita"}; },
         "Cerca nel computer: non trovo la cartella /home/anna/Sparita.",
         "Search this computer: I can't find the folder /home/anna/Sparita."},
        {"focus 0", [](auto& v) { v.focus->minutes = 0; }, "Concentrazione: da 1 a 180 minuti.", "Focus: 1 to 180 minutes."},
        {"focus 181", [](auto& v) { v.focus->minutes = 181; }, "Concentrazione: da 1 a 180 minuti.", "Focus: 1 to 180 minutes."},
        {"break 0", [](auto& v) { v.focus->break_minutes = 0; }, "Pausa: da 1 a 60 minuti.", "Break: 1 to 60 minutes."},
        {"break 61", [](auto& v) { v.focus->break_minutes = 61; }, "Pausa: da 1 a 60 minuti.", "Break: 1 to 60 minutes."},
        {"volume", [](auto& v) { v.sound->volume = 1.01f; }, "Volume: da 0 a 100%.", "Volume: 0 to 100%."},
        {"volume not a number", [](auto& v) { v.sound->volume = std::nanf(""); }, "Volume: da 0 a 100%.", "Volume: 0 to 100%."},
        {"active break 14", [](auto& v) { v.pause->minutes = 14; }, "Pausa attiva: da 15 a 180 minuti.",
         "Active break: 15 to 180 minutes."},
        {"active break 181", [](auto& v) { v.pause->minutes = 181; }, "Pausa attiva: da 15 a 180 minuti.",
         "Active break: 15 to 180 minutes."},
        {"shortcut", [](auto& v) { v.shortcut = settings::ShortcutConfig{true, "F"}; }, "Scorciatoia non valida.",
         "Scorciatoia non valida."},
    };
    for (const auto& c : cases) {
        // Fresh values for each row, so that one row's edit can't cause the refusal expected from
        // the next.
        EditableSettings values = page_values(snapshot);
        c.edit(values);
        for (const auto language : {UiLanguage::Italian, UiLanguage::English}) {
            set_ui_language(language);
            auto result = validate(values);
            // Stops the whole test on a value that passes, because `error()` may only be read from
            // a refusal. The row's name tells which rule let it through.
            ASSERT_FALSE(result) << c.name;
            // The whole sentence is compared, so a change of wording in either language has to be
            // made here as well.
            EXPECT_EQ(result.error(), language == UiLanguage::Italian ? c.italian : c.english) << c.name;
        }
        set_ui_language(UiLanguage::Italian);
    }
}

TEST_F(SettingsValidation, DestinationsRefuseTheFirstBadTemplateInCategoryOrder) {
    EditableSettings values = page_values(snapshot);
    // Two templates are bad, and Altro is written first, yet the error expected below is Lavoro's:
    // the check follows the order of the categories, not the order of writing. The blank one is no
    // error.
    values.destinations = {{settings::Category::Altro, "a/../b"}, {settings::Category::Lavoro, "x/../y"}, {settings::Category::Fatture, "  "}};
    auto result = validate(values);
    ASSERT_FALSE(result);
    // The expected reason comes from the parser itself, so this test fixes the category prefix and
    // the choice of template but not the parser's wording.
    const auto parsed = organizer::parse_destination("x/../y");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(result.error(), "Lavoro: " + organizer::display_destination_error(parsed.error()));

    values.destinations = {{settings::Category::Fatture, "  "}, {settings::Category::Viaggio, " Viaggi/{anno} "}};
    result = validate(values);
    ASSERT_TRUE(result) << result.error();
    // The blank template is dropped from the map rather than stored empty, and the other is stored
    // without its outer spaces.
    EXPECT_EQ(result->organizer.destinations, (std::map<settings::Category, std::string>{{settings::Category::Viaggio, "Viaggi/{anno}"}}));
}

TEST_F(SettingsValidation, CleanedValuesAreWhatIsStored) {
    EditableSettings values = page_values(snapshot);
    values.destination_root = "  /home/anna/Ordine  ";
    // " .PDF" is cleaned to "pdf", which makes the second entry a duplicate. The result below
    // keeps the first of the two and the order of the list: pdf, md.
    values.watch = {true, fs::path("/home/anna/Posta"), {" .PDF", "pdf", "md"}};
    values.reminders.from_time = " 07:05 ";
    values.pet.night_start = "00:00";
    values.pet.night_end = "23:59";
    // 720 is the last value allowed; the table above refuses 721.
    values.pet.sleep_idle_minutes = 720;
    // A persona of blanks only is not stored as it is: the Italian default takes its place.
    values.personality = "   ";
    // Four entries become two: the second is the first with a trailing slash, and the blank one is
    // skipped.
    values.search->roots = {"/home/anna/Foto", "/home/anna/Foto/", " ", "/home/anna/Musica"};
    values.language = settings::LanguageSetting::English;
    auto result = validate(values);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->organizer.destination_root, fs::path("/home/anna/Ordine"));
    EXPECT_EQ(result->watch.extensions, (std::vector<std::string>{"pdf", "md"}));
    EXPECT_EQ(result->reminders.from_time, "07:05");
    EXPECT_EQ(result->pet.night_start, "00:00");
    EXPECT_EQ(result->chat.personality, settings::DEFAULT_PERSONA_IT);
    EXPECT_EQ(result->search.roots, (std::vector<fs::path>{"/home/anna/Foto", "/home/anna/Musica"}));
    // The machine stamp belongs to portable mode, which is off here, so none is written.
    EXPECT_EQ(result->search.roots_machine, std::nullopt);
    EXPECT_EQ(result->ui.language, settings::LanguageSetting::English);
}

TEST_F(SettingsValidation, TimesAndLimitsAtTheirEdges) {
    // In order: one digit for the minutes, one for the hour, the first hour and the first minute
    // out of range, nothing at all, and a letter among the digits.
    for (const char* time : {"07:5", "7:05", "24:00", "12:60", "", "0a:00"}) {
        EXPECT_FALSE(parse_time_hhmm({"T", "T"}, time)) << time;
    }
    // Both ends of the day are valid, and blanks around the time, a tab included, are ignored.
    for (const char* time : {"23:59", "00:00", " 08:30\t"}) EXPECT_TRUE(parse_time_hhmm({"T", "T"}, time)) << time;

    EditableSettings values = page_values(snapshot);
    values.pet.sleep_idle_minutes = 0;
    // With the blanks around it this text has 4003 characters and 8000 bytes of letters. It passes
    // only because it is trimmed first and then counted in characters.
    values.personality = "  " + repeated("è", 4000) + "\n";
    values.focus = settings::FocusConfig{180, 60};
    values.pause = settings::PauseConfig{true, 15};
    // Zero volume is allowed with sound on; the lower limit is part of the range, as are the
    // limits in the two lines above.
    values.sound = settings::SoundConfig{true, 0.0f};
    EXPECT_TRUE(validate(values));
}

TEST_F(SettingsValidation, MovingNeedsConfirmationOnlyWhenTurnedOn) {
    EditableSettings values = page_values(snapshot);
    values.move_files = true;
    EXPECT_TRUE(validate(values, true));
    // Moving is now already on in the stored configuration and `values` still asks for it, so
    // nothing is being turned on and no confirmation is needed.
    snapshot.organizer.move_files = true;
    EXPECT_TRUE(validate(values, false));
    // Turning moving off needs no confirmation either.
    values.move_files = false;
    EXPECT_TRUE(validate(values, false));
}

TEST_F(SettingsValidation, WatchedFolderIsLookedAtOnlyWhenItChangesOrWatchingStarts) {
    // This folder is not among the known directories, so any lookup would refuse it. It is stored
    // with a trailing slash to show that the slash doesn't count as a change.
    snapshot.watch = {true, fs::path("/home/anna/Sparita/"), {"pdf"}};
    EditableSettings values = page_values(snapshot);
    values.watch.folder = fs::path("/home/anna/Sparita");
    EXPECT_TRUE(validate(values)) << "same folder, watching stays on";
    values.watch.extensions = {};
    values.watch.enabled = false;
    // The rule about file types does not depend on `enabled`, unlike the lookup of the folder.
    EXPECT_FALSE(validate(values)) << "no type fails even with watching off";
    snapshot.watch.enabled = false;
    // Rebuilt because the extensions were emptied above; otherwise that rule could refuse the
    // values and hide the one meant here.
    values = page_values(snapshot);
    values.watch.enabled = true;
    EXPECT_FALSE(validate(values)) << "watching turned on looks at the folder";
}

TEST_F(SettingsValidation, SearchFolders) {
    EditableSettings values = page_values(snapshot);
    // All eleven folders exist, so only their number can be the reason for the refusal.
    for (int i = 0; i < 11; ++i) directories.insert("/dati/" + std::to_string(i));
    for (int i = 0; i < 11; ++i) values.search->roots.push_back("/dati/" + std::to_string(i));
    auto result = validate(values);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Cerca nel computer: al massimo 10 cartelle in più.");

    values.search->roots.pop_back();
    // The list has eleven entries again, but "/dati/9/" repeats "/dati/9". Duplicates are removed
    // before counting, which leaves the ten allowed.
    values.search->roots.push_back("/dati/9/");
    result = validate(values);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->search.roots.size(), 10u);

    // A stored folder that no longer exists is not looked up again.
    snapshot.search.roots = {"/home/anna/Vecchia"};
    values = page_values(snapshot);
    // The trailing slash differs from the stored form, and the folder must still be recognised as
    // the stored one.
    values.search->roots = {"/home/anna/Vecchia/"};
    EXPECT_TRUE(validate(values));
}

TEST_F(SettingsValidation, SearchFoldersOfAnotherComputerInPortableMode) {
    portable = true;
    // The stored folders carry the stamp of machine-B, while the calls below run as machine-A.
    settings::SearchConfig old;
    old.roots = {"/home/bruno/Lavoro"};
    old.roots_machine = "machine-B";
    const auto roots = [](std::vector<fs::path> list) { return list; };
    // Unwraps the result for comparison. A refusal is recorded as a failure and becomes "refused",
    // which matches no stamp expected below, so nothing reads a value that isn't there.
    const auto stamp = [](std::expected<std::optional<std::string>, std::string> result) {
        EXPECT_TRUE(result) << result.error();
        return result.value_or(std::optional<std::string>("refused"));
    };
    // Keeping only the other computer's folder keeps its stamp; a new one would claim the folder
    // for this machine.
    EXPECT_EQ(stamp(search_roots_machine(old, roots({"/home/bruno/Lavoro"}), true, "machine-A")), std::optional<std::string>("machine-B"));
    // Once the old folder is gone, the stamp passes to the current machine.
    EXPECT_EQ(stamp(search_roots_machine(old, roots({"/home/anna/Foto"}), true, "machine-A")), std::optional<std::string>("machine-A"));
    // There is one stamp for the whole list, so it can't describe folders of two computers
    // together. The sentence names only the folders that have to go.
    auto refused = search_roots_machine(old, roots({"/home/bruno/Lavoro", "/home/anna/Foto"}), true, "machine-A");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Cerca nel computer: /home/bruno/Lavoro sono cartelle di un altro computer. Toglile "
                               "prima di aggiungerne di nuove.");
    EXPECT_EQ(stamp(search_roots_machine(settings::SearchConfig{}, roots({"/home/anna/Foto"}), true, "machine-A")), std::optional<std::string>("machine-A"));
    // A relative folder is not tied to a computer, so a list with nothing else carries no stamp.
    EXPECT_EQ(stamp(search_roots_machine(old, roots({"Documenti"}), true, "machine-A")), std::optional<std::string>());
    // Outside portable mode the result is no stamp, even though the old configuration had one.
    EXPECT_EQ(stamp(search_roots_machine(old, roots({"/home/anna/Foto"}), false, "machine-A")), std::optional<std::string>());

    // A relative folder is accepted in portable mode and not looked up.
    EditableSettings values = page_values(snapshot);
    values.search->roots = {"Documenti"};
    // The table of rules refuses a relative main folder such as " Docs "; here portable mode makes
    // it acceptable.
    values.destination_root = "Riordinati";
    EXPECT_TRUE(validate(values));
}

TEST_F(SettingsValidation, DisabledShortcutWithBlankKeysKeepsTheOldKeys) {
    snapshot.shortcut = {true, "Ctrl+Alt+K"};
    EditableSettings values = page_values(snapshot);
    values.shortcut = settings::ShortcutConfig{false, "  "};
    auto result = validate(values);
    ASSERT_TRUE(result);
    // The switch is stored as off, but the blank keys don't erase the old ones, so turning the
    // shortcut on again finds them.
    EXPECT_EQ(result->shortcut, (settings::ShortcutConfig{false, "Ctrl+Alt+K"}));
    // Keeping the old keys applies only to a disabled shortcut: with it enabled, blank keys are
    // refused.
    values.shortcut = settings::ShortcutConfig{true, "  "};
    EXPECT_FALSE(validate(values));
}

TEST_F(SettingsValidation, AbsentOptionalSectionsKeepTheStoredValuesAndAbsentRootClearsIt) {
    snapshot.organizer.destination_root = fs::path("/home/anna/Ordine");
    // Values other than the defaults (25 and 5), so falling back to the defaults would not go
    // unnoticed.
    snapshot.focus = {40, 10};
    snapshot.ui.language = settings::LanguageSetting::English;
    EditableSettings values = page_values(snapshot);
    // An absent section means that the page did not send it, so the stored one stays.
    values.search.reset();
    values.focus.reset();
    values.sound.reset();
    values.ocr_enabled.reset();
    values.allow_low_ram.reset();
    values.pause.reset();
    values.shortcut.reset();
    values.language.reset();
    // Here absence has the other meaning: the user has no main folder of their own, and the stored
    // path must go.
    values.destination_root.reset();
    auto result = validate(values);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->focus, (settings::FocusConfig{40, 10}));
    EXPECT_EQ(result->ui.language, settings::LanguageSetting::English);
    EXPECT_EQ(result->organizer.destination_root, std::nullopt);
}

}  // namespace
}  // namespace brivo::commands
