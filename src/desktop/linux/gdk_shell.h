// The program's shell handle for setup_app: GDK's window scale, which only the
// GTK main thread may read. The handle answers with the latest value at once and
// asks the main thread for a fresh one in the background, so that callers on the
// pet's thread never wait for the main loop.
#pragma once

#include "desktop/platform.h"

namespace brivo::desktop {

// Call on the GTK main thread, after gtk_init.
ShellHandle gdk_shell_handle();

}  // namespace brivo::desktop
