/*
 * Gives each chat intent a fixed Italian name and tells whether a word names a document-like
 * object, in Italian or English. Both are plain lookups in constant tables, with no shared state
 * and no required order of calls. The names go to the log and also into the sentence of
 * answer_unavailable, so a user can see them.
 */
#include "chat/intent/chat_intent.h"

#include "text/phrase_table.h"

#include <array>

namespace brivo::chat {

namespace {

// Matched as word beginnings ("fatture", "bollettino").
constexpr std::array<std::string_view, 71> OBJECT_STEMS = {
    "fattur", "bollett", "contratt", "document", "ricevut", "scontrin", "refert", "verbal", "preventiv",
    "pagell", "certificat", "polizz", "modul", "dichiarazion", "cedolin", "estratt", "garanzi", "scansion",
    "allegat", "curricul", "bigliett", "multa", "multe", "file", "pdf", "foto", "immagin", "appunt", "rogit",
    "mutu", "librett", "bonific", "busta", "buste", "tesi", "relazion", "presentazion", "fogli", "excel",
    "nota", "note", "lettera", "lettere", "raccomandat", "visura", "cartell", "invoice", "bill", "receipt",
    "contract", "statement", "certificate", "insurance", "payslip", "ticket", "scan", "resume", "quote",
    "estimate", "warranty", "letter", "report", "photo", "image", "picture", "spreadsheet", "presentation",
    "lease", "mortgage", "folder", "attachment",
};
// If the declared size exceeded the list, the remaining entries would be empty, and every word
// starts with an empty stem.
static_assert(text::all_filled(OBJECT_STEMS));

// Matched whole: as stems they would claim ordinary words ("form" in "formale").
constexpr std::array<std::string_view, 10> OBJECT_WORDS = {
    "cv", "730", "cud", "f24", "tax", "doc", "isee", "form", "docs", "forms",
};
static_assert(text::all_filled(OBJECT_WORDS));

// One overload per alternative and no catch-all, so a new intent does not compile until it has a
// name. These names are separate from the classifier's labels: Focus is "concentrazione" here and
// "timer" there.
struct LogName {
    std::string_view operator()(const intent::Chat&) const { return "chiacchiera"; }
    std::string_view operator()(const intent::Search& search) const {
        switch (search.scope) {
            case SearchScope::Archive:
                return "cerca nell'archivio";
            case SearchScope::Computer:
                return "cerca nel PC";
            case SearchScope::Both:
                // Leaves the switch for the general name below.
                break;
        }
        return "cerca";
    }
    std::string_view operator()(const intent::Reminder&) const { return "promemoria"; }
    std::string_view operator()(const intent::Note&) const { return "nota"; }
    std::string_view operator()(const intent::Spending&) const { return "spesa"; }
    std::string_view operator()(const intent::DocumentQuestion&) const { return "documento"; }
    std::string_view operator()(const intent::Focus&) const { return "concentrazione"; }
    std::string_view operator()(const intent::Calc&) const { return "calcolo"; }
    std::string_view operator()(const intent::Writing&) const { return "scrittura"; }
    std::string_view operator()(const intent::Help&) const { return "aiuto"; }
};

}  // namespace

// The view points to a string literal, so it stays valid after the intent is gone.
std::string_view intent_log_name(const ChatIntent& intent) { return std::visit(LogName{}, intent); }

// Expects a single lower-case word, since the comparison is exact. "fatture" matches through the
// stem "fattur" and "forms" as a whole word, while "formale" matches neither table. A shorter stem
// widens the match: "mult" in place of "multa" and "multe" would also accept "multiplo".
bool names_object(std::string_view word) {
    return text::is_one_of(word, OBJECT_WORDS) ||
           std::ranges::any_of(OBJECT_STEMS, [word](std::string_view stem) { return word.starts_with(stem); });
}

}  // namespace brivo::chat
