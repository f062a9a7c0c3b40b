#include "shortcut/keybinder_facility.h"

#include "common/runtime.h"

#include <X11/Xlib.h>
#include <fmt/core.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace brivo::shortcut {
namespace {

using namespace std::chrono_literals;

constexpr auto kMainThreadPatience = 10s;

class KeybinderFacility final : public ShortcutFacility {
public:
    explicit KeybinderFacility(std::function<void(KeyState)> on_key) : on_key_(std::move(on_key)) {}

    ~KeybinderFacility() override = default;

    std::expected<void, std::string> unregister_all() override {
        return on_main_thread_result([this]() -> std::expected<void, std::string> {
            for (const std::string& accelerator : bound_) keybinder_unbind_all(accelerator.c_str());
            bound_.clear();
            keycode_ = 0;
            held_ = false;
            return {};
        });
    }

    std::expected<void, std::string> register_accelerator(const std::string& accelerator) override {
        return on_main_thread_result([this, accelerator]() -> std::expected<void, std::string> {
            guint keyval = 0;
            GdkModifierType modifiers{};
            gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
            if (keyval == 0) return std::unexpected(fmt::format("GTK does not read the accelerator {}", accelerator));
            Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
            const KeyCode keycode = XKeysymToKeycode(display, keyval);
            // keybinder would grab "any key" for a symbol this keyboard cannot type.
            if (keycode == 0) return std::unexpected(fmt::format("no key code for {} on this keyboard", accelerator));
            install_release_filter();
            if (!keybinder_bind(accelerator.c_str(), &KeybinderFacility::pressed, this)) {
                return std::unexpected(
                    fmt::format("{} is already registered by another client (the key grab was refused)", accelerator));
            }
            bound_.push_back(accelerator);
            keycode_ = keycode;
            held_ = false;
            return {};
        });
    }

private:
    // The work owns what it uses: after a time-out it may still run later.
    template <typename F>
    static std::expected<void, std::string> on_main_thread_result(F work) {
        auto result = std::make_shared<std::expected<void, std::string>>();
        if (!on_main_wait([result, work = std::move(work)] { *result = work(); }, kMainThreadPatience)) {
            return std::unexpected(std::string("main thread did not answer"));
        }
        return *result;
    }

    static void pressed(const char*, void* data) {
        auto* self = static_cast<KeybinderFacility*>(data);
        if (self->held_) return;  // auto-repeat of a combination still held
        self->held_ = true;
        if (self->on_key_) self->on_key_(KeyState::Pressed);
    }

    // keybinder reports presses only; the release of the grabbed key comes to the
    // root window too, and ends the hold.
    void install_release_filter() {
        if (filter_installed_) return;
        gdk_window_add_filter(gdk_get_default_root_window(), &KeybinderFacility::filter, this);
        filter_installed_ = true;
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<KeybinderFacility*>(data);
        const XEvent* event = static_cast<const XEvent*>(native);
        if (event->type == KeyRelease && self->keycode_ != 0 && event->xkey.keycode == self->keycode_ && self->held_) {
            self->held_ = false;
            if (self->on_key_) self->on_key_(KeyState::Released);
        }
        return GDK_FILTER_CONTINUE;
    }

    std::function<void(KeyState)> on_key_;
    // Main thread only.
    std::vector<std::string> bound_;
    KeyCode keycode_ = 0;
    bool held_ = false;
    bool filter_installed_ = false;
};

}  // namespace

std::expected<std::shared_ptr<ShortcutFacility>, std::string> make_keybinder_facility(
    std::function<void(KeyState)> on_key) {
    keybinder_init();
    if (!keybinder_supported()) return std::unexpected(std::string("keybinder needs an X11 display"));
    // Keybinder and the root-window filter keep pointers to the facility: it lives
    // for the rest of the process.
    static std::vector<std::shared_ptr<KeybinderFacility>> alive;
    alive.push_back(std::make_shared<KeybinderFacility>(std::move(on_key)));
    return alive.back();
}

}  // namespace brivo::shortcut
