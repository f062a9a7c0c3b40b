#include "app/second_launch.h"

#include "common/log.h"
#include "common/runtime.h"

#include <mutex>

namespace brivo::app {

namespace {

std::mutex handler_mutex;
std::function<void()> handler;

}  // namespace

void set_second_launch_handler(std::function<void()> new_handler) {
    std::lock_guard lock(handler_mutex);
    handler = std::move(new_handler);
}

void deliver_second_launch() {
    log_info("brivo_lib", "seconda apertura: passata alla copia già aperta");
    on_main([] {
        std::function<void()> answer;
        {
            std::lock_guard lock(handler_mutex);
            answer = handler;
        }
        if (answer) answer();
    });
}

}  // namespace brivo::app
