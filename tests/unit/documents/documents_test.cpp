#include "documents/documents.h"

#include "unit/commands/commands_fixture.h"

#include <gtest/gtest.h>

namespace brivo::documents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Documents : public commands::testing::CommandsFixture {
protected:
    fs::path folder = dir / "Riordinati" / "fatture";
};

TEST_F(Documents, RefusalsOfResolveAndOpen) {
    auto state = make_state();
    fs::create_directories(folder);
    const auto live = add_document(folder, "bolletta.pdf");
    dir.write("Riordinati/fatture/bolletta.pdf", "%PDF");
    const auto undone = add_document(folder, "annullato.pdf");
    dir.write("Riordinati/fatture/annullato.pdf", "%PDF");
    db.exec(fmt::format("UPDATE documents SET removed_at = '2026-01-01 10:00:00' WHERE id = {}", undone));
    const auto elsewhere = add_document(folder, "altrove.pdf", "mac-other\\someone");
    dir.write("Riordinati/fatture/altrove.pdf", "%PDF");
    const auto moved = add_document(folder, "spostato.pdf");
    const auto folder_there = add_document(folder, "cartella.pdf");
    fs::create_directories(folder / "cartella.pdf");

    struct Case {
        std::int64_t id;
        const char* italian;
        const char* english;
    };
    const Case cases[] = {
        {undone, "Non trovo questo documento: forse il riordino è stato annullato.",
         "I can't find this document: maybe the tidy-up was undone."},
        {9999, "Non trovo questo documento: forse il riordino è stato annullato.",
         "I can't find this document: maybe the tidy-up was undone."},
        {elsewhere, "È su un altro computer: da qui non lo raggiungo.",
         "It's on another computer: I can't reach it from here."},
        {moved, "Il file non c'è più: forse l'hai spostato o rinominato.",
         "The file is gone: maybe you moved or renamed it."},
        {folder_there, "Il file non c'è più: forse l'hai spostato o rinominato.",
         "The file is gone: maybe you moved or renamed it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        set_ui_language(UiLanguage::Italian);
        EXPECT_EQ(resolve_document_path(*state, c.id), std::unexpected(std::string(c.italian)));
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(open_document_by_id(app, *state, c.id), std::unexpected(std::string(c.english)));
    }
    EXPECT_TRUE(platform.script().opened_paths.empty());
    EXPECT_EQ(resolve_document_path(*state, live), folder / "bolletta.pdf");
}

TEST_F(Documents, WithoutArchiveNothingIsLookedUp) {
    auto state = make_state(false);
    EXPECT_EQ(open_document_by_id(app, *state, 1),
              std::unexpected(std::string(
                  "Il mio archivio non è disponibile: storico, annulla e scadenze sono spenti.")));
    EXPECT_TRUE(platform.script().opened_paths.empty());
}

TEST_F(Documents, ABrokenArchiveIsAProblem) {
    auto state = make_state();
    db.exec("DROP TABLE reminders; DROP TABLE documents");
    EXPECT_EQ(resolve_document_path(*state, 1),
              std::unexpected(std::string("Il mio archivio ha avuto un problema: riprova.")));
    ASSERT_EQ(messages(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(messages(LogLevel::Error)[0].starts_with("archivio: ")) << messages(LogLevel::Error)[0];
}

TEST_F(Documents, OpeningMakesThePetReadOrSaysItCannot) {
    auto state = make_state();
    fs::create_directories(folder);
    const auto id = add_document(folder, "bolletta.pdf");
    dir.write("Riordinati/fatture/bolletta.pdf", "%PDF");

    ASSERT_TRUE(open_document_by_id(app, *state, id));
    EXPECT_EQ(platform.script().opened_paths, std::vector<fs::path>{folder / "bolletta.pdf"});
    EXPECT_EQ(fields().anim, pet::Anim::Read);
    clock->advance(2500ms);
    EXPECT_EQ(fields().anim, pet::Anim::Idle);

    platform.update([](desktop::FakeScript& s) { s.open_error = IoError::other("nessuna applicazione"); });
    EXPECT_EQ(open_document_by_id(app, *state, id), std::unexpected(std::string("Non riesco ad aprirlo.")));
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(),
              fmt::format("apertura del documento {}: nessuna applicazione", (folder / "bolletta.pdf").string()));
}

}  // namespace
}  // namespace brivo::documents
