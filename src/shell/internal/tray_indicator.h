// The tray's status-notifier item (libayatana-appindicator), kept registered with
// the desktop's host. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace brivo::shell::detail {

struct IndicatorSpec {
    std::string id;
    std::string title;
    std::filesystem::path icon;
};

// Shows `menu` (which the caller keeps a reference to) through an indicator.
void start_tray_indicator(const IndicatorSpec& spec, GtkMenu* menu);
// Registered with a host, so the desktop shows the icon.
bool tray_indicator_connected();

}  // namespace brivo::shell::detail
