// "HH:MM" of the local time some minutes from now, as the pet's quiet hours take it.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace brivo::e2e {

inline std::string local_time_in(int minutes) {
    const std::time_t t = std::time(nullptr) + minutes * 60;
    std::tm local{};
    localtime_r(&t, &local);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    return text;
}

}  // namespace brivo::e2e
