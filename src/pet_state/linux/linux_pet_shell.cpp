/*
 * Passes window operations on to the shell and answers questions about position and size from the
 * X server. A cache per label holds the X id, the scale, the place last read and the changes asked
 * for. Questions run through geometry_of, which finds the id with known_window and reads the
 * server when the cached place is too old. Successful moves and resizes go through remember, which
 * drops that place and notes the request, so that outer_position and outer_size can weigh the
 * request against what the server says.
 */
#include "pet_state/linux/linux_pet_shell.h"

#include "desktop/linux/x11_queries.h"
#include "shell/shell.h"

#include <fmt/core.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

namespace brivo::pet {
namespace {

using namespace std::chrono_literals;

constexpr auto kGeometryPatience = 500ms;
// A place read this recently answers again: the position and the size that one
// look at the pet asks for come from one trip to the server.
constexpr auto kGeometryReuse = 20ms;

// Position and size in device pixels, from a single reading, so the two belong together.
struct XGeometry {
    DevicePoint position;
    DeviceSize size;
    bool shown = false;  // on the screen: the server's geometry is the window's own
};

std::optional<XGeometry> read_x_geometry(std::uint64_t xid) {
    auto place = desktop::x11::query<std::optional<desktop::x11::DevicePlace>>(
        [xid](desktop::x11::Connection& c) { return desktop::x11::window_place(c, xid); });
    // Either the query or the place inside its answer can be missing. Both end as no geometry,
    // which makes geometry_of look the window up afresh.
    if (!place || !*place) return std::nullopt;
    return XGeometry{{(*place)->x, (*place)->y}, {(*place)->width, (*place)->height}, (*place)->viewable};
}

// Turns a shell result into the answer type of PetShell, keeping the text of an error and dropping
// its code.
template <typename T>
ShellAnswer<T> answer_of(shell::ShellResult<T> result) {
    if (!result) return std::unexpected(result.error().text());
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return *result;
    }
}

class LinuxPetShell final : public PetShell {
public:
    bool window_exists(std::string_view label) override { return shell::window_exists(label); }

    ShellAnswer<bool> window_visible(std::string_view label) override {
        return answer_of(shell::window_visible(label));
    }

    ShellAnswer<DevicePoint> outer_position(std::string_view label) override {
        auto geometry = geometry_of(label);
        if (!geometry) return std::unexpected(geometry.error());
        // Taken only after geometry_of has returned, because that locks the same mutex, which is
        // not recursive.
        std::lock_guard lock(mutex_);
        auto& position = windows_[std::string(label)].position;
        // For a window not on the screen the server's place is not taken as its own, so the
        // requested one answers for as long as it is kept, with no patience limit. Without a
        // request the server's value is all there is.
        if (!geometry->shown) return position.requested().value_or(geometry->position);
        return position.answer(geometry->position, now(), kGeometryPatience);
    }

    // The server's place as read, up to 20 ms old, without regard to a move still under way;
    // outer_position is the one that considers requests.
    ShellAnswer<DevicePoint> reported_position(std::string_view label) override {
        auto geometry = geometry_of(label);
        if (!geometry) return std::unexpected(geometry.error());
        return geometry->position;
    }

    ShellAnswer<DeviceSize> outer_size(std::string_view label) override {
        auto geometry = geometry_of(label);
        if (!geometry) return std::unexpected(geometry.error());
        std::lock_guard lock(mutex_);
        auto& size = windows_[std::string(label)].size;
        if (!geometry->shown) return size.requested().value_or(geometry->size);
        return size.answer(geometry->size, now(), kGeometryPatience);
    }

    ShellAnswer<double> scale_factor(std::string_view label) override {
        auto known = known_window(label);
        if (!known) return std::unexpected(known.error());
        return known->scale;
    }

    ShellAnswer<void> show(std::string_view label) override { return answer_of(shell::show_window(label)); }
    ShellAnswer<void> hide(std::string_view label) override { return answer_of(shell::hide_window(label)); }
    ShellAnswer<void> close(std::string_view label) override { return answer_of(shell::close_window(label)); }

    ShellAnswer<void> move(std::string_view label, double x_points, double y_points) override {
        auto moved = answer_of(shell::move_window(label, x_points, y_points));
        // Noted only when the shell accepted the move. At scale 2 an x of 100.7 points is
        // remembered as 200 pixels, not 201.4; otherwise the request would never equal the place
        // the window really takes.
        if (moved) remember(label, [&](Known& w) {
            // The shell hands GTK whole points.
            w.position.request({std::trunc(x_points) * w.scale, std::trunc(y_points) * w.scale}, now());
        });
        return moved;
    }

    ShellAnswer<void> resize(std::string_view label, double width_points, double height_points) override {
        auto resized = answer_of(shell::set_window_size(label, width_points, height_points));
        if (resized) remember(label, [&](Known& w) {
            w.size.request({std::trunc(width_points) * w.scale, std::trunc(height_points) * w.scale}, now());
        });
        return resized;
    }

    ShellAnswer<void> resize_and_move(std::string_view label, double width_points, double height_points,
                                      double x_points, double y_points) override {
        auto changed = answer_of(shell::set_window_geometry(label, width_points, height_points, x_points, y_points));
        // One shell call changed both, so both requests are noted together under one lock.
        if (changed) remember(label, [&](Known& w) {
            w.size.request({std::trunc(width_points) * w.scale, std::trunc(height_points) * w.scale}, now());
            w.position.request({std::trunc(x_points) * w.scale, std::trunc(y_points) * w.scale}, now());
        });
        return changed;
    }

    ShellAnswer<void> set_ignore_cursor_events(std::string_view label, bool ignore) override {
        return answer_of(shell::set_ignore_cursor_events(label, ignore));
    }

    ShellAnswer<void> focus(std::string_view label) override { return answer_of(shell::focus_window(label)); }

    bool page_listens(std::string_view label, std::string_view event) override {
        return shell::page_listens(label, event);
    }

    std::expected<void, BuildRefusal> build_window(const shell::WindowBuild& build) override {
        auto built = shell::build_window(build);
        if (built) return {};
        // The code is lost in the text, so a label still in use is carried as a flag of its own.
        return std::unexpected(
            BuildRefusal{built.error().text(), built.error().code == shell::ShellErrorCode::LabelInUse});
    }

    ShellAnswer<void> restore_declared_window(std::string_view label) override {
        return answer_of(shell::restore_declared_window(label));
    }

    ShellAnswer<void> emit(std::string_view event, std::string payload_json) override {
        shell::emit_event(event, std::move(payload_json));
        return {};
    }

private:
    // An X id of 0 marks an entry not yet filled from the shell, and known_window then asks for
    // it.
    struct Known {
        std::uint64_t xid = 0;
        double scale = 1;
        PendingValue<DevicePoint> position;
        PendingValue<DeviceSize> size;
        std::optional<XGeometry> read;  // the place last read, at read_at
        std::chrono::steady_clock::time_point read_at{};
    };

    static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

    // The window's X id and scale, asked of the shell the first time.
    ShellAnswer<Known> known_window(std::string_view label) {
        {
            std::lock_guard lock(mutex_);
            const auto it = windows_.find(label);
            if (it != windows_.end() && it->second.xid != 0) return it->second;
        }
        // The shell is asked with the mutex free. Nothing is stored until both answers are there,
        // so a failure leaves no entry with an id but no scale.
        auto xid = shell::window_xid(label);
        if (!xid) return std::unexpected(xid.error().text());
        auto scale = shell::window_scale(label);
        if (!scale) return std::unexpected(scale.error().text());
        std::lock_guard lock(mutex_);
        // An entry already present keeps its requests; only the id and the scale are written.
        Known& known = windows_[std::string(label)];
        known.xid = *xid;
        known.scale = *scale;
        // Returned as a copy, which the caller can read without the lock.
        return known;
    }

    // A window that stopped answering was closed (and perhaps made anew): look again once.
    ShellAnswer<XGeometry> geometry_of(std::string_view label) {
        // The first round may use the id of a window since closed. When that fails the entry is
        // dropped and the second round asks the shell for a new id; a second failure is reported
        // as an error.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto known = known_window(label);
            if (!known) return std::unexpected(known.error());
            if (known->read && now() - known->read_at < kGeometryReuse) return *known->read;
            if (auto geometry = read_x_geometry(known->xid)) {
                // The place is set inside the change because remember clears the cached one just
                // before calling it.
                remember(label, [&](Known& w) {
                    w.read = *geometry;
                    w.read_at = now();
                });
                return *geometry;
            }
            std::lock_guard lock(mutex_);
            // Drops the requests along with the id, as they belonged to the window that is gone.
            windows_.erase(std::string(label));
        }
        return std::unexpected(fmt::format("geometry of window `{}` not readable", label));
    }

    // Asking for a change forgets the place read.
    template <typename F>
    void remember(std::string_view label, F change) {
        // Makes sure the scale is known before the change multiplies by it. If the window cannot
        // be looked up, nothing is noted.
        if (!known_window(label)) return;
        std::lock_guard lock(mutex_);
        Known& known = windows_[std::string(label)];
        // Without this, a question within 20 ms of a move would get the place from before it.
        known.read.reset();
        change(known);
    }

    std::mutex mutex_;
    std::map<std::string, Known, std::less<>> windows_;
};

}  // namespace

std::shared_ptr<PetShell> make_linux_pet_shell() { return std::make_shared<LinuxPetShell>(); }

}  // namespace brivo::pet
