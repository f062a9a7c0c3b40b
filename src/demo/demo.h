// Demo mode's sample content on disk and in the archive. Set-up calls these
// once per demo start, on the main thread: the inbox of sample PDF documents
// (written with the PDF engine's text pages), then, once the archive is open,
// the sample reminders and notes. The demo data folder starts empty at every
// demo start, so both always find a fresh folder and an empty archive. The
// recorded demo documents folder is the set-once cell of common/demo_inbox.h.
//
// Nothing here reaches the user: failures come back as texts for set-up's log
// line, or are logged here as warnings (target "brivo_lib::demo").
#pragma once

#include "common/text.h"
#include "common/time.h"
#include "demo/demo_texts.h"
#include "extract/pdf_engine.h"

#include "store/store.h"

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace brivo::demo {

// "Da riordinare" (Italian) or "To tidy up" (English) inside `folder`.
std::filesystem::path demo_inbox_path(const std::filesystem::path& folder, UiLanguage language);

// Makes the inbox (with its parents), binds the PDF engine from
// `engine_folder` and writes the seven documents in order. Answers their
// paths, or the first failure's text: "{inbox}: {error}" when the inbox cannot
// be made, the engine's loading error, or render_demo_pdf's text. Files
// written before a failure stay.
std::expected<std::vector<std::filesystem::path>, std::string> create_demo_documents(
    const std::filesystem::path& inbox, UiLanguage language, const Date& today,
    const std::filesystem::path& engine_folder);

// Writes `document` as a one-page A4 PDF named after it in `inbox` (an older
// file of that name is replaced): the title in Helvetica-Bold, the lines in
// Helvetica (Courier for a line holding four spaces in a row, so that padded
// columns line up), the footnote of `language`. Answers the path, or
// "{path}: {engine's or file system's error}". A failed save removes what it
// had written, so the inbox never holds a damaged sample.
std::expected<std::filesystem::path, std::string> render_demo_pdf(const extract::PdfEngine& engine,
                                                                  const std::filesystem::path& inbox,
                                                                  const DemoDocument& document,
                                                                  UiLanguage language);

// Adds the four sample reminders (origin "manual", due today plus their
// offsets) and the three sample notes. Each failure is one warning
// ("demo: scadenza non aggiunta: {}", "demo: nota non aggiunta: {}"); the
// others are still added.
void seed_demo_reminders(store::Store& store, UiLanguage language, const Date& today);

}  // namespace brivo::demo
