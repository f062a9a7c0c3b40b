/*
 * Builds the sample documents, reminders and notes as plain text, without touching the disk or the
 * archive. Document texts start as templates that hold day offsets and cent amounts;
 * demo_document_texts picks the set of one language and passes each line through filled, which
 * turns the values into dates counted from the caller's today and into amounts. Names come from
 * one cast per language, shared by the documents and the notes, so they agree across the samples.
 * The reminders repeat offsets written in the templates, and the two must be changed together.
 */
#include "demo/demo_texts.h"

#include "organizer/amounts.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace brivo::demo {
namespace {

// Invoice table labels are padded to this many characters, so that the
// amounts start in one column when drawn in Courier.
constexpr std::size_t kLabelWidth = 50;

// The people of one sample set.
struct Cast {
    std::string customer;      // a woman
    std::string landlord;      // a man
    std::string landlord_first_name;
    std::string head_teacher;  // a woman
    std::string plumber;       // the plumbing business's trade name
    std::string friend_name;   // a first name
};

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// specs and the notes both read it, which is why a name is changed here and not in the texts.
const Cast& english_cast() {
    static const Cast cast{"Claire Donnelly", "Martin Keane", "Martin", "Helen Carr", "Flowright Plumbing", "Niamh"};
    return cast;
}

const Cast& italian_cast() {
    static const Cast cast{"Giulia Ferrante", "Roberto Marchi", "Roberto", "Anna Rinaldi", "Idraulica Sorgente",
                           "Chiara"};
    return cast;
}

// A placeholder's value: a date (days from today) or an amount (cents).
struct Value {
    // Decides how n is read: value_text formats Day as a date and treats the other kind as an
    // amount.
    enum class Kind { Day, Cents } kind;
    // Signed, because past dates are negative offsets: -25 is 25 days before today. For an amount,
    // 85000 means 850.00.
    std::int64_t n;
};
Value day(int offset) { return {Value::Kind::Day, offset}; }
Value cents(std::int64_t amount) { return {Value::Kind::Cents, amount}; }

// One line: its text with "{}" placeholders filled in order; a padded line is
// a label followed by its one amount in the label column's width.
struct Line {
    // In a padded line this is the bare label: filled does not look for placeholders there and
    // appends the amount after the padding.
    std::string text;
    std::vector<Value> values{};
    bool padded = false;
};

// A document before its values are filled in. Only the lines go through filled; a "{}" in the file
// name or title would stay as written.
struct Spec {
    std::string file_name;
    std::string title;
    std::vector<Line> lines;
};

// Fills to an empty string, which the page drawing turns into a gap of one line.
const Line kBlank{""};

// The figures are written out, not computed, so they must be kept consistent by hand: 85000 net
// plus 23% (19550) makes 104550, 12000 plus 2760 makes 14760, and the deposit of 225000 is three
// months' rent of 75000. Offsets 5, 9 and 20 are the deadlines that demo_reminders repeats. Names
// are joined into the text before filling, so a name containing "{}" would take a value meant for
// a later placeholder.
std::vector<Spec> english_specs() {
    const Cast& c = english_cast();
    return {
        {"invoice_0187.pdf",
         "Pinewood Graphic Studio Ltd",
         {{"8 Lily Lane, Dublin 8, D08 XY00 - VAT No. IE 0000000XA (example)"},
          kBlank,
          {"INVOICE No. 2026/0187 dated {}", {day(-25)}},
          {"Customer: " + c.customer + ", 14 Linden Road, Dublin 6, D06 XY00"},
          kBlank,
          {"Logo and business card design", {cents(85000)}, true},
          {"Net amount", {cents(85000)}, true},
          {"VAT 23%", {cents(19550)}, true},
          {"TOTAL DUE", {cents(104550)}, true},
          kBlank,
          {"Payment by bank transfer by {}.", {day(5)}},
          {"IBAN IE00 XXXX 0000 0000 0000 00 (example)"}}},
        {"electricity_bill_september.pdf",
         "Village Energy DAC",
         {{"Electricity bill"},
          kBlank,
          {"Account holder: " + c.customer + " - Customer number 77 451 203"},
          {"Supply address: 14 Linden Road, Dublin 6, D06 XY00"},
          {"Period: {} to {}", {day(-70), day(-10)}},
          {"Energy billed: 312 kWh"},
          kBlank,
          {"Amount due: {}", {cents(8745)}},
          {"Due date: {}", {day(9)}},
          kBlank,
          {"Direct debit is not active: please pay with the attached slip."}}},
        {"tenancy_agreement_linden.pdf",
         "Residential tenancy agreement",
         {{"Between " + c.landlord + " (landlord), born in Cork on 3/5/1961,"},
          {"and " + c.customer + " (tenant), born in Galway on 21/11/1990,"},
          {"the parties agree as follows."},
          kBlank,
          {"1. Property: second-floor flat at 14 Linden Road, Dublin 6."},
          {"2. Term: four years from {}, renewable for four more.", {day(23)}},
          {"3. Rent: {} per month, payable by the 5th of each month.", {cents(75000)}},
          {"4. Deposit: {}.", {cents(225000)}},
          {"5. Service charges are paid by the tenant."},
          kBlank,
          {"Dublin, {}", {day(-3)}},
          {"Signed: " + c.landlord + " - " + c.customer}}},
        {"plumber_receipt.pdf",
         c.plumber,
         {{"31 Work Street, Dublin 12, D12 XY00"},
          kBlank,
          {"Invoice No. 58 dated {}", {day(-12)}},
          {"Customer: " + c.customer},
          {"Work: boiler valve replacement and flue check."},
          {"Net {} - VAT 23% {} - Total {}", {cents(12000), cents(2760), cents(14760)}},
          {"Paid in cash on the day of the visit."}}},
        {"car_insurance_renewal.pdf",
         "Oak Tree Insurance",
         {{"Renewal notice for car insurance policy No. 45-778120"},
          kBlank,
          {"Policyholder: " + c.customer},
          {"Vehicle: small hatchback, registration 26-D-12345 (example)"},
          {"Annual premium: {}", {cents(41230)}},
          {"Cover ends on {}: pay by then to stay insured.", {day(20)}}}},
        {"lake_hotel_booking.pdf",
         "Lakeview Hotel",
         {{"Booking confirmation No. HB-2291"},
          kBlank,
          {"Guest: " + c.customer + ", 2 adults"},
          {"Arrival: {} - Departure: {} (2 nights)", {day(31), day(33)}},
          {"Double room with lake view, breakfast included."},
          {"Total stay: {} - deposit paid {}", {cents(23600), cents(5000)}},
          {"Free cancellation until {}.", {day(24)}}}},
        {"school_trip_letter.pdf",
         "Gardens Primary School",
         {{"Letter No. 42 - Trip to the Science Museum"},
          kBlank,
          {"To the parents of class 3B."},
          {"The trip will take place on {}, leaving at 8:15 from the school gate.", {day(16)}},
          {"Contribution: {}.", {cents(4500)}},
          {"Please return the signed consent form by {}.", {day(6)}},
          {"The head teacher, " + c.head_teacher}}},
    };
}

// Mirrors the English set document by document, with the same order and day offsets, so a moved
// date has to be moved in both. The tax rate differs, and with it the totals: 22% of 85000 is
// 18700, giving 103700, and 22% of 12000 is 2640, giving 14640.
std::vector<Spec> italian_specs() {
    const Cast& c = italian_cast();
    return {
        {"fattura_0187.pdf",
         "Studio Grafico Pinoli S.r.l.",
         {{"Via dei Mughetti 8, 40121 Bologna - P. IVA 01234567890"},
          kBlank,
          {"FATTURA N. 2026/0187 del {}", {day(-25)}},
          {"Cliente: " + c.customer + ", Via dei Tigli 14, 40125 Bologna"},
          kBlank,
          {"Progettazione logo e biglietti da visita", {cents(85000)}, true},
          {"Imponibile", {cents(85000)}, true},
          {"IVA 22%", {cents(18700)}, true},
          {"TOTALE DA PAGARE", {cents(103700)}, true},
          kBlank,
          {"Pagamento con bonifico entro il {}.", {day(5)}},
          {"IBAN IT00 X000 0000 0000 0000 0000 000 (esempio)"}}},
        {"bolletta_luce_settembre.pdf",
         "Energia del Borgo S.p.A.",
         {{"Bolletta per la fornitura di energia elettrica"},
          kBlank,
          {"Intestatario: " + c.customer + " - Codice cliente 77 451 203"},
          {"Indirizzo di fornitura: Via dei Tigli 14, 40125 Bologna"},
          {"Periodo: dal {} al {}", {day(-70), day(-10)}},
          {"Consumo fatturato: 312 kWh"},
          kBlank,
          {"Totale da pagare: {}", {cents(8745)}},
          {"Scadenza: {}", {day(9)}},
          kBlank,
          {"Pagamento con addebito diretto non attivo: usa il bollettino allegato."}}},
        {"contratto_locazione_tigli.pdf",
         "Contratto di locazione ad uso abitativo",
         {{"Tra " + c.landlord + " (locatore), nato a Modena il 3/5/1961,"},
          {"e " + c.customer + " (conduttrice), nata a Ferrara il 21/11/1990,"},
          {"si conviene quanto segue."},
          kBlank,
          {"Art. 1 - Oggetto: appartamento in Via dei Tigli 14, Bologna, piano secondo."},
          {"Art. 2 - Durata: quattro anni dal {}, rinnovabili di altri quattro.", {day(23)}},
          {"Art. 3 - Canone: {} al mese, da pagare entro il giorno 5 di ogni mese.", {cents(75000)}},
          {"Art. 4 - Deposito cauzionale: {}.", {cents(225000)}},
          {"Art. 5 - Spese condominiali a carico della conduttrice."},
          kBlank,
          {"Bologna, {}", {day(-3)}},
          {"Firme: " + c.landlord + " - " + c.customer}}},
        {"ricevuta_idraulico.pdf",
         c.plumber,
         {{"Via del Lavoro 31, 40127 Bologna"},
          kBlank,
          {"Fattura n. 58 del {}", {day(-12)}},
          {"Cliente: " + c.customer},
          {"Intervento: sostituzione valvola della caldaia e controllo dei fumi."},
          {"Imponibile {} - IVA 22% {} - Totale {}", {cents(12000), cents(2640), cents(14640)}},
          {"Pagata in contanti il giorno dell'intervento."}}},
        {"polizza_auto_rinnovo.pdf",
         "Assicurazioni Quercia",
         {{"Avviso di scadenza della polizza RC auto n. 45-778120"},
          kBlank,
          {"Contraente: " + c.customer},
          {"Veicolo: utilitaria targa AB 123 CD (esempio)"},
          {"Premio annuale: {}", {cents(41230)}},
          {"La copertura scade il {}: paga entro quella data per restare assicurata.", {day(20)}}}},
        {"prenotazione_hotel_lago.pdf",
         "Hotel Belvedere sul Lago",
         {{"Conferma di prenotazione n. HB-2291"},
          kBlank,
          {"Ospite: " + c.customer + ", 2 adulti"},
          {"Arrivo: {} - Partenza: {} (2 notti)", {day(31), day(33)}},
          {"Camera doppia con vista lago, colazione inclusa."},
          {"Totale soggiorno: {} - acconto versato {}", {cents(23600), cents(5000)}},
          {"Cancellazione gratuita fino al {}.", {day(24)}}}},
        {"circolare_gita.pdf",
         "Istituto Comprensivo Giardini",
         {{"Circolare n. 42 - Uscita didattica al Museo della Scienza"},
          kBlank,
          {"Ai genitori degli alunni della classe 3B."},
          {"L'uscita si terrà il {}, con partenza alle 8:15 davanti alla scuola.", {day(16)}},
          {"Quota di partecipazione: {}.", {cents(4500)}},
          {"Consegnare l'autorizzazione firmata entro il {}.", {day(6)}},
          {"La dirigente scolastica, " + c.head_teacher}}},
    };
}

// The day comes first and is padded with zeros in both languages. With today at 28 February 2026,
// an offset of 5 gives 05/03/2026.
std::string format_day(const Date& today, std::int64_t offset) {
    const Date date = add_days(today, offset);
    return fmt::format("{:02}/{:02}/{:04}", date.day, date.month, date.year);
}

// The thread's language is the content language only for the one call, so
// that nothing else this thread produces meanwhile changes language.
std::string format_amount(UiLanguage language, std::int64_t amount) {
    // Must be a named local: it lasts until the function returns, so the amount is formatted under
    // it and the earlier language is back before the caller goes on.
    ScopedUiLanguage content_language(language);
    return organizer::format_cents(amount);
}

std::string value_text(const Value& value, UiLanguage language, const Date& today) {
    return value.kind == Value::Kind::Day ? format_day(today, value.n) : format_amount(language, value.n);
}

// Has two separate paths. A padded line is label, spaces and its first value, so it must carry at
// least one value; front() on an empty list is undefined. Other lines have their placeholders
// replaced from left to right.
std::string filled(const Line& line, UiLanguage language, const Date& today) {
    if (line.padded) {
        // Labels are ASCII, so bytes count characters.
        std::string text = line.text;
        // The max keeps a label longer than the column whole, where a plain resize to 50 would cut
        // it. "VAT 23%" has 7 characters and gets 43 spaces, so its amount starts at the same
        // column as that of "Net amount" with 10 and 40.
        text.resize(std::max(text.size(), kLabelWidth), ' ');
        return text + value_text(line.values.front(), language, today);
    }
    std::string text;
    std::size_t from = 0;
    // Copies the template piece by piece. For "Period: {} to {}" with -70 and -10 and today at 30
    // September 2026, the first match is at 8 and the second at 14, giving "Period: 22/07/2026 to
    // 20/09/2026". The search runs over the template and not the result, so inserted text is never
    // scanned again.
    for (const Value& value : line.values) {
        const std::size_t at = line.text.find("{}", from);
        // With more values than placeholders, the extra ones are dropped.
        if (at == std::string::npos) break;
        text += line.text.substr(from, at - from) + value_text(value, language, today);
        // Steps over the two characters of "{}", so the next search starts behind this
        // placeholder.
        from = at + 2;
    }
    // Adds what follows the last replaced placeholder, or the whole text when there were no
    // values. A placeholder left without a value stays visible as "{}".
    return text + line.text.substr(from);
}

}  // namespace

std::vector<DemoDocument> demo_document_texts(UiLanguage language, const Date& today) {
    std::vector<DemoDocument> documents;
    // Any language other than Italian gets the English set. The specs are built anew for each
    // call, and the loop keeps that temporary list alive until it ends.
    for (const Spec& spec : language == UiLanguage::Italian ? italian_specs() : english_specs()) {
        DemoDocument document{spec.file_name, spec.title, {}};
        for (const Line& line : spec.lines) document.lines.push_back(filled(line, language, today));
        documents.push_back(std::move(document));
    }
    return documents;
}

// Both lists are built on the first call, whichever language is asked for, and stay for the life
// of the program. Their views point at string literals, so copies of a reminder stay valid too.
// Offsets 5, 9 and 20 must equal the payment, due and cover-end offsets in both spec lists, or a
// reminder would fall on another day than its document says. Only the meeting has a time; the
// others leave it empty.
const std::vector<DemoReminder>& demo_reminders(UiLanguage language) {
    static const std::vector<DemoReminder> english{
        {"Residents' meeting", 3, "18:30"},
        {"Pay the Pinewood Graphic Studio invoice", 5, std::nullopt},
        {"Village Energy electricity bill", 9, std::nullopt},
        {"Oak Tree car insurance renewal", 20, std::nullopt},
    };
    static const std::vector<DemoReminder> italian{
        {"Riunione di condominio", 3, "18:30"},
        {"Pagare la fattura dello Studio Grafico Pinoli", 5, std::nullopt},
        {"Bolletta della luce Energia del Borgo", 9, std::nullopt},
        {"Rinnovo polizza auto Assicurazioni Quercia", 20, std::nullopt},
    };
    return language == UiLanguage::Italian ? italian : english;
}

// Returned by value, unlike the reminders, because two of the notes are put together with names
// from the cast at each call.
std::vector<std::string> demo_notes(UiLanguage language) {
    if (language == UiLanguage::Italian) {
        return {"Comprare il toner per la stampante",
                "Idee regalo per " + italian_cast().friend_name + ": un libro di fotografia",
                "Chiedere a " + italian_cast().landlord_first_name + " il verbale del condominio"};
    }
    return {"Buy toner for the printer", "Gift ideas for " + english_cast().friend_name + ": a photography book",
            "Ask " + english_cast().landlord_first_name + " for the residents' meeting minutes"};
}

// The view points at a literal and never expires. The Italian text has an accented letter, so
// whoever draws it must decode it as UTF-8 and not byte by byte.
std::string_view demo_footnote(UiLanguage language) {
    return language == UiLanguage::Italian
               ? "Documento di esempio della modalità demo di Brivo: nomi, indirizzi e importi sono inventati."
               : "Sample document from Brivo demo mode: names, addresses and amounts are made up.";
}

}  // namespace brivo::demo
