// The Linux display link: a thread that ticks at the monitor's refresh rate
// (read from XRandR when the link is made; 60 Hz when the server gives none).
#pragma once

#include "desktop/display_link.h"

#include <memory>

namespace brivo::desktop {

// Null when no X display can be reached.
std::unique_ptr<FrameSource> make_frame_clock(std::function<void()> tick);

}  // namespace brivo::desktop
