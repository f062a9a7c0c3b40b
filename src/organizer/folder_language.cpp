/*
 * Keeps one atomic process-wide language and one optional override per thread; reads prefer the
 * override. Guards nest by remembering the override they replaced.
 */
#include "organizer/folder_language.h"

#include <atomic>
#include <optional>

namespace brivo::organizer {

namespace {

std::atomic<UiLanguage> process_folder_language{UiLanguage::Italian};
thread_local std::optional<UiLanguage> thread_folder_language;

}  // namespace

UiLanguage folder_language() {
    if (thread_folder_language) {
        return *thread_folder_language;
    }
    return process_folder_language.load(std::memory_order_relaxed);
}

void set_folder_language(UiLanguage language) {
    process_folder_language.store(language, std::memory_order_relaxed);
}

ScopedFolderLanguage::ScopedFolderLanguage(UiLanguage language)
    : had_previous_(thread_folder_language.has_value()),
      previous_(thread_folder_language.value_or(UiLanguage::Italian)) {
    thread_folder_language = language;
}

ScopedFolderLanguage::~ScopedFolderLanguage() {
    // The flag separates "no override" from an Italian one, so the outermost guard uncovers the
    // process-wide value again, including changes made meanwhile.
    if (had_previous_) {
        thread_folder_language = previous_;
    } else {
        thread_folder_language.reset();
    }
}

}  // namespace brivo::organizer
