// The X display of the end-to-end tests: an Xvfb of their own on a free display
// number, optionally openbox on it (tests of stacking, front windows and dragging
// need a window manager), and a session bus, so that nothing the program under
// test starts reaches the desktop of the machine that runs the tests.
#pragma once

#include "support/process.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brivo::e2e {

struct DisplayOptions {
    bool openbox = false;
    std::string screen = "1920x1080x24";
};

class Display {
public:
    // Throws std::runtime_error when Xvfb does not come up.
    explicit Display(const DisplayOptions& options);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const std::string& name() const { return name_; }             // ":N"
    const std::string& bus_address() const { return bus_address_; }
    bool has_openbox() const { return openbox_.has_value(); }
    void start_openbox();
    std::vector<pid_t> pids() const;

private:
    std::filesystem::path folder_;  // logs and the bus socket
    std::optional<Process> xvfb_;
    std::optional<Process> openbox_;
    std::optional<Process> bus_;
    std::string name_;
    std::string bus_address_;
};

// The display shared by the tests of one executable, started at first use (with
// openbox when asked, now or before) and ended when the tests end.
Display& shared_display(const DisplayOptions& options = {});
void end_shared_display();

}  // namespace brivo::e2e
