// The preview page on the real road: documents dropped on the pet open the
// preview beside it, and what the user does in the page (names typed, a file
// tidied before taken in, a deadline unticked, Ctrl+Enter, Escape) reaches the
// program exactly; the count line of a drop adds up to what was dropped.
#include "tidy_drop_fixture.h"

#include "common/files.h"
#include "store/machine_id.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include <set>
#include <utility>
#include <vector>

namespace brivo::e2e {
namespace {

// A name and a text that hold markup: the page must show them as text.
constexpr const char* kMarkupName = "<img src=x onerror=window.__pwned=1>luce.txt";
constexpr const char* kMarkupText =
    "Fattura n. 7 emessa da Acme Energia del 15/03/2024 per la luce <b>marzo</b> <img src=x "
    "onerror=window.__pwned=1>. Totale 82,50 euro da pagare entro il 30/12/2030.";
constexpr const char* kGasText =
    "Fattura n. 9 emessa da Acme Gas del 20/03/2024 per il gas. Totale 40,00 euro da pagare entro il 15/01/2031.";

class PreviewPage : public DropOnPet {
protected:
    static json page(const std::string& script) {
        const auto answer = probe->eval("preview", script);
        EXPECT_TRUE(answer.ok) << answer.error;
        return answer.value;
    }
    static json value_of(const std::string& expression) { return page("return " + expression + ";"); }
    static bool page_until(const std::string& condition, std::chrono::seconds limit = 60s) {
        return probe->wait_until("preview", "return Boolean(" + condition + ");", limit);
    }
    // The archive's rows for a file tidied before on this computer, its copy still there.
    void tidied_before(const fs::path& file) {
        const fs::path archive = session->brivo_data() / "brivo.db";
        ASSERT_TRUE(wait_for([&] { return fs::exists(archive); }));
        const fs::path folder = session->root() / "archivio" / "Fatture 2024";
        fs::create_directories(folder);
        fs::copy_file(file, folder / "gas_2024.txt", fs::copy_options::overwrite_existing);
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(archive.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        const std::string sql = fmt::format(
            "INSERT INTO operations (kind, category, dest_dir, machine) VALUES ('copy', 'fatture', '{}', '{}');"
            "INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category) VALUES "
            "(last_insert_rowid(), '/altrove/gas.txt', 'gas_2024.txt', '{}', {}, 'fatture');",
            folder.string(), store::this_machine_id(), sha256_hex(bytes), bytes.size());
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // The live reminders' dates in the archive.
    static std::vector<std::string> reminder_dates() {
        std::vector<std::string> dates;
        sqlite3* db = nullptr;
        const fs::path archive = session->brivo_data() / "brivo.db";
        if (sqlite3_open_v2(archive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT due_date FROM reminders WHERE deleted_at IS NULL ORDER BY due_date", -1,
                                   &statement, nullptr) == SQLITE_OK)
                while (sqlite3_step(statement) == SQLITE_ROW)
                    dates.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return dates;
    }
    // Every path under `folder` with its size.
    static std::set<std::pair<std::string, std::uintmax_t>> tree_of(const fs::path& folder) {
        std::set<std::pair<std::string, std::uintmax_t>> tree;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            tree.emplace(entry.path().string(), entry.is_regular_file() ? entry.file_size() : 0);
        return tree;
    }
    static std::set<std::string> names_in(const fs::path& folder) {
        std::set<std::string> names;
        if (fs::is_directory(folder))
            for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    // A key pressed in the page (the page's own keyboard handler receives it).
    static void press(const std::string& key, bool control = false) {
        page(fmt::format("const target = document.activeElement ?? document.body; target.dispatchEvent(new "
                         "KeyboardEvent('keydown', {{ key: {}, ctrlKey: {}, bubbles: true }})); return true;",
                         json(key).dump(), control ? "true" : "false"));
    }
};

TEST_F(PreviewPage, WhatThePageShowsAndEditsIsWhatLandsAndEscapeChangesNothing) {
    const fs::path marked = file(kMarkupName, kMarkupText);
    const fs::path gas = file("gas.txt", kGasText);
    tidied_before(gas);
    drop_on_pet(json::array({marked.string(), gas.string()}));

    // The preview opens beside the pet with both rows: the new file and the one tidied before.
    ASSERT_TRUE(wait_for([] { return preview_visible(); })) << "no preview";
    const auto pet = window("kessa");
    const auto preview = window("preview");
    ASSERT_TRUE(pet && preview);
    EXPECT_TRUE((*preview)["x"].get<int>() >= (*pet)["x"].get<int>() + (*pet)["width"].get<int>() ||
                (*preview)["x"].get<int>() + (*preview)["width"].get<int>() <= (*pet)["x"].get<int>());
    ASSERT_TRUE(page_until("document.querySelectorAll('li.row').length === 2"));
    const json batch = pending_batch();
    ASSERT_TRUE(batch.is_object());
    const auto marked_id = batch["items"][0]["id"].get<std::uint64_t>();
    const auto gas_id = batch["items"][1]["id"].get<std::uint64_t>();
    EXPECT_EQ(batch["items"][1]["status"], "duplicate") << batch.dump();
    const std::string row_a = fmt::format("document.querySelector('li.row[data-item=\"{}\"]')", marked_id);
    const std::string row_b = fmt::format("document.querySelector('li.row[data-item=\"{}\"]')", gas_id);
    EXPECT_TRUE(page_until(row_b + ".classList.contains('excluded')"));

    // Markup in the name and the text stays text: no element made from it, nothing run.
    EXPECT_EQ(value_of(row_a + ".querySelector('.original').textContent"), kMarkupName);
    EXPECT_EQ(value_of("document.querySelectorAll('#app img').length"), 0);
    EXPECT_EQ(value_of("window.__pwned === undefined"), true);
    EXPECT_EQ(value_of("document.title"), "Brivo – anteprima");

    // A new name typed into the first row's field.
    page(row_a + ".querySelector('input.stem').focus(); const input = " + row_a +
         ".querySelector('input.stem'); input.value = 'luce marzo'; "
         "input.dispatchEvent(new InputEvent('input', { bubbles: true, data: 'o', inputType: 'insertText' })); "
         "return true;");
    // The file tidied before is taken in: it is read again and gets its deadline.
    page(row_b + ".querySelector('[data-action=include]').click(); return true;");
    ASSERT_TRUE(page_until(row_b + " && !" + row_b + ".classList.contains('excluded') && " + row_b +
                           ".querySelector('input[data-field=deadline]')"));
    EXPECT_EQ(value_of(row_a + ".querySelector('input.stem').value"), "luce marzo");
    // Its deadline unticked.
    page(row_b + ".querySelector('input[data-field=deadline]').click(); return true;");
    EXPECT_EQ(value_of(row_b + ".querySelector('input[data-field=deadline]').checked"), false);
    EXPECT_EQ(value_of(row_a + ".querySelector('input[data-field=deadline]').checked"), true);

    // The re-read item in the program carries its analysis now.
    const json reread = pending_batch();
    EXPECT_EQ(reread["items"][1]["status"], "ok") << reread.dump();
    EXPECT_EQ(reread["items"][1]["duplicate_of"], nullptr);
    const fs::path destination = reread["destination_dir"].get<std::string>();
    const std::string gas_stem = value_of(row_b + ".querySelector('input.stem').value");

    // Ctrl+Enter from the name field confirms. The page sends exactly what it shows: both
    // items under their names, no amounts changed, only the ticked deadline.
    forget_said();
    page(row_a + ".querySelector('input.stem').focus(); return true;");
    press("Enter", true);
    json edit;
    ASSERT_TRUE(wait_for([&] {
        for (const auto& call : probe->request({{"op", "calls"}, {"window", "preview"}}).value)
            if (call.value("cmd", "") == "confirm_batch") edit = call["args"]["edit"];
        return !edit.is_null();
    }));
    EXPECT_EQ(edit["batch_id"], batch["id"]) << edit.dump();
    ASSERT_EQ(edit["items"].size(), 2u) << edit.dump();
    EXPECT_EQ(edit["items"][0]["id"], marked_id);
    EXPECT_EQ(edit["items"][0]["name"], "luce marzo.txt");
    EXPECT_EQ(edit["items"][1]["id"], gas_id);
    EXPECT_EQ(edit["items"][1]["name"], gas_stem + ".txt");
    EXPECT_EQ(edit["deadlines"], json::array({json{{"item_id", marked_id}, {"index", 0}}})) << edit.dump();

    // Both files land under those names, only the ticked deadline becomes a reminder, the
    // pet says it is done and the preview closes by itself (after its 1.5 s on the done screen).
    EXPECT_TRUE(said_starting("Fatto! 2 file in "));
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }, 30s));
    EXPECT_EQ(names_in(destination), (std::set<std::string>{"luce marzo.txt", gas_stem + ".txt"}));
    EXPECT_EQ(reminder_dates(), std::vector<std::string>{"2030-12-30"});
    EXPECT_TRUE(pending_batch().is_null());

    // A second drop: an invoice, the same invoice under another name, one the model
    // fails on and one it cannot read. The count line counts each once, and the
    // twin is a duplicate of this drop, not a file tidied before.
    const fs::path water = file("acqua.txt", std::string(kInvoice) + " Acqua.");
    const fs::path twin = file("acqua copia.txt", std::string(kInvoice) + " Acqua.");
    const fs::path failing = file("guasta.txt", std::string(kInvoice) + " [[brivo-http-500]]");
    const fs::path unreadable = file("nota.rtf", "{\\rtf1 nota}");
    drop_on_pet(json::array({water.string(), twin.string(), failing.string(), unreadable.string()}));
    ASSERT_TRUE(wait_for([] { return preview_visible(); }));
    ASSERT_TRUE(page_until("document.querySelectorAll('li.row').length === 3"));
    EXPECT_EQ(value_of("document.querySelector('.subtitle').textContent"),
              "1 file pronto · 1 da verificare · 1 doppione · 1 non elaborabile");
    EXPECT_EQ(value_of("[...document.querySelectorAll('li.row.excluded .badge')].map((b) => b.textContent)"),
              json::array({"Doppione"}));
    const auto desktop_before = tree_of(desktop());
    page("document.activeElement?.blur(); return true;");
    press("Escape");
    EXPECT_TRUE(wait_for([] { return pending_batch().is_null(); }));
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }));
    EXPECT_EQ(tree_of(desktop()), desktop_before);
    EXPECT_TRUE(fs::exists(marked) && fs::exists(gas) && fs::exists(water) && fs::exists(twin));
    EXPECT_EQ(reminder_dates(), std::vector<std::string>{"2030-12-30"});
}

}  // namespace
}  // namespace brivo::e2e
