/*
 * Keeps the run's shared notices state behind a mutex, decides whether the pet may interrupt, and
 * records unconfirmed reminders for a repeat. Registration must come first, or notices_state gives
 * null. The registry lock covers the pointer alone; the parts of Notices have their own.
 */
#include "ask/ask.h"
#include "notices/notices.h"

namespace brivo::notices {
namespace {

struct Registered {
    std::mutex mutex;
    std::shared_ptr<Notices> notices;
};

Registered& registered() {
    static Registered* slot = new Registered;  // read by tasks that may outlive main
    return *slot;
}

}  // namespace

std::string_view kind_name(DueNoticeKind kind) {
    switch (kind) {
        case DueNoticeKind::Eve: return "Eve";
        case DueNoticeKind::Day: return "Day";
        case DueNoticeKind::Late: return "Late";
    }
    return "Day";
}

void register_notices(std::shared_ptr<Notices> notices) {
    std::lock_guard lock(registered().mutex);
    if (!registered().notices) registered().notices = std::move(notices);
}

std::shared_ptr<Notices> notices_state() {
    std::lock_guard lock(registered().mutex);
    // The caller gets its own reference, so the state stays alive for it even after
    // clear_notices_for_tests.
    return registered().notices;
}

void clear_notices_for_tests() {
    std::lock_guard lock(registered().mutex);
    registered().notices.reset();
}

bool can_show_notice(const pet::PetApp& app) {
    if (!app.shell->window_exists(pet::kPetWindow)) return false;
    auto visible = app.shell->window_visible(pet::kPetWindow);
    // A failed visibility query counts as not visible.
    if (!visible || !*visible) return false;
    if (!ask::pet_available_for_notice(app)) return false;
    if (app.shell->window_exists(pet::kChatWindow)) return false;
    return !app.shell->window_exists(pet::kAskWindow);
}

void push_notice(const pet::PetApp& app, Notices& notices, std::int64_t reminder_id, bool repeat) {
    if (!repeat) return;
    // The same clock as in take_repeat, which measures the wait from this instant.
    const auto now = app.clock->now();
    std::lock_guard lock(notices.unconfirmed.mutex);
    notices.unconfirmed.entries.emplace_back(reminder_id, now);
}

}  // namespace brivo::notices
