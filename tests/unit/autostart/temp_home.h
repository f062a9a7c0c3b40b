// A throwaway home folder for one test: HOME points into a temporary folder and
// XDG_CONFIG_HOME is unset until the guard ends, when both are put back.
#pragma once

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace brivo::testing {

class TempHome {
public:
    TempHome() : home_(dir_ / "home"), saved_home_(read("HOME")), saved_config_(read("XDG_CONFIG_HOME")) {
        std::filesystem::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~TempHome() {
        restore("HOME", saved_home_);
        restore("XDG_CONFIG_HOME", saved_config_);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& home() const { return home_; }
    const TempDir& dir() const { return dir_; }
    // Where the autostart entry lives in this home.
    std::filesystem::path entry() const { return home_ / ".config" / "autostart" / "brivo.desktop"; }

private:
    static std::optional<std::string> read(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    TempDir dir_;
    std::filesystem::path home_;
    std::optional<std::string> saved_home_;
    std::optional<std::string> saved_config_;
};

}  // namespace brivo::testing
