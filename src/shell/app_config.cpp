// The compiled-in configuration. The access table is the only place that says what a
// window may call; the shell consults it before any command code runs.
#include "shell/app_config.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>

namespace brivo::shell {
namespace {

constexpr PackageIdentity kIdentity{
    .product_name = "Brivo",
    .short_name = "brivo",
    .version = "0.1.0",
    .description = "Brivo: la ketta che riordina i tuoi documenti",
    .authors = "",
    .bundle_identifier = "it.brivo.desktop",
};

// Fields not named here keep the struct's defaults, so both windows start hidden, undecorated and
// above others. Each page repeats the one kWindowPages gives for the same label; change the two
// together.
constexpr std::array kDeclaredWindows{
    DeclaredWindow{.label = "kessa", .page = "kessa.html", .title = "Brivo", .width = 160, .height = 200,
                   .composited_without_gpu = true},
    DeclaredWindow{.label = "bubble", .page = "bubble.html", .title = "Brivo", .width = 300, .height = 150,
                   .composited_without_gpu = true},
};

// These nine labels are the same nine that have a row in kWindowAccess. A label added only here
// would show its page but have every call refused.
constexpr std::array kWindowPages{
    WindowPage{"kessa", "kessa.html"},         WindowPage{"bubble", "bubble.html"},
    WindowPage{"chat", "chat.html"},           WindowPage{"ask", "ask.html"},
    WindowPage{"preview", "preview.html"},     WindowPage{"reminders", "reminders.html"},
    WindowPage{"settings", "settings.html"},   WindowPage{"welcome", "welcome.html"},
    WindowPage{"pdftools", "pdftools.html"},
};

// connect-src 'none': commands travel through a script message handler, not a URL.
// No script hashes: injected user scripts are not subject to the page policy.
constexpr std::string_view kPagePolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

using F = ShellFacility;
// Shared by ask, chat, welcome and pdftools, so a facility added here reaches all four.
constexpr std::array<ShellFacility, 2> kListen{F::EventListen, F::EventUnlisten};

// The count has to follow the list. Too many names stop the build, but too few leave empty names
// at the end, and those would match an empty command.
constexpr std::array<std::string_view, 5> kKessaCommands{
    "drop_files", "get_kessa_state", "get_ui_language", "kessa_input", "load_skin"};
// The one list with PageLog: log calls from other windows are refused.
constexpr std::array kKessaFacilities{F::EventListen, F::EventUnlisten, F::WindowDrag, F::PageLog};

constexpr std::array<std::string_view, 2> kBubbleCommands{"bubble_hold", "get_ui_language"};
// Only the bubble may switch its own click-through.
constexpr std::array kBubbleFacilities{F::EventListen, F::EventUnlisten, F::ClickThrough};

constexpr std::array<std::string_view, 3> kAskCommands{"answer_ask", "get_pending_ask", "get_ui_language"};

constexpr std::array<std::string_view, 10> kChatCommands{
    "chat_attach", "chat_cancel", "chat_close", "chat_detach", "chat_open_hit",
    "chat_resize", "chat_reveal_hit", "chat_send", "chat_undo_hit", "get_ui_language"};

constexpr std::array<std::string_view, 6> kPreviewCommands{
    "cancel_batch", "confirm_batch", "get_pending_batch", "get_ui_language", "preview_destination",
    "reclassify_item"};
// No event facilities here, so the preview page cannot subscribe to events and has to ask through
// its commands.
constexpr std::array kPreviewFacilities{F::WindowDrag};

constexpr std::array<std::string_view, 10> kRemindersCommands{
    "add_note", "add_reminder", "delete_note", "delete_reminder", "export_reminders_ics",
    "get_ui_language", "list_notes", "list_reminders", "open_document", "reveal_document"};

constexpr std::array<std::string_view, 19> kSettingsCommands{
    "clear_history", "delete_model", "get_hardware", "get_history_state", "get_settings", "get_ui_language",
    "list_amounts", "list_operations", "open_document", "open_licenses", "open_project_page",
    "open_welcome", "pick_folder", "reveal_document", "save_settings", "set_autostart",
    "set_model", "test_destination", "undo_last"};

constexpr std::array<std::string_view, 4> kWelcomeCommands{
    "finish_welcome", "get_hardware", "get_ui_language", "set_model"};

constexpr std::array<std::string_view, 8> kPdftoolsCommands{
    "get_ui_language", "pdf_can_pick", "pdf_combine", "pdf_extract", "pdf_inspect",
    "pdf_pick", "pdf_show", "pdf_undo"};

// Each row holds spans over the arrays above, which live as long as the program; a temporary list
// would leave a span dangling. An empty {} grants no facility at all: the reminders and settings
// pages can call their commands but cannot listen for events.
const std::array kWindowAccess{
    WindowGrant{"kessa", kKessaCommands, kKessaFacilities},
    WindowGrant{"bubble", kBubbleCommands, kBubbleFacilities},
    WindowGrant{"ask", kAskCommands, kListen},
    WindowGrant{"chat", kChatCommands, kListen},
    WindowGrant{"preview", kPreviewCommands, kPreviewFacilities},
    WindowGrant{"reminders", kRemindersCommands, {}},
    WindowGrant{"settings", kSettingsCommands, {}},
    WindowGrant{"welcome", kWelcomeCommands, kListen},
    WindowGrant{"pdftools", kPdftoolsCommands, kListen},
};

struct FacilityName {
    ShellFacility facility;
    std::string_view name;
};
// One table serves both directions, so a name given by facility_name is found again by
// facility_from_name. A new ShellFacility value needs a row here, or its name comes back empty and
// no page can ask for it.
constexpr std::array kFacilityNames{
    FacilityName{F::EventListen, "plugin:event|listen"},
    FacilityName{F::EventUnlisten, "plugin:event|unlisten"},
    FacilityName{F::WindowDrag, "plugin:window|start_dragging"},
    FacilityName{F::ClickThrough, "plugin:window|set_ignore_cursor_events"},
    FacilityName{F::PageLog, "plugin:log|log"},
};

}  // namespace

// The three addresses are macros the build has to define; leaving one undefined stops compilation.
ProjectPages project_pages() {
    return ProjectPages{.site_it = BRIVO_SITE_URL_IT, .site_en = BRIVO_SITE_URL_EN, .releases = BRIVO_RELEASES_URL};
}

AppContext generate_app_context() {
    return AppContext{
        .identity = kIdentity,
        .declared_windows = kDeclaredWindows,
        .window_pages = kWindowPages,
        .page_policy = kPagePolicy,
        .window_access = kWindowAccess,
    };
}

std::string_view page_policy() { return kPagePolicy; }

std::span<const WindowGrant> window_access() { return kWindowAccess; }

// Labels are compared exactly, case included. The pointer leads into the static table, so it stays
// valid and must not be freed; null means an unknown label, which both access rules below treat as
// a refusal.
const WindowGrant* find_window_grant(std::string_view label) {
    for (const auto& grant : kWindowAccess) {
        if (grant.label == label) return &grant;
    }
    return nullptr;
}

std::string_view facility_name(ShellFacility facility) {
    for (const auto& entry : kFacilityNames) {
        if (entry.facility == facility) return entry.name;
    }
    return {};
}

// `facility` is written only on success. After false it still holds what the caller put there, so
// the result has to be checked first.
bool facility_from_name(std::string_view name, ShellFacility& facility) {
    for (const auto& entry : kFacilityNames) {
        if (entry.name == name) {
            facility = entry.facility;
            return true;
        }
    }
    return false;
}

// Refuses unless everything matches: own page, known label, listed command. "drop_files" is
// allowed for "kessa" but refused for "bubble", whose list has only two other names.
bool window_may_call(std::string_view label, std::string_view command, bool own_page) {
    // Tested before the label, because a foreign page shown in a known window would otherwise
    // inherit that window's grants.
    if (!own_page) return false;
    const WindowGrant* grant = find_window_grant(label);
    if (grant == nullptr) return false;
    return std::ranges::find(grant->commands, command) != grant->commands.end();
}

// Same order of checks as window_may_call, against the facilities: "preview" gets WindowDrag but
// not EventListen.
bool window_may_use(std::string_view label, ShellFacility facility, bool own_page) {
    if (!own_page) return false;
    const WindowGrant* grant = find_window_grant(label);
    if (grant == nullptr) return false;
    return std::ranges::find(grant->facilities, facility) != grant->facilities.end();
}

std::string refusal_text(std::string_view name) {
    return fmt::format("Command {} not allowed by ACL", name);
}

std::string_view page_for_label(std::string_view label) {
    for (const auto& entry : kWindowPages) {
        if (entry.label == label) return entry.page;
    }
    return {};
}

}  // namespace brivo::shell
