// Files dropped on the pet, end to end: the real program with the stand-in model
// server beside a copy of it, a real GTK drop from the probe's drag source onto
// the pet window, and the pending batch as the preview window reads it.
#include "tidy_drop_fixture.h"
#include "unit/extract/docx_builder.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace brivo::e2e {
namespace {

const std::string kAutostartOffer =
    "Vuoi che mi svegli da sola quando accendi il computer? Puoi cambiare idea in Impostazioni, Sistema.";

// The pet's sounds on, at a volume of the user's own.
class TidyDrop : public DropOnPet {
protected:
    static void SetUpTestSuite() {
        session = new Session({.openbox = true});
        launch(install_brivo_with_model(*session, R"({"sound": {"enabled": true, "volume": 0.35}})"),
               {"BRIVO_FAKE_LLM_RECORD=" + model_requests().string()});
    }
    // What the stand-in model received, a JSON line per request.
    static fs::path model_requests() { return session->root() / "model-requests.jsonl"; }

    struct Box {
        long x = 0, y = 0, width = 0, height = 0;
        bool meets(const Box& o) const { return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height; }
        std::string text() const { return fmt::format("{},{} {}x{}", x, y, width, height); }
    };
    // The window `label` as the X server shows it, its window manager's frame
    // included; none while it is not on the screen.
    static std::optional<Box> on_screen(const std::string& label) {
        const auto w = window(label);
        if (!w || !w->value("visible", false)) return std::nullopt;
        const std::string xid = std::to_string(w->value("xid", std::uint64_t{0}));
        const Finished info = session->run({.args = {"-id", xid}, .program = "xwininfo"});
        const Finished extents = session->run({.args = {"-id", xid, "_NET_FRAME_EXTENTS"}, .program = "xprop"});
        const auto number = [&](const std::string& key) {
            const auto at = info.out.find(key);
            return at == std::string::npos ? -1L : std::stol(info.out.substr(at + key.size()));
        };
        if (info.out.find("IsViewable") == std::string::npos) return std::nullopt;
        Box box{number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:")};
        long left = 0, right = 0, top = 0, bottom = 0;
        if (const auto at = extents.out.find(" = "); at != std::string::npos)
            std::sscanf(extents.out.c_str() + at + 3, "%ld, %ld, %ld, %ld", &left, &right, &top, &bottom);
        return Box{box.x - left, box.y - top, box.width + left + right, box.height + top + bottom};
    }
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

// On an Italian desktop (the session's locale) the bar fills file by file.
TEST_F(TidyDrop, ReadingFourDocumentsShowsTheProgressFileByFile) {
    std::vector<std::string> paths;
    for (const std::string month : {"gennaio", "febbraio", "marzo", "aprile"}) {
        const std::string text = std::string(kInvoice) + " Fornitura di " + month + ".";
        paths.push_back(file("bolletta-" + month + ".txt", text).string());
    }
    // Every percentage the bubble shows from now on.
    ASSERT_TRUE(probe->eval("bubble", "window.__percentages = []; new MutationObserver((changes) => { "
                                      "for (const c of changes) for (const node of c.addedNodes) "
                                      "window.__percentages.push(node.textContent); })"
                                      ".observe(document.querySelector('.pct'), { childList: true }); return true;")
                    .ok);
    ASSERT_TRUE(bubble_quiet());
    forget_said();
    drop_on_pet(paths);
    ASSERT_TRUE(wait_for([] {
        const json batch = pending_batch();
        return preview_visible() && batch.is_object() && batch["items"].size() == 4;
    })) << pending_batch().dump();
    EXPECT_TRUE(probe->wait_until("bubble", "return window.__said.some((t) => t.endsWith('(4/4)…'));", 60s))
        << probe->eval("bubble", "return window.__said;").value.dump();
    EXPECT_EQ(probe->eval("bubble", "return window.__percentages;").value, json({"0%", "25%", "50%", "75%"}));
    probe->invoke("preview", "cancel_batch");
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }));
}

// "Interrompi la lettura" while the model describes a file: that file stays with the
// files not read, and no model failure is logged for it.
TEST_F(TidyDrop, TheFileBeingReadWhenTheReadingIsStoppedIsNotRead) {
    const fs::path first = file("primo.txt", std::string(kInvoice) + " Primo.");
    const fs::path slow = file("lento.txt", std::string(kInvoice) + " [[brivo-delay-ms=30000]]");
    const fs::path last = file("ultimo.txt", std::string(kInvoice) + " Ultimo.");
    forget_said();
    drop_on_pet(json::array({first.string(), slow.string(), last.string()}));
    ASSERT_TRUE(said_starting("Leggo lento.txt"));
    const fs::path log = session->brivo_data() / "logs" / "brivo.log";
    ASSERT_TRUE(wait_for([] { return read_text(model_requests()).find("Nome del file: lento.txt") != std::string::npos; }))
        << "the model was never asked about it";
    ASSERT_TRUE(probe->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "kessa-stop-reading"}}, 10s).ok);
    ASSERT_TRUE(wait_for([] { return preview_visible() && pending_batch().is_object(); })) << pending_batch().dump();
    const json batch = pending_batch();
    ASSERT_EQ(batch["items"].size(), 1u) << batch.dump();
    EXPECT_EQ(batch["items"][0]["original_name"], "primo.txt");
    EXPECT_EQ(batch["not_read"], 2);
    EXPECT_TRUE(said("Ho smesso di leggere: ecco i file già letti. Altri 2 non li ho letti e restano dove sono."));
    EXPECT_NE(read_text(log).find("lettura interrotta a lento.txt"), std::string::npos);
    probe->invoke("preview", "cancel_batch");
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }));
    EXPECT_EQ(read_text(log).find("lento.txt: il modello non ha risposto"), std::string::npos) << read_text(log);
}

TEST_F(TidyDrop, ANameThatIsNotUtf8IsTakenUnderItsRealBytes) {
    const std::string folder = (session->root() / "docs").string();
    const std::string raw = folder + "/conto\xff.txt";
    const std::string text = std::string(kInvoice) + " Conto corrente.";
    std::ofstream(raw, std::ios::binary) << text;
    std::string hex;
    for (unsigned char c : raw) hex += fmt::format("{:02x}", c);
    ASSERT_TRUE(bubble_quiet());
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
    ASSERT_TRUE(bubble_quiet());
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
        if (!reminders.empty()) {
            EXPECT_EQ(reminders[0], kept_date);
        }
    }
    EXPECT_TRUE(said("Fatto! 2 file in Bollette."));
    // Its sound at the volume the settings hold, on an Italian desktop too.
    EXPECT_TRUE(probe->wait_until("kessa", "return window.__sounds.some((s) => s.name === 'done');", 30s));
    EXPECT_EQ(
        probe->eval("kessa", "return window.__sounds.filter((s) => s.name === 'done').map((s) => s.volume);").value,
        json({0.35}));
    EXPECT_TRUE(wait_for([&] { return read_text(opened_folders()).find(folder.string()) != std::string::npos; }))
        << read_text(opened_folders());
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }, 20s)) << "the preview closes after 1.5 s";
    EXPECT_TRUE(pending_batch().is_null());

    // The start-at-login offer, 6 s later in the ask window, answered "yes".
    const json question = question_asking(kAutostartOffer);
    ASSERT_TRUE(question.is_object());

    // A drop while the question waits: the preview opens where neither the card nor
    // the bubble covers it. The bubble's line is one that stays (its "Ecco cosa
    // propongo" goes after 4 s), placed as any line is.
    forget_said();
    drop_on_pet(json::array({file("acqua.txt", std::string(kInvoice) + " Fornitura dell'acqua.").string()}));
    ASSERT_TRUE(said_starting("Ecco cosa propongo"));
    ASSERT_TRUE(preview_visible());
    ASSERT_TRUE(probe->request({{"op", "say"}, {"text", "Guarda pure con calma."}}).ok);
    ASSERT_TRUE(said("Guarda pure con calma."));
    ASSERT_TRUE(wait_for([] { return on_screen("preview") && on_screen("bubble") && on_screen("ask"); }, 30s));
    // The moves the window manager was asked for have landed once two looks agree.
    std::optional<Box> preview, card, bubble;
    ASSERT_TRUE(wait_for([&] {
        const auto p = on_screen("preview"), c = on_screen("ask"), b = on_screen("bubble");
        const bool settled = p && c && b && preview && card && bubble && p->text() == preview->text() &&
                             c->text() == card->text() && b->text() == bubble->text();
        preview = p, card = c, bubble = b;
        return settled;
    }, 10s));
    EXPECT_FALSE(preview->meets(*card)) << "preview " << preview->text() << ", card " << card->text();
    EXPECT_FALSE(preview->meets(*bubble)) << "preview " << preview->text() << ", bubble " << bubble->text();
    EXPECT_EQ(probe->invoke("ask", "get_pending_ask").value["id"], question["id"]) << "the question went";
    probe->invoke("preview", "cancel_batch");
    EXPECT_TRUE(wait_for([] { return !window("preview").has_value(); }, 20s));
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
// Five lines said together, then a file the pet cannot read dropped on it while
// they wait their turn: the refusal comes once the line on the page has been read,
// before the lines still waiting, which then follow in their order. Last of the
// suite: the lines are long, and the bubble stays busy for a while.
TEST_F(TidyDrop, ARefusalGoesBeforeTheLinesSaidBeforeTheDrop) {
    ASSERT_TRUE(bubble_quiet());
    ASSERT_TRUE(
        listen_into("bubble", "kessa://say", "__timed", "{text: p.text, ttl: p.ttl_ms, at: performance.now()}"));
    ASSERT_TRUE(probe->eval("bubble", "window.__timed = []; return true;").ok);
    // Each read for about 8 s, and living long enough to wait for the others.
    std::vector<std::string> lines;
    for (const char* topic : {"la bolletta della luce", "il dentista", "l'assicurazione dell'auto", "la rata del mutuo",
                              "il rinnovo della carta d'identità"}) {
        lines.push_back(fmt::format("Promemoria: domani scade {}. Te lo ricordo adesso, così hai tutto il tempo che "
                                    "serve per pensarci con calma.", topic));
        ASSERT_TRUE(probe->request({{"op", "say"}, {"text", lines.back()}, {"ttl_ms", 120000}}).ok);
    }
    ASSERT_TRUE(said(lines[0]));
    const double dropped_at = probe->eval("bubble", "return performance.now();").value.get<double>();
    const fs::path archive = file("pacco.zip", "PK\x03\x04 not much of an archive");
    drop_on_pet(json::array({archive.string()}));
    const std::string refusal = "Formato .zip non supportato: lo lascio dov'è.";
    ASSERT_TRUE(said(refusal, 120s));

    const json timed = probe->eval("bubble", "return window.__timed;").value;
    const auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < timed.size(); ++i)
            if (timed[i].value("text", "") == text) return i;
        return timed.size();
    };
    const std::size_t answered = at(refusal);
    ASSERT_LT(answered, timed.size()) << timed.dump();
    ASSERT_GE(answered, 1u) << timed.dump();
    // What came between the drop and its refusal: at most the line already on its way.
    std::size_t between = 0;
    for (std::size_t i = 0; i < answered; ++i) between += timed[i]["at"].get<double>() > dropped_at;
    EXPECT_LE(between, 1u) << "the refusal waited behind the lines said before: " << timed.dump();
    // The line before it was on the page long enough to be read (55 ms a character
    // and 2.5 s), give or take the page's own delay in getting events.
    const json& before = timed[answered - 1];
    const std::string shown = before.value("text", "");
    const auto chars = std::count_if(shown.begin(), shown.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_GE(timed[answered]["at"].get<double>() - before["at"].get<double>(),
              std::min(20000.0, 2500.0 + 55.0 * static_cast<double>(chars)) - 1500.0)
        << timed.dump();
    // The lines that waited follow in the order they were said, the last after the refusal.
    ASSERT_TRUE(said(lines.back(), 120s));
    const json all = probe->eval("bubble", "return window.__timed.map((line) => line.text);").value;
    std::vector<std::string> five;
    for (const auto& text : all)
        if (std::find(lines.begin(), lines.end(), text) != lines.end()) five.push_back(text);
    EXPECT_EQ(five, lines) << all.dump();
    EXPECT_LT(answered, at(lines.back()));
}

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

// Two tidy-ups that end before the start-at-login offer is answered (the offer the
// test above started may still be on its way or on screen): one question, and
// after its "No, grazie" no other.
TEST_F(TidyDropMove, TwoTidyUpsBeforeTheAnswerBringTheStartAtLoginOfferOnce) {
    for (const std::string name : {"luglio.txt", "agosto.txt"}) {
        const fs::path source = file(name, std::string(kInvoice) + " Fornitura di " + name + ".");
        forget_said();
        drop_on_pet(json::array({source.string()}));
        json batch;
        ASSERT_TRUE(wait_for([&] {
            batch = pending_batch();
            return batch.is_object() && batch["items"].size() == 1 && batch["items"][0]["source_path"] == source.string();
        })) << batch.dump();
        const json edit = {{"batch_id", batch["id"]},
                           {"category", "fatture"},
                           {"folder_name", "Forniture"},
                           {"items", {{{"id", batch["items"][0]["id"]}, {"name", name}}}}};
        const auto confirmed = probe->invoke("preview", "confirm_batch", {{"edit", edit}});
        ASSERT_TRUE(confirmed.ok) << confirmed.error;
        ASSERT_TRUE(said("Fatto! 1 file spostato in Forniture."));
    }
    const json question = question_asking(kAutostartOffer, 90s);
    ASSERT_TRUE(question.is_object());
    ASSERT_TRUE(probe->invoke("ask", "answer_ask", {{"id", question["id"]}, {"action", "no"}}).ok);
    ASSERT_TRUE(wait_for([] {
        const json settings = json::parse(read_text(session->brivo_data() / "config.json"), nullptr, false);
        return settings.is_object() && settings["system"]["autostart_proposed"] == true;
    })) << read_text(session->brivo_data() / "config.json");
    // An offer of the second tidy-up would have asked 6 s after it, at the latest.
    EXPECT_FALSE(wait_for([] {
        const json pending = probe->invoke("ask", "get_pending_ask").value;
        return pending.is_object() && pending.value("text", "") == kAutostartOffer;
    }, 15s)) << probe->invoke("ask", "get_pending_ask").value.dump();
    EXPECT_FALSE(fs::exists(session->config_home() / "autostart" / "brivo.desktop"));
}

}  // namespace
}  // namespace brivo::e2e
