// A pending batch of two described invoices waiting in the preview, and the
// confirmation as the preview page sends it, for the tests of confirming and
// undoing tidy-ups.
#pragma once

#include "commands/tidy/confirm_command.h"
#include "common/files.h"
#include "common/time.h"
#include "tidy/confirm.h"
#include "unit/tidy/tidy_fixture.h"

namespace brivo::tidy::testing {

// Dates are counted from the local day at the time of the call, so day(-1) is past and day(30) is
// ahead whenever the tests run.
inline std::string day(int offset) { return format_date(add_days(local_now().date, offset)); }

class ConfirmFixture : public TidyFixture {
protected:
    ConfirmFixture() { shell->add_window("preview", pet::FakeWindow{true, {0, 0}, {600, 520}, 1}); }

    // Only names the destination; nothing in this fixture creates it.
    std::filesystem::path folder() const { return dir / "Desktop" / "Bollette"; }

    // Two described invoices waiting in the preview; the first has three deadlines.
    organizer::PendingBatch put_batch(std::uint64_t id = 5, bool move = false) {
        organizer::PendingBatch batch;
        batch.id = id;
        batch.category = settings::Category::Fatture;
        batch.folder_name = "Bollette";
        batch.destination_dir = folder().string();
        batch.move_files = move;
        // Ids start at 1 because edit() refers to the items as 1 and 2.
        for (std::uint32_t i = 1; i <= 2; ++i) {
            organizer::PendingItem item;
            item.id = i;
            item.original_name = "scan" + std::to_string(i) + ".pdf";
            item.source_path = document(item.original_name, invoice_text(std::to_string(i))).string();
            item.proposed_name = "2024-03-15_fattura_Acme_" + std::to_string(i) + ".pdf";
            organizer::DocAnalysis analysis;
            analysis.tipo = "fattura";
            analysis.data_documento = "2024-03-15";
            analysis.mittente = "Acme Energia";
            analysis.riassunto = "Fattura della luce";
            analysis.parole_chiave = {"luce", "fattura"};
            // One deadline before today, one on it and one after, so a test can see how each side
            // of the boundary is treated.
            if (i == 1)
                analysis.scadenze = {{day(-1), "ieri"}, {day(0), "Pagare la bolletta"}, {day(30), "Tra un mese"}};
            item.analysis = analysis;
            item.ocr = i == 2;
            batch.items.push_back(item);
        }
        // The mutex is held until the function returns, so a test can call confirm() right
        // afterwards. The slot gets a copy: changing the returned batch leaves the pending one as
        // it was.
        std::lock_guard lock(state().pending_batch.mutex);
        state().pending_batch.value = batch;
        return batch;
    }
    // The default id matches that of put_batch(); another one makes a confirmation for a batch
    // that is not the pending one. Only the first item carries an amount, 8250 cents or 82.50, so
    // both forms of an item are sent.
    static nlohmann::json edit(std::uint64_t batch_id = 5) {
        return {{"edit",
                 {{"batch_id", batch_id},
                  {"category", "fatture"},
                  {"folder_name", "Bollette"},
                  {"items", {{{"id", 1}, {"name", "Luce marzo"}, {"amount_cents", 8250}}, {{"id", 2}, {"name", "Luce aprile"}}}}}}};
    }
    core::CommandResult confirm(const nlohmann::json& args) { return commands::confirm_batch_command(handle, state_handle(), args); }
    std::vector<nlohmann::json> lines() { return sent("kessa://say"); }
    // Names come in the order sent() lists the events, repeats included, so tests can compare
    // whole sequences.
    std::vector<std::string> anims() {
        std::vector<std::string> names;
        for (const auto& p : sent("kessa://anim")) names.push_back(p["anim"]);
        return names;
    }
    std::vector<std::string> sounds() {
        std::vector<std::string> names;
        for (const auto& p : sent("kessa://sound")) names.push_back(p["name"]);
        return names;
    }
    std::vector<std::filesystem::path> opened() { return platform.script().opened_paths; }

    // Initialised once the TidyFixture base is complete, then kept for the whole test, so each
    // confirm() call uses the same handle.
    std::shared_ptr<const pet::PetApp> handle = pet_handle();
};

}  // namespace brivo::tidy::testing
