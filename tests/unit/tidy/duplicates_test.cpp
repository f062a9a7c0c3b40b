// The archive side of a drop's duplicate check: which of the rows with a file's
// digest makes it a duplicate (a tidied copy still on this computer, else another
// computer's tidy-up), and twins of a drop against the archive.
#include "tidy/duplicates.h"

#include "common/files.h"
#include "unit/tidy/tidy_fixture.h"

#include <gtest/gtest.h>

namespace brivo::tidy::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDigest = "4f2a";
constexpr const char* kOtherMachine = "mac-fedcba9876543210\\other";

class Duplicates : public TidyFixture {
protected:
    // A row for `name` tidied into `folder` with kDigest; the copy is written when `exists`.
    std::int64_t tidied(const fs::path& folder, const std::string& name, bool exists,
                        const std::string& machine = kThisMachine) {
        const auto id = add_document(folder, name, machine);
        db.exec(fmt::format("UPDATE documents SET sha256 = '{}' WHERE id = {}", kDigest, id));
        if (exists) {
            fs::create_directories(folder);
            std::ofstream(folder / name) << "copia";
        }
        return id;
    }
    std::optional<organizer::DuplicateInfo> look_up() { return tidy::find_duplicate(*store, kDigest, kThisMachine); }
};

TEST_F(Duplicates, WhichArchiveRowMakesAFileADuplicate) {
    const fs::path here = dir / "Documenti" / "Riordinati" / "Fatture 2024";
    const fs::path there = dir / "Altrove" / "Archivio" / "Bollette";

    // Only another computer's tidy-up (the local copy was deleted): its label, marked.
    tidied(here, "cancellato.txt", false);
    const auto elsewhere = tidied(there, "remoto.txt", false, kOtherMachine);
    auto found = look_up();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->document_id, elsewhere);
    EXPECT_EQ(found->where_label, "Archivio/Bollette, su un altro computer");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(look_up()->where_label, "Archivio/Bollette, on another computer");
    set_ui_language(UiLanguage::Italian);

    // A local copy that exists wins wherever it stands among the 20 newest rows.
    const auto local = tidied(here, "locale.txt", true);
    for (int i = 0; i < 18; ++i) tidied(there, fmt::format("remoto{}.txt", i), false, kOtherMachine);
    found = look_up();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->document_id, local);
    EXPECT_EQ(found->where_label, "Riordinati/Fatture 2024");

    // Twenty newer rows whose local copies are gone hide the older existing one.
    for (int i = 0; i < 20; ++i) tidied(here, fmt::format("sparito{}.txt", i), false);
    EXPECT_FALSE(look_up().has_value());
}

TEST_F(Duplicates, TwoCopiesOfAFileTidiedBeforeAreTheArchivesAndThisBatchs) {
    const fs::path folder = dir / "Riordinati" / "Fatture 2024";
    fs::create_directories(folder);
    std::ofstream(folder / "old.txt") << invoice_text();
    const auto id = add_document(folder, "old.txt");
    db.exec(fmt::format("UPDATE documents SET sha256 = '{}' WHERE id = {}", sha256_hex(invoice_text()), id));
    const auto a = document("a.txt", invoice_text());
    const auto b = document("b.txt", invoice_text());
    drop_and_wait({a.string(), b.string()});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->items.size(), 2u);
    EXPECT_EQ(batch->items[0].duplicate_of->document_id, id);
    EXPECT_EQ(batch->items[0].duplicate_of->where_label, "Riordinati/Fatture 2024");
    EXPECT_EQ(batch->items[1].duplicate_of, (organizer::DuplicateInfo{std::nullopt, "", "questo stesso gruppo"}));
    EXPECT_TRUE(logged(LogLevel::Info, "a.txt: già riordinato (Riordinati/Fatture 2024)"));
    EXPECT_TRUE(model_requests().empty());
}

TEST_F(Duplicates, WithoutAnArchiveOnlyTwinsAreDuplicates) {
    state(false);
    set_ui_language(UiLanguage::English);
    const auto a = document("a.txt", invoice_text());
    const auto b = document("b.txt", invoice_text());
    drop_and_wait({a.string(), b.string()});
    const auto batch = pending();
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->items[0].status, organizer::ItemStatus::Ok);
    EXPECT_EQ(batch->items[1].duplicate_of, (organizer::DuplicateInfo{std::nullopt, "", "this same batch"}));
}

TEST(WhereLabel, TheLastTwoFoldersOfTheDestination) {
    EXPECT_EQ(tidy::where_label_of("/Users/x/Documenti/Riordinati/Fatture 2024"), "Riordinati/Fatture 2024");
    EXPECT_EQ(tidy::where_label_of("/Fatture/"), "Fatture");
    EXPECT_EQ(tidy::where_label_of(""), "");
}

}  // namespace
}  // namespace brivo::tidy::testing
