// The preview commands on a pending batch: reading it, asking again about one
// item, trying a destination, cancelling; and the pet page's drop command with
// its granted paths.
#include "commands/tidy/preview_commands.h"

#include "common/files.h"
#include "shell/granted_paths.h"
#include "tidy/drop_flow.h"
#include "unit/tidy/tidy_fixture.h"

#include <gtest/gtest.h>

#include <future>

namespace brivo::commands::testing {
namespace {

namespace fs = std::filesystem;

// Tests either place a batch straight into the pending slot with put_batch or let drop_files build
// one through the drop flow. The granted paths are kept outside the fixture, so they are cleared
// before and after each test; otherwise a grant from one test could let a drop through in the
// next.
class PreviewCommands : public tidy::testing::TidyFixture {
protected:
    PreviewCommands() { shell::clear_granted_paths_for_tests(); }
    ~PreviewCommands() override { shell::clear_granted_paths_for_tests(); }

    // A pending batch of two invoices (same text, so the same proposal) to check.
    organizer::PendingBatch put_batch(std::uint64_t id = 5) {
        organizer::PendingBatch batch;
        batch.id = id;
        batch.category = settings::Category::Fatture;
        batch.folder_name = "Bollette";
        batch.destination_dir = (dir / "Desktop" / "Bollette").string();
        for (std::uint32_t i = 1; i <= 2; ++i) {
            organizer::PendingItem item;
            item.id = i;
            // The source files really exist, because asking again about an item reads its text
            // from disk.
            item.source_path = document("f" + std::to_string(i) + ".txt", invoice_text()).string();
            item.original_name = "f" + std::to_string(i) + ".txt";
            item.proposed_name = "da_verificare_f" + std::to_string(i) + ".txt";
            item.status = organizer::ItemStatus::LlmFailed;
            batch.items.push_back(item);
        }
        // The second item turns into a duplicate, so a test can see whether a new description
        // clears that mark.
        batch.items[1].status = organizer::ItemStatus::Duplicate;
        batch.items[1].duplicate_of = organizer::DuplicateInfo{std::nullopt, "", "questo stesso gruppo"};
        // Commands may use the slot from other threads, so it is filled under its mutex. The
        // caller gets its own copy, to compare with the slot later.
        std::lock_guard lock(state().pending_batch.mutex);
        state().pending_batch.value = batch;
        return batch;
    }
    // Takes both ids because item ids start again at 1 in each batch: item 1 alone does not say
    // which batch is meant.
    core::CommandResult reclassify(std::uint64_t batch_id, std::uint32_t item_id) {
        return reclassify_item(pet_handle(), state(), {{"batchId", batch_id}, {"itemId", item_id}});
    }
};

TEST_F(PreviewCommands, DropFilesRefusesTheWholeDropWhenOnePathWasNeverGranted) {
    const auto a = document("a.txt", invoice_text());
    shell::grant_paths({a.string()});
    // One granted path does not save the drop. The log counts both paths, the whole drop, and not
    // just the one that was never granted.
    auto answer = commands::drop_files(pet_handle(), state_handle(), {{"paths", {a.string(), "/etc/passwd"}}});
    EXPECT_EQ(answer.error(), "Uso solo i file che mi trascini o che scegli tu.");
    EXPECT_TRUE(logged(LogLevel::Warn, "drop rifiutato: 2 percorsi non trascinati"));
    EXPECT_FALSE(pet_busy());

    // Granting a folder does not extend to a file reached through it, least of all by a path that
    // goes through "..".
    shell::grant_paths({(dir / "in").string()});
    answer = drop_files(pet_handle(), state_handle(), {{"paths", {(dir / "in").string() + "/../in/a.txt"}}});
    EXPECT_EQ(answer.error(), "Uso solo i file che mi trascini o che scegli tu.");
}

TEST_F(PreviewCommands, DropFilesHandsGrantedPathsToTheDropFlow) {
    // An empty list is not a refusal: the command answers null and the drop flow explains itself
    // in a bubble. That happens after the command returns, hence the wait.
    auto answer = commands::drop_files(pet_handle(), state_handle(), {{"paths", nlohmann::json::array()}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is_null());
    ASSERT_TRUE(wait_until([&] { return !bubble_texts().empty(); }));
    EXPECT_EQ(bubble_texts().back(), "Non riesco a prendere questi file: trascinali da una cartella del computer.");

    const auto a = document("a.txt", invoice_text());
    shell::grant_paths({a.string()});
    ASSERT_TRUE(drop_files(pet_handle(), state_handle(), {{"paths", {a.string()}}}).has_value());
    ASSERT_TRUE(wait_until([&] { return pending().has_value(); }));
    // The batch can be visible while the pet is still busy. Waiting for it to be free lets the
    // flow finish before the fixture is torn down.
    ASSERT_TRUE(wait_until([&] { return !pet_busy(); }));
}

TEST_F(PreviewCommands, ADroppedNameThatIsNotUtf8IsTakenBackToItsRealFile) {
    // The byte FF never occurs in valid UTF-8, so the page can only be shown this name with U+FFFD
    // in its place. grant_dropped_paths gets the raw name and has to lead the shown one back to
    // it.
    const std::string raw = (dir / "in").string() + "/bolletta\xff.txt";
    std::ofstream(raw, std::ios::binary) << invoice_text();
    shell::grant_dropped_paths({raw});
    const std::string shown = (dir / "in").string() + "/bolletta\uFFFD.txt";
    ASSERT_TRUE(commands::drop_files(pet_handle(), state_handle(), {{"paths", {shown}}}).has_value());
    ASSERT_TRUE(wait_until([&] { return pending().has_value(); }));
    // Inside the batch the path keeps its raw bytes, or the file could no longer be opened. The
    // replacement character appears only in the JSON sent out, and the hash shows that the real
    // content was read.
    EXPECT_EQ(pending()->items.at(0).source_path, raw);
    EXPECT_EQ(pending()->items.at(0).sha256, sha256_hex(invoice_text()));
    const auto json = commands::get_pending_batch(state());
    EXPECT_EQ((*json)["items"][0]["source_path"], shown);
    EXPECT_EQ((*json)["items"][0]["original_name"], "bolletta\uFFFD.txt");

    // A name with the replacement character but no granted raw name behind it is refused like any
    // other unknown path.
    const std::string never = (dir / "in").string() + "/altro\uFFFD.txt";
    EXPECT_EQ(commands::drop_files(pet_handle(), state_handle(), {{"paths", {never}}}).error(),
              "Uso solo i file che mi trascini o che scegli tu.");
}

TEST_F(PreviewCommands, GetPendingBatchAnswersNullOrTheBatch) {
    auto answer = commands::get_pending_batch(state());
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(logged(LogLevel::Info, "anteprima: batch None letto"));

    put_batch(5);
    // The log line tells the two cases apart as None and Some(5), so the same command is checked
    // with an empty and a filled slot.
    answer = get_pending_batch(state());
    EXPECT_TRUE(logged(LogLevel::Info, "anteprima: batch Some(5) letto"));
    EXPECT_EQ((*answer)["id"], 5);
    EXPECT_EQ((*answer)["items"][0]["analysis"], nullptr);
    EXPECT_EQ((*answer)["items"][0]["duplicate_of"], nullptr);
    EXPECT_EQ((*answer)["items"][1]["duplicate_of"]["where_label"], "questo stesso gruppo");
}

TEST_F(PreviewCommands, ReclassifyDescribesTheItemAgainUnderAUniqueName) {
    put_batch(5);
    // A stale batch id and an unknown item id get the same sentence, since the user's way out is
    // the same.
    EXPECT_EQ(reclassify(4, 1).error(), "Questo riordino non è più valido: trascina di nuovo i file sulla ketta.");
    EXPECT_EQ(reclassify(5, 9).error(), "Questo riordino non è più valido: trascina di nuovo i file sulla ketta.");

    const auto first = reclassify(5, 1);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ((*first)["status"], "ok");
    EXPECT_EQ((*first)["analysis"]["mittente"], "Acme Energia");
    const std::string name = (*first)["proposed_name"];

    // The duplicate loses its duplicate_of; the same proposal gets "_2".
    const auto second = reclassify(5, 2);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ((*second)["status"], "ok");
    EXPECT_EQ((*second)["duplicate_of"], nullptr);
    // The suffix goes before the extension, found from the last dot: a first name x.txt makes the
    // second x_2.txt.
    const auto dot = name.rfind('.');
    EXPECT_EQ((*second)["proposed_name"], name.substr(0, dot) + "_2" + name.substr(dot));
    EXPECT_EQ(fields().anim, pet::Anim::Idle);
}

TEST_F(PreviewCommands, TwoReclassificationsAtOnceGetNamesUniqueAgainstEachOther) {
    put_batch(5);
    // std::launch::async forces real threads. Both files hold the same text and so lead to the
    // same proposal, but which call finishes first is open; the test asks only that the names
    // differ.
    auto one = std::async(std::launch::async, [&] { return reclassify(5, 1); });
    auto two = std::async(std::launch::async, [&] { return reclassify(5, 2); });
    const auto a = one.get();
    const auto b = two.get();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_NE((*a)["proposed_name"], (*b)["proposed_name"]);
}

TEST_F(PreviewCommands, AReclassificationWhoseBatchGoesAwayChangesNothing) {
    const auto batch = put_batch(5);
    std::ofstream(batch.items[0].source_path) << invoice_text("[[brivo-delay-ms=1500]]");
    auto late = std::async(std::launch::async, [&] { return reclassify(5, 1); });
    // Waits until the model has been asked, so the cancel falls in the middle of the
    // reclassification. Cancelling earlier could make the call fail on its first look at the
    // batch, which is a different path.
    ASSERT_TRUE(wait_until([&] { return !model_requests().empty(); }));
    ASSERT_TRUE(commands::cancel_batch(app, state()).has_value());
    // The new batch has an item 1 as well, so only the batch id keeps the late answer from landing
    // in it.
    const auto replacement = put_batch(6);
    EXPECT_EQ(late.get().error(), "Questo riordino non è più valido: trascina di nuovo i file sulla ketta.");
    EXPECT_EQ(pending(), replacement);
}

TEST_F(PreviewCommands, ReclassifyWithoutTheModelSaysItIsNotReady) {
    put_batch(5);
    // The missing model file is noticed before anything is asked: the list of model requests stays
    // empty.
    fs::remove(dir / "data" / "models" / "model.gguf");
    EXPECT_EQ(reclassify(5, 1).error(), "Il modello linguistico non è ancora pronto: download in corso.");
    EXPECT_TRUE(model_requests().empty());
}

TEST_F(PreviewCommands, ReclassifyWithAModelWhoseContextIsTooSmallSaysSo) {
    put_batch(5);
    // The model reports room for 1024 tokens where 2165 are needed. The refusal comes before any
    // request, and the item keeps the LlmFailed status that put_batch gave it.
    set_scenario({{"n_ctx_train", 1024}});
    EXPECT_EQ(reclassify(5, 1).error(), "Il modello ha un contesto di 1024 token, ma me ne servono almeno 2165: "
                                        "scegline un altro in Impostazioni, Modello.");
    EXPECT_TRUE(model_requests().empty());
    EXPECT_EQ(pending()->items[0].status, organizer::ItemStatus::LlmFailed);
}

TEST_F(PreviewCommands, PreviewDestinationComputesWithoutChangingTheBatch) {
    put_batch(5);
    auto answer = commands::preview_destination(app, state(), {{"batchId", 5}, {"category", "fatture"}, {"folderName", "Luce"}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->dump(), nlohmann::ordered_json({{"dir", (dir / "Desktop" / "Luce").string()}, {"warning", nullptr}}).dump());

    // Nothing usable is left of a name made only of these characters, so the folder falls back to
    // Documenti and not to the batch's own Bollette.
    answer = preview_destination(app, state(), {{"batchId", 5}, {"category", "fatture"}, {"folderName", "/:*?"}});
    EXPECT_EQ((*answer)["dir"], (dir / "Desktop" / "Documenti").string());
    // Trying out two names leaves the stored one as it was; the answer is only a calculation.
    EXPECT_EQ(pending()->folder_name, "Bollette");

    EXPECT_EQ(preview_destination(app, state(), {{"batchId", 4}, {"category", "fatture"}, {"folderName", "x"}}).error(),
              "Questo riordino non è più valido: trascina di nuovo i file sulla ketta.");
}

TEST_F(PreviewCommands, CancelEmptiesTheSlotAndClosesThePreviewEvenWithNothingPending) {
    shell->add_window("preview", pet::FakeWindow{true, {0, 0}, {600, 520}, 1});
    EXPECT_TRUE(commands::cancel_batch(app, state())->is_null());
    // The close shows up once the test clock has moved on, so without this step the list of calls
    // could still be empty.
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(shell->calls_of("close").empty());

    put_batch(5);
    EXPECT_TRUE(commands::cancel_batch(app, state())->is_null());
    EXPECT_FALSE(pending().has_value());
}

TEST_F(PreviewCommands, StopReadingWhileNothingIsReadLeavesTheSignalAlone) {
    const auto version = state().stop_signal.version();
    // False says that there was nothing to stop. The unchanged version shows that the signal was
    // not raised on the way, so a later reading does not start with a leftover stop.
    EXPECT_FALSE(tidy::stop_reading(app, state()));
    EXPECT_EQ(state().stop_signal.version(), version);
}

}  // namespace
}  // namespace brivo::commands::testing
