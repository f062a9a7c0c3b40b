// Files dropped on the pet, end to end: the real program with the stand-in model
// server beside a copy of it, a real GTK drop from the probe's drag source onto
// the pet window, and the pending batch as the preview window reads it.
#include "tidy_drop_fixture.h"
#include "unit/extract/docx_builder.h"

#include <fmt/core.h>

namespace brivo::e2e {
namespace {

class TidyDrop : public DropOnPet {};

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

}  // namespace
}  // namespace brivo::e2e
