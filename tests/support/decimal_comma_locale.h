// The process's numbers as GTK leaves them on an Italian desktop: LC_NUMERIC
// it_IT.UTF-8, whose decimal separator is a comma (scripts/deps generates the
// locale). The previous LC_NUMERIC comes back when the guard goes.
#pragma once

#include <clocale>
#include <string>

namespace brivo::testing {

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        previous_ = previous != nullptr ? previous : "C";
        const char* set = std::setlocale(LC_NUMERIC, "it_IT.UTF-8");
        active_ = set != nullptr && std::string(std::localeconv()->decimal_point) == ",";
    }
    ~DecimalCommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // False when it_IT.UTF-8 is not installed: a test then fails rather than
    // pass without a decimal comma.
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

inline constexpr const char* kNoDecimalCommaLocale = "it_IT.UTF-8 is not installed (scripts/deps generates it)";

}  // namespace brivo::testing
