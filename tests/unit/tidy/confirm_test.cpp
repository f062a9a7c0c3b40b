// Confirming a pending tidy-up: the edit read and checked before anything is
// copied, the names planned, the verified copies and their record in a temporary
// archive, the move phase, what the pet says and does, and confirmations that
// meet other users of the pending batch, and a quit during the copy.
#include "tidy/confirm.h"

#include "commands/tidy/history_commands.h"
#include "commands/tidy/preview_commands.h"
#include "common/fileops.h"
#include "common/files.h"
#include "common/time.h"
#include "pet_state/pet_services.h"
#include "tidy/batch_edit.h"
#include "tidy/confirm_journal.h"
#include "tidy/disk_work_quit.h"
#include "tidy/move_phase.h"
#include "tidy/stop_notices.h"
#include "unit/tidy/confirm_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace brivo::tidy::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Confirm : public ConfirmFixture {};

// Reading comes before the checks against the batch, so these errors name the field and the type
// it wanted. No case may use up the pending batch, which is why one put_batch serves all nine and
// the checks on the batch and the folder come once, after the loop.
TEST_F(Confirm, AnEditThatDoesNotReadIsAnArgumentErrorAndTouchesNothing) {
    put_batch();
    const std::string prefix = "invalid args `edit` for command `confirm_batch`: ";
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no edit at all", [](json& a) { a.erase("edit"); }, ""},
        {"batch_id missing", [](json& a) { a["edit"].erase("batch_id"); }, "missing field `batch_id`"},
        {"batch_id as text", [](json& a) { a["edit"]["batch_id"] = "5"; },
         "invalid type: string \"5\", expected u64"},
        {"unknown category", [](json& a) { a["edit"]["category"] = "bollette"; },
         "unknown variant `bollette`, expected one of `lavoro`, `viaggio`, `scuola`, `fatture`, `personale`, "
         "`altro`"},
        {"folder_name missing", [](json& a) { a["edit"].erase("folder_name"); }, "missing field `folder_name`"},
        {"items missing", [](json& a) { a["edit"].erase("items"); }, "missing field `items`"},
        {"item without a name", [](json& a) { a["edit"]["items"][0].erase("name"); }, "missing field `name`"},
        {"amount with a fraction", [](json& a) { a["edit"]["items"][0]["amount_cents"] = 94.6; },
         "invalid type: floating point `94.6`, expected i64"},
        {"deadline without an index", [](json& a) { a["edit"]["deadlines"] = {{{"item_id", 1}}}; },
         "missing field `index`"},
    };
    for (const auto& c : cases) {
        json args = edit();
        c.change(args);
        const auto answer = confirm(args);
        ASSERT_FALSE(answer.has_value()) << c.what;
        // An empty reason marks the one case that lacks the whole `edit` key: its text names the
        // command and the key, where the others name something inside the edit.
        if (!c.reason.empty()) EXPECT_EQ(answer.error(), prefix + c.reason) << c.what;
        else EXPECT_EQ(answer.error(), "invalid args `edit` for command `confirm_batch`: command confirm_batch missing required key edit");
    }
    EXPECT_TRUE(pending().has_value());
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(lines().empty()) << "an argument error is the page's, not the pet's";
}

// These edits read well but do not fit the pending batch, hold a bad amount or list no file, so
// the answer is a sentence for the user and the pet says the same one.
TEST_F(Confirm, AFailedCheckLeavesTheBatchPendingAndNoFolder) {
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        std::string text;
    };
    const std::string stale = "Questo riordino non è più valido: trascina di nuovo i file sulla ketta.";
    // The refused amounts are 0, -5 and 100000001 cents; 100000000 passes in the naming test
    // below. The message names the file of the item that holds the amount, so changing items[1]
    // blames scan2.pdf and items[0] blames scan1.pdf.
    const std::vector<Case> cases = {
        {"another batch id", [](json& a) { a["edit"]["batch_id"] = 4; }, stale},
        {"an unknown item", [](json& a) { a["edit"]["items"][1]["id"] = 9; }, stale},
        {"the same item twice", [](json& a) { a["edit"]["items"][1]["id"] = 1; }, stale},
        {"amount zero", [](json& a) { a["edit"]["items"][1]["amount_cents"] = 0; },
         "L'importo di scan2.pdf non è valido: correggilo, per esempio 94,60."},
        {"amount negative", [](json& a) { a["edit"]["items"][0]["amount_cents"] = -5; },
         "L'importo di scan1.pdf non è valido: correggilo, per esempio 94,60."},
        {"amount too large", [](json& a) { a["edit"]["items"][0]["amount_cents"] = 100000001; },
         "L'importo di scan1.pdf non è valido: correggilo, per esempio 94,60."},
        {"no items", [](json& a) { a["edit"]["items"] = json::array(); }, "Non c'è nessun file da riordinare."},
    };
    const organizer::PendingBatch batch = put_batch();
    for (const auto& c : cases) {
        json args = edit();
        c.change(args);
        const auto answer = confirm(args);
        ASSERT_FALSE(answer.has_value()) << c.what;
        EXPECT_EQ(answer.error(), c.text) << c.what;
        read_lines();
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines().back()["text"], c.text);
        EXPECT_EQ(lines().back()["mood"], "error");
        // The whole batch is compared, not just its presence, so a check that changed part of it
        // before failing would show here.
        EXPECT_EQ(pending(), batch) << c.what;
    }
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(opened().empty());

    // English, and no batch at all.
    set_ui_language(UiLanguage::English);
    {
        // The inner block gives the mutex back before confirm runs, as confirm needs it too and
        // would wait for this thread.
        std::lock_guard lock(state().pending_batch.mutex);
        state().pending_batch.value.reset();
    }
    EXPECT_EQ(confirm(edit()).error(), "There's no tidy-up waiting.");
    EXPECT_EQ(anims().back(), "confused");
}

TEST_F(Confirm, NamesKeepTheDroppedExtensionAndBecomeUnique) {
    organizer::PendingItem scan;
    scan.original_name = "scan.pdf";
    scan.proposed_name = "2025-03-01_fattura_Acme.pdf";
    // The original's extension decides, compared without regard to case and written in lower case:
    // "Fattura.PDF" becomes "Fattura.pdf", while ".txt" is not scan.pdf's extension, so it stays
    // in the name and ".pdf" follows it. A blank name falls back to the proposed one, and outer
    // spaces are cut.
    EXPECT_EQ(tidy::destination_name("Fattura.PDF", scan), "Fattura.pdf");
    EXPECT_EQ(tidy::destination_name("Fattura.txt", scan), "Fattura.txt.pdf");
    EXPECT_EQ(tidy::destination_name("   ", scan), "2025-03-01_fattura_Acme.pdf");
    EXPECT_EQ(tidy::destination_name("  Luce marzo.Pdf  ", scan), "Luce marzo.pdf");
    organizer::PendingItem dotfile;
    // The leading dot of ".bashrc" begins the name and not an extension, so nothing is appended.
    // The same goes for "nota." below, whose final dot has nothing after it.
    dotfile.original_name = ".bashrc";
    dotfile.proposed_name = "da_verificare_.bashrc";
    EXPECT_EQ(tidy::destination_name("shell config", dotfile), "shell config");
    organizer::PendingItem trailing;
    trailing.original_name = "nota.";
    EXPECT_EQ(tidy::destination_name("nota", trailing), "nota");
    organizer::PendingItem upper;
    upper.original_name = "FOTO.JPG";
    EXPECT_EQ(tidy::destination_name("Gita", upper), "Gita.jpg");

    organizer::PendingBatch batch;
    batch.id = 1;
    for (std::uint32_t i = 1; i <= 2; ++i) {
        organizer::PendingItem item;
        item.id = i;
        item.original_name = "n" + std::to_string(i) + ".pdf";
        item.source_path = "/in/n" + std::to_string(i) + ".pdf";
        batch.items.push_back(item);
    }
    // "Nota" and "nota" differ only in case and count as the same name, so the second becomes
    // nota_2.pdf, which keeps them apart on a file system that ignores case. The folder name holds
    // nothing but characters that are cleaned away, so Documenti takes its place. The second
    // amount is the largest one accepted.
    tidy::BatchEdit both{1, settings::Category::Altro, "<>:*?", {{1, "Nota", std::nullopt}, {2, "nota", 100000000}}, {}};
    auto plan = tidy::plan_copies(both, batch);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_EQ(plan->folder_name, "Documenti");
    ASSERT_EQ(plan->copies.size(), 2u);
    EXPECT_EQ(plan->copies[0].name, "Nota.pdf");
    EXPECT_EQ(plan->copies[1].name, "nota_2.pdf");
    EXPECT_EQ(plan->copies[1].source, "/in/n2.pdf");
}

TEST_F(Confirm, AFullCopyIsVerifiedRecordedToldAndThePreviewClosesLater) {
    put_batch();
    json args = edit();
    args["edit"]["deadlines"] = {{{"item_id", 1}, {"index", 0}}, {{"item_id", 1}, {"index", 1}},
                                 {{"item_id", 1}, {"index", 7}}, {{"item_id", 2}, {"index", 0}}};
    const auto answer = confirm(args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->dump(), nlohmann::ordered_json({{"destination_dir", folder().string()},
                                    {"copied", {"Luce marzo.pdf", "Luce aprile.pdf"}},
                                    {"failed", json::array()},
                                    {"not_moved", json::array()},
                                    {"moved", false}})
                                  .dump());
    EXPECT_EQ(brivo::testing::read_all(folder() / "Luce marzo.pdf"), invoice_text("1"));
    EXPECT_TRUE(fs::exists(dir / "in" / "scan1.pdf")) << "copy mode keeps the sources";
    EXPECT_FALSE(pending().has_value());

    EXPECT_EQ(db.text("SELECT kind || ' ' || category || ' ' || machine FROM operations"),
              std::string("copy fatture ") + kThisMachine);
    // In SQL, joining with || gives NULL as soon as one part is NULL, so the second item's missing
    // amount is turned into "-" to keep the rest of its row readable. The digests are worked out
    // from the source texts.
    EXPECT_EQ(db.column("SELECT dest_name || '|' || ifnull(amount_cents, '-') || '|' || sha256 || '|' || ocr || '|' || "
                        "keywords || '|' || sender FROM documents ORDER BY id"),
              (std::vector<std::string>{"Luce marzo.pdf|8250|" + sha256_hex(invoice_text("1")) + "|0|luce fattura|Acme Energia",
                                        "Luce aprile.pdf|-|" + sha256_hex(invoice_text("2")) + "|1|luce fattura|Acme Energia"}));
    // Yesterday's deadline and the index past the list give nothing; today's is kept.
    EXPECT_EQ(db.column("SELECT due_date || ' ' || text || ' ' || origin FROM reminders"),
              (std::vector<std::string>{day(0) + " Pagare la bolletta document"}));

    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back()["text"], "Fatto! 2 file in Bollette.");
    EXPECT_EQ(lines().back()["mood"], "success");
    EXPECT_EQ(lines().back()["ttl_ms"], 5000);
    EXPECT_EQ(anims().back(), "happy");
    EXPECT_EQ(sent("kessa://outfit").back()["outfit"], "fatture");
    EXPECT_EQ(opened(), std::vector<fs::path>{folder()});
    EXPECT_TRUE(logged(LogLevel::Info, "riordino (copy) in " + folder().string() +
                                           ": 2 pubblicati, 0 non riusciti, 0 originali rimasti"));

    // The close is due 1500 ms after the confirmation: at 1499 nothing has happened, and one more
    // millisecond brings exactly one close.
    clock->advance(std::chrono::milliseconds(1499));
    EXPECT_TRUE(shell->calls_of("close").empty());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(shell->calls_of("close").size(), 1u);

    // The batch is gone: the same confirmation again finds nothing.
    EXPECT_EQ(confirm(args).error(), "Non c'è nessun riordino in attesa.");
}

TEST_F(Confirm, MoveModeDeletesVerifiedSourcesAndSaysMoved) {
    set_ui_language(UiLanguage::English);
    set_settings([](settings::Config& c) { c.organizer.move_files = true; });
    put_batch(5, true);
    json args = edit();
    // Item 2 leaves the edit but stays in the batch, so it must be neither copied nor deleted.
    args["edit"]["items"].erase(1);
    const auto answer = confirm(args);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["moved"], true);
    EXPECT_TRUE((*answer)["not_moved"].empty());
    EXPECT_FALSE(fs::exists(dir / "in" / "scan1.pdf"));
    EXPECT_TRUE(fs::exists(dir / "in" / "scan2.pdf")) << "an item left out of the edit is not touched";
    EXPECT_EQ(brivo::testing::read_all(folder() / "Luce marzo.pdf"), invoice_text("1"));
    EXPECT_EQ(db.text("SELECT kind FROM operations"), "move");
    EXPECT_EQ(lines().back()["text"], "Done! 1 file moved to Bollette.");
}

// A move needs all three, and each case takes away one. What is missing does not fail the
// confirmation but turns the move into a copy: the answer says moved is false and the source
// stays.
TEST_F(Confirm, MoveModeNeedsTheBatchTheSettingsAndTheArchive) {
    struct Case {
        bool batch, settings, archive;
    };
    for (const Case c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
        // The state is dropped so that state(c.archive) below can make it again with or without an
        // archive. The rows and the folder go too, so that each round starts from the same place.
        state_.reset();
        db.exec("DELETE FROM documents; DELETE FROM operations;");
        fs::remove_all(folder());
        set_settings([&](settings::Config& config) { config.organizer.move_files = c.settings; });
        state(c.archive);
        put_batch(5, c.batch);
        const auto answer = confirm(edit());
        ASSERT_TRUE(answer.has_value()) << answer.error();
        EXPECT_EQ((*answer)["moved"], false);
        EXPECT_TRUE(fs::exists(dir / "in" / "scan1.pdf"));
    }
    read_lines();
    // This line belongs to the last case alone, the one without an archive: with nothing recorded,
    // the pet adds that it cannot undo the tidy-up.
    EXPECT_EQ(lines().back()["text"], "Fatto! 2 file in Bollette. Questo riordino non potrò annullarlo.");
}

TEST_F(Confirm, AFailedRecordKeepsEverySourceAndSaysItCannotBeUndone) {
    set_settings([](settings::Config& c) { c.organizer.move_files = true; });
    put_batch(5, true);
    // The trigger makes an insert into operations fail while the disk works as usual, so both
    // files are copied and only the record is refused. An original may go only once its copy is on
    // record, since without it the pet cannot undo the tidy-up.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON operations BEGIN SELECT RAISE(ABORT, 'disco rotto'); END;");
    const auto answer = confirm(edit());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["moved"], false);
    const std::string reason = "Copiato, ma l'originale è ancora lì (registrazione nello storico non riuscita).";
    EXPECT_EQ((*answer)["not_moved"], json({{{"name", "Luce marzo.pdf"}, {"reason", reason}},
                                            {{"name", "Luce aprile.pdf"}, {"reason", reason}}}));
    EXPECT_TRUE(fs::exists(dir / "in" / "scan1.pdf"));
    EXPECT_TRUE(fs::exists(dir / "in" / "scan2.pdf"));
    EXPECT_EQ(lines().back()["text"],
              "Ho messo 2 file in Bollette, ma 2 originali sono rimasti al loro posto: guarda l'anteprima. Questo "
              "riordino non potrò annullarlo.");
    EXPECT_EQ(lines().back()["mood"], "info");
    EXPECT_EQ(anims().back(), "confused");
    ASSERT_FALSE(messages(LogLevel::Error).empty());
    EXPECT_TRUE(messages(LogLevel::Error).back().starts_with("storico: ")) << messages(LogLevel::Error).back();
    clock->advance(std::chrono::seconds(2));
    EXPECT_TRUE(shell->calls_of("close").empty()) << "a partial outcome keeps the preview";
    // The batch is used up even so: its files are already in the folder, and confirming it again
    // would copy them a second time.
    EXPECT_FALSE(pending().has_value());
}

TEST_F(Confirm, OneFileCopiedAndOneFailedIsToldWithTheErrorSound) {
    put_batch();
    // The file goes after the batch was made, so the edit still passes its checks and only this
    // copy fails, without holding back the other.
    fs::remove(dir / "in" / "scan2.pdf");
    const auto answer = confirm(edit());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["copied"], json({"Luce marzo.pdf"}));
    ASSERT_EQ((*answer)["failed"].size(), 1u);
    EXPECT_EQ((*answer)["failed"][0]["name"], "Luce aprile.pdf");
    EXPECT_EQ(lines().back()["text"], "Ho copiato 1 file in Bollette, ma 1 no: guarda l'anteprima.");
    EXPECT_EQ(lines().back()["mood"], "error");
    EXPECT_EQ(lines().back()["ttl_ms"], 7000);
    EXPECT_EQ(sounds().back(), "error");
    EXPECT_EQ(opened(), std::vector<fs::path>{folder()});
    EXPECT_FALSE(pending().has_value());
    clock->advance(std::chrono::seconds(2));
    EXPECT_TRUE(shell->calls_of("close").empty());
    EXPECT_EQ(db.integer("SELECT count(*) FROM documents"), 1);
}

TEST_F(Confirm, NothingCopiedFailsWithTheReasonAndKeepsTheBatch) {
    put_batch();
    // With no room on the disk neither file can be copied, and that turns the answer into an error
    // instead of a result with an empty list. The batch stays, so the user can make room and
    // confirm again.
    platform.update([](desktop::FakeScript& s) { s.free_space = 0; });
    const auto answer = confirm(edit());
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("Nessun file copiato: ")) << answer.error();
    EXPECT_TRUE(pending().has_value());
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 0);
}

// Calls the last step of a move directly. The source is removed only if source and copy both still
// match the digest taken at copy time; a difference in either, or a copy that cannot be read,
// keeps it and gives a reason.
TEST_F(Confirm, TheMovePhaseRemovesOnlyASourceThatMatchesItsCopy) {
    const fs::path destination = dir / "dest";
    fs::create_directories(destination);
    struct Case {
        const char* what;
        std::function<void(const fs::path& source, const fs::path& copy)> spoil;
        std::optional<std::string> cause;
        bool source_stays;
    };
    const std::vector<Case> cases = {
        {"both match", [](const fs::path&, const fs::path&) {}, std::nullopt, false},
        {"source edited", [](const fs::path& s, const fs::path&) { std::ofstream(s, std::ios::app) << "!"; },
         "è cambiato durante la copia", true},
        {"copy truncated", [](const fs::path&, const fs::path& c) { fs::resize_file(c, 3); },
         "la copia non risulta identica", true},
        {"copy gone", [](const fs::path&, const fs::path& c) { fs::remove(c); }, "copia non rileggibile: ", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(++n) + ".txt";
        const fs::path source = document(name, invoice_text(name));
        const fs::path copy = destination / name;
        fs::copy_file(source, copy);
        c.spoil(source, copy);
        // The digest comes from the text as first written, not from the files, so whatever spoil
        // did to either one afterwards shows as a mismatch.
        const auto issue = tidy::check_and_remove_source(organizer::CopiedFile{source, name, sha256_hex(invoice_text(name)), 1}, destination).issue;
        EXPECT_EQ(fs::exists(source), c.source_stays) << c.what;
        if (!c.cause) {
            EXPECT_FALSE(issue.has_value()) << c.what;
            continue;
        }
        ASSERT_TRUE(issue.has_value()) << c.what;
        EXPECT_EQ(issue->name, name);
        EXPECT_TRUE(issue->reason.starts_with("Copiato, ma l'originale è ancora lì (" + *c.cause)) << issue->reason;
    }
    // A removal the system refuses: the permission text.
    const fs::path source = document("ro.txt", "sola lettura");
    fs::copy_file(source, destination / "ro.txt");
    // The refusal is injected because permission bits would not give it reliably: deleting depends
    // on the directory rather than the file, and root passes over both. Source and copy match
    // here, so only the unlink fails.
    fileops::ScopedFaults faults({.fail_calls = {{.op = fileops::Op::Unlink, .error = EACCES}}});
    const auto issue = tidy::check_and_remove_source(organizer::CopiedFile{source, "ro.txt", sha256_hex("sola lettura"), 12}, destination).issue;
    ASSERT_TRUE(issue.has_value());
    EXPECT_EQ(issue->reason, "Copiato, ma l'originale è ancora lì (mancano i permessi).");
    EXPECT_TRUE(fs::exists(source));
}

// Blocks the first file created under `folder` by any thread until released.
class CopyGate {
public:
    // The hook runs in the thread that is about to create the file, so that thread stops in the
    // middle of the confirmation with whatever locks it holds. Process scope is needed because
    // another thread than the gate's does the copying.
    explicit CopyGate(fs::path folder)
        : faults_({.before_call = [this, folder = std::move(folder)](const fileops::Call& call) {
                       if (call.op != fileops::Op::Create || !call.path.starts_with(folder.string())) return;
                       std::unique_lock lock(mutex_);
                       reached_ = true;
                       changed_.notify_all();
                       // Once open_ is true it stays true, so later files go through without
                       // stopping. The wait gives up the mutex, which release() needs to set the
                       // flag.
                       changed_.wait(lock, [&] { return open_; });
                   }},
                  fileops::Scope::Process) {}
    ~CopyGate() { release(); }
    void wait_reached() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return reached_; });
    }
    // Call this before the futures of the blocked threads go out of scope. A future from
    // std::async waits for its thread when destroyed, and those declared after the gate are
    // destroyed before ~CopyGate can open it.
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
    // Declared last because members are built in this order and destroyed in reverse: the hook
    // uses the mutex, the condition variable and the flags, so it must come after them and go
    // before them.
    fileops::ScopedFaults faults_;
};

// The confirmation holds the pending batch's lock from its checks to the end of the copy. If it
// let go in between, the second confirmation would find the same batch and copy each file again.
TEST_F(Confirm, TwoConfirmationsAtOnceCopyEachFileOnce) {
    put_batch();
    // Called for its effect, in this thread, so that the state exists before several threads ask
    // for it.
    state();
    CopyGate gate(folder());
    auto first = std::async(std::launch::async, [&] { return confirm(edit()); });
    gate.wait_reached();
    auto second = std::async(std::launch::async, [&] { return confirm(edit()); });
    auto destination = std::async(std::launch::async, [&] {
        return commands::preview_destination(app, state(), {{"batchId", 5}, {"category", "fatture"}, {"folderName", "x"}});
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(destination.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    gate.release();
    const auto a = first.get();
    const auto b = second.get();
    ASSERT_TRUE(a.has_value()) << a.error();
    // Whichever of the two gets the lock first, the batch is gone by then, so both answers are the
    // same in either order.
    EXPECT_EQ(b.error(), "Non c'è nessun riordino in attesa.");
    EXPECT_EQ(destination.get().error(), "Questo riordino non è più valido: trascina di nuovo i file sulla ketta.");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Luce aprile.pdf", "Luce marzo.pdf"}));
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 1);
}

TEST_F(Confirm, ADropStoredRightAfterTheConfirmationKeepsItsPreview) {
    put_batch();
    state();
    CopyGate gate(folder());
    auto confirming = std::async(std::launch::async, [&] { return confirm(edit()); });
    gate.wait_reached();
    // A drop that finished reading meanwhile waits for the lock, then stores its
    // batch and opens its preview, as the drop task does.
    auto dropping = std::async(std::launch::async, [&] {
        std::lock_guard lock(state().pending_batch.mutex);
        organizer::PendingBatch newer;
        newer.id = 6;
        state().pending_batch.value = newer;
        // The confirmation schedules the close of the preview it knows. A different token tells
        // that close, when it comes due, that the open preview is a newer one.
        change([](pet::PetFields& f) { ++f.preview_token; });
    });
    gate.release();
    ASSERT_TRUE(confirming.get().has_value());
    dropping.get();
    clock->advance(std::chrono::seconds(2));
    EXPECT_TRUE(shell->calls_of("close").empty()) << "the newer preview stays open";
    ASSERT_TRUE(pending().has_value());
    EXPECT_EQ(pending()->id, 6u);
}


// A quit while a confirmation copies: the quit path raises the stop once the copy
// of the first file has begun, and waits for the confirmation to settle.
class ConfirmAtQuit : public ConfirmFixture {
protected:
    // The stop is kept for the whole process. Left raised, it would make the confirmations of
    // later tests in the same process refuse to copy.
    ~ConfirmAtQuit() override { reset_disk_work_quit_for_tests(); }

    // Confirms with a quit arriving once the first file's temporary file exists.
    core::CommandResult confirm_while_quitting(const json& args) {
        // The order matters. The copy must have begun before the quit arrives, or the confirmation
        // would be refused at the start; and the stop must be seen as raised before the gate
        // opens, or the small files could be copied before it came.
        CopyGate gate(folder());
        auto confirming = std::async(std::launch::async, [&] { return confirm(args); });
        gate.wait_reached();
        auto settling = std::async(std::launch::async, [] { return settle_disk_work_for_quit(std::chrono::seconds(60)); });
        EXPECT_TRUE(wait_until([] { return quitting_during_disk_work(); }));
        EXPECT_EQ(settling.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
            << "the quit waits for the copy";
        gate.release();
        auto answer = confirming.get();
        EXPECT_TRUE(settling.get());
        return answer;
    }
};

TEST_F(ConfirmAtQuit, ABigFileFarFromItsEndIsLeftAndTheNewFolderGoes) {
    put_batch();
    state();
    // 64 MiB, that is 67108864 bytes, leaves nearly all of the file to copy when the stop is seen,
    // so the copy is given up. In the next test the file is a short text, and its copy is finished
    // instead.
    fs::resize_file(dir / "in" / "scan1.pdf", 64ull << 20);
    const auto answer = confirm_while_quitting(edit());
    EXPECT_EQ(answer.error(), "Mi sto chiudendo: nessun file copiato.");
    // The new folder goes because nothing was put in it, but its parent was there before and must
    // stay.
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(fs::is_directory(dir / "Desktop"));
    EXPECT_EQ(fs::file_size(dir / "in" / "scan1.pdf"), 64ull << 20);
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 0);
    EXPECT_FALSE(fs::exists(state().paths.data_dir / kConfirmJournalName));
    EXPECT_TRUE(logged(LogLevel::Info, "riordino fermato dalla chiusura: 0 file copiati in " + folder().string() +
                                           ", 2 non copiati, cartella creata rimossa"));
    EXPECT_TRUE(lines().empty()) << "a program on its way out says nothing more";
}

TEST_F(ConfirmAtQuit, AFileAboutToEndIsFinishedAndRecordedAsACopyKeepingEveryOriginal) {
    set_settings([](settings::Config& c) { c.organizer.move_files = true; });
    put_batch(5, true);
    const auto answer = confirm_while_quitting(edit());
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ((*answer)["copied"], json({"Luce marzo.pdf"}));
    EXPECT_EQ((*answer)["failed"], json({{{"name", "Luce aprile.pdf"}, {"reason", "Copia fermata: Brivo si stava chiudendo."}}}));
    // The batch was to be moved, but the stop keeps the move phase from taking an original, so the
    // answer and the archive call it a copy and both sources remain, even that of the finished
    // file.
    EXPECT_EQ((*answer)["moved"], false);
    EXPECT_EQ(brivo::testing::read_all(folder() / "Luce marzo.pdf"), invoice_text("1"));
    EXPECT_FALSE(fs::exists(folder() / "Luce aprile.pdf"));
    EXPECT_TRUE(fs::exists(dir / "in" / "scan1.pdf"));
    EXPECT_TRUE(fs::exists(dir / "in" / "scan2.pdf"));
    EXPECT_EQ(db.text("SELECT kind FROM operations"), "copy");
    EXPECT_EQ(db.column("SELECT dest_name FROM documents"), std::vector<std::string>{"Luce marzo.pdf"});
    EXPECT_TRUE(logged(LogLevel::Info, "riordino fermato dalla chiusura: 1 file copiati in " + folder().string() +
                                           ", 1 non copiati"));
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(opened().empty()) << "no folder opens while quitting";

    // The next start says the move took no original, and how to finish it; the
    // history's row says so too, until the tidy-up is undone.
    std::vector<std::string> told;
    tell_stop_notices(*store, [&](const std::string& line) { told.push_back(line); });
    EXPECT_EQ(told, std::vector<std::string>{"Il riordino in Bollette si era interrotto mentre copiavo: avevo copiato "
                                             "1 file su 2, ma gli originali sono ancora tutti dov'erano. Per finire, "
                                             "annullalo dal menu e riordina di nuovo i file."});
    const auto listed = commands::list_operations(state(), {{"limit", 50}});
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_EQ((*listed)[0]["stopped_move"], json({{"planned", 2}}));
    db.exec("UPDATE operations SET undone_at = datetime('now')");
    EXPECT_EQ((*commands::list_operations(state(), {{"limit", 50}}))[0]["stopped_move"], nullptr) << "once undone";
    db.exec("UPDATE operations SET undone_at = NULL");

    // Once quitting, no confirmation starts on the disk.
    put_batch(6);
    // The stop raised by confirm_while_quitting is still up, since the fixture lowers it only in
    // its destructor. The refusal comes before the batch is used, so it stays pending.
    EXPECT_EQ(confirm(edit(6)).error(), "Mi sto chiudendo: nessun file copiato.");
    EXPECT_TRUE(pending().has_value());
    EXPECT_EQ(db.integer("SELECT count(*) FROM operations"), 1);
}

}  // namespace
}  // namespace brivo::tidy::testing
