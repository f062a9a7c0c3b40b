/*
 * Decides from the recent deaths under a window's label whether its page is loaded again; each
 * answer also records the death it is asked about.
 */
#include "shell/page_deaths.h"

namespace brivo::shell {

DeathAnswer answer_page_death(PageDeaths& deaths, std::chrono::steady_clock::time_point now, bool pet,
                              bool draws_with_gl) {
    while (!deaths.times.empty() && now - deaths.times.front() >= kDeathSpan) deaths.times.pop_front();
    deaths.times.push_back(now);
    // The new death counts too: after deaths at minutes 0, 1 and 2, one at minute 4 is the fourth
    // and passes the limit, but at minute 5 the first has dropped out and the page reloads.
    if (deaths.times.size() <= kReloadsPerSpan) return DeathAnswer::Reload;
    if (!pet) return DeathAnswer::Close;
    // The pet's page gets one more try without GL: a GL renderer is the likeliest
    // reason a page dies again and again.
    if (draws_with_gl && !deaths.gl_given_up) {
        deaths.gl_given_up = true;
        return DeathAnswer::ReloadWithoutGl;
    }
    return DeathAnswer::GiveUp;
}

DeathAnswer PageDeathRecords::answer(std::string_view label, std::chrono::steady_clock::time_point now, bool pet,
                                     bool draws_with_gl) {
    auto found = by_label_.find(label);
    if (found == by_label_.end()) found = by_label_.emplace(std::string(label), PageDeaths{}).first;
    return answer_page_death(found->second, now, pet, draws_with_gl);
}

std::size_t PageDeathRecords::recent_deaths(std::string_view label) const {
    const auto found = by_label_.find(label);
    return found == by_label_.end() ? 0 : found->second.times.size();
}

}  // namespace brivo::shell
