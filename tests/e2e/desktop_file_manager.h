// Stand-ins for what the desktop platform hands files to: a file manager owning
// org.freedesktop.FileManager1 on the session bus (it records ShowItems calls),
// and a default application (a desktop entry running a script that records its
// arguments and environment), installed in XDG folders of the test's own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brivo::e2e {

class FakeFileManager {
public:
    // Owns the name on the session bus of DBUS_SESSION_BUS_ADDRESS; throws when it cannot.
    FakeFileManager();
    ~FakeFileManager();
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    // The URIs of every ShowItems call so far.
    std::vector<std::string> shown() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Points XDG_DATA_HOME and XDG_CONFIG_HOME of this process at `root` and makes a
// recorder the default application for folders, PDF and Markdown files and https
// addresses. Call before
// anything in the process asks GLib for those folders.
void install_recorder_application(const std::filesystem::path& root);
// What the recorder got in its last run: its arguments, one a line, and its environment.
std::filesystem::path recorder_arguments(const std::filesystem::path& root);
std::filesystem::path recorder_environment(const std::filesystem::path& root);

}  // namespace brivo::e2e
