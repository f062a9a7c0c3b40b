// The folder-name language: the language of every file and folder name the
// tidy-up generates ("Documento"/"Document", "Documenti"/"Documents",
// "da_verificare_"/"to_check_", category labels in templates). It sits beside the
// interface language and is installed once at set-up from the organizer section's
// `folder_language` setting; names read it at the moment they are made.
#pragma once

#include "common/text.h"

namespace brivo::organizer {

// The per-thread override when one is active, else the process-wide value
// (Italian until set-up installs the setting).
UiLanguage folder_language();
void set_folder_language(UiLanguage language);

// Makes `language` the folder-name language of the calling thread until the guard
// ends (demo documents are generated under it, beside a ScopedUiLanguage).
class ScopedFolderLanguage {
public:
    explicit ScopedFolderLanguage(UiLanguage language);
    ~ScopedFolderLanguage();
    ScopedFolderLanguage(const ScopedFolderLanguage&) = delete;
    ScopedFolderLanguage& operator=(const ScopedFolderLanguage&) = delete;

private:
    bool had_previous_;
    UiLanguage previous_;
};

}  // namespace brivo::organizer
