// What a window does when its web process ends: reload its page, draw without GL
// and reload (the pet's window, once), or give up. A page that keeps dying must not
// take the program into a reload loop, so each window keeps the times of its pages'
// deaths and reloads at most kReloadsPerSpan times in kDeathSpan. The deaths are kept
// by the window's label, not with the window: one the policy closed and that is
// built again (the bubble's, for the next line) goes on from them.
//
// No GTK or WebKit here: the shell's window code asks, and does what it is told.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace brivo::shell {

inline constexpr std::size_t kReloadsPerSpan = 3;
inline constexpr std::chrono::minutes kDeathSpan{5};

enum class DeathAnswer {
    Reload,          // load the page again
    ReloadWithoutGl, // the pet's last try: draw with cairo instead of GL, then load again
    GiveUp,          // the pet: stop reloading and go on without its window
    Close,           // any other window: close it
};

struct PageDeaths {
    std::deque<std::chrono::steady_clock::time_point> times;  // within the last kDeathSpan
    bool gl_given_up = false;  // the pet already switched to drawing without GL
};

// Records a death at `now` and answers what to do. `pet` says the window is the
// pet's; `draws_with_gl` whether its page still draws with WebKit's GL.
DeathAnswer answer_page_death(PageDeaths& deaths, std::chrono::steady_clock::time_point now, bool pet,
                              bool draws_with_gl);

// Every label's deaths, for as long as the program runs.
class PageDeathRecords {
public:
    // Records a death of the page of the window labelled `label` and answers.
    DeathAnswer answer(std::string_view label, std::chrono::steady_clock::time_point now, bool pet,
                       bool draws_with_gl);
    // The deaths within kDeathSpan of the last one recorded.
    std::size_t recent_deaths(std::string_view label) const;

private:
    std::map<std::string, PageDeaths, std::less<>> by_label_;
};

}  // namespace brivo::shell
