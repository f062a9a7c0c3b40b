// The granted shell facilities. Events are broadcast to every window allowed to
// listen and the page keeps its handlers; the native side only notes which names a
// page listens for, so that a sender can tell whether the page is ready for them.
#include "shell/internal/facilities.h"

#include "shell/command_args.h"
#include "shell/page_log.h"

#include <fmt/core.h>

namespace brivo::shell::detail {
namespace {

// Works on a copy of the window's last press, so the fallback values below are never stored in the
// window.
void start_dragging(ShellWindow& window) {
    LastPress press = window.press;
    if (!press.known) {
        // No press seen yet: continue from where the pointer is now.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.window));
        // Asks the default seat's pointer for its root position, the same coordinates that the
        // move call takes.
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        gdk_device_get_position(pointer, nullptr, &press.root_x, &press.root_y);
        press.button = 1;
        press.time = GDK_CURRENT_TIME;
    }
    // This only starts the move and does not wait for its end, so the page gets its answer while
    // the user may still be dragging.
    gtk_window_begin_move_drag(window.window, static_cast<gint>(press.button), press.root_x, press.root_y, press.time);
}

// Checks level, message and location in that order. The first bad one rejects the call with its
// own error, and nothing is written.
void page_log(const std::string& name, const nlohmann::json& args, const Answer& answer) {
    const auto level = read_u32(args, "level", name);
    if (!level) return answer.reject(level.error());
    const auto message = read_string(args, "message", name);
    if (!message) return answer.reject(message.error());
    const auto location = read_optional_string(args, "location", name);
    if (!location) return answer.reject(location.error());
    const auto log_level = page_log_level(*level);
    // A readable number can still have no log level; the rejection then quotes the number that
    // came.
    if (!log_level) {
        return answer.reject(invalid_args_text(
            "level", name, fmt::format("invalid value: integer `{}`, expected a level from 1 to 5", *level)));
    }
    // A location that was left out is written as an empty text.
    write_page_log(*log_level, location->value_or(""), *message);
    answer.resolve(nullptr);
}

}  // namespace

void apply_click_through(ShellWindow& window, bool ignore) {
    window.ignore_cursor = ignore;
    if (ignore) {
        // An empty input region leaves no spot of the window that takes the pointer, so clicks
        // reach what lies beneath. Drawing is unaffected.
        cairo_region_t* empty = cairo_region_create();
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window.window), empty);
        cairo_region_destroy(empty);
    } else {
        // A null region removes the input shape, and the whole window takes input again.
        gtk_widget_input_shape_combine_region(GTK_WIDGET(window.window), nullptr);
    }
}

// Each path through the switch answers once: a bad argument rejects before anything is changed.
void run_facility(ShellWindow& window, ShellFacility facility, const std::string& name, const nlohmann::json& args,
                  const Answer& answer) {
    switch (facility) {
        case ShellFacility::EventListen:
        case ShellFacility::EventUnlisten: {
            const auto event = read_string(args, "event", name);
            if (!event) return answer.reject(event.error());
            answer.resolve(nullptr);
            // Runs after the answer, and for listening only; an unlisten call just has its event
            // name checked.
            if (facility == ShellFacility::EventListen) page_began_listening(window, *event);
            return;
        }
        case ShellFacility::WindowDrag:
            start_dragging(window);
            return answer.resolve(nullptr);
        case ShellFacility::ClickThrough: {
            const auto ignore = read_bool(args, "ignore", name);
            if (!ignore) return answer.reject(ignore.error());
            apply_click_through(window, *ignore);
            return answer.resolve(nullptr);
        }
        case ShellFacility::PageLog:
            return page_log(name, args, answer);
    }
    // Reached only by a facility that has no case above.
    answer.reject(refusal_text(name));
}

}  // namespace brivo::shell::detail
