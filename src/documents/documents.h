// Opening an archived document again: finding where its tidied copy is now, and
// opening it with its default application or showing it in its folder. The
// reminders page, the reminder notice's "Apri documento" button and the chat's
// result cards open and reveal documents this way.
//
// Both run their blocking work (the archive lookup, the opening) on the calling
// pool thread and answer success or one user sentence in the interface language.
#pragma once

#include "core/app_state.h"
#include "core/conventions.h"
#include "pet_state/pet_app.h"

#include <cstdint>
#include <filesystem>

namespace brivo::documents {

inline constexpr TextPair kDocumentNotFound{"Non trovo questo documento: forse il riordino è stato annullato.",
                                            "I can't find this document: maybe the tidy-up was undone."};
inline constexpr TextPair kDocumentElsewhere{"È su un altro computer: da qui non lo raggiungo.",
                                             "It's on another computer: I can't reach it from here."};
inline constexpr TextPair kDocumentGone{"Il file non c'è più: forse l'hai spostato o rinominato.",
                                        "The file is gone: maybe you moved or renamed it."};
inline constexpr TextPair kDocumentNotOpened{"Non riesco ad aprirlo.", "I can't open it."};
inline constexpr TextPair kDocumentNotShown{"Non riesco a mostrarlo nella cartella.", "I can't show it in its folder."};

// The path of the document's tidied copy, when it is a regular file (links
// followed) on this computer. Refusals: no archive, the archive's failures (the
// archive pattern), no live document with that id, tidied on another computer
// (the path is not looked at), no regular file there.
core::Sentence<std::filesystem::path> resolve_document_path(core::AppState& state, std::int64_t id);

// Resolves the path and opens the file with its default application; on success
// the pet reads for 2.5 s. A failed opening logs a warning and answers
// kDocumentNotOpened; a failed opening job answers kInternalError.
core::Sentence<void> open_document_by_id(const pet::PetApp& app, core::AppState& state, std::int64_t id);

// Resolves the path and shows the file in its folder (the file manager selects
// it, else the folder opens); the pet does nothing. A failed reveal logs the
// warning "cartella del documento {id}: {error}" and answers kDocumentNotShown;
// a failed reveal job answers kInternalError, as a failed opening job does.
core::Sentence<void> reveal_document_by_id(const pet::PetApp& app, core::AppState& state, std::int64_t id);

}  // namespace brivo::documents
