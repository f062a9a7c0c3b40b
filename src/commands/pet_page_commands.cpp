/*
 * Serves the pet page and the bubble page: it reads out the pet's pose, loads the skin, passes
 * gestures to the engine and holds a bubble open. The bodies share the PetFields behind
 * `app.state`, which they touch only inside short `with` callbacks; load_skin leaves the animation
 * lengths there for the engine. Registration wraps each body so that it finds the registered pet
 * at call time.
 */
#include "commands/pet_page_commands.h"

#include "commands/skin_folders.h"
#include "common/runtime.h"
#include "core/app_state_wait.h"
#include "core/command_texts.h"
#include "core/router.h"
#include "pet_state/engine_channel.h"
#include "pet_state/pet_services.h"
#include "pet_state/pet_window.h"
#include "shell/command_args.h"

#include <nlohmann/json.hpp>

#include <tuple>

namespace brivo::commands {

using nlohmann::ordered_json;

commands::PageResult get_kessa_state(const pet::PetApp& app) {
    auto view = core::wait_for_app_state(*app.clock);
    if (!view) return std::unexpected(view.error());
    const auto fields = app.state->with([](pet::PetFields& f) {
        return std::tuple{f.anim, f.facing_right, f.outfit, f.clip_left, f.clip_right};
    });
    const auto& [anim, facing_right, outfit, clip_left, clip_right] = fields;
    // Without loaded settings the switch takes the default of a fresh PetConfig.
    const bool seasonal = view->settings ? view->settings().pet.seasonal : settings::PetConfig{}.seasonal;

    ordered_json state;
    state["anim"] = pet::anim_name(anim);
    state["facing"] = facing_right ? "right" : "left";
    state["outfit"] = outfit ? ordered_json(category_key(*outfit)) : ordered_json(nullptr);
    state["seasonal"] = seasonal;
    state["clip"] = ordered_json::parse(pet::clip_payload(clip_left, clip_right));
    state["today_override"] = nullptr;
    return state;
}

commands::PageResult load_skin(const pet::PetApp& app) {
    auto view = core::wait_for_app_state(*app.clock);
    if (!view) return std::unexpected(view.error());
    const std::vector<std::filesystem::path> folders{view->data_dir / "skin", view->resources_dir / "skin"};
    auto job = run_blocking([&] { return read_skin_folders(folders); });
    // Two layers can fail: `job` when the background run itself did not deliver, answered with the
    // general internal text, and `*job` when the skin could not be read, answered with its own
    // sentence.
    if (!job) return std::unexpected(core::kInternalError.str());
    if (!*job) return std::unexpected(job->error());
    SkinRead& skin = **job;

    // Must come before the payload is built, which moves the manifest away.
    auto durations = skin_durations(skin.manifest);
    app.state->with([&](pet::PetFields& f) { f.durations = std::move(durations); });

    ordered_json payload;
    payload["manifest"] = std::move(skin.manifest);
    // Set as an object first, so a skin without files answers {} and not null.
    payload["files"] = ordered_json::object();
    for (auto& [name, text] : skin.files) payload["files"][name] = std::move(text);
    return payload;
}

commands::PageResult kessa_input(const pet::PetApp& app, const nlohmann::json& args) {
    auto kind_name = shell::read_string(args, "kind", "kessa_input");
    if (!kind_name) return std::unexpected(kind_name.error());
    auto kind = pet::parse_input_kind(*kind_name);
    if (!kind) return std::unexpected(shell::invalid_args_text("kind", "kessa_input", kind.error()));
    auto data = shell::read_optional_string(args, "data", "kessa_input");
    if (!data) return std::unexpected(data.error());

    // The menu is handed to the clock with no delay instead of being opened within this call, and
    // the early return keeps the gesture from the engine.
    if (*kind == pet::PetInputKind::ContextMenu) {
        if (app.show_pet_menu) app.clock->after({}, app.show_pet_menu);
        return nullptr;
    }
    if (*kind == pet::PetInputKind::DoubleClick) pet::open_chat_async(app);
    // A double click arrives here too, after the chat was asked to open; missing `data` becomes an
    // empty text.
    pet::send_engine(pet::EngineMsg::input_of(*kind, data->value_or(std::string())));
    return nullptr;
}

commands::PageResult bubble_hold(const pet::PetApp& app, const nlohmann::json& args) {
    auto hold = shell::read_bool(args, "hold", "bubble_hold");
    if (!hold) return std::unexpected(hold.error());
    // Both hold and release raise the token, so a number taken earlier no longer matches: from 7,
    // a hold makes it 8 and the release 9, and 9 goes to release_bubble_hold. A hidden or sticky
    // bubble gives no token and nothing changes.
    const auto token = app.state->with([](pet::PetFields& f) -> std::optional<std::uint64_t> {
        if (!f.bubble_shown || f.bubble_sticky) return std::nullopt;
        return ++f.bubble_token;
    });
    if (!*hold && token) pet::release_bubble_hold(app, *token);
    return nullptr;
}

namespace {

using Body = PageResult (*)(const pet::PetApp&, const nlohmann::json&);

// The router's body for one of ours: the registered pet, then the body.
core::CommandBody routed(Body body) {
    return [body](const core::CommandCall& call) -> core::CommandResult {
        const auto pet_app = pet::registered_pet_app();
        if (!pet_app) return std::unexpected(core::state_not_managed_text("PetState", call.command));
        return body(*pet_app, call.args);
    };
}

}  // namespace

void register_pet_commands() {
    // These two take no arguments, so a lambda without captures drops them and still converts to
    // the plain pointer `Body`.
    core::register_command_body("get_kessa_state",
                               routed([](const pet::PetApp& a, const nlohmann::json&) { return commands::get_kessa_state(a); }));
    core::register_command_body("load_skin",
                               routed([](const pet::PetApp& a, const nlohmann::json&) { return commands::load_skin(a); }));
    core::register_command_body("kessa_input", routed(commands::kessa_input));
    core::register_command_body("bubble_hold", routed(commands::bubble_hold));
}

}  // namespace brivo::commands
