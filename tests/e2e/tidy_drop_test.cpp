// Files dropped on the pet, end to end: the real program with the stand-in model
// server beside a copy of it, a real GTK drop from the probe's drag source onto
// the pet window, and the pending batch as the preview window reads it.
#include "support/model_rig.h"
#include "support/probe_client.h"
#include "support/process.h"
#include "support/session.h"
#include "unit/extract/docx_builder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>
#include <fmt/core.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <optional>
#include <thread>

namespace brivo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kInvoice =
    "Fattura n. 12 emessa da Acme Energia del 15/03/2024 per la fornitura di luce. Totale 82,50 euro.";

class TidyDrop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start(""); }
    // One program start per suite; `settings_json` is merged over the written settings.
    static void start(const std::string& settings_json) {
        session = new Session({.openbox = true});
        install_folder_recorder();
        const fs::path program = install_brivo_with_model(*session, settings_json);
        brivo = &session->launch({.env = {"LANGUAGE=it"}, .program = program.string(), .probe = true});
        probe = new ProbeClient(session->probe_socket(), 90s);
        // Record what the bubble says and what the pet plays from now on (each page
        // once it has loaded).
        ASSERT_TRUE(listen_into("bubble", "kessa://say", "__said", "p.text"));
        ASSERT_TRUE(listen_into("kessa", "kessa://anim", "__anims", "p.anim"));
    }
    static bool listen_into(const std::string& window, const std::string& event, const std::string& list,
                            const std::string& what) {
        const std::string script = "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') return false; "
                                   "if (!window." + list + ") { window." + list + " = []; await window.__BRIVO_SHELL__"
                                   ".listen('" + event + "', (p) => window." + list + ".push(" + what + ")); } "
                                   "return true;";
        return probe->wait_until(window, script, 60s);
    }
    // A default application for folders that records what it was handed.
    static void install_folder_recorder() {
        const fs::path script = session->root() / "folder-recorder.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_folders().string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(session->data_home() / "applications");
        std::ofstream(session->data_home() / "applications" / "brivo-folders.desktop")
            << "[Desktop Entry]\nType=Application\nName=Folders\nExec=" << script.string() << " %U\n"
            << "MimeType=inode/directory;\n";
        fs::create_directories(session->config_home());
        std::ofstream(session->config_home() / "mimeapps.list")
            << "[Default Applications]\ninode/directory=brivo-folders.desktop\n";
    }
    static fs::path opened_folders() { return session->root() / "opened-folders"; }
    static std::string read_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string sha256_of(const fs::path& path) {
        Process& tool = session->launch({.args = {path.string()}, .program = "sha256sum"});
        const auto status = tool.wait_exit(20s);
        EXPECT_TRUE(status && status->clean()) << tool.stderr_text();
        return tool.stdout_text().substr(0, 64);
    }
    // The first column of every row of a query on the archive, with a connection of the test's own.
    static std::vector<std::string> archive_column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((session->brivo_data() / "brivo.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    const auto* text = sqlite3_column_text(statement, 0);
                    values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
                }
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return values;
    }

    static void TearDownTestSuite() {
        delete probe;
        probe = nullptr;
        delete session;
        session = nullptr;
    }

    fs::path desktop() const { return session->home() / "Desktop"; }
    fs::path file(const std::string& name, const std::string& text) const {
        const fs::path folder = session->root() / "docs";
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    static bool said(const std::string& text, std::chrono::seconds limit = 60s) {
        return probe->wait_until("bubble", "return window.__said.includes(" + json(text).dump() + ")", limit);
    }
    static bool said_starting(const std::string& start) {
        return probe->wait_until("bubble", "return window.__said.some((t) => t.startsWith(" + json(start).dump() + "))",
                                 60s);
    }
    static void forget_said() { probe->eval("bubble", "window.__said = []; return true;"); }
    // Waits until the pet is no longer reading (a drop of nothing more is not busy).
    static json pending_batch() { return probe->invoke("preview", "get_pending_batch").value; }
    static bool preview_visible() {
        const auto windows = probe->request({{"op", "windows"}});
        for (const auto& w : windows.value)
            if (w.value("label", "") == "preview") return w.value("visible", false);
        return false;
    }
    static std::optional<json> window(const std::string& label) {
        const auto windows = probe->request({{"op", "windows"}});
        for (const auto& w : windows.value)
            if (w.value("label", "") == label) return w;
        return std::nullopt;
    }
    static bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return condition();
    }
    static void xdotool(std::vector<std::string> args) {
        Process& tool = session->launch({.args = std::move(args), .program = "xdotool"});
        const auto status = tool.wait_exit(20s);
        EXPECT_TRUE(status && status->clean()) << tool.stderr_text();
    }
    static std::size_t drop_calls() {
        std::size_t count = 0;
        for (const auto& call : probe->request({{"op", "calls"}, {"window", "kessa"}}).value)
            if (call.value("cmd", "") == "drop_files") ++count;
        return count;
    }
    // Drags the probe's source (offering `paths`) onto the pet until its page hands the drop
    // on: on a busy machine a synthetic drag can end before the drop target saw it.
    static void drop_on_pet(const json& paths) {
        const std::size_t before = drop_calls();
        for (int attempt = 0; attempt < 4; ++attempt) {
            drag_onto_pet(paths);
            if (wait_for([&] { return drop_calls() > before; }, 20s)) return;
        }
        ADD_FAILURE() << "the pet's page never received the drop";
    }
    static void drag_onto_pet(const json& paths) {
        const auto pet = window("kessa");
        ASSERT_TRUE(pet.has_value());
        const int tx = pet->value("x", 0) + pet->value("width", 0) / 2;
        const int ty = pet->value("y", 0) + pet->value("height", 0) / 2;
        const auto source = probe->request({{"op", "drag_source"}, {"paths", paths}, {"x", 40}, {"y", 40}, {"size", 64}}, 30s);
        ASSERT_TRUE(source.ok) << source.error;
        const int sx = source.value["x"], sy = source.value["y"];
        xdotool({"mousemove", std::to_string(sx), std::to_string(sy)});
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 12; ++step) {
            xdotool({"mousemove", std::to_string(sx + (tx - sx) * step / 12), std::to_string(sy + (ty - sy) * step / 12)});
            std::this_thread::sleep_for(60ms);
        }
        xdotool({"mousemove", std::to_string(tx + 2), std::to_string(ty + 2)});
        std::this_thread::sleep_for(200ms);
        xdotool({"mouseup", "1"});
    }

    static inline Session* session = nullptr;
    static inline Process* brivo = nullptr;
    static inline ProbeClient* probe = nullptr;
};

TEST_F(TidyDrop, DroppedInvoicesBecomeThePendingBatchBesideThePet) {
    const fs::path txt = file("bolletta.txt", kInvoice);
    const fs::path docx = session->root() / "docs" / "bolletta-gas.docx";
    testing::write_docx(docx, "<w:p><w:r><w:t>Bolletta del gas emessa da Acme Gas del 20/03/2024. Totale 40,00 euro.</w:t></w:r></w:p>");
    const fs::path jpeg = file("foto.jpg", "\xFF\xD8\xFF not much of a photo");
    drop_on_pet(json::array({txt.string(), docx.string(), jpeg.string()}));

    EXPECT_TRUE(said("Leggo bolletta.txt (1/2)…"));
    ASSERT_TRUE(wait_for([] { return preview_visible(); })) << "no preview";
    EXPECT_TRUE(probe->wait_until("kessa", "return window.__anims.includes('read')"));

    const json batch = pending_batch();
    ASSERT_TRUE(batch.is_object()) << batch.dump();
    ASSERT_EQ(batch["items"].size(), 2u) << batch.dump();
    EXPECT_EQ(batch["items"][0]["analysis"]["mittente"], "Acme Energia");
    EXPECT_EQ(batch["rejected"].size(), 1u);
    EXPECT_EQ(batch["rejected"][0]["name"], "foto.jpg");
    EXPECT_EQ(batch["destination_dir"], (desktop() / "Bollette").string());
    EXPECT_TRUE(said("Ecco cosa propongo. foto.jpg: Formato .jpg non supportato"));
    EXPECT_TRUE(probe->wait_until("kessa", "return window.__anims.includes('confused')"));

    // The preview stands beside the pet.
    const auto pet = window("kessa");
    const auto preview = window("preview");
    ASSERT_TRUE(pet && preview);
    EXPECT_TRUE((*preview)["x"].get<int>() >= (*pet)["x"].get<int>() + (*pet)["width"].get<int>() ||
                (*preview)["x"].get<int>() + (*preview)["width"].get<int>() <= (*pet)["x"].get<int>())
        << pet->dump() << " " << preview->dump();

    // A new drop while the batch waits replaces it; the old id no longer counts.
    const auto old_id = batch["id"].get<std::uint64_t>();
    forget_said();
    const auto again = probe->invoke("kessa", "drop_files", {{"paths", {txt.string()}}});
    ASSERT_TRUE(again.ok) << again.error;
    ASSERT_TRUE(wait_for([&] {
        const json now = pending_batch();
        return now.is_object() && now["id"].get<std::uint64_t>() != old_id;
    }));
    EXPECT_EQ(probe->invoke("preview", "preview_destination", {{"batchId", old_id}, {"category", "fatture"}, {"folderName", "x"}})
                  .error,
              "Questo riordino non è più valido: trascina di nuovo i file sulla ketta.");
    EXPECT_TRUE(wait_for([] { return preview_visible(); }));

    // Cancelling closes the preview.
    EXPECT_TRUE(probe->invoke("preview", "cancel_batch").ok);
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }));
    EXPECT_TRUE(pending_batch().is_null());
}

TEST_F(TidyDrop, ANameThatIsNotUtf8IsTakenUnderItsRealBytes) {
    const std::string folder = (session->root() / "docs").string();
    const std::string raw = folder + "/conto\xff.txt";
    const std::string text = std::string(kInvoice) + " Conto corrente.";
    std::ofstream(raw, std::ios::binary) << text;
    std::string hex;
    for (unsigned char c : raw) hex += fmt::format("{:02x}", c);
    forget_said();
    drop_on_pet(json::array({json{{"hex", hex}}}));
    ASSERT_TRUE(wait_for([] {
        const json batch = pending_batch();
        return batch.is_object() && batch["items"].size() == 1 &&
               batch["items"][0]["original_name"] == "conto\uFFFD.txt";
    })) << pending_batch().dump();
    const json batch = pending_batch();
    EXPECT_EQ(batch["items"][0]["source_path"], folder + "/conto\uFFFD.txt");
    EXPECT_TRUE(said("Leggo conto\uFFFD.txt…"));
    // A shown text the shell never handed a page for a drop is refused.
    EXPECT_EQ(probe->invoke("kessa", "drop_files", {{"paths", {folder + "/altro\uFFFD.txt"}}}).error,
              "Uso solo i file che mi trascini o che scegli tu.");
    probe->invoke("preview", "cancel_batch");
}

TEST_F(TidyDrop, RefusalsAndFailuresAreToldByThePet) {
    EXPECT_EQ(probe->invoke("kessa", "drop_files", {{"paths", {"/etc/hostname"}}}).error,
              "Uso solo i file che mi trascini o che scegli tu.");

    // Every request failing: no preview.
    const fs::path broken = file("guasta.txt", std::string(kInvoice) + " [[brivo-http-500]]");
    forget_said();
    drop_on_pet(json::array({broken.string()}));
    EXPECT_TRUE(said("Il mio cervello si è confuso: riprova tra poco."));
    EXPECT_FALSE(preview_visible());

    // A drop while reading.
    const fs::path slow = file("lenta.txt", std::string(kInvoice) + " [[brivo-delay-ms=4000]]");
    forget_said();
    drop_on_pet(json::array({slow.string()}));
    ASSERT_TRUE(said_starting("Leggo lenta.txt"));
    EXPECT_TRUE(probe->invoke("kessa", "drop_files", {{"paths", {slow.string()}}}).ok);
    EXPECT_TRUE(said("Un attimo, sto ancora leggendo!"));
    EXPECT_TRUE(wait_for([] { return preview_visible(); }));
    probe->invoke("preview", "cancel_batch");
}

TEST_F(TidyDrop, AConfirmedTidyUpIsCopiedRecordedToldAndUndone) {
    const fs::path first = file("luce.txt", std::string(kInvoice) + " Fornitura di marzo.");
    const fs::path second = file("gas.txt", std::string(kInvoice) + " Fornitura di aprile.");
    forget_said();
    drop_on_pet(json::array({first.string(), second.string()}));
    ASSERT_TRUE(wait_for([] {
        const json batch = pending_batch();
        return preview_visible() && batch.is_object() && batch["items"].size() == 2;
    })) << pending_batch().dump();
    const json batch = pending_batch();
    const std::string kept_name = batch["items"][1]["proposed_name"];
    json deadlines = json::array();
    std::string kept_date;
    if (!batch["items"][0]["analysis"]["scadenze"].empty()) {
        deadlines.push_back({{"item_id", batch["items"][0]["id"]}, {"index", 0}});
        kept_date = batch["items"][0]["analysis"]["scadenze"][0]["data"];
    }
    const json edit = {{"batch_id", batch["id"]},
                       {"category", "fatture"},
                       {"folder_name", "Bollette"},
                       {"items",
                        {{{"id", batch["items"][0]["id"]}, {"name", "Luce marzo"}, {"amount_cents", 8250}},
                         {{"id", batch["items"][1]["id"]}, {"name", kept_name}}}},
                       {"deadlines", deadlines}};
    const auto confirmed = probe->invoke("preview", "confirm_batch", {{"edit", edit}});
    ASSERT_TRUE(confirmed.ok) << confirmed.error;
    const fs::path folder = desktop() / "Bollette";
    EXPECT_EQ(confirmed.value["destination_dir"], folder.string());
    EXPECT_EQ(confirmed.value["copied"], json({"Luce marzo.txt", kept_name}));
    EXPECT_EQ(sha256_of(folder / "Luce marzo.txt"), sha256_of(first));
    EXPECT_EQ(sha256_of(folder / kept_name), sha256_of(second));
    EXPECT_TRUE(fs::exists(first)) << "copy mode keeps the sources";

    EXPECT_EQ(archive_column("SELECT kind || ' ' || category || ' ' || dest_dir FROM operations"),
              std::vector<std::string>{"copy fatture " + folder.string()});
    EXPECT_EQ(archive_column("SELECT dest_name || ' ' || ifnull(amount_cents, '-') || ' ' || sha256 FROM documents "
                             "ORDER BY id"),
              (std::vector<std::string>{"Luce marzo.txt 8250 " + sha256_of(first), kept_name + " - " + sha256_of(second)}));
    if (!kept_date.empty()) {
        const auto reminders = archive_column("SELECT due_date FROM reminders WHERE origin = 'document'");
        EXPECT_LE(reminders.size(), 1u);
        if (!reminders.empty()) EXPECT_EQ(reminders[0], kept_date);
    }
    EXPECT_TRUE(said("Fatto! 2 file in Bollette."));
    EXPECT_TRUE(wait_for([&] { return read_text(opened_folders()).find(folder.string()) != std::string::npos; }))
        << read_text(opened_folders());
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }, 20s)) << "the preview closes after 1.5 s";
    EXPECT_TRUE(pending_batch().is_null());

    // The start-at-login offer, 6 s later in the ask window, answered "yes".
    json question;
    ASSERT_TRUE(wait_for([&] {
        question = probe->invoke("ask", "get_pending_ask").value;
        return question.is_object();
    }, 60s));
    EXPECT_EQ(question["text"],
              "Vuoi che mi svegli da sola quando accendi il computer? Puoi cambiare idea in Impostazioni, Sistema.");
    ASSERT_TRUE(probe->invoke("ask", "answer_ask", {{"id", question["id"]}, {"action", "yes"}}).ok);
    EXPECT_TRUE(wait_for([] { return fs::exists(session->config_home() / "autostart" / "brivo.desktop"); }));
    EXPECT_TRUE(said("D'accordo: mi sveglio con il computer."));

    // The history lists it; the settings page's undo takes the copies to the Trash.
    const auto history = probe->invoke("settings", "list_operations", {{"limit", 50}});
    ASSERT_TRUE(history.ok) << history.error;
    ASSERT_EQ(history.value.size(), 1u) << history.value.dump();
    EXPECT_EQ(history.value[0]["files"], 2);
    EXPECT_EQ(history.value[0]["other_machine"], false);
    const auto undone = probe->invoke("settings", "undo_last", {{"operationId", history.value[0]["id"]}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value["removed"], json({"Luce marzo.txt", kept_name}));
    const fs::path trash = session->data_home() / "Trash" / "files";
    EXPECT_TRUE(fs::exists(trash / "Luce marzo.txt"));
    EXPECT_FALSE(fs::exists(folder)) << "the folder the tidy-up made is removed";
    EXPECT_TRUE(fs::exists(first) && fs::exists(second));
    EXPECT_TRUE(said("Fatto: ho tolto 2 copie."));
    EXPECT_EQ(probe->invoke("settings", "list_operations", {{"limit", 50}}).value[0]["undone"], true);
}

// The same road in move mode, in a program started with "move the files" on.
class TidyDropMove : public TidyDrop {
protected:
    static void SetUpTestSuite() { start(R"({"organizer": {"move_files": true}})"); }
};

TEST_F(TidyDropMove, MovedFilesLeaveTheirFolderAndComeBackByteForByte) {
    const std::string first_text = std::string(kInvoice) + " Fornitura di maggio.";
    const std::string second_text = std::string(kInvoice) + " Fornitura di giugno.";
    const fs::path first = file("maggio.txt", first_text);
    const fs::path second = file("giugno.txt", second_text);
    drop_on_pet(json::array({first.string(), second.string()}));
    ASSERT_TRUE(wait_for([] {
        const json batch = pending_batch();
        return preview_visible() && batch.is_object() && batch["items"].size() == 2;
    })) << pending_batch().dump();
    const json batch = pending_batch();
    EXPECT_EQ(batch["move_files"], true);
    const json edit = {{"batch_id", batch["id"]},
                       {"category", "fatture"},
                       {"folder_name", "Bollette"},
                       {"items", {{{"id", batch["items"][0]["id"]}, {"name", "Maggio"}},
                                  {{"id", batch["items"][1]["id"]}, {"name", "Giugno"}}}}};
    const auto confirmed = probe->invoke("preview", "confirm_batch", {{"edit", edit}});
    ASSERT_TRUE(confirmed.ok) << confirmed.error;
    EXPECT_EQ(confirmed.value["moved"], true);
    EXPECT_TRUE(confirmed.value["not_moved"].empty()) << confirmed.value.dump();
    const fs::path folder = desktop() / "Bollette";
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(read_text(folder / "Maggio.txt"), first_text);
    EXPECT_EQ(archive_column("SELECT kind FROM operations"), std::vector<std::string>{"move"});
    EXPECT_TRUE(said("Fatto! 2 file spostati in Bollette."));

    const auto history = probe->invoke("settings", "list_operations", {{"limit", 50}});
    ASSERT_TRUE(history.ok) << history.error;
    ASSERT_EQ(history.value.size(), 1u);
    EXPECT_EQ(history.value[0]["kind"], "move");
    const auto undone = probe->invoke("settings", "undo_last", {{"operationId", history.value[0]["id"]}});
    ASSERT_TRUE(undone.ok) << undone.error;
    EXPECT_EQ(undone.value["restored"], json({"maggio.txt", "giugno.txt"}));
    EXPECT_EQ(read_text(first), first_text);
    EXPECT_EQ(read_text(second), second_text);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(said("Fatto: ho rimesso 2 file al loro posto."));
}

}  // namespace
}  // namespace brivo::e2e
