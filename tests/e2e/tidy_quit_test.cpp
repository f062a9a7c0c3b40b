// Quitting in the middle of a confirmed tidy-up's copy, end to end on an Italian
// desktop: by the tray's "Esci", by SIGTERM as a logout sends it, and by SIGKILL
// followed by a new start. The copy is held to a slow pace (a test-build switch),
// so the quit always meets it far from its end. Each case starts its own program:
// quitting ends it.
#include "tidy_drop_fixture.h"

#include <algorithm>
#include <csignal>

namespace brivo::e2e {
namespace {

// 8 MiB/s: the big document takes half a minute to copy.
constexpr const char* kSlowCopy = "BRIVO_TEST_COPY_BYTES_PER_SECOND=8388608";
constexpr std::uintmax_t kBigBytes = 256ull << 20;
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

    // An invoice whose first 256 KiB (all the reader takes) are text, then zeros
    // the file system does not store.
    fs::path big_document(const std::string& name) {
        std::string text = std::string(kInvoice) + " Fornitura annuale.\n";
        text.resize(262144, ' ');
        const fs::path path = file(name, text);
        fs::resize_file(path, kBigBytes);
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

    // Waits until the copy of `name` is under way in its hidden temporary file.
    bool copying(const std::string& name) {
        const fs::path temporary = folder() / ("." + name + ".brivo-tmp");
        return wait_for([&] {
            std::error_code error;
            const auto size = fs::file_size(temporary, error);
            return !error && size >= kUnderWay;
        }, 120s);
    }

    // The names in the tidy-up's folder, hidden ones included.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder(), error)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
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

}  // namespace
}  // namespace brivo::e2e
