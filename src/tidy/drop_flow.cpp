#include "tidy/drop_flow.h"

#include "common/log.h"
#include "common/runtime.h"
#include "common/utf8.h"
#include "core/command_texts.h"
#include "extract/extract.h"
#include "llm/model_files.h"
#include "menu/tray_menu.h"
#include "model_download/gpu_failure.h"
#include "model_download/model_download.h"
#include "organizer/folder_names.h"
#include "pet_state/bubble.h"
#include "pet_state/engine_channel.h"
#include "pet_state/pet_events.h"
#include "pet_state/pet_services.h"
#include "tidy/batch_destination.h"
#include "tidy/drop_notes.h"
#include "tidy/duplicates.h"
#include "tidy/preview_job.h"
#include "tidy/preview_window.h"

namespace brivo::tidy {

namespace fs = std::filesystem;

namespace {

constexpr TextPair kTooMany{"Sono troppi file insieme: dammene al massimo {}.",
                            "That's too many files at once: give me {} at most."};
constexpr TextPair kNoUsablePath{"Non riesco a prendere questi file: trascinali da una cartella del computer.",
                                 "I can't take these files: drag them from a folder on the computer."};
constexpr TextPair kStillReading{"Un attimo, sto ancora leggendo!", "Just a moment, I'm still reading!"};
constexpr TextPair kLeavingIt{"{}: lo lascio dov'è.", "{}: I'm leaving it where it is."};
constexpr TextPair kCannotReadAny{"Non so leggere nessuno di questi file: provo con PDF, Word, TXT e MD.",
                                  "I can't read any of these files: I work with PDF, Word, TXT and MD."};
constexpr TextPair kStopped{"Ho smesso di leggere.", "I stopped reading."};
constexpr TextPair kReadNone{"Non sono riuscita a leggere nessuno di questi file.", "I couldn't read any of these files."};
constexpr TextPair kPreviewNotOpened{"Non riesco ad aprire l'anteprima: riprova.", "I can't open the preview: try again."};
constexpr TextPair kNoArchiveCopyOnly{
    "Il mio archivio non è disponibile: questa volta copio soltanto, gli originali restano dove sono.",
    "My archive isn't available: this time I'm only copying, the originals stay where they are."};
constexpr TextPair kHereIsMyProposal{"Ecco cosa propongo", "Here's what I suggest"};
constexpr TextPair kCloudWarning{"Alcuni file sono in {}: spostandoli verranno rimossi anche dal cloud.",
                                 "Some files are in {}: moving them also removes them from the cloud."};

bool absolute_local(const std::string& path) {
    return !path.empty() && path[0] == '/' && !path.starts_with("//") && !path.starts_with("\\\\");
}

// The path's pieces without empty ones and ".": "/a//b/" and "/a/./b" are "/a/b".
std::string path_key(const std::string& path) {
    std::string key;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string_view piece(path.data() + start, i - start);
            if (!piece.empty() && piece != ".") {
                key.push_back('/');
                key.append(piece);
            }
            start = i + 1;
        }
    }
    return key.empty() ? "/" : key;
}

// The "Leggo …" line of file `index` of `total`.
void reading_progress(const pet::PetApp& app, std::size_t index, std::size_t total, const std::string& name) {
    pet::speak_unless_chat(app, reading_line(index, total, name), pet::BubbleMood::Progress, std::nullopt,
                           static_cast<float>(index) / static_cast<float>(total));
}

}  // namespace

void say_problem(const pet::PetApp& app, const std::string& text) {
    pet::play_anim_for(app, pet::Anim::Confused, 4000);
    // The error sound comes with the line.
    pet::say_answer(app, text, pet::BubbleMood::Error, 6000);
}

void finish_reading_state(const pet::PetApp& app) {
    app.state->with([](pet::PetFields& f) { f.busy = false; });
    menu::set_stop_reading_item(false);
    pet::send_engine(pet::EngineMsg::refresh());
}

bool stop_reading(const pet::PetApp& app, core::AppState& state) {
    const bool busy = app.state->with([](pet::PetFields& f) { return f.busy; });
    if (!busy) return false;
    log_info(core::kCommandsLog, "lettura: interruzione chiesta");
    state.stop_signal.send(true);
    return true;
}

DropOutcome take_dropped_files(std::shared_ptr<const pet::PetApp> app, std::shared_ptr<core::AppState> state,
                               std::vector<std::string> paths, bool quiet) {
    log_info(core::kCommandsLog, "drop di {} file", paths.size());
    if (paths.size() > kMaxDropFiles) {
        say_problem(*app, fill(kTooMany, kMaxDropFiles));
        return DropOutcome::Refused;
    }
    std::vector<std::string> kept;
    for (auto& path : paths) {
        if (absolute_local(path)) kept.push_back(std::move(path));
        else log_warn(core::kCommandsLog, "percorso rifiutato: {}", utf8::lossy(path));
    }
    if (kept.empty()) {
        say_problem(*app, kNoUsablePath.str());
        return DropOutcome::Refused;
    }
    const bool was_busy = app->state->with([](pet::PetFields& f) { return std::exchange(f.busy, true); });
    if (was_busy) {
        if (!quiet) pet::say_answer(*app, kStillReading.str(), pet::BubbleMood::Info, 3000);
        return DropOutcome::Busy;
    }
    menu::set_stop_reading_item(true);
    state->stop_signal.send(false);
    spawn([app, state, kept = std::move(kept)] {
        // The busy flag is this task's lock: it is released on every way out.
        struct Finish {
            const pet::PetApp& app;
            ~Finish() { finish_reading_state(app); }
        } finish{*app};
        try {
            drop_task(app, *state, kept);
        } catch (const std::exception& e) {
            log_error(core::kCommandsLog, "drop interrotto: {}", e.what());
        } catch (...) {
            log_error(core::kCommandsLog, "drop interrotto: {}", "unknown");
        }
    });
    return DropOutcome::Started;
}

void drop_task(const std::shared_ptr<const pet::PetApp>& handle, core::AppState& state,
               const std::vector<std::string>& paths) {
    const pet::PetApp& app = *handle;
    pet::set_outfit(app, std::nullopt);

    std::vector<fs::path> readable;
    std::vector<organizer::FileIssue> refused;
    std::vector<std::string> seen;
    for (const auto& text : paths) {
        const std::string key = path_key(text);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        const fs::path path(text);
        if (extract::is_supported_document(path)) readable.push_back(path);
        else refused.push_back({display_name(path), extract::unsupported_format_text(path)});
    }
    if (readable.empty()) {
        say_problem(app, refused.size() == 1 ? fill(kLeavingIt, refused[0].reason) : kCannotReadAny.str());
        return;
    }
    settings::Config settings = core::copy_settings(state);
    if (!llm::model_ready(settings, state.hardware, state.paths.models_dir)) {
        model_download::model_missing_notice(handle);
        return;
    }
    const auto root = resolve_destination_root(settings, destination_place(state, app.platform));
    if (!root) {
        say_problem(app, kDesktopNotFound.str());
        return;
    }
    pet::set_pet_anim(app, pet::Anim::Read, pet::Facing::Keep, std::nullopt);

    PreviewContext context = reading_context(state, app.platform, settings);
    const std::uint64_t sequence = state.next_batch_id.fetch_add(1);
    if (state.store) {
        context.duplicate_lookup = [store = state.store, machine = state.machine_id](const std::string& digest) {
            return find_duplicate(*store, digest, machine);
        };
    }
    context.main_folder = root->folder;
    context.stop = state.stop_signal;

    auto prepared = prepare_preview(
        context, refused, readable,
        [&app](std::size_t i, std::size_t n, const std::string& name) { reading_progress(app, i, n, name); }, sequence);
    model_download::gpu_failure_persist(handle);
    if (!prepared) {
        if (prepared.error().kind == llm::LlmErrorKind::ModelMissing) {
            model_download::model_missing_notice(handle);
            return;
        }
        log_error(core::kCommandsLog, "classificazione: {}", prepared.error().text());
        say_problem(app, model_failure_sentence(prepared.error()));
        return;
    }
    organizer::PendingBatch batch = std::move(*prepared);
    log_info(core::kCommandsLog, "batch {}: {} file, {} scartati, {} non letti, categoria {}", batch.id, batch.items.size(),
             batch.rejected.size(), batch.not_read, display_category(batch.category));

    if (batch.items.empty()) {
        if (batch.not_read > 0) {
            pet::set_pet_anim(app, pet::Anim::Idle, pet::Facing::Keep, std::nullopt);
            pet::say_answer(app, kStopped.str(), pet::BubbleMood::Info, 4000);
        } else if (batch.rejected.size() == 1) {
            say_problem(app, fmt::format("{}: {}", batch.rejected[0].name, batch.rejected[0].reason));
        } else {
            say_problem(app, kReadNone.str());
        }
        return;
    }

    auto destination = tidy::plan_batch_destination(state, app.platform, batch.folder_name, batch_date(batch.items),
                                              batch.category);
    if (!destination) {
        say_problem(app, destination.error());
        return;
    }
    if (destination->folder != fs::path(batch.destination_dir)) {
        auto renamed = run_blocking([&] { return organizer::unique_names_in_folder(batch, destination->folder); });
        if (!renamed) {
            log_error(core::kCommandsLog, "nomi nella destinazione: {}", "il lavoro è fallito");
            say_problem(app, core::kInternalError.str());
            return;
        }
        batch = std::move(*renamed);
    }
    batch.destination_dir = utf8::lossy(destination->folder.native());
    batch.destination_warning = destination->warning;

    bool no_archive = false;
    batch.move_files = false;
    batch.cloud_warning.reset();
    if (settings.organizer.move_files) {
        if (state.store) {
            batch.move_files = true;
            for (const auto& item : batch.items) {
                if (auto service = cloud_service_of(item.source_path)) {
                    batch.cloud_warning = fill(kCloudWarning, *service);
                    break;
                }
            }
        } else {
            no_archive = true;
        }
    }
    const std::vector<organizer::FileIssue> all_refused = batch.rejected;
    const auto problem = problem_note(batch, all_refused);
    const auto duplicates = duplicate_note(batch.items);
    const auto stopped = stop_note(batch.not_read);

    {
        std::lock_guard lock(state.pending_batch.mutex);
        state.pending_batch.value = std::move(batch);
    }
    pet::set_pet_anim(app, pet::Anim::Idle, pet::Facing::Keep, std::nullopt);
    app.state->with([](pet::PetFields& f) { ++f.preview_token; });
    pet::close_preview_window(app);

    auto opened = open_preview_window(app, preview_position(app));
    if (!opened) {
        log_error(core::kCommandsLog, "anteprima: {}", opened.error());
        {
            std::lock_guard lock(state.pending_batch.mutex);
            state.pending_batch.value.reset();
        }
        say_problem(app, kPreviewNotOpened.str());
        return;
    }
    // The answer to the drop, however long the reading took.
    if (stopped) {
        pet::say_answer(app, *stopped, pet::BubbleMood::Info, 7000);
    } else if (problem) {
        pet::play_anim_for(app, pet::Anim::Confused, 4000);
        pet::say_answer(app, *problem, pet::BubbleMood::Error, 7000);
    } else if (duplicates) {
        pet::say_answer(app, *duplicates, pet::BubbleMood::Info, 6000);
    } else if (no_archive) {
        pet::say_answer(app, kNoArchiveCopyOnly.str(), pet::BubbleMood::Info, 7000);
    } else {
        pet::say_answer(app, kHereIsMyProposal.str(), pet::BubbleMood::Info, 4000);
    }
}

}  // namespace brivo::tidy
