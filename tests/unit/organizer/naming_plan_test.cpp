/*
 * Checks the plan that turns a list of read files into a PendingBatch: one category and folder for
 * the whole batch, then one proposed name per file. The described files vote for the category,
 * that category's proposals give the folder name, and the names are made unique against what this
 * folder already holds. The fixture supplies the main folder, a temporary directory, and sets
 * Italian as the folder language, on which the default folder and the prefix of unread files
 * depend.
 */
#include "organizer/naming_plan.h"

#include "organizer/folder_language.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::organizer {
namespace {

namespace fs = std::filesystem;

// Every described file carries the same date, so two files of the same type and extension get the
// same name before numbering.
ReadFile described_file(std::string dropped, settings::Category category, std::string folder_proposal = {},
                        std::string type = "Documento") {
    DocAnalysis analysis;
    analysis.originale = dropped;
    analysis.data_documento = "2024-03-15";
    analysis.tipo = std::move(type);
    return ReadFile{"/in/" + dropped, dropped, Classification{analysis, category, std::move(folder_proposal)}};
}

// The third field holds a status in place of a Classification, so the file brings no category,
// folder proposal or date to the plan.
ReadFile undescribed_file(std::string dropped, ItemStatus status) {
    return ReadFile{"/in/" + dropped, dropped, status};
}

class NamingPlan : public ::testing::Test {
protected:
    // Stays in force for the whole test unless a test opens a scope of its own inside it.
    ScopedFolderLanguage italian_{UiLanguage::Italian};
    testing::TempDir root_;

    PendingBatch plan(std::vector<ReadFile> files) {
        // No rejected files and batch id 7, which only matter to the test that calls
        // plan_batch_names directly.
        return plan_batch_names(std::move(files), {}, root_.path(), 7);
    }

    static std::vector<std::string> names(const PendingBatch& batch) {
        std::vector<std::string> out;
        for (const PendingItem& item : batch.items) out.push_back(item.proposed_name);
        return out;
    }
};

TEST_F(NamingPlan, TheMostFrequentCategoryWinsTiesGoToTheEarliestFile) {
    const auto ticket = [](int n) { return described_file("t" + std::to_string(n) + ".pdf", settings::Category::Viaggio); };
    const auto invoice = [](int n) { return described_file("f" + std::to_string(n) + ".pdf", settings::Category::Fatture); };
    // Three against three: the ticket was dropped first, so its category wins, and the next line
    // swaps the first two files to turn the result.
    EXPECT_EQ(plan({ticket(1), invoice(1), invoice(2), ticket(2), invoice(3), ticket(3)}).category, settings::Category::Viaggio);
    EXPECT_EQ(plan({invoice(1), ticket(1), invoice(2), ticket(2), invoice(3), ticket(3)}).category, settings::Category::Fatture);
    // Three tickets beat two invoices although an invoice comes first: order only settles ties.
    EXPECT_EQ(plan({invoice(1), invoice(2), ticket(1), ticket(2), ticket(3)}).category, settings::Category::Viaggio);
    EXPECT_EQ(plan({ticket(1), invoice(1), ticket(2), invoice(2), ticket(3)}).category, settings::Category::Viaggio);
}

TEST_F(NamingPlan, FilesWithoutADescriptionDoNotCount) {
    std::vector<ReadFile> files;
    // Five files without a description against one with: if they voted, the single Scuola file
    // would lose.
    for (int i = 0; i < 5; ++i) files.push_back(undescribed_file("n" + std::to_string(i) + ".pdf", ItemStatus::LlmFailed));
    files.push_back(described_file("s.pdf", settings::Category::Scuola));
    EXPECT_EQ(plan(std::move(files)).category, settings::Category::Scuola);
}

TEST_F(NamingPlan, NoDescribedFileGivesOtherAndTheDefaultFolder) {
    const PendingBatch italian = plan({undescribed_file("a.pdf", ItemStatus::NoText)});
    EXPECT_EQ(italian.category, settings::Category::Altro);
    EXPECT_EQ(italian.folder_name, "Documenti");
    // Overrides the fixture's Italian until the test ends, so the Italian plan has to be made
    // before this line. It changes both the default folder and the "to_check_" prefix.
    ScopedFolderLanguage english(UiLanguage::English);
    const PendingBatch batch = plan({undescribed_file("a.pdf", ItemStatus::NoText)});
    EXPECT_EQ(batch.folder_name, "Documents");
    EXPECT_EQ(batch.items[0].proposed_name, "to_check_a.pdf");
    EXPECT_EQ(plan({}).folder_name, "Documents");
}

TEST_F(NamingPlan, FolderNameIsTheFirstUsableProposalOfTheBatchCategory) {
    EXPECT_EQ(plan({described_file("a.pdf", settings::Category::Fatture, "???"),
                    described_file("b.pdf", settings::Category::Viaggio, "Biglietti"),
                    described_file("c.pdf", settings::Category::Fatture, "Bollette luce"),
                    described_file("d.pdf", settings::Category::Fatture, "Altre bollette")})
                  .folder_name,
              "Bollette luce");
    // Proposals pass through the same cleaning as typed names and are cut at 60 characters.
    const std::string long_proposal(70, 'x');
    EXPECT_EQ(plan({described_file("a.pdf", settings::Category::Lavoro, long_proposal)}).folder_name, std::string(60, 'x'));
    EXPECT_EQ(plan({described_file("a.pdf", settings::Category::Lavoro, "Buste / paga: 2024")}).folder_name,
              "Buste paga 2024");
    EXPECT_EQ(plan({described_file("a.pdf", settings::Category::Lavoro, " ")}).folder_name, "Documenti");
}

TEST_F(NamingPlan, NamesAreUniqueWithinTheBatchAndTheDestination) {
    const auto water = [](const char* dropped) {
        return described_file(dropped, settings::Category::Fatture, "Acqua", "Bolletta_Acqua");
    };
    EXPECT_EQ(names(plan({water("a.pdf"), water("b.pdf")})),
              (std::vector<std::string>{"2024-03-15_bolletta_acqua.pdf", "2024-03-15_bolletta_acqua_2.pdf"}));
    // The proposed folder "Acqua" already exists with this file. Its capitals do not matter to the
    // key, so numbering now starts at 2 for the first item and the second moves on to 3.
    root_.write("Acqua/2024-03-15_BOLLETTA_ACQUA.pdf", "x");
    EXPECT_EQ(names(plan({water("a.pdf"), water("b.pdf")})),
              (std::vector<std::string>{"2024-03-15_bolletta_acqua_2.pdf", "2024-03-15_bolletta_acqua_3.pdf"}));
}

TEST_F(NamingPlan, DuplicatesKeepTheirNameButStayUnique) {
    // Duplicates have no description, so the batch falls back to "Documenti", and the file must
    // lie there to collide.
    root_.write("Documenti/scan.pdf", "x");
    const PendingBatch batch = plan({undescribed_file("Scan.PDF", ItemStatus::Duplicate),
                                     undescribed_file("scan.pdf", ItemStatus::Duplicate),
                                     undescribed_file("Nuovo.pdf", ItemStatus::Duplicate)});
    // "Scan.PDF" meets the file on disk and becomes "Scan_2.PDF". Its key then blocks
    // "scan_2.pdf", so the next item gets 3. No duplicate takes the "da_verificare_" prefix.
    EXPECT_EQ(names(batch), (std::vector<std::string>{"Scan_2.PDF", "scan_3.pdf", "Nuovo.pdf"}));
}

TEST_F(NamingPlan, FillsTheBatchAndNumbersItemsInDropOrder) {
    std::vector<FileIssue> rejected{{"foto.heic", "Formato non supportato."}};
    std::vector<ReadFile> files{
        undescribed_file("scan.pdf", ItemStatus::NoText),
        described_file("bolletta.pdf", settings::Category::Fatture, "Luce", "Bolletta"),
        undescribed_file("altro.docx", ItemStatus::LlmFailed),
        undescribed_file("copia.pdf", ItemStatus::Duplicate),
    };
    // The path keeps the raw byte 0xff, which is not valid UTF-8, while the dropped name already
    // has the replacement character.
    files.push_back(ReadFile{fs::path("/in/bad\xff.pdf"), "bad\uFFFD.pdf", ItemStatus::NoText});
    const fs::path main = root_.path();
    const PendingBatch batch = plan_batch_names(std::move(files), rejected, main, 42);

    EXPECT_EQ(batch.id, 42u);
    EXPECT_EQ(batch.category, settings::Category::Fatture);
    EXPECT_EQ(batch.folder_name, "Luce");
    // The only described file decides both category and folder, and the destination is the main
    // folder with that name appended.
    EXPECT_EQ(batch.destination_dir, main.native() + "/Luce");
    EXPECT_EQ(batch.rejected, rejected);
    EXPECT_FALSE(batch.move_files);
    EXPECT_EQ(batch.destination_warning, std::nullopt);
    EXPECT_EQ(batch.cloud_warning, std::nullopt);
    EXPECT_EQ(batch.not_read, 0u);

    // Has to stop the test on a mismatch, because the loop below uses the batch's size to index
    // the five expected rows.
    ASSERT_EQ(batch.items.size(), 5u);
    // Ids follow the drop order from 1, whatever the status. NoText and LlmFailed get the prefix,
    // a duplicate keeps its name, and the described file is named from its date and lower-cased
    // type.
    const struct {
        uint32_t id;
        const char* source;
        const char* original;
        const char* proposed;
        ItemStatus status;
        bool analysed;
    } expected[] = {
        {1, "/in/scan.pdf", "scan.pdf", "da_verificare_scan.pdf", ItemStatus::NoText, false},
        {2, "/in/bolletta.pdf", "bolletta.pdf", "2024-03-15_bolletta.pdf", ItemStatus::Ok, true},
        {3, "/in/altro.docx", "altro.docx", "da_verificare_altro.docx", ItemStatus::LlmFailed, false},
        {4, "/in/copia.pdf", "copia.pdf", "copia.pdf", ItemStatus::Duplicate, false},
        // The item keeps the file's real bytes; only its shown name carries U+FFFD.
        {5, "/in/bad\xff.pdf", "bad\uFFFD.pdf", "da_verificare_bad\uFFFD.pdf", ItemStatus::NoText, false},
    };
    for (std::size_t i = 0; i < batch.items.size(); ++i) {
        const PendingItem& item = batch.items[i];
        EXPECT_EQ(item.id, expected[i].id);
        EXPECT_EQ(item.source_path, expected[i].source);
        EXPECT_EQ(item.original_name, expected[i].original);
        EXPECT_EQ(item.proposed_name, expected[i].proposed);
        EXPECT_EQ(item.status, expected[i].status);
        EXPECT_EQ(item.analysis.has_value(), expected[i].analysed);
        EXPECT_EQ(item.duplicate_of, std::nullopt);
        EXPECT_FALSE(item.ocr);
        EXPECT_EQ(item.ocr_error, std::nullopt);
    }
    // The analysis travels with the item unchanged: the type keeps its capital here although the
    // proposed name has it in lower case.
    EXPECT_EQ(batch.items[1].analysis->originale, "bolletta.pdf");
    EXPECT_EQ(batch.items[1].analysis->tipo, "Bolletta");
}

}  // namespace
}  // namespace brivo::organizer
