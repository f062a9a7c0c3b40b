// A later launch of the program by the same user, handed over to this running
// copy (single_instance.h). What the running copy then shows belongs to the pet;
// it installs its answer here.
#pragma once

#include <functional>

namespace brivo::app {

// Replaces the answer; it runs on the main thread, once per hand-over.
void set_second_launch_handler(std::function<void()> handler);

// Called on the listener thread for each accepted hand-over: logs it and queues
// the answer on the main thread.
void deliver_second_launch();

}  // namespace brivo::app
