/*
 * Carries out the page's commands on dropped files and on the pending batch, and registers them
 * with the router. The batch lives in state.pending_batch behind its mutex: a command copies what
 * it needs under the lock, lets go for slow work, then locks again and looks the batch up by id,
 * since it may have been replaced or cancelled meanwhile. Dropped paths go either to the PDF offer
 * or to the tidy-up flow. Reading an item again writes its new name, status and analysis back into
 * the same batch. Each registered body first gets the pet and the application state through
 * tidy_handles.
 */
#include "commands/tidy/preview_commands.h"

#include "commands/pdf/pdf_drop_flow.h"
#include "common/log.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "core/app_state_wait.h"
#include "core/command_texts.h"
#include "llm/model_files.h"
#include "model_download/gpu_failure.h"
#include "model_download/model_download.h"
#include "notices/watched_folder.h"
#include "organizer/folder_names.h"
#include "organizer/names.h"
#include "organizer/naming_plan.h"
#include "organizer/proposed_names.h"
#include "organizer/records_json.h"
#include "pdftools/pdf_inputs.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_readers.h"
#include "pet_state/pet_services.h"
#include "shell/command_args.h"
#include "shell/granted_paths.h"
#include "tidy/batch_destination.h"
#include "tidy/drop_flow.h"
#include "tidy/drop_notes.h"
#include "tidy/preview_job.h"

namespace brivo::commands {

namespace {

constexpr TextPair kLowMemory{"Memoria insufficiente per il modello linguistico: vedi Impostazioni, Modello.",
                              "Not enough memory for the language model: see Settings, Model."};
constexpr TextPair kModelNotReady{"Il modello linguistico non è ancora pronto: download in corso.",
                                  "The language model isn't ready yet: download in progress."};
constexpr TextPair kAnalysisFailed{"Analisi non riuscita: riprova tra poco.", "Analysis failed: try again in a moment."};

// The caller must hold the pending-batch mutex for as long as it uses the result, because the
// pointer leads into the batch's own item list. Null means no batch, another batch id or an
// unknown item; callers answer all three with the same sentence.
organizer::PendingItem* find_item(std::optional<organizer::PendingBatch>& batch, std::uint64_t batch_id, std::uint32_t item_id) {
    if (!batch || batch->id != batch_id) return nullptr;
    for (auto& item : batch->items)
        if (item.id == item_id) return &item;
    return nullptr;
}

}  // namespace

// A total of 0 counts as unknown memory, not as little memory, so it gives the not-ready sentence.
// So does a small computer whose settings allow low RAM.
std::string model_unavailable_sentence(const core::AppState& state, const settings::Config& settings) {
    const auto total = state.hardware.total_ram;
    if (total > 0 && total < llm::LOW_MEMORY_BYTES && !settings.hardware.allow_low_ram) return kLowMemory.str();
    return kModelNotReady.str();
}

// All or nothing: one path that was not granted refuses the whole drop before any file is handed
// on. A null answer says that the files were handed on, not that they were tidied.
CommandResult drop_files(std::shared_ptr<const pet::PetApp> app, std::shared_ptr<core::AppState> state,
                         const nlohmann::json& args) {
    auto texts = shell::read_string_list(args, "paths", "drop_files");
    if (!texts) return std::unexpected(texts.error());
    std::vector<std::string> paths;
    for (const auto& text : *texts) {
        // The page only has the shown text of a name that is not UTF-8.
        std::string path = shell::dropped_path_bytes(text);
        if (!shell::is_path_granted(path)) {
            log_warn(core::kCommandsLog, "drop rifiutato: {} percorsi non trascinati", texts->size());
            return std::unexpected(kNotDroppedPath.str());
        }
        paths.push_back(std::move(path));
    }
    // Only images, while the pet is free: the offer to make a PDF of them.
    const bool images_only =
        !paths.empty() && paths.size() <= tidy::kMaxDropFiles && !pet::is_busy(*app) &&
        std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
            // Only a path with exactly one leading slash counts: /home/a.jpg passes, //host/a.jpg
            // and a.jpg do not. A single path that fails here, or is no image, sends the whole
            // drop to the tidy-up flow.
            return !path.empty() && path[0] == '/' && !path.starts_with("//") && !path.starts_with("\\\\") &&
                   pdftools::file_kind_by_extension(path) == pdftools::FileKind::Image;
        });
    if (images_only) {
        // The task holds its own copies of both shared pointers, which keeps the pet and the state
        // alive after this call returns. The return below is needed because paths has been moved
        // away.
        spawn([app, state, paths = std::move(paths)]() mutable { pdf_drop_flow(app, state, std::move(paths)); });
        return nullptr;
    }
    tidy::take_dropped_files(std::move(app), std::move(state), std::move(paths), false);
    return nullptr;
}

// The log line and the JSON are built from the copy, so other users of the batch wait only while
// it is copied.
CommandResult get_pending_batch(core::AppState& state) {
    std::optional<organizer::PendingBatch> copy;
    {
        std::lock_guard lock(state.pending_batch.mutex);
        copy = state.pending_batch.value;
    }
    log_info(core::kCommandsLog, "anteprima: batch {} letto", copy ? fmt::format("Some({})", copy->id) : std::string("None"));
    if (!copy) return nullptr;
    return organizer::pending_batch_json(*copy);
}

// Takes the lock three times: to copy the item's path and name, to copy the destination folder,
// and to write the result. The batch can vanish in either gap; the answer is then kBatchGone and
// nothing is written. A failure before the last step leaves the item as it was.
CommandResult reclassify_item(const std::shared_ptr<const pet::PetApp>& handle, core::AppState& state,
                              const nlohmann::json& args) {
    const pet::PetApp& app = *handle;
    auto batch_id = shell::read_u64(args, "batchId", "reclassify_item");
    if (!batch_id) return std::unexpected(batch_id.error());
    auto item_id = shell::read_u32(args, "itemId", "reclassify_item");
    if (!item_id) return std::unexpected(item_id.error());

    std::string source_path, dropped_name;
    {
        std::lock_guard lock(state.pending_batch.mutex);
        organizer::PendingItem* item = find_item(state.pending_batch.value, *batch_id, *item_id);
        if (!item) return std::unexpected(tidy::kBatchGone.str());
        source_path = item->source_path;
        dropped_name = item->original_name;
    }
    settings::Config settings = core::copy_settings(state);
    // Checked before the pet starts its reading animation, so this early return has no animation
    // to reset.
    if (!llm::model_ready(settings, state.hardware, state.paths.models_dir)) {
        model_download::model_missing_notice(handle);
        return std::unexpected(model_unavailable_sentence(state, settings));
    }
    pet::set_pet_anim(app, pet::Anim::Read, pet::Facing::Keep, std::nullopt);
    const tidy::PreviewContext context = tidy::reading_context(state, app.platform, settings);
    auto outcome = tidy::classify_dropped_file(context, source_path, dropped_name);
    // This call and the return to Idle stand before the outcome is looked at, so they also happen
    // when the classification failed. An error return placed above them would leave the pet
    // reading.
    model_download::gpu_failure_persist(handle);
    pet::set_pet_anim(app, pet::Anim::Idle, pet::Facing::Keep, std::nullopt);

    if (!outcome) {
        // The model can still turn out to be missing after the check above, so this path gives the
        // same notice and sentence.
        if (outcome.error().kind == llm::LlmErrorKind::ModelMissing) {
            model_download::model_missing_notice(handle);
            return std::unexpected(model_unavailable_sentence(state, settings));
        }
        log_error(core::kCommandsLog, "riclassificazione: {}", outcome.error().text());
        if (outcome.error().kind == llm::LlmErrorKind::ContextTooSmall)
            return std::unexpected(llm::context_too_small_sentence(outcome.error()));
        return std::unexpected(kAnalysisFailed.str());
    }
    std::optional<organizer::Classification> described;
    // LlmFailed stays in force for NoAnswer, whose branch below sets only the OCR use; Described
    // and NotDescribed replace it.
    organizer::ItemStatus status = organizer::ItemStatus::LlmFailed;
    tidy::OcrUse ocr = tidy::OcrNotUsed{};
    // An unreadable file ends here with its own reason, and the item keeps its earlier name and
    // status.
    if (auto* unreadable = std::get_if<tidy::Unreadable>(&*outcome)) return std::unexpected(unreadable->reason);
    if (auto* d = std::get_if<tidy::Described>(&*outcome)) {
        described = d->classification;
        status = organizer::ItemStatus::Ok;
        ocr = d->ocr;
    } else if (auto* n = std::get_if<tidy::NotDescribed>(&*outcome)) {
        status = n->status;
        ocr = n->ocr;
    } else if (auto* a = std::get_if<tidy::NoAnswer>(&*outcome)) {
        ocr = a->ocr;
    }

    std::string folder;
    {
        std::lock_guard lock(state.pending_batch.mutex);
        auto& batch = state.pending_batch.value;
        if (!batch || batch->id != *batch_id) return std::unexpected(tidy::kBatchGone.str());
        folder = batch->destination_dir;
    }
    // Collects the names already used in the destination. A failed listing must stop the command:
    // without it the new name could collide with a file that is already there.
    auto taken = run_blocking([&] { return organizer::folder_name_keys(folder); });
    if (!taken) {
        log_error(core::kCommandsLog, "nomi nella destinazione: {}", "il lavoro è fallito");
        return std::unexpected(core::kInternalError.str());
    }
    // Held to the end, because item points into the batch and is read once more for the JSON.
    std::lock_guard lock(state.pending_batch.mutex);
    organizer::PendingItem* item = find_item(state.pending_batch.value, *batch_id, *item_id);
    if (!item) return std::unexpected(tidy::kBatchGone.str());
    // Names proposed for the other items count as taken too, or two files of one batch could get
    // the same name. The item's own old name is left out, so it does not block itself when the new
    // reading leads to the same name.
    for (const auto& other : state.pending_batch.value->items)
        if (other.id != item->id) taken->insert(organizer::name_key(other.proposed_name));
    const std::string wanted = described ? organizer::proposed_file_name(described->analysis, dropped_name)
                                         : organizer::to_check_file_name(dropped_name);
    // From here each result field is overwritten or cleared, so no analysis, duplicate mark or OCR
    // error from the earlier reading stays beside the new name.
    item->proposed_name = organizer::unique_name(wanted, *taken);
    item->status = status;
    item->analysis = described ? std::optional<organizer::DocAnalysis>(described->analysis) : std::nullopt;
    item->duplicate_of.reset();
    item->ocr = std::holds_alternative<tidy::OcrUsed>(ocr);
    if (const auto* failed = std::get_if<tidy::OcrFailed>(&ocr)) item->ocr_error = failed->text;
    else item->ocr_error.reset();
    return organizer::pending_item_json(*item);
}

// The arguments are checked before the lock is taken. The items are copied because the batch date
// and the destination are worked out after it is released.
CommandResult preview_destination(const pet::PetApp& app, core::AppState& state, const nlohmann::json& args) {
    auto batch_id = shell::read_u64(args, "batchId", "preview_destination");
    if (!batch_id) return std::unexpected(batch_id.error());
    auto category_key_text = shell::read_string(args, "category", "preview_destination");
    if (!category_key_text) return std::unexpected(category_key_text.error());
    auto category = settings::parse_category(*category_key_text);
    if (!category) return std::unexpected(shell::invalid_args_text("category", "preview_destination", category.error()));
    auto folder_name = shell::read_string(args, "folderName", "preview_destination");
    if (!folder_name) return std::unexpected(folder_name.error());

    std::vector<organizer::PendingItem> items;
    {
        std::lock_guard lock(state.pending_batch.mutex);
        const auto& batch = state.pending_batch.value;
        if (!batch || batch->id != *batch_id) return std::unexpected(tidy::kBatchGone.str());
        items = batch->items;
    }
    // When cleaning leaves nothing of the folder name, the default name takes its place, so the
    // plan does not get an empty one from the page.
    std::string name = organizer::sanitize_file_name(*folder_name, organizer::FOLDER_NAME_LIMIT);
    if (name.empty()) name = organizer::default_folder_name();
    auto destination = tidy::plan_batch_destination(state, app.platform, name, tidy::batch_date(items), *category);
    if (!destination) return std::unexpected(destination.error());
    nlohmann::ordered_json answer;
    // A native path is raw bytes while JSON text must be UTF-8, so this is a text to show and may
    // differ from the real path.
    answer["dir"] = utf8::lossy(destination->folder.native());
    answer["warning"] = destination->warning ? nlohmann::ordered_json(*destination->warning) : nullptr;
    return answer;
}

// Takes no batch id and drops whichever batch is pending. With none pending it still closes the
// preview.
CommandResult cancel_batch(const pet::PetApp& app, core::AppState& state) {
    std::vector<std::string> cancelled;
    {
        std::lock_guard lock(state.pending_batch.mutex);
        // The source paths must be collected before the reset, which destroys the items; they are
        // settled only after the lock is released.
        if (state.pending_batch.value)
            for (const organizer::PendingItem& item : state.pending_batch.value->items)
                cancelled.push_back(item.source_path);
        state.pending_batch.value.reset();
    }
    // A cancel is an answer: the watched folder does not offer these files again.
    if (state.store && !cancelled.empty()) notices::settle_cancelled_arrivals(*state.store, cancelled);
    pet::close_preview_later(app, 100);
    // Idle is set only when the pet is not busy, so a cancel does not cut off the animation of
    // other work.
    const bool busy = app.state->with([](pet::PetFields& f) { return f.busy; });
    if (!busy) pet::set_pet_anim(app, pet::Anim::Idle, pet::Facing::Keep, std::nullopt);
    return nullptr;
}

// The order is needed: the pet comes first because its clock is used to wait for the application
// state, and the state is fetched only once that wait has succeeded.
std::expected<TidyHandles, std::string> tidy_handles(std::string_view command) {
    auto app = pet::registered_pet_app();
    if (!app) return std::unexpected(core::state_not_managed_text("PetState", command));
    if (auto waited = core::wait_for_app_state(*app->clock); !waited) return std::unexpected(waited.error());
    auto state = core::app_state();
    if (!state) return std::unexpected(core::state_not_managed_text("AppState", command));
    return TidyHandles{std::move(app), std::move(state)};
}

// Each body keeps its handles in h until the command returns, so the references it passes on stay
// valid. drop_files gets the shared pointers themselves, because the work it starts can outlive
// the call.
void register_tidy_commands() {
    core::register_command_body("drop_files", [](const core::CommandCall& call) -> CommandResult {
        auto h = tidy_handles(call.command);
        if (!h) return std::unexpected(h.error());
        return drop_files(h->app, h->state, call.args);
    });
    core::register_command_body("get_pending_batch", [](const core::CommandCall& call) -> CommandResult {
        auto h = tidy_handles(call.command);
        if (!h) return std::unexpected(h.error());
        return get_pending_batch(*h->state);
    });
    core::register_command_body("reclassify_item", [](const core::CommandCall& call) -> CommandResult {
        auto h = tidy_handles(call.command);
        if (!h) return std::unexpected(h.error());
        return reclassify_item(h->app, *h->state, call.args);
    });
    core::register_command_body("preview_destination", [](const core::CommandCall& call) -> CommandResult {
        auto h = tidy_handles(call.command);
        if (!h) return std::unexpected(h.error());
        return preview_destination(*h->app, *h->state, call.args);
    });
    core::register_command_body("cancel_batch", [](const core::CommandCall& call) -> CommandResult {
        auto h = tidy_handles(call.command);
        if (!h) return std::unexpected(h.error());
        return cancel_batch(*h->app, *h->state);
    });
}

}  // namespace brivo::commands
