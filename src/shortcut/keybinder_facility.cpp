#include "shortcut/keybinder_facility.h"

#include "common/log.h"
#include "common/runtime.h"
#include "shortcut/shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/core.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <chrono>
#include <optional>
#include <vector>

namespace brivo::shortcut {
namespace {

using namespace std::chrono_literals;

constexpr auto kMainThreadPatience = 10s;
// The core modifier bits of a key event: Shift, Lock, Control, Mod1–Mod5.
constexpr unsigned kCoreModifiers = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask |
                                    Mod5Mask;
// keybinder grabs the key in the keyboard's first group, whatever layout is active.
constexpr gint kFirstGroup = 0;

// The combination the program holds, as the key events show it.
struct Combination {
    guint keyval = 0;        // lower-case
    unsigned modifiers = 0;  // core bits, locks aside
};

// What keybinder grabs for an accelerator on the present keymap: its key and the
// real modifier bits (Super and the like are virtual; the key events carry Mod4).
struct GrabbedKey {
    guint keyval = 0;
    KeyCode keycode = 0;
    unsigned modifiers = 0;
    bool operator==(const GrabbedKey&) const = default;
};

std::expected<GrabbedKey, std::string> grabbed_key_of(const std::string& accelerator) {
    guint keyval = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
    if (keyval == 0) return std::unexpected(fmt::format("GTK does not read the accelerator {}", accelerator));
    GdkDisplay* gdk_display = gdk_display_get_default();
    // keybinder would grab "any key" for a symbol this keyboard cannot type.
    const KeyCode keycode = XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(gdk_display), keyval);
    if (keycode == 0) return std::unexpected(fmt::format("no key code for {} on this keyboard", accelerator));
    GdkModifierType real = modifiers;
    gdk_keymap_map_virtual_modifiers(gdk_keymap_get_for_display(gdk_display), &real);
    return GrabbedKey{keyval, keycode, static_cast<unsigned>(real)};
}

// keybinder ungrabs and grabs its keys again at every keymap change, and the first
// key typed on another keyboard is one (the keymap becomes that device's, the same
// map as a rule): a press reaching the server between the ungrab and the grab goes
// to the focused window, and the shortcut is lost. Its handler is taken off; the
// facility grabs again only when the combination's key or modifiers changed.
void init_keybinder_without_regrabs() {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    const guint keys_changed = g_signal_lookup("keys-changed", GDK_TYPE_KEYMAP);
    const auto match =
        static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA | G_SIGNAL_MATCH_UNBLOCKED);
    const auto open_handler_without_data = [&] {
        return g_signal_handler_find(keymap, match, keys_changed, 0, nullptr, nullptr, nullptr);
    };
    // The handlers already there are held aside, so the one found after is keybinder's.
    std::vector<gulong> held;
    for (gulong id = open_handler_without_data(); id != 0; id = open_handler_without_data()) {
        g_signal_handler_block(keymap, id);
        held.push_back(id);
    }
    keybinder_init();
    if (const gulong keybinders = open_handler_without_data(); keybinders != 0)
        g_signal_handler_disconnect(keymap, keybinders);
    for (const gulong id : held) g_signal_handler_unblock(keymap, id);
}

// Caps Lock, Num Lock and Scroll Lock: keybinder grabs the combination with each of
// them on, and a press reads the same with or without them.
unsigned lock_modifiers(Display* display) {
    return LockMask | XkbKeysymToModifiers(display, XK_Num_Lock) | XkbKeysymToModifiers(display, XK_Scroll_Lock);
}

// keybinder's own matching of a press reads the key through Caps Lock ("F", not
// "f") and misses it, and Shift with a letter likewise; the facility reads presses
// itself, the lock keys set aside.
bool is_combination(const XKeyEvent& key, const Combination& combination) {
    Display* display = key.display;
    const unsigned state = key.state & kCoreModifiers & ~lock_modifiers(display);
    guint keyval = 0;
    GdkModifierType consumed{};
    if (!gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_x11_lookup_xdisplay(display)),
                                             key.keycode, static_cast<GdkModifierType>(state), kFirstGroup, &keyval,
                                             nullptr, nullptr, &consumed)) {
        return false;
    }
    // As GTK matches accelerators: a modifier the key's level used (Shift for "A") on
    // neither side.
    return gdk_keyval_to_lower(keyval) == combination.keyval &&
           (state & ~consumed) == (combination.modifiers & ~consumed);
}

class KeybinderFacility final : public ShortcutFacility {
public:
    explicit KeybinderFacility(std::function<void(KeyState)> on_key) : on_key_(std::move(on_key)) {}

    ~KeybinderFacility() override = default;

    std::expected<void, std::string> unregister_all() override {
        return on_main_thread_result([this]() -> std::expected<void, std::string> {
            for (const Bound& bound : bound_) keybinder_unbind_all(bound.accelerator.c_str());
            bound_.clear();
            combination_.reset();
            held_keycode_ = 0;
            return {};
        });
    }

    std::expected<void, std::string> register_accelerator(const std::string& accelerator) override {
        return on_main_thread_result([this, accelerator]() -> std::expected<void, std::string> {
            const auto key = grabbed_key_of(accelerator);
            if (!key) return std::unexpected(key.error());
            install_key_filter();
            if (!keybinder_bind(accelerator.c_str(), &KeybinderFacility::ignore, nullptr)) {
                return std::unexpected(
                    fmt::format("{} is already registered by another client (the key grab was refused)", accelerator));
            }
            bound_.push_back(Bound{accelerator, *key});
            combination_ = combination_of(*key);
            held_keycode_ = 0;
            return {};
        });
    }

    void watch_keymap() {
        g_signal_connect(gdk_keymap_get_for_display(gdk_display_get_default()), "keys-changed",
                         G_CALLBACK(+[](GdkKeymap*, gpointer facility) {
                             static_cast<KeybinderFacility*>(facility)->keys_changed();
                         }),
                         this);
    }

private:
    // A keymap change: the grab is made again only for a combination whose key or
    // modifiers moved (keybinder's own handler, which always did, is off).
    void keys_changed() {
        for (Bound& bound : bound_) {
            const auto key = grabbed_key_of(bound.accelerator);
            if (!key || *key == bound.key) continue;
            keybinder_unbind_all(bound.accelerator.c_str());
            if (!keybinder_bind(bound.accelerator.c_str(), &KeybinderFacility::ignore, nullptr)) {
                log_warn(kLogTarget, "scorciatoia {}: la tastiera è cambiata e il tasto nuovo è preso",
                         bound.accelerator);
                continue;
            }
            log_info(kLogTarget, "scorciatoia {}: la tastiera è cambiata, tasto {}", bound.accelerator,
                     static_cast<unsigned>(key->keycode));
            bound.key = *key;
            combination_ = combination_of(*key);
            held_keycode_ = 0;
        }
    }

    // The work owns what it uses: after a time-out it may still run later.
    template <typename F>
    static std::expected<void, std::string> on_main_thread_result(F work) {
        auto result = std::make_shared<std::expected<void, std::string>>();
        if (!on_main_wait([result, work = std::move(work)] { *result = work(); }, kMainThreadPatience)) {
            return std::unexpected(std::string("main thread did not answer"));
        }
        return *result;
    }

    // Presses are read by the filter below.
    static void ignore(const char*, void*) {}

    // The grab sends the combination's press, its auto-repeat and the key's release
    // to the root window.
    void install_key_filter() {
        if (filter_installed_) return;
        gdk_window_add_filter(gdk_get_default_root_window(), &KeybinderFacility::filter, this);
        filter_installed_ = true;
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        static_cast<KeybinderFacility*>(data)->on_event(*static_cast<const XEvent*>(native));
        return GDK_FILTER_CONTINUE;
    }

    void on_event(const XEvent& event) {
        if (event.type == KeyPress && combination_ && is_combination(event.xkey, *combination_)) {
            // A held combination is one press: the keyboard's auto-repeat brings more
            // presses of the same key before its release.
            if (held_keycode_ == event.xkey.keycode) return;
            held_keycode_ = event.xkey.keycode;
            if (on_key_) on_key_(KeyState::Pressed);
        } else if (event.type == KeyRelease && held_keycode_ != 0 && event.xkey.keycode == held_keycode_) {
            held_keycode_ = 0;
            if (on_key_) on_key_(KeyState::Released);
        }
    }

    struct Bound {
        std::string accelerator;
        GrabbedKey key;
    };
    static Combination combination_of(const GrabbedKey& key) {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        return Combination{gdk_keyval_to_lower(key.keyval), key.modifiers & kCoreModifiers & ~lock_modifiers(display)};
    }

    std::function<void(KeyState)> on_key_;
    // Main thread only.
    std::vector<Bound> bound_;
    std::optional<Combination> combination_;
    unsigned held_keycode_ = 0;
    bool filter_installed_ = false;
};

}  // namespace

std::expected<std::shared_ptr<ShortcutFacility>, std::string> make_keybinder_facility(
    std::function<void(KeyState)> on_key) {
    if (!gdk_display_get_default()) return std::unexpected(std::string("no display"));
    init_keybinder_without_regrabs();
    if (!keybinder_supported()) return std::unexpected(std::string("keybinder needs an X11 display"));
    // Keybinder, the keymap and the root-window filter keep pointers to the facility:
    // it lives for the rest of the process.
    static std::vector<std::shared_ptr<KeybinderFacility>> alive;
    alive.push_back(std::make_shared<KeybinderFacility>(std::move(on_key)));
    alive.back()->watch_keymap();
    return alive.back();
}

}  // namespace brivo::shortcut
