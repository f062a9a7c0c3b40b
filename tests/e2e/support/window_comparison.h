// A program window compared with its page, once the page holds still: nearly no
// pixel may show where the page draws nothing (a few for antialiasing), and none may
// be much denser than the page's (nor much fainter: a look at a window that has not
// drawn its page yet is taken again). What was drawn before and never cleared
// shows as stray or denser pixels: an older line, a trail, a shadow painted over
// itself.
//
// BRIVO_E2E_PICTURES=<folder> keeps the two pictures of every look that failed.
#pragma once

#include "support/probe_client.h"
#include "support/window_pictures.h"

#include <optional>
#include <ostream>
#include <string>

struct _XDisplay;

namespace brivo::e2e {

// What the window shows that the page does not draw.
struct Difference {
    int stray = 0;    // drawn pixels with nothing of the page around them
    int denser = 0;   // pixels much denser than the page's around them
    int fainter = 0;  // pixels of the page much denser than the window's around them
    int drawn = 0;    // drawn pixels of the window
    int page_drawn = 0;
    std::string first;  // where, for the message
    bool clean() const;
};

std::ostream& operator<<(std::ostream& out, const Difference& d);

Difference compare(const Picture& window, const Picture& page);

// Looks at the windows of one program start. `still_script`, evaluated in a window's
// page, answers null while the page moves (an animation runs), else what it shows:
// a look is taken only while that answer stays the same.
class WindowLooks {
public:
    WindowLooks(ProbeClient& probe, _XDisplay* display, std::string still_script)
        : probe_(probe), display_(display), still_script_(std::move(still_script)) {}

    // The window labelled `label` compared with its page once the page held still
    // for a moment; a comparison that finds something is made again while the page
    // holds still, up to three seconds: a frame shown late comes, an old picture
    // stays. A window that only lags behind its page (fainter, nothing stray or
    // denser) is given longer: a busy machine draws a new window's first frames late.
    // Nullopt when the page never held still long enough. Prints what it found.
    std::optional<Difference> look(const std::string& label, const std::string& what);

    // The window shows its page: `page_draws` says whether the page draws anything.
    void expect_clean(const std::string& label, const std::string& what, bool page_draws = true);

private:
    ProbeClient& probe_;
    _XDisplay* display_;
    std::string still_script_;
};

}  // namespace brivo::e2e
