/*
 * Gathers switches from the environment and a JSON file into one object, then reads them back by
 * type. The typed readers don't throw on a missing or differently typed value: they return false,
 * the fallback or the value's JSON text.
 */
#include "scenario.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace stand_in {
namespace {

constexpr std::string_view kPrefix = "BRIVO_FAKE_LLM_";

nlohmann::json env_value(const std::string& text) {
    if (text == "true") return true;
    if (text == "false") return false;
    // "503" becomes a number, so number() can see it. A lone "-" or a value too large for 64 bits
    // makes stoll throw and stays text.
    if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos) {
        try {
            return std::stoll(text);
        } catch (...) {
        }
    }
    return text;
}

}  // namespace

Scenario Scenario::current() {
    Scenario scenario;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (!text.starts_with(kPrefix)) continue;
        const std::size_t equals = text.find('=');
        // BRIVO_FAKE_LLM_FILE_STATUS=404 is stored as "file_status" with the number 404.
        std::string name(text.substr(kPrefix.size(), equals - kPrefix.size()));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "scenario" || name == "record") continue;
        scenario.values_[name] = env_value(std::string(text.substr(equals + 1)));
    }
    // Read after the variables so that its keys overwrite theirs.
    if (const char* path = std::getenv("BRIVO_FAKE_LLM_SCENARIO")) {
        std::ifstream file(path);
        std::stringstream content;
        content << file.rdbuf();
        // Exceptions are off: a missing or half-written file parses to a discarded value, which is
        // no object, and the variables stand alone.
        auto parsed = nlohmann::json::parse(content.str(), nullptr, false);
        if (parsed.is_object())
            for (auto& [key, value] : parsed.items()) scenario.values_[key] = value;
    }
    return scenario;
}

bool Scenario::flag(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return false;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0;
    if (found->is_string()) return found->get<std::string>() == "1";
    return false;
}

std::int64_t Scenario::number(const std::string& name, std::int64_t fallback) const {
    auto found = values_.find(name);
    // A quoted number in the JSON file, such as "5", is a string and gives the fallback.
    if (found == values_.end() || !found->is_number()) return fallback;
    return found->get<std::int64_t>();
}

std::string Scenario::text(const std::string& name, const std::string& fallback) const {
    auto found = values_.find(name);
    if (found == values_.end()) return fallback;
    if (found->is_string()) return found->get<std::string>();
    return found->dump();
}

}  // namespace stand_in
