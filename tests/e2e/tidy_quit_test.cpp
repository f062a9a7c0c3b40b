// Quitting in the middle of a confirmed tidy-up's copy or of the undo of a move,
// end to end on an Italian desktop: by the tray's "Esci", by SIGTERM as a logout
// sends it, and by SIGKILL followed by a new start. Copies are held to a slow pace
// (a test-build switch), so the quit always meets one far from its end. Each case
// starts its own program: quitting ends it.
#include "tidy_drop_fixture.h"

#include <algorithm>
#include <csignal>
#include <future>

namespace brivo::e2e {
namespace {

// 8 MiB/s: the big document takes half a minute to copy.
constexpr const char* kSlowCopy = "BRIVO_TEST_COPY_BYTES_PER_SECOND=8388608";
constexpr std::uintmax_t kBigBytes = 256ull << 20;
// Put back at the same pace, more than 32 MiB are still to go for seconds after
// the put-back began: the quit always stops it rather than finish it.
constexpr std::uintmax_t kBigPutBackBytes = 96ull << 20;
constexpr std::uintmax_t kUnderWay = 1ull << 20;

class TidyQuit : public DropOnPet {
protected:
    static void SetUpTestSuite() {}
    void TearDown() override { TearDownTestSuite(); }

    void start_slow(const std::string& settings_json = "") {
        session = new Session({.openbox = true});
        program_ = install_brivo_with_model(*session, settings_json);
        fs::create_directories(desktop());
        launch(program_, {kSlowCopy});
    }

    // A new start in the same home, after the program ended.
    void restart() {
        delete probe;
        probe = nullptr;
        launch(program_, {kSlowCopy});
    }

    // The pet says `text`: heard by the test's listener, or seen in its bubble.
    static bool told(const std::string& text) {
        return probe->wait_until("bubble", "return (window.__said ?? []).includes(" + json(text).dump() +
                                               ") || document.querySelector('.text')?.textContent === " +
                                               json(text).dump() + ";",
                                 120s);
    }

    // An invoice whose first 256 KiB (all the reader takes) are text, then zeros
    // the file system does not store.
    fs::path big_document(const std::string& name, std::uintmax_t bytes = kBigBytes) {
        std::string text = std::string(kInvoice) + " Fornitura annuale.\n";
        text.resize(262144, ' ');
        const fs::path path = file(name, text);
        fs::resize_file(path, bytes);
        return path;
    }

    // Drops the documents and confirms their batch into "Bollette" in the order
    // given, named as given, the way the preview page sends it, without waiting
    // for the answer.
    void drop_and_confirm(const std::vector<std::pair<fs::path, std::string>>& documents) {
        json paths = json::array();
        for (const auto& [path, name] : documents) paths.push_back(path.string());
        drop_on_pet(paths);
        ASSERT_TRUE(wait_for([&] {
            const json batch = pending_batch();
            return preview_visible() && batch.is_object() && batch["items"].size() == documents.size();
        })) << pending_batch().dump();
        const json batch = pending_batch();
        json items = json::array();
        for (const auto& [path, name] : documents)
            for (const auto& item : batch["items"])
                if (item["original_name"] == path.filename().string()) items.push_back({{"id", item["id"]}, {"name", name}});
        ASSERT_EQ(items.size(), documents.size()) << batch.dump();
        const json edit = {{"batch_id", batch["id"]}, {"category", "fatture"}, {"folder_name", "Bollette"}, {"items", items}};
        ASSERT_TRUE(probe->wait_until("preview", "return !!window.__BRIVO_SHELL__ && document.readyState === 'complete';"));
        const auto sent = probe->eval("preview", "window.__BRIVO_SHELL__.invoke('confirm_batch', {edit: " + edit.dump() +
                                                     "}); return true;");
        ASSERT_TRUE(sent.ok) << sent.error;
    }

    fs::path folder() const { return desktop() / "Bollette"; }
    fs::path documents() const { return session->root() / "docs"; }

    // Waits until the copy of `name` is under way in its hidden temporary file in
    // `where` (the tidy-up's folder by default).
    bool copying(const std::string& name, std::optional<fs::path> where = std::nullopt) {
        const fs::path temporary = where.value_or(folder()) / ("." + name + ".brivo-tmp");
        return wait_for([&] {
            std::error_code error;
            const auto size = fs::file_size(temporary, error);
            return !error && size >= kUnderWay;
        }, 120s);
    }

    // The names in a folder (the tidy-up's by default), hidden ones included.
    std::vector<std::string> folder_entries(std::optional<fs::path> where = std::nullopt) const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(where.value_or(folder()), error))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    json history() { return probe->invoke("settings", "list_operations", {{"limit", 50}}).value; }

    // The settings page's undo of the last tidy-up, on a connection of its own: its
    // answer comes when the undo ends, or never when the program ends first.
    std::future<ProbeAnswer> undo_in_background(std::int64_t operation) {
        const fs::path socket = session->probe_socket();
        return std::async(std::launch::async, [socket, operation] {
            ProbeClient own(socket, 30s);
            return own.invoke("settings", "undo_last", {{"operationId", operation}});
        });
    }

    json tray_undo_item() {
        const json menus = probe->request({{"op", "menus"}}).value;
        for (const auto& item : menus.value("tray", json::array()))
            if (item.value("id", "") == "kessa-undo") return item;
        return nullptr;
    }

    std::string log() const { return read_text(session->brivo_data() / "logs" / "brivo.log"); }
    bool logged(const std::string& text) const { return log().find(text) != std::string::npos; }

    void expect_clean_exit(std::chrono::seconds limit = 120s) {
        const auto status = brivo->wait_exit(limit);
        ASSERT_TRUE(status) << "still running after the quit";
        EXPECT_TRUE(status->clean()) << status->describe();
    }

    fs::path program_;
};

TEST_F(TidyQuit, EsciDuringTheCopyRemovesTheTemporaryFileAndTheNewFolder) {
    start_slow();
    const fs::path big = big_document("annuale.txt");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    drop_and_confirm({{big, "Annuale"}, {small, "Marzo"}});
    ASSERT_TRUE(copying("Annuale.txt")) << folder_entries().size();

    probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "quit"}}, 10s);
    expect_clean_exit();

    EXPECT_FALSE(fs::exists(folder())) << "left: " << json(folder_entries()).dump();
    EXPECT_TRUE(fs::is_directory(desktop()));
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_TRUE(archive_column("SELECT id FROM operations").empty());
    EXPECT_TRUE(logged("chiusura: copia di annuale.txt fermata, temporaneo rimosso")) << log();
    EXPECT_TRUE(logged("riordino fermato dalla chiusura: 0 file copiati in " + folder().string() +
                       ", 2 non copiati, cartella creata rimossa"))
        << log();
    EXPECT_TRUE(log().ends_with("] Brivo chiusa\n")) << log();
}

// In move mode, as a logout ends it: the files placed before the stop are kept and
// recorded as copies, so the undo can take them away, and every original stays.
TEST_F(TidyQuit, SigtermDuringAMoveKeepsTheFinishedCopiesRecordedAndEveryOriginal) {
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path first = file("aprile.txt", std::string(kInvoice) + " Fornitura di aprile.");
    const fs::path second = file("maggio.txt", std::string(kInvoice) + " Fornitura di maggio.");
    const fs::path big = big_document("annuale.txt");
    drop_and_confirm({{first, "Aprile"}, {second, "Maggio"}, {big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt")) << json(folder_entries()).dump();

    brivo->signal(SIGTERM);
    expect_clean_exit();

    EXPECT_EQ(folder_entries(), (std::vector<std::string>{"Aprile.txt", "Maggio.txt"}));
    EXPECT_EQ(sha256_of(folder() / "Aprile.txt"), sha256_of(first));
    EXPECT_EQ(sha256_of(folder() / "Maggio.txt"), sha256_of(second));
    EXPECT_EQ(fs::file_size(big), kBigBytes);
    EXPECT_EQ(archive_column("SELECT kind FROM operations"), std::vector<std::string>{"copy"});
    EXPECT_EQ(archive_column("SELECT dest_name FROM documents ORDER BY id"),
              (std::vector<std::string>{"Aprile.txt", "Maggio.txt"}));
    EXPECT_TRUE(logged("chiusura: copia di annuale.txt fermata, temporaneo rimosso")) << log();
    EXPECT_TRUE(logged("riordino fermato dalla chiusura: 2 file copiati in " + folder().string() + ", 1 non copiati\n"))
        << log();
    EXPECT_TRUE(logged("riordino (copy) in " + folder().string() + ": 2 pubblicati, 1 non riusciti, 0 originali rimasti"))
        << log();
}

// Nothing runs at a kill: the next start clears what the copy left, by the note
// the confirmation kept, and says so in the log.
TEST_F(TidyQuit, AStartAfterAKillMidCopyRemovesWhatTheCopyLeft) {
    start_slow();
    const fs::path big = big_document("annuale.txt");
    const std::string big_sum = sha256_of(big);
    drop_and_confirm({{big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt"));
    brivo->signal(SIGKILL);
    ASSERT_TRUE(brivo->wait_exit(60s));
    ASSERT_TRUE(fs::exists(folder() / ".Annuale.txt.brivo-tmp")) << "the kill left the copy half done";

    delete probe;
    probe = nullptr;
    brivo = &session->launch({.env = {"LANGUAGE=it"}, .program = program_.string(), .probe = true});
    ASSERT_TRUE(wait_for([&] { return logged("riordino interrotto in "); }, 120s)) << log();
    EXPECT_FALSE(fs::exists(folder())) << "left: " << json(folder_entries()).dump();
    EXPECT_TRUE(fs::is_directory(desktop()));
    EXPECT_TRUE(logged("riordino interrotto in " + folder().string() + ": rimossi 1 file temporanei e 1 cartelle vuote"))
        << log();
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_TRUE(archive_column("SELECT id FROM operations").empty());
}

// A kill after one file of two was placed: the next start puts that file on record
// as a copy (move mode too: every original stays), says so, and the history, the
// tray's undo and the next drop all know it.
TEST_F(TidyQuit, AStartAfterAKillPutsTheFilePlacedOnRecordAndTheUndoTakesItAway) {
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt");
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(copying("Annuale.txt")) << json(folder_entries()).dump();
    brivo->signal(SIGKILL);
    ASSERT_TRUE(brivo->wait_exit(60s));
    ASSERT_EQ(folder_entries(), (std::vector<std::string>{".Annuale.txt.brivo-tmp", "Marzo.txt"}));

    restart();
    EXPECT_TRUE(told("Il riordino in Bollette si era interrotto: avevo copiato 1 file su 2. Puoi annullarlo dal menu."))
        << log();
    const std::string where = "riordino interrotto in " + folder().string() + ": ";
    EXPECT_TRUE(logged(where + "1 file copiati su 2, registrati come copia (operazione 1)")) << log();
    EXPECT_TRUE(logged(where + "rimossi 1 file temporanei e 0 cartelle vuote")) << log();
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"Marzo.txt"});
    EXPECT_EQ(sha256_of(folder() / "Marzo.txt"), small_sum);
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);

    const json listed = history();
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["kind"], "copy");
    EXPECT_TRUE(wait_for([&] { return tray_undo_item().value("enabled", false); })) << tray_undo_item().dump();

    drop_on_pet(json::array({small.string()}));
    ASSERT_TRUE(wait_for([&] { return pending_batch().is_object(); }, 120s)) << log();
    EXPECT_TRUE(pending_batch()["items"][0]["duplicate_of"].is_object()) << pending_batch().dump();
    ASSERT_TRUE(probe->invoke("preview", "cancel_batch").ok);

    const auto undone = probe->invoke("settings", "undo_last", {{"operationId", listed[0]["id"]}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value["removed"], json({"Marzo.txt"}));
    EXPECT_EQ(undone.value["kept"], json::array());
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(sha256_of(small), small_sum);
}

// How the undo of a move is ended halfway: the tray's "Esci", SIGTERM, or SIGKILL.
enum class Ending { Esci, Sigterm, Sigkill };

// Move mode, a small document and a big one tidied; their undo ended while the big
// one is being put back. Whatever the ending, the next start leaves no temporary
// file, the history knows the small one is back, and a second undo puts back the
// big one without calling any file moved by the user. Every file stays whole.
class TidyQuitDuringUndo : public TidyQuit, public ::testing::WithParamInterface<Ending> {};

TEST_P(TidyQuitDuringUndo, LeavesNothingHalfDoneAndASecondUndoFinishes) {
    start_slow(R"({"organizer": {"move_files": true}})");
    const fs::path small = file("marzo.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path big = big_document("annuale.txt", kBigPutBackBytes);
    const std::string small_sum = sha256_of(small), big_sum = sha256_of(big);
    drop_and_confirm({{small, "Marzo"}, {big, "Annuale"}});
    ASSERT_TRUE(wait_for([&] { return logged("riordino (move) in " + folder().string()); }, 180s)) << log();
    ASSERT_TRUE(wait_for([&] { return !fs::exists(big); })) << "the move phase never ended";
    const json listed = history();
    ASSERT_EQ(listed.size(), 1u) << listed.dump();

    auto undo = undo_in_background(listed[0]["id"].get<std::int64_t>());
    ASSERT_TRUE(copying("annuale.txt", documents())) << json(folder_entries(documents())).dump() << log();
    ASSERT_TRUE(fs::exists(small)) << "the small one is back first";
    switch (GetParam()) {
        case Ending::Esci:
            probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "quit"}}, 10s);
            expect_clean_exit();
            break;
        case Ending::Sigterm:
            brivo->signal(SIGTERM);
            expect_clean_exit();
            break;
        case Ending::Sigkill:
            brivo->signal(SIGKILL);
            ASSERT_TRUE(brivo->wait_exit(60s));
            break;
    }
    undo.wait();
    if (GetParam() != Ending::Sigkill) {
        EXPECT_EQ(folder_entries(documents()), std::vector<std::string>{"marzo.txt"}) << "the quit left nothing half done";
        EXPECT_TRUE(logged("chiusura: rimessa a posto di annuale.txt fermata, temporaneo rimosso")) << log();
        EXPECT_TRUE(logged("annullamento fermato dalla chiusura: 1 file fatti su 2")) << log();
    }

    restart();
    EXPECT_EQ(folder_entries(documents()), std::vector<std::string>{"marzo.txt"}) << log();
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"Annuale.txt"});
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(folder() / "Annuale.txt"), big_sum);
    EXPECT_EQ(archive_column("SELECT dest_name FROM documents WHERE removed_at IS NULL"),
              std::vector<std::string>{"Annuale.txt"});
    EXPECT_EQ(archive_column("SELECT count(*) FROM operations WHERE undone_at IS NULL"), std::vector<std::string>{"1"});
    if (GetParam() == Ending::Sigkill) {
        EXPECT_TRUE(logged("annullamento interrotto dell'operazione 1: 1 documenti registrati come annullati, rimossi 1 "
                           "file temporanei"))
            << log();
    }

    const auto again = probe->invoke("settings", "undo_last", {{"operationId", listed[0]["id"]}});
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.value["restored"], json({"annuale.txt"}));
    EXPECT_EQ(again.value["kept"], json::array()) << "no file is said to be moved by the user";
    EXPECT_EQ(folder_entries(documents()), (std::vector<std::string>{"annuale.txt", "marzo.txt"}));
    EXPECT_EQ(sha256_of(small), small_sum);
    EXPECT_EQ(sha256_of(big), big_sum);
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_EQ(history()[0]["undone"], true);
}

INSTANTIATE_TEST_SUITE_P(Endings, TidyQuitDuringUndo, ::testing::Values(Ending::Esci, Ending::Sigterm, Ending::Sigkill),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Ending::Esci: return std::string("Esci");
                                 case Ending::Sigterm: return std::string("Sigterm");
                                 case Ending::Sigkill: return std::string("Sigkill");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace brivo::e2e
