// What the pet says about a batch, the cloud-folder check, the batch date, the
// model failure sentences and where the preview goes beside the pet.
#include "tidy/drop_notes.h"
#include "tidy/preview_window.h"

#include "common/text.h"

#include <gtest/gtest.h>

namespace brivo::tidy {
namespace {

// Exercises the sentences, lookups and placement arithmetic behind a drop by calling each function
// on values built in memory and comparing the full result, so a changed word or accent in a
// sentence fails a test. The item helper fills only a name, a status and an optional OCR error;
// tests that need a duplicate's origin or an analysis set those fields on the returned value. The
// interface language is shared state that decides the wording, so the sentence tests run under a
// fixture that pins it, while the placement test needs no language and stands alone.
organizer::PendingItem item(std::string name, organizer::ItemStatus status, std::optional<std::string> ocr_error = std::nullopt) {
    organizer::PendingItem i;
    i.original_name = std::move(name);
    i.status = status;
    i.ocr_error = std::move(ocr_error);
    return i;
}

// GoogleTest builds a new fixture for each test, so every body starts in Italian. The destructor
// sets it again because a test may switch to English, and that would otherwise leak into later
// tests of the same process.
class DropNotes : public ::testing::Test {
protected:
    DropNotes() { set_ui_language(UiLanguage::Italian); }
    ~DropNotes() override { set_ui_language(UiLanguage::Italian); }
};

// Problem items and refused files are counted together: none gives no note, one is named with its
// reason, and two or more give only the count. Duplicates do not count: NoText plus Duplicate plus
// one refused photo makes 2, and so does one Duplicate with two photos.
TEST_F(DropNotes, TheProblemNoteByProblemItemsAndRefusedFiles) {
    const organizer::FileIssue photo{"foto.jpg", "Formato .jpg non supportato"};
    struct Case {
        std::vector<organizer::PendingItem> items;
        std::vector<organizer::FileIssue> refused;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases = {
        {{item("a.pdf", organizer::ItemStatus::Ok)}, {}, std::nullopt},
        {{item("a.pdf", organizer::ItemStatus::Ok)}, {photo}, "Ecco cosa propongo. foto.jpg: Formato .jpg non supportato"},
        {{item("a.pdf", organizer::ItemStatus::LlmFailed)}, {},
         "Ecco cosa propongo. a.pdf: il mio cervello non è riuscito a leggerlo, l'ho segnato da verificare."},
        {{item("scan.pdf", organizer::ItemStatus::NoText)}, {},
         "Ecco cosa propongo. scan.pdf: non trovo testo (forse è una scansione), l'ho segnato da verificare."},
        {{item("scan.pdf", organizer::ItemStatus::NoText, "Lingue mancanti")}, {},
         "Ecco cosa propongo. scan.pdf: non sono riuscita a leggere la scansione (Lingue mancanti), l'ho segnato da "
         "verificare."},
        {{item("a.pdf", organizer::ItemStatus::NoText), item("b.pdf", organizer::ItemStatus::Duplicate)}, {photo},
         "Ecco cosa propongo, ma 2 file hanno un problema: guarda l'anteprima."},
        {{item("a.pdf", organizer::ItemStatus::Duplicate)}, {photo, photo},
         "Ecco cosa propongo, ma 2 file hanno un problema: guarda l'anteprima."},
    };
    for (const auto& c : cases) {
        organizer::PendingBatch batch;
        batch.items = c.items;
        EXPECT_EQ(problem_note(batch, c.refused), c.note);
    }
}

TEST_F(DropNotes, TheDuplicateNote) {
    auto twin = item("b.pdf", organizer::ItemStatus::Duplicate);
    // Without a document id the match is a twin inside the same drop, not an archived document,
    // which selects a different sentence.
    twin.duplicate_of = organizer::DuplicateInfo{std::nullopt, "", "questo stesso gruppo"};
    auto archived = item("c.pdf", organizer::ItemStatus::Duplicate);
    archived.duplicate_of = organizer::DuplicateInfo{12, "2024-03-05 10:11:12", "Riordinati/Fatture 2024"};
    auto undated = archived;
    // A date that cannot be read drops only the day from the sentence; the folder is still told.
    undated.duplicate_of->organized_at = "ieri";

    EXPECT_EQ(duplicate_note({item("a.pdf", organizer::ItemStatus::Ok)}), std::nullopt);
    EXPECT_EQ(duplicate_note({twin}), "Due file sono uguali: uno l'ho lasciato fuori.");
    EXPECT_EQ(duplicate_note({archived}),
              "Questo l'avevo già riordinato il 5 marzo (Riordinati/Fatture 2024): l'ho lasciato fuori.");
    EXPECT_EQ(duplicate_note({undated}), "Questo l'avevo già riordinato (Riordinati/Fatture 2024): l'ho lasciato fuori.");
    // Once there are several duplicates a single plural covers them, even when one is only a twin.
    EXPECT_EQ(duplicate_note({twin, archived}), "2 file li avevo già riordinati: li ho lasciati fuori.");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(duplicate_note({archived}),
              "I had already tidied this one up on 5 March (Riordinati/Fatture 2024): I left it out.");
}

// The argument is the number of files left unread; one has its own singular wording, and zero
// yields no note.
TEST_F(DropNotes, TheStopNote) {
    EXPECT_EQ(stop_note(0), std::nullopt);
    EXPECT_EQ(stop_note(1), "Ho smesso di leggere: ecco i file già letti. Uno non l'ho letto e resta dov'è.");
    EXPECT_EQ(stop_note(2),
              "Ho smesso di leggere: ecco i file già letti. Altri 2 non li ho letti e restano dove sono.");
}

// A folder name that merely begins with the service's name is not enough: "OneDrive - Acme"
// matches but "OneDriveX" does not. Lower case is accepted for OneDrive, and a bare "icloud"
// folder is not taken for iCloud Drive.
TEST_F(DropNotes, CloudFoldersByTheirPieces) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/Users/x/Library/CloudStorage/OneDrive-Personale/a.pdf", "OneDrive"},
        {"/home/x/onedrive/a.pdf", "OneDrive"},
        {"/home/x/OneDrive - Acme/a.pdf", "OneDrive"},
        {"/Users/x/Library/Mobile Documents/com~apple/a.pdf", "iCloud Drive"},
        {"/Users/x/Library/CloudStorage/iCloudDrive-x/a.pdf", "iCloud Drive"},
        {"/Users/x/iCloudDrive/a.pdf", "iCloud Drive"},
        {"/home/x/OneDriveX/a.pdf", std::nullopt},
        {"icloud/a.pdf", std::nullopt},
        {"/home/x/Documenti/a.pdf", std::nullopt},
    };
    for (const auto& [path, service] : cases) EXPECT_EQ(cloud_service_of(path), service) << path;
}

TEST_F(DropNotes, TheBatchDateIsTheFirstValidDateOfADescribedItem) {
    auto undated = item("a.pdf", organizer::ItemStatus::Ok);
    undated.analysis = organizer::DocAnalysis{};
    auto bad = undated;
    // February 2024 has 29 days, so this is well formed but no real date, and the search must go
    // on past it.
    bad.analysis->data_documento = "2024-02-30";
    auto failed = item("b.pdf", organizer::ItemStatus::LlmFailed);
    failed.analysis = organizer::DocAnalysis{};
    // A valid date on an item the model failed on; it stands before the dated one in the call, so
    // returning 2023-01-01 would show that the status was ignored.
    failed.analysis->data_documento = "2023-01-01";
    auto dated = undated;
    dated.analysis->data_documento = "2024-03-15";
    EXPECT_EQ(batch_date({undated, bad, failed, dated}), "2024-03-15");
    EXPECT_EQ(batch_date({undated, failed}), std::nullopt);
}

TEST_F(DropNotes, ModelFailureSentencesByKind) {
    EXPECT_EQ(model_failure_sentence(llm::LlmError::start("x")), "Il mio cervello non vuole accendersi: riprova tra poco.");
    EXPECT_EQ(model_failure_sentence(llm::LlmError::http("x")), "Il mio cervello si è confuso: riprova tra poco.");
    EXPECT_EQ(model_failure_sentence(llm::LlmError::timeout("x")), "Il mio cervello si è bloccato: riprova tra poco.");
    EXPECT_EQ(model_failure_sentence(llm::LlmError::json("x")), "Il mio cervello si è confuso: riprova tra poco.");
    EXPECT_EQ(model_failure_sentence(llm::LlmError::io(IoError::other("x"))),
              "Non riesco a usare il mio cervello: c'è un problema col disco.");
    // Both numbers have the same kind of type, so distinct values catch a swap: the model's
    // context comes first, the required size second.
    EXPECT_EQ(model_failure_sentence(llm::LlmError::context_too_small(2048, 2164)),
              "Il modello ha un contesto di 2048 token, ma me ne servono almeno 2164: scegline un altro in "
              "Impostazioni, Modello.");
    EXPECT_EQ(display_category(settings::Category::Viaggio), "Viaggio");
}

TEST(PreviewPosition, BesideThePetInsideTheWorkArea) {
    const desktop::Rect area{0, 50, 2880, 1700};  // pixels, two per point
    struct Case {
        const char* what;
        pet::PetFrame pet;
        desktop::Rect area;
        // Expected position in points, while the pet and the area are in pixels: at scale 2, x
        // 1256 becomes 628 and the clamped y 50 becomes 25.
        std::pair<double, double> at;
    };
    const std::vector<Case> cases = {
        // 1000 + 240 + 16 = 1256; bottom 600 + 300 - 1040 = -140, clamped to 50.
        {"right of the pet", {1000, 600, 240, 300, 2, 2}, area, {628, 25}},
        {"bottom edges aligned", {1000, 1400, 240, 300, 2, 2}, area, {628, 330}},
        // 2500 + 240 + 16 + 1200 passes 2880: 2500 - 16 - 1200 = 1284.
        {"left when the right side is short", {2500, 1400, 240, 300, 2, 2}, area, {642, 330}},
        // 356 + 1200 passes 1400, and 100 - 16 - 1200 lies left of the area.
        {"clamped into the area", {100, 1400, 240, 300, 2, 2}, desktop::Rect{0, 50, 1400, 1700}, {0, 330}},
        {"larger than the area: its top-left corner", {100, 100, 240, 300, 2, 2}, desktop::Rect{10, 20, 800, 600},
         {5, 10}},
    };
    // Exact comparison of doubles holds here because halving whole pixels leaves no rounding
    // error.
    for (const auto& c : cases) EXPECT_EQ(preview_position_in(c.pet, c.area), c.at) << c.what;
}

}  // namespace
}  // namespace brivo::tidy
