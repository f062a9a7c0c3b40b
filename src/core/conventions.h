// What every command body shares besides its own work:
//  - arguments are read by key with the readers of shell/command_args.h, in the
//    order the command table lists them, before anything else; the first failing
//    one is the body's answer;
//  - the shared sentences and the "what" texts of settings changes
//    (core/command_texts.h);
//  - the archive pattern: an archive query or change run as a blocking job, its
//    failures turned into one sentence in the interface language;
//  - the settings-save pattern: one change of config.json under the save lock.
// Blocking work runs with run_blocking (common/runtime.h) from the body's task.
#pragma once

#include "common/log.h"
#include "core/app_state.h"
#include "core/command_texts.h"
#include "pet_state/pet_app.h"
#include "shell/command_args.h"
#include "store/error.h"

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace brivo::core {

// The registered pet, as the flows and bodies hold it.
using PetHandle = std::shared_ptr<const pet::PetApp>;

template <typename T>
using Sentence = std::expected<T, std::string>;  // the failure is a user-ready sentence

// Turns an archive error into the body's sentence: the archive's own message for
// the user unchanged (not logged); any other error logged with its text and
// answered with kArchiveProblem.
std::string archive_error_sentence(const store::StoreError& error);
// A job that threw: error log "archivio: {what}" and kArchiveProblem.
std::string archive_job_failed_sentence(std::string_view what);

// The archive pattern. `job(Store&)` answers StoreResult<T>; it runs on the
// calling (pool) thread with a shared reference to the archive. No archive:
// kNoArchive, and the job does not run.
template <typename Job>
auto archive_job(const std::shared_ptr<store::Store>& store, Job&& job)
    -> Sentence<typename std::invoke_result_t<Job, store::Store&>::value_type> {
    using T = typename std::invoke_result_t<Job, store::Store&>::value_type;
    if (!store) return std::unexpected(kNoArchive.str());
    std::optional<store::StoreResult<T>> answer;
    try {
        answer.emplace(job(*store));
    } catch (const std::exception& e) {
        return std::unexpected(archive_job_failed_sentence(e.what()));
    } catch (...) {
        return std::unexpected(archive_job_failed_sentence("unknown"));
    }
    if (!*answer) return std::unexpected(archive_error_sentence(answer->error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(**answer);
    }
}

// A blocking job that may throw: its result, or the failure's own text (what the
// job threw) for the caller's log line.
template <typename Job>
auto blocking_job(Job&& job) -> std::expected<std::invoke_result_t<Job>, std::string> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Job>>) {
            job();
            return {};
        } else {
            return job();
        }
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("unknown"));
    }
}

// The settings-save pattern: under the settings-save lock, copy the settings,
// apply `change` to a second copy, and unless it equals the first, write it and
// install it. Answers the settings in force afterwards. A failed write logs
// "salvataggio di {what}: {error}", keeps the settings in memory as they were and
// answers "Impossibile salvare {what} sul disco." (`what` taken in the interface
// language when the change starts).
Sentence<settings::Config> save_settings_change(core::AppState& state, const TextPair& what,
                                      const std::function<void(settings::Config&)>& change);
// The same change for a caller that already holds `state.config_save`, so that
// other work (a change of start at login) stays inside the same hold.
Sentence<settings::Config> save_settings_change_held(core::AppState& state, const TextPair& what,
                                           const std::function<void(settings::Config&)>& change);

}  // namespace brivo::core
