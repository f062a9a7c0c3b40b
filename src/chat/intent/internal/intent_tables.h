// The phrase and word tables of the rule-based intent detection, each in the order
// in which it is tried (the first match wins; a longer phrase stands before a
// shorter one that begins it). All hold normalised text.
#pragma once

#include "text/phrase_table.h"

#include <array>
#include <string_view>

namespace brivo::chat::tables {

// The reminder parser cuts the first entry that begins the message and dates what remains, so the
// order decides what is left over. With "remind" before "remind me", "remind me to call Anna"
// would keep "me to call Anna", and "me" is not among the lead-in words removed later.
inline constexpr std::array<std::string_view, 29> REMINDER_STARTERS = {
    "ricordamelo", "ricordami", "ricordati", "ricorda di", "ricorda a me", "mi ricordi", "mi ricorderesti",
    "promemoria", "un promemoria", "metti un promemoria", "mettimi un promemoria", "imposta un promemoria",
    "crea un promemoria", "aggiungi un promemoria", "fammi ricordare", "avvisami", "avvertimi", "remind me",
    "remind", "set a reminder", "set reminder", "add a reminder", "create a reminder", "make a reminder",
    "a reminder", "reminder", "alert me", "don't let me forget", "dont let me forget",
};
// The array size is written by hand. Too many entries do not compile, but one entry too few leaves
// an empty view at the end, and an empty phrase begins every text. The check runs at compile time,
// here and after each table below.
static_assert(text::all_filled(REMINDER_STARTERS));

// The bare nouns "nota" and "note" are left out: they count with a colon, a dash or a verb around
// them, since a sentence may simply mention a note. "annotati" stands before "annota" because the
// shorter word begins the longer one.
inline constexpr std::array<std::string_view, 26> NOTE_STARTERS = {
    "nota:", "nota -", "annotati", "annota", "appuntati", "appunta", "segnati", "segna che", "segna:",
    "prendi nota", "prendi un appunto", "scrivi una nota", "aggiungi una nota", "nuova nota", "appunto:",
    "note:", "note -", "note that", "take a note", "take note", "make a note", "write a note", "add a note",
    "new note", "jot down", "write down",
};
static_assert(text::all_filled(NOTE_STARTERS));

// "cosa sai fare" and "che sai fare" are also in SMALL_TALK_PHRASES, so for these two the table
// that is tried first decides the outcome.
inline constexpr std::array<std::string_view, 22> HELP_PHRASES = {
    "cosa sai fare", "che sai fare", "che cosa sai fare", "cosa puoi fare", "che puoi fare",
    "che cosa puoi fare", "aiuto", "help", "comandi", "esempi", "istruzioni", "come funzioni", "come ti uso",
    "come si usa", "what can you do", "what are you able to do", "commands", "examples", "instructions",
    "how do you work", "how do i use you", "how does it work",
};
static_assert(text::all_filled(HELP_PHRASES));

// Whole questions that need no further proof. A bare "quanto" or "how much" is not enough and
// needs one of SPEND_WORDS beside it. No entry begins another one, so here the order does not
// change the result.
inline constexpr std::array<std::string_view, 24> SPENDING_PHRASES = {
    "quanto ho speso", "quanto ho pagato", "quanto abbiamo speso", "quanto abbiamo pagato",
    "totale delle fatture", "totale delle bollette", "totale di fatture", "totale di bollette",
    "totale fatture", "totale bollette", "how much did i spend", "how much have i spent", "how much did i pay",
    "how much have i paid", "how much did we spend", "how much have we spent", "how much did we pay",
    "how much have we paid", "total of my invoices", "total of my bills", "total of invoices", "total of bills",
    "total invoices", "total bills",
};
static_assert(text::all_filled(SPENDING_PHRASES));

// These nine words name the timer itself. They are repeated at the head of FOCUS_STARTERS, so a
// new word that may also open a message has to be added to both tables.
inline constexpr std::array<std::string_view, 9> FOCUS_WORDS = {
    "timer", "focus", "pomodoro", "focusing", "concentrate", "concentrarmi", "concentrarsi", "concentration",
    "concentrazione",
};
static_assert(text::all_filled(FOCUS_WORDS));

// Words that may open a timer request, to start or to stop it. Many, such as "una", "set" or
// "new", open countless other messages, so a match here alone does not show that the timer is
// meant. "modalita" has no accent because normalised text has none.
inline constexpr std::array<std::string_view, 58> FOCUS_STARTERS = {
    "concentrazione", "concentrarmi", "concentrarsi", "pomodoro", "timer", "focus", "concentrate",
    "concentration", "focusing", "avvia", "inizia", "iniziamo", "comincia", "cominciamo", "parti", "partiamo",
    "fai", "facciamo", "attiva", "metti", "mettiamo", "imposta", "ferma", "fermati", "fermalo", "basta",
    "interrompi", "stop", "termina", "spegni", "annulla", "chiudi", "finisci", "smetti", "una", "un",
    "modalita", "sessione", "ancora", "start", "begin", "let's", "lets", "run", "set", "end", "cancel", "quit",
    "finish", "enough", "a", "an", "another", "new", "session", "mode", "turn", "switch",
};
static_assert(text::all_filled(FOCUS_STARTERS));

// A stop word need not open the message: "off" is here but not in FOCUS_STARTERS, since in "turn
// off the timer" the opening word is "turn".
inline constexpr std::array<std::string_view, 20> FOCUS_STOP_WORDS = {
    "end", "off", "stop", "quit", "ferma", "basta", "spegni", "chiudi", "smetti", "cancel", "finish", "enough",
    "fermati", "fermalo", "termina", "annulla", "finisci", "smettila", "interrompi", "interrompila",
};
static_assert(text::all_filled(FOCUS_STOP_WORDS));

// What follows the matched phrase is the thing looked for, so "search for" must come before
// "search", or "for" would become part of the query. "mi serve l'" ends in an apostrophe because
// the noun is joined to it, and "dov'e" is "dov'è" without its accent.
inline constexpr std::array<std::string_view, 88> SEARCH_PHRASES = {
    "dove ho messo", "dove ho salvato", "dove ho lasciato", "dove ho archiviato", "dove sta", "dove stanno",
    "dove si trova", "dove si trovano", "dove e", "dove sono", "dov'e", "dove trovo", "dove posso trovare",
    "trovami", "trova", "trovi", "trovare", "mi trovi", "cercami", "cerca", "cerchi", "cercare", "mi cerchi",
    "ritrovami", "ritrova", "recuperami", "recupera", "mostrami", "fammi vedere", "aprimi", "apri",
    "where did i put", "where did i save", "where did i leave", "where did i file", "where have i put",
    "where have i saved", "where is", "where are", "where's", "wheres", "where can i find", "where do i find",
    "find me", "find", "search for", "search", "look for", "locate", "get me", "show me", "open", "dig up",
    "retrieve", "fetch", "i'm looking for", "im looking for", "i am looking for", "looking for",
    "i need to find", "i have to find", "i can't find", "i cant find", "i cannot find", "help me find",
    "i need the", "i need my", "do you have the", "do you have my", "have you got the", "have you got my",
    "list", "sto cercando", "stavo cercando", "cercavo", "devo trovare", "devo cercare", "non trovo",
    "non riesco a trovare", "aiutami a trovare", "aiutami a cercare", "mi serve il", "mi serve la",
    "mi serve l'", "mi servono i", "mi servono le", "elencami", "elenca",
};
static_assert(text::all_filled(SEARCH_PHRASES));

// Each entry extends a phrase of SEARCH_PHRASES into something that is not a search: "cerca di"
// means "try to", "trova che" means "thinks that". They have to be ruled out before the shorter
// phrase is accepted, and a new search phrase may need its own entry here.
inline constexpr std::array<std::string_view, 9> SEARCH_EXCLUSIONS = {
    "cerca di", "cerchi di", "cercare di", "cercavo di", "sto cercando di", "stavo cercando di", "trova che",
    "trovi che", "find out",
};
static_assert(text::all_filled(SEARCH_EXCLUSIONS));

// A subset of SEARCH_PHRASES: the wordings about something put away earlier and wanted back. An
// entry added here needs its twin there to be known as a search phrase as well.
inline constexpr std::array<std::string_view, 14> RETRIEVAL_PHRASES = {
    "dove ho messo", "dove ho salvato", "dove ho lasciato", "dove ho archiviato", "ritrova", "ritrovami",
    "recupera", "recuperami", "where did i put", "where did i save", "where did i leave", "where did i file",
    "retrieve", "dig up",
};
static_assert(text::all_filled(RETRIEVAL_PHRASES));

// The forms with a pronoun stand before the bare verb ("riassumilo" before "riassumi", "summarize
// it" before "summarize"), so the longest wording is the one that matches.
inline constexpr std::array<std::string_view, 21> DOCUMENT_QUESTION_PHRASES = {
    "di cosa parla", "di cosa parlano", "di che parla", "di che cosa parla", "di cosa tratta",
    "cosa dice il documento", "riassumilo", "riassumili", "riassumi", "riassunto", "what is it about",
    "what's it about", "whats it about", "what does it say", "what is this about", "summarize it",
    "summarise it", "summarize", "summarise", "summary", "sum it up",
};
static_assert(text::all_filled(DOCUMENT_QUESTION_PHRASES));

// "sei ", "you are " and "you're " end in a blank on purpose: another word has to follow, so "sei
// simpatico" matches and "sei" alone does not. Trimming the entries would change that.
inline constexpr std::array<std::string_view, 32> SMALL_TALK_PHRASES = {
    "grazie", "come stai", "come va", "chi sei", "come ti chiami", "cosa sai fare", "che sai fare", "cosa fai",
    "che fai", "buongiorno", "buonasera", "buonanotte", "salve", "che ore sono", "raccontami", "sei ", "thanks",
    "thank you", "how are you", "how's it going", "who are you", "what's your name", "what is your name",
    "what do you do", "good morning", "good afternoon", "good evening", "good night", "what time is it",
    "tell me a", "you are ", "you're ",
};
static_assert(text::all_filled(SMALL_TALK_PHRASES));

// Single words that show something is being asked, not what is asked. "what", "have" or "quando"
// fit a reminder, a search or plain talk equally well, so they do not point to one intent.
inline constexpr std::array<std::string_view, 39> REQUEST_WORDS = {
    "puoi", "potresti", "riesci", "vorrei", "voglio", "devo", "dovrei", "serve", "servirebbe", "fammi", "dimmi",
    "mostrami", "aiutami", "sai", "quanto", "quando", "dove", "quale", "quali", "segna", "metti", "ricorda",
    "can", "could", "would", "please", "need", "want", "show", "tell", "help", "how", "when", "where", "which",
    "what", "remind", "did", "have",
};
static_assert(text::all_filled(REQUEST_WORDS));

// Words that make "quanto" / "how much" a spending question (and any word that
// begins with "costat").
inline constexpr std::array<std::string_view, 9> SPEND_WORDS = {
    "paid", "cost", "speso", "spesi", "spend", "spent", "spendo", "pagato", "pagati",
};
static_assert(text::all_filled(SPEND_WORDS));

// What may follow a note starter before the note itself ("segna che ...").
inline constexpr std::array<std::string_view, 8> NOTE_LEAD_INS = {
    "che", "di", "questo:", "questo", "that", "this:", "this", "of",
};
static_assert(text::all_filled(NOTE_LEAD_INS));

// A number right after one of these is a time of day, not a duration.
inline constexpr std::array<std::string_view, 10> CLOCK_WORDS = {
    "le", "at", "by", "ore", "all", "around", "dalle", "verso", "alle", "from",
};
static_assert(text::all_filled(CLOCK_WORDS));

// "ore" is also in CLOCK_WORDS, and its place tells the two apart: before the number it marks a
// time of day ("ore 10"), after it a duration ("10 ore").
inline constexpr std::array<std::string_view, 7> HOUR_UNITS = {
    "h", "hr", "hrs", "ora", "ore", "hour", "hours",
};
static_assert(text::all_filled(HOUR_UNITS));

// A lone "m" counts as minutes here, while the reminder parser lists it among the units of
// quantity. The two lists serve different rules and are not meant to agree.
inline constexpr std::array<std::string_view, 7> MINUTE_UNITS = {
    "m", "min", "mins", "minuto", "minuti", "minute", "minutes",
};
static_assert(text::all_filled(MINUTE_UNITS));

// Any of these after a number: a duration the focus timer does not take.
inline constexpr std::array<std::string_view, 19> OTHER_UNITS = {
    "s", "sec", "secs", "second", "secondo", "secondi", "seconds", "day", "days", "giorno", "giorni", "week",
    "weeks", "settimana", "settimane", "mese", "mesi", "month", "months",
};
static_assert(text::all_filled(OTHER_UNITS));

// "documenti" and "documents" are missing because they are also the everyday words for the things
// searched for. They point to the computer under the condition given at INSIDE_WORDS.
inline constexpr std::array<std::string_view, 11> COMPUTER_WORDS = {
    "pc", "disk", "disco", "drive", "laptop", "folder", "desktop", "computer", "download", "scrivania",
    "downloads",
};
static_assert(text::all_filled(COMPUTER_WORDS));

// "documenti" / "documents" name the computer's folder only right after these.
inline constexpr std::array<std::string_view, 7> INSIDE_WORDS = {
    "in", "my", "nei", "tra", "fra", "dentro", "inside",
};
static_assert(text::all_filled(INSIDE_WORDS));

// Most of these describe what was done to a file ("sorted", "tidied") rather than name a place,
// and "organized" is listed in both spellings because words are compared as written.
inline constexpr std::array<std::string_view, 7> ARCHIVE_WORDS = {
    "archive", "archivio", "archived", "organized", "organised", "sorted", "tidied",
};
static_assert(text::all_filled(ARCHIVE_WORDS));

// Every inflected form has to be listed by itself: "scade" does not stand for "scadono" or
// "scaduto".
inline constexpr std::array<std::string_view, 8> DEADLINE_WORDS = {
    "scadono", "scaduto", "scaduta", "expires", "due", "expire", "expiry", "scade",
};
static_assert(text::all_filled(DEADLINE_WORDS));

// Single words that ask for a summary; wordings of several words are in SUMMARY_PHRASES.
// "riassunto" is also in DOCUMENT_QUESTION_PHRASES.
inline constexpr std::array<std::string_view, 4> SUMMARY_WORDS = {
    "sintesi", "sintetizza", "riassunto", "gist",
};
static_assert(text::all_filled(SUMMARY_WORDS));

// Looked for anywhere in the text.
inline constexpr std::array<std::string_view, 10> SUMMARY_PHRASES = {
    "di cosa parla", "di che parla", "di cosa tratta", "cosa dice", "in breve", "what is it about",
    "what's it about", "what does it say", "sum up", "in short",
};
static_assert(text::all_filled(SUMMARY_PHRASES));

// The part of SEARCH_PHRASES in which a verb is followed directly by the thing sought. Questions
// with "dove" or "where" and wordings such as "apri" or "show me" are left out.
// NOT_SHORT_SEARCH_WORDS is then checked on what comes after the verb.
inline constexpr std::array<std::string_view, 27> SEARCH_VERBS = {
    "trovami", "trova", "mi trovi", "cercami", "cerca", "mi cerchi", "ritrovami", "ritrova", "recuperami",
    "recupera", "sto cercando", "cercavo", "non trovo", "find me", "find", "search for", "search", "look for",
    "locate", "dig up", "retrieve", "i'm looking for", "im looking for", "i am looking for", "looking for",
    "i can't find", "i cant find",
};
static_assert(text::all_filled(SEARCH_VERBS));

// After a search verb these make the message something other than a search for a
// named thing (an article, the web, a rhyme or a synonym).
inline constexpr std::array<std::string_view, 23> NOT_SHORT_SEARCH_WORDS = {
    "a", "un", "an", "uno", "una", "dei", "any", "web", "some", "rete", "rima", "delle", "degli", "rhyme",
    "online", "google", "qualche", "synonym", "internet", "sinonimo", "sinonimi", "synonyms", "wikipedia",
};
static_assert(text::all_filled(NOT_SHORT_SEARCH_WORDS));

}  // namespace brivo::chat::tables
