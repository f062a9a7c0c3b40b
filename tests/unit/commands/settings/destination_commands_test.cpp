// test_destination and pick_folder: the template's own error, a blank template,
// the month boundary, and the folder chooser's outcomes.
#include "commands/settings/destination_commands.h"

#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brivo::commands {
namespace {

using nlohmann::json;

class DestinationCommands : public testing::CommandsFixture {
protected:
    DestinationCommands() {
        // The desktop and the configured root are different folders, so a result under Archivio
        // shows that destination_root was used.
        platform.update([this](desktop::FakeScript& s) { s.desktop = dir / "Desktop"; });
        state = make_state();
        // The settings are written under their mutex, which stays locked until the constructor
        // ends. Code added below this line must not lock it again.
        std::lock_guard lock(state->config.mutex);
        state->config.value.organizer.destination_root = dir / "Archivio";
    }

    core::CommandResult test(const json& args) { return test_destination(app, *state, args); }

    std::shared_ptr<core::AppState> state;
};

TEST_F(DestinationCommands, TemplateErrorsAreThePlainSentence) {
    // The error names the placeholder as typed and lists the accepted ones, so the page can show
    // the sentence as it is.
    EXPECT_EQ(test({{"template", "Lavoro/{colore}"}, {"category", "lavoro"}}).error(),
              "Segnaposto sconosciuto: {colore}. Valgono {cartella}, {anno}, {mese}, {categoria}.");
    EXPECT_EQ(test({{"template", "a/../b"}, {"category", "fatture"}}).error(),
              "Il percorso non può contenere \"..\".");
    // Comparing rfind(text, 0) with 0 is a prefix test. Category keys are the Italian ones, so
    // "work" is refused as an argument before the template matters.
    EXPECT_EQ(test({{"template", "x"}, {"category", "work"}}).error().rfind("invalid args `category`", 0), 0u);
    EXPECT_EQ(test({{"category", "lavoro"}}).error(),
              "invalid args `template` for command `test_destination`: command test_destination missing required key "
              "template");
}

TEST_F(DestinationCommands, ABlankTemplateGivesTheMainFolderExample) {
    // Spaces alone count as no template: the example file goes into a folder named "Esempio"
    // directly under the main root, without a warning.
    auto answer = test({{"template", "   "}, {"category", "viaggio"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["dir"], (dir / "Archivio" / "Esempio").native());
    EXPECT_TRUE((*answer)["warning"].is_null());
    // Nothing was stored.
    EXPECT_FALSE(core::copy_settings(*state).organizer.destinations.contains(settings::Category::Viaggio));
}

TEST_F(DestinationCommands, TodaysYearAndMonthFillTheTemplate) {
    // This is a copy, so the templates set below never reach the state.
    settings::Config settings = core::copy_settings(*state);
    settings.organizer.destinations[settings::Category::Fatture] = "Fatture/{anno}/{mese}";
    const tidy::DestinationPlace place = tidy::destination_place(*state, app.platform);
    // The date is passed in, which lets the test stand on both sides of a month's end whatever
    // today is. January 31 gives 2026/01 and February 1 gives 2026/02, with the month padded to
    // two digits.
    auto before = commands::destination_example(settings, place, settings::Category::Fatture, Date{2026, 1, 31});
    auto after = destination_example(settings, place, settings::Category::Fatture, Date{2026, 2, 1});
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->folder, dir / "Archivio" / "Fatture" / "2026" / "01");
    EXPECT_EQ(after->folder, dir / "Archivio" / "Fatture" / "2026" / "02");
    set_ui_language(UiLanguage::English);
    // With the English interface the placeholder {folder} is understood, and the example name that
    // fills it changes from "Esempio" to "Example".
    settings.organizer.destinations[settings::Category::Fatture] = "Fatture/{folder}";
    EXPECT_EQ(destination_example(settings, place, settings::Category::Fatture, Date{2026, 2, 1})->folder,
              dir / "Archivio" / "Fatture" / "Example");
}

struct PickCase {
    const char* name;
    shell::PickResult answer;
    json expected;  // a string answer is the folder; `error` below otherwise
    // Null means that success is expected. A cancelled choice has both this and expected null: it
    // is a success whose answer is JSON null.
    const char* error;
};

class PickFolder : public DestinationCommands, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickFolder, OutcomeToAnswer) {
    shell::PickRequest asked;
    // The chooser is passed in as a callable, so no dialog opens and the request can be kept for
    // the checks below.
    auto answer = pick_folder(*state, [&](const shell::PickRequest& request) {
        asked = request;
        return GetParam().answer;
    });
    EXPECT_EQ(asked.title, "Scegli una cartella");
    EXPECT_EQ(asked.parent_label, "settings");
    // The request must be for a single folder, with no starting place and no file filters.
    EXPECT_FALSE(asked.multiple || asked.start_folder || !asked.filters.empty());
    if (GetParam().error != nullptr) {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), GetParam().error);
    } else {
        ASSERT_TRUE(answer) << answer.error();
        // Going through text turns the command's result into the plain json type used in the
        // table.
        EXPECT_EQ(json::parse(answer->dump()), GetParam().expected);
    }
}

using shell::PickOutcome;
// Cancelling is not an error, but losing the answer is. A chosen entry can still be unusable in
// two ways that share one sentence: the chooser reports it as not local, or its path is not valid
// UTF-8. The byte \xe8 opens a three-byte sequence and nothing follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickFolder,
    ::testing::Values(
        PickCase{"Chosen", {PickOutcome::Chosen, {std::filesystem::path("/home/anna/Foto")}}, "/home/anna/Foto", nullptr},
        PickCase{"Cancelled", {PickOutcome::Cancelled, {}}, nullptr, nullptr},
        PickCase{"AnswerLost", {PickOutcome::AnswerLost, {}}, nullptr, "Il dialogo si è chiuso male: riprova."},
        PickCase{"NotLocal", {PickOutcome::Chosen, {std::unexpected(std::string("sftp://nas/ non è locale"))}}, nullptr,
                 "Cartella non utilizzabile."},
        PickCase{"NotUtf8", {PickOutcome::Chosen, {std::filesystem::path("/home/anna/Caff\xe8")}}, nullptr,
                 "Cartella non utilizzabile."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestinationCommands, PortableCopyOpensNoChooser) {
    core::AppStateSetup setup;
    setup.paths.data_dir = dir / "data";
    // Setting a portable root is what makes this copy portable. The refusal must come before the
    // chooser is called, which is what the opened flag checks.
    setup.paths.portable_root_dir = dir / "usb";
    core::AppState portable(std::move(setup));
    bool opened = false;
    auto answer = pick_folder(portable, [&](const shell::PickRequest&) {
        opened = true;
        return shell::PickResult{};
    });
    EXPECT_FALSE(opened);
    EXPECT_EQ(answer.error(), "Nella versione portatile scrivi il percorso a mano.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(pick_folder(portable, [](const shell::PickRequest&) { return shell::PickResult{}; }).error(),
              "In the portable version, type the path.");
}

}  // namespace
}  // namespace brivo::commands
