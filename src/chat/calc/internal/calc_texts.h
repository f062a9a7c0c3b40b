// The calculator's answers in both interface languages.
#pragma once

#include "common/text.h"

namespace brivo::chat::calc_texts {

// In each pair the Italian text comes first and the English second. Both receive the same
// arguments in the same order, so a reworded sentence must keep its {} marks in step with the
// other language.
inline constexpr TextPair FAILURE = {
    "Non sono riuscita a fare il conto: prova a scriverlo in un altro modo, per esempio «12*3+4».",
    "I couldn't do the sum: try writing it another way, for example “12*3+4”."};
inline constexpr TextPair DIVISION_BY_ZERO = {"Non si può dividere per zero.", "You can't divide by zero."};
inline constexpr TextPair TOO_BIG = {"Il risultato è troppo grande per me.", "The result is too big for me."};
inline constexpr TextPair RESULT = {"{} = {}", "{} = {}"};

inline constexpr TextPair VAT_RATE_MISSING = {"", "Tell me the VAT rate too, for example “vat 20% on 1000”."};
inline constexpr TextPair VAT_RATE_REFUSED = {
    "Le aliquote IVA italiane sono 4%, 5%, 10% e 22%: con il {}% non faccio il conto.",
    "A VAT rate is between 0% and 100%: I can't calculate with {}%."};
inline constexpr TextPair VAT_AMOUNT_REFUSED = {
    "Dimmi un importo maggiore di zero, per esempio «iva 22% su 1000».",
    "Tell me an amount greater than zero, for example “vat 20% on 1000”."};
// Takes net, rate, VAT amount and total, for example 1000, 22, 220 and 1220.
inline constexpr TextPair VAT_ADDED = {"Imponibile {} + IVA {}% {} = totale {}.", "Net {} + VAT {}% {} = total {}."};
// Starts from the gross amount, so the order differs from VAT_ADDED: gross, net, rate, VAT amount,
// as in 1220, 1000, 22 and 220.
inline constexpr TextPair VAT_REMOVED = {"Da {} IVA inclusa: imponibile {}, IVA {}% {}.",
                                         "From {} including VAT: net {}, VAT {}% {}."};

// A percentage change divides by the starting value, so a start of zero has no answer.
inline constexpr TextPair CHANGE_FROM_ZERO = {"Partendo da zero la variazione percentuale non si calcola.",
                                              "Starting from zero, the percentage change can't be worked out."};
inline constexpr TextPair CHANGE_UP = {"Da {} a {} è un aumento del {}%.", "From {} to {} is an increase of {}%."};
// The wording already gives the direction, so the percentage reads properly without a minus sign:
// from 100 to 80 is a decrease of 20%.
inline constexpr TextPair CHANGE_DOWN = {"Da {} a {} è una diminuzione del {}%.", "From {} to {} is a decrease of {}%."};
inline constexpr TextPair CHANGE_NONE = {"Da {} a {} non cambia niente: 0%.", "From {} to {} nothing changes: 0%."};
inline constexpr TextPair SHARE_OF_ZERO = {"Su zero non si calcola una percentuale.",
                                           "You can't work out a percentage of zero."};
// Part, percentage, whole: 50 is 25% of 200.
inline constexpr TextPair SHARE = {"{} è il {}% di {}.", "{} is {}% of {}."};

inline constexpr TextPair DATE_DOES_NOT_EXIST = {"Quella data non esiste: controlla giorno e mese.",
                                                 "That date doesn't exist: check the day and month."};
inline constexpr TextPair TOO_FAR = {"È troppo lontano per contarlo.", "That's too far away to count."};
// The singular texts have no placeholder and are used as they are, while the plural ones are
// filled with the count.
inline constexpr TextPair ONE_DAY = {"1 giorno", "1 day"};
inline constexpr TextPair DAYS = {"{} giorni", "{} days"};
inline constexpr TextPair ONE_WORKING_DAY = {"1 giorno lavorativo", "1 working day"};
inline constexpr TextPair WORKING_DAYS = {"{} giorni lavorativi", "{} working days"};
// Goes inside the parentheses of the working-day answers, hence no capital and no full stop. The
// languages differ in content because only the Italian count skips national holidays.
inline constexpr TextPair WORKING_NOTE = {"senza sabati, domeniche e festivi nazionali",
                                          "weekends excluded, public holidays not counted"};

// The date opens the sentence, so the caller capitalises its article; NOT_YET works the same way.
inline constexpr TextPair ALREADY_PASSED = {"{} è già passato da {}.", "{} was {} ago."};
inline constexpr TextPair IS_TODAY = {"È oggi: {}.", "It's today: {}."};
inline constexpr TextPair WORKING_UNTIL = {"Da domani a {} ci sono {} ({}).", "From tomorrow to {} there are {} ({})."};
inline constexpr TextPair TOMORROW = {"Manca 1 giorno: è domani, {}.", "1 day to go: it's tomorrow, {}."};
// Always plural: zero and one day have sentences of their own, as they do for DAYS_PASSED.
inline constexpr TextPair DAYS_TO_GO = {"Mancano {} giorni a {}.", "{} days to go until {}."};
inline constexpr TextPair NOT_YET = {"{} deve ancora arrivare: mancano {}.", "{} hasn't come yet: {} to go."};
inline constexpr TextPair ONE_DAY_PASSED = {"È passato 1 giorno da {}.", "1 day has passed since {}."};
inline constexpr TextPair DAYS_PASSED = {"Sono passati {} giorni da {}.", "{} days have passed since {}."};

inline constexpr TextPair FROM_TODAY = {"da oggi", "from today"};
inline constexpr TextPair FROM_DAY = {"da {}", "from {}"};
// Takes the working-day count, the starting point (FROM_TODAY or a filled FROM_DAY), the resulting
// date and the note.
inline constexpr TextPair WORKING_FORWARD = {"{} {}: {} ({}).", "{} {}: {} ({})."};
inline constexpr TextPair WORKING_BACKWARD = {"{} fa: {} ({}).", "{} ago: {} ({})."};
inline constexpr TextPair OFFSET_FORWARD = {"Tra {} sarà {}.", "In {} it will be {}."};
inline constexpr TextPair OFFSET_BACKWARD = {"{} fa era {}.", "{} ago it was {}."};

// Says that both ends are included because the working-day count includes them, unlike the plain
// difference given by BETWEEN.
inline constexpr TextPair BETWEEN_WORKING = {"Da {} a {}, estremi compresi, ci sono {} ({}).",
                                             "From {} to {}, both included, there are {} ({})."};
inline constexpr TextPair BETWEEN = {"Tra {} e {} ci sono {}.", "Between {} and {} there are {}."};

inline constexpr TextPair TODAY_IS = {"Oggi è {}.", "Today is {}."};

}  // namespace brivo::chat::calc_texts
