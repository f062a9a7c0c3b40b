// The buttons of the result cards: opening and revealing documents and found
// files through the fake platform, and taking back what this bar made, with the
// archive failing through a trigger and the card staying undoable.
#include "chat/cards.h"
#include "chat/search/file_search.h"
#include "commands/chat/chat_commands.h"
#include "store/notes.h"
#include "store/reminders.h"

#include "chat_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>

namespace brivo::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChatFixture;

// Turns the result of each card action into "ok" or its sentence, so that a test compares one
// string. Cards are named by kind and id, as the chat commands take them.
class Cards : public ChatFixture {
protected:
    std::string answer_of(std::expected<void, std::string> done) { return done ? "ok" : done.error(); }
    // Registers the path as a file search would and returns the id of its card. These ids are
    // unsigned while the card actions take signed ones, hence the casts in the tests.
    std::uint64_t found(const fs::path& path) {
        return with_chat_bar([&](ChatBarState& bar) { return register_found_file(bar, path); });
    }
    std::string open(ChatHitKind kind, std::int64_t id) { return answer_of(chat_open_hit(chat_app(), kind, id)); }
    std::string reveal(ChatHitKind kind, std::int64_t id) { return answer_of(chat_reveal_hit(chat_app(), kind, id)); }
    std::string undo(ChatHitKind kind, std::int64_t id) { return answer_of(chat_undo_hit(chat_app(), kind, id)); }
    // Marks a card as made by this bar without going through a chat message. Undo depends on this
    // mark, not on the row in the archive alone.
    void made_by_chat(ChatHitKind kind, std::int64_t id) {
        with_chat_bar([&](ChatBarState& bar) { bar.undoable.insert({kind, id}); });
    }
};

TEST_F(Cards, NotesAndRemindersNeitherOpenNorHaveAFolder) {
    // The ids include a negative one and one that matches nothing, and the answer stays the same:
    // the kind alone decides it.
    for (ChatHitKind kind : {ChatHitKind::Note, ChatHitKind::Reminder})
        for (std::int64_t id : {std::int64_t{1}, std::int64_t{-5}, std::int64_t{999999}}) {
            EXPECT_EQ(open(kind, id), "Questa scheda non si apre.");
            EXPECT_EQ(reveal(kind, id), "Questa scheda non ha una cartella.");
        }
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(open(ChatHitKind::Note, 1), "This card doesn't open.");
    EXPECT_EQ(reveal(ChatHitKind::Reminder, 1), "This card has no folder.");
    set_ui_language(UiLanguage::Italian);
    // The refusals must not have reached the platform.
    EXPECT_TRUE(platform.script().opened_paths.empty());
}

TEST_F(Cards, FoundFilesOpenByTypeOrShowTheirFolder) {
    // A few bytes are enough as content, because the type is judged by the name, and an upper-case
    // extension counts too.
    const fs::path pdf = dir.write("trovati/Contratto.PDF", "%PDF");
    const fs::path script = dir.write("trovati/avvia.sh", "#!/bin/sh");
    const fs::path zip = dir.write("trovati/pacco.zip", "PK");
    const fs::path bare = dir.write("trovati/LEGGIMI", "testo");
    const fs::path moved = dir.write("trovati/spostato.txt", "x");
    const fs::path now_folder = dir.write("trovati/cartella.txt", "x");
    const std::uint64_t pdf_id = found(pdf);
    EXPECT_EQ(found(pdf), pdf_id) << "a registered path keeps its card";

    EXPECT_EQ(open(ChatHitKind::File, static_cast<std::int64_t>(pdf_id)), "ok");
    EXPECT_EQ(platform.script().opened_paths.back(), pdf);
    EXPECT_EQ(fields().anim, pet::Anim::Read);
    // The reading pose is temporary: after two and a half seconds on the test clock it has given
    // way to the idle one.
    clock->advance(2500ms);
    EXPECT_EQ(fields().anim, pet::Anim::Idle);

    // Not opening these still does something useful: the file is shown in its folder, and the
    // sentence returned says so.
    for (const fs::path& other : {script, zip, bare}) {
        EXPECT_EQ(open(ChatHitKind::File, static_cast<std::int64_t>(found(other))),
                  "Questo tipo di file non lo apro da qui: te lo mostro nella cartella.");
        EXPECT_EQ(platform.script().revealed_paths.back(), other);
    }
    EXPECT_EQ(reveal(ChatHitKind::File, static_cast<std::int64_t>(pdf_id)), "ok");
    EXPECT_EQ(platform.script().revealed_paths.back(), pdf);

    // Both are registered while the files exist and changed afterwards, so the check has to happen
    // when the card is used.
    const auto moved_id = static_cast<std::int64_t>(found(moved));
    const auto folder_id = static_cast<std::int64_t>(found(now_folder));
    fs::remove(moved);
    fs::remove(now_folder);
    // Something exists at this path again, but a folder doesn't count as the file that was found.
    fs::create_directory(now_folder);
    EXPECT_EQ(open(ChatHitKind::File, moved_id), "Il file non c'è più: forse l'hai spostato o rinominato.");
    EXPECT_EQ(reveal(ChatHitKind::File, folder_id), "Il file non c'è più: forse l'hai spostato o rinominato.");
    EXPECT_EQ(open(ChatHitKind::File, 4242), "Questa scheda non è più valida.");

    // One scripted error makes both actions fail. Each has its own sentence for the user, and the
    // platform's text goes to the log.
    platform.update([](desktop::FakeScript& s) { s.open_error = IoError::other("nessun gestore di file"); });
    EXPECT_EQ(reveal(ChatHitKind::File, static_cast<std::int64_t>(pdf_id)), "Non riesco a mostrarlo nella cartella.");
    EXPECT_EQ(open(ChatHitKind::File, static_cast<std::int64_t>(pdf_id)), "Non riesco ad aprirlo.");
    // The open came last, so its warning is the last one.
    const auto warnings = messages(LogLevel::Warn);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), "apertura di un file trovato nel PC: nessun gestore di file");

    // A closed bar forgets its file cards.
    reset_chat_bar();
    // The file is still on disk; what is gone is the link from the id to its path.
    EXPECT_EQ(open(ChatHitKind::File, static_cast<std::int64_t>(pdf_id)), "Questa scheda non è più valida.");
}

TEST_F(Cards, TheFiveHundredAndFirstFileStartsTheMapAfresh) {
    const fs::path first = dir.write("molti/0.txt", "x");
    const auto first_id = static_cast<std::int64_t>(found(first));
    // With the first file this makes 1 + 499 = 500 entries, still within the limit, so the first
    // card works. These paths are never created, since registering doesn't look at the disk.
    for (int i = 1; i < 500; ++i) found(dir / "molti" / (std::to_string(i) + ".txt"));
    EXPECT_EQ(open(ChatHitKind::File, first_id), "ok");
    // The 501st entry drops all the earlier ones instead of the oldest alone, and the first id
    // stops being valid.
    found(dir / "molti" / "nuovo.txt");
    EXPECT_EQ(open(ChatHitKind::File, first_id), "Questa scheda non è più valida.");
}

TEST_F(Cards, DocumentsOpenAndShowThroughTheArchive) {
    state();
    const fs::path folder = dir / "Riordinati" / "Fatture";
    fs::create_directories(folder);
    dir.write("Riordinati/Fatture/luce.pdf", "%PDF");
    // The archive keeps folder and name apart, and the path sent to the platform must be the two
    // joined.
    const std::int64_t id = add_document(folder, "luce.pdf");
    EXPECT_EQ(open(ChatHitKind::Document, id), "ok");
    EXPECT_EQ(platform.script().opened_paths.back(), folder / "luce.pdf");
    EXPECT_EQ(reveal(ChatHitKind::Document, id), "ok");
    EXPECT_EQ(platform.script().revealed_paths.back(), folder / "luce.pdf");
    // Nothing marked this document as made by the chat, so there is nothing to take back.
    EXPECT_EQ(undo(ChatHitKind::Document, id), "Questa scheda non si può più annullare.");
}

TEST_F(Cards, WhatTheChatMadeIsTakenBackOnce) {
    state();
    // Here store is both a member of the fixture and a namespace. Before :: only the namespace is
    // considered, so the two don't clash.
    const std::int64_t note = store::insert_note(*store, "comprare il latte").value();
    // Never marked as made by the chat, so undo must refuse it although the note exists.
    const std::int64_t found_note = insert_note(*store, "una nota trovata").value();
    const std::int64_t reminder =
        store::insert_reminder(*store, "2026-12-20", std::nullopt, "chiamare Ferlandi", store::ReminderOrigin::Chat).value();
    made_by_chat(ChatHitKind::Note, note);
    made_by_chat(ChatHitKind::Reminder, reminder);

    EXPECT_EQ(undo(ChatHitKind::Note, note), "ok");
    // A note's row is really deleted, unlike a reminder's, which stays with its deleted_at set.
    EXPECT_EQ(db.integer(fmt::format("SELECT count(*) FROM notes WHERE id = {}", note)), 0);
    // A successful undo uses up the mark, so the second press is refused before it gets to the
    // archive.
    EXPECT_EQ(undo(ChatHitKind::Note, note), "Questa scheda non si può più annullare.");
    EXPECT_EQ(undo(ChatHitKind::Note, found_note), "Questa scheda non si può più annullare.");

    // Deleted meanwhile in the reminders window.
    db.exec(fmt::format("UPDATE reminders SET deleted_at = '2026-12-14 10:00:00' WHERE id = {}", reminder));
    // The row is still there but already marked as deleted. That counts as gone and also uses up
    // the mark, so the next attempt gets the other sentence.
    EXPECT_EQ(undo(ChatHitKind::Reminder, reminder), "Non c'era più.");
    EXPECT_EQ(undo(ChatHitKind::Reminder, reminder), "Questa scheda non si può più annullare.");
}

TEST_F(Cards, AFailingArchiveKeepsTheCardUndoable) {
    state();
    const std::int64_t reminder =
        store::insert_reminder(*store, "2026-12-20", std::nullopt, "pagare la rata", store::ReminderOrigin::Chat).value();
    made_by_chat(ChatHitKind::Reminder, reminder);
    // Taking back a reminder is an UPDATE of its row, so a trigger that aborts updates makes the
    // undo fail while leaving the reminder as it was.
    db.exec("CREATE TRIGGER guasto BEFORE UPDATE ON reminders BEGIN SELECT RAISE(ABORT, 'disco guasto'); END");
    EXPECT_EQ(undo(ChatHitKind::Reminder, reminder), "Il mio archivio ha avuto un problema: riprova.");
    db.exec("DROP TRIGGER guasto");
    // Works because the failure kept the card's mark. Had it been removed before the update, this
    // would answer that the card can't be undone.
    EXPECT_EQ(undo(ChatHitKind::Reminder, reminder), "ok");
    // Only rows without a deletion time are counted, since the undone reminder stays in the table.
    EXPECT_EQ(db.integer(fmt::format("SELECT count(*) FROM reminders WHERE id = {} AND deleted_at IS NULL", reminder)),
              0);

}

TEST(CardKinds, TheThirtyEightOpenableExtensions) {
    const char* openable[] = {"pdf", "doc",  "docx", "odt",  "rtf",  "txt",  "md",  "csv",  "xls",  "xlsx",
                              "ods", "ppt",  "pptx", "odp",  "pages", "numbers", "key", "epub", "jpg", "jpeg",
                              "png", "gif",  "heic", "heif", "webp", "bmp",  "tif", "tiff", "mp3",  "m4a",
                              "wav", "ogg",  "flac", "mp4",  "mov",  "m4v",  "avi", "mkv"};
    // Guards the list itself, so that dropping an entry from it doesn't quietly check less.
    ASSERT_EQ(std::size(openable), 38u);
    for (const char* extension : openable) {
        EXPECT_TRUE(is_openable_file_type(std::string("file.") + extension)) << extension;
        std::string upper = extension;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(is_openable_file_type("FILE." + upper)) << upper;
    }
    // Near misses: relatives of accepted types such as jpe and mpeg, a name ending in a dot, and
    // an extension with a byte outside ASCII.
    for (const char* name : {"file.svg", "file.html", "file.js", "file.iso", "file.dmg", "file.7z", "file.py",
                             "file.jpe", "file.mpeg", "file.", "file.m\xe4"})
        EXPECT_FALSE(is_openable_file_type(name)) << name;
}

TEST(CardKinds, OpenableTypesAndKindArguments) {
    // Only what follows the last dot counts, so archivio.tar.md opens as md.
    for (const char* name : {"a.pdf", "b.DOCX", "c.Key", "d.numbers", "e.heic", "f.webp", "g.mkv", "h.flac", "i.epub",
                             "j.odp", "k.m4v", "l.TIFF", "m.csv", "archivio.tar.md"})
        EXPECT_TRUE(is_openable_file_type(name)) << name;
    // By the same rule e.pdf.gz is a gz, and ".pdf" is a name with no extension. The literal
    // "g.p\xff" "df" is split because d and f are hexadecimal digits and would be read as part of
    // the escape.
    for (const char* name : {"a.zip", "b.sh", "c.exe", "d.desktop", "LEGGIMI", ".pdf", "e.pdf.gz", "f.app",
                             "g.p\xff" "df", "h.pdf\xc3"})
        EXPECT_FALSE(is_openable_file_type(name)) << name;

    EXPECT_EQ(commands::read_hit_kind({{"kind", "reminder"}}, "chat_undo_hit"), ChatHitKind::Reminder);
    EXPECT_EQ(commands::read_hit_kind({{"kind", "file"}}, "chat_open_hit"), ChatHitKind::File);
    // An unknown kind gives an error and no default, and its text must list the four accepted
    // words.
    const auto wrong = commands::read_hit_kind({{"kind", "folder"}}, "chat_open_hit");
    ASSERT_FALSE(wrong.has_value());
    for (const char* kind : {"document", "file", "note", "reminder"})
        EXPECT_NE(wrong.error().find(kind), std::string::npos) << wrong.error();
}

}  // namespace
}  // namespace brivo::chat
