// The process-wide interface language and the per-thread override.
#include "common/text.h"

#include <cmath>

#include <atomic>
#include <optional>

namespace brivo::inline common {
namespace {

// Italian until start-up reads the system's preferred language.
std::atomic<UiLanguage> process_language{UiLanguage::Italian};
// Empty means no override, so the process-wide language applies.
thread_local std::optional<UiLanguage> thread_language;

}  // namespace

UiLanguage ui_language() {
    if (thread_language) return *thread_language;
    // Relaxed order is enough because no other data is published through this value.
    return process_language.load(std::memory_order_relaxed);
}

void set_ui_language(UiLanguage language) {
    process_language.store(language, std::memory_order_relaxed);
}

// Keeps the override it replaces, so nested guards unwind correctly if they end in reverse order.
// A guard must end on the thread that made it, since the override is thread-local.
ScopedUiLanguage::ScopedUiLanguage(UiLanguage language)
    : had_previous_(thread_language.has_value()),
      previous_(thread_language.value_or(UiLanguage::Italian)) {
    thread_language = language;
}

ScopedUiLanguage::~ScopedUiLanguage() {
    if (had_previous_) {
        thread_language = previous_;
    } else {
        thread_language.reset();
    }
}

std::string_view language_code(UiLanguage language) {
    return language == UiLanguage::Italian ? "it" : "en";
}

std::string format_gigabytes(std::uint64_t bytes) {
    // Rounding whole tenths lets the carry reach the integer part: 15.96 gives 159.6, then 160,
    // printed as "16 GB".
    const long double tenths = static_cast<long double>(bytes) / static_cast<long double>(1ull << 30) * 10;
    const auto t = static_cast<std::uint64_t>(std::llroundl(tenths));  // halves away from zero
    if (t % 10 == 0) return fmt::format("{} GB", t / 10);
    const char* separator = ui_language() == UiLanguage::Italian ? "," : ".";
    return fmt::format("{}{}{} GB", t / 10, separator, t % 10);
}

}  // namespace brivo::common
