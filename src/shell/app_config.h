// The application configuration compiled into the program: package identity, the
// two windows the shell creates at start, the page security policy, which page each
// window label shows, and the window access table that decides every page call.
//
// Everything here is fixed at build time and read from any thread without locks.
// No GTK or WebKit in this header: the router and later modules include it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brivo::shell {

struct PackageIdentity {
    std::string_view product_name;   // "Brivo", also the declared windows' title
    std::string_view short_name;     // "brivo"
    std::string_view version;        // "0.1.0"
    std::string_view description;
    std::string_view authors;        // empty
    std::string_view bundle_identifier;
};

// A window the shell creates by itself at start-up, hidden.
struct DeclaredWindow {
    std::string_view label;
    std::string_view page;   // relative to the page root ("kessa.html")
    std::string_view title;
    double width = 0;        // inner size in points (logical pixels)
    double height = 0;
    bool visible = false;
    bool transparent = true;
    bool decorations = false;
    bool shadow = false;
    bool always_on_top = true;
    bool all_workspaces = true;
    bool skip_taskbar = true;
    bool resizable = false;
    bool focusable = false;
    bool incognito = true;   // no website data kept between runs
    bool file_drop = true;
    // Its page moves or fades parts over its clear background: without a graphics
    // card it stays composited all the same (see ShellOptions::software_drawing).
    bool composited_without_gpu = false;
};

// The shell's own operations a page may be granted, besides program commands.
enum class ShellFacility { EventListen, EventUnlisten, WindowDrag, ClickThrough, PageLog };

// One row of the window access table.
struct WindowGrant {
    std::string_view label;
    std::span<const std::string_view> commands;
    std::span<const ShellFacility> facilities;
};

struct WindowPage {
    std::string_view label;
    std::string_view page;
};

struct AppContext {
    PackageIdentity identity;
    std::span<const DeclaredWindow> declared_windows;
    std::span<const WindowPage> window_pages;
    std::string_view page_policy;
    std::span<const WindowGrant> window_access;
};

// The program's own web pages, set when it is built (https addresses); each is
// empty when the build named none.
struct ProjectPages {
    std::string_view site_it;
    std::string_view site_en;
    std::string_view releases;
};
ProjectPages project_pages();

// Builds the whole record; it only refers to static tables, so it cannot fail.
AppContext generate_app_context();

// The content security policy attached to every HTML page the shell serves.
std::string_view page_policy();

std::span<const WindowGrant> window_access();
const WindowGrant* find_window_grant(std::string_view label);

// The names under which the bridge asks for each facility; a refusal quotes them.
std::string_view facility_name(ShellFacility facility);
// The facility a page-sent name stands for, if it names one.
bool facility_from_name(std::string_view name, ShellFacility& facility);

// The window access rule. `own_page` is false for a page that is not one of the
// program's own (served from brivo://app); such a page is granted nothing.
bool window_may_call(std::string_view label, std::string_view command, bool own_page);
bool window_may_use(std::string_view label, ShellFacility facility, bool own_page);

// "Command {} not allowed by ACL", the placeholder being the name as the page sent it.
std::string refusal_text(std::string_view name);

// The page a window label shows ("kessa" -> "kessa.html"); empty for unknown labels.
std::string_view page_for_label(std::string_view label);

}  // namespace brivo::shell
