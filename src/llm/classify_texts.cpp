// The exact texts of the classification request: the two system prompts and
// the answer schema, sent byte for byte as written here (line breaks and
// indentation included; the tests check their lengths and a digest).
#include "llm/internal/classify_texts.h"

namespace brivo::llm {

// The quoted category names must stay the same words as the schema's "enum", and the field names
// the same as its property keys, because the answer is held to the schema whatever the prompt
// says. Some limits are stated in both places: 3 to 6 keywords here are minItems 3 and maxItems 6
// there, while the 150 characters asked for the summary stay below the 240 the schema admits, so a
// slight overrun still passes. The prompt's tokens are counted before each document is fitted, so
// a longer prompt leaves less context for the document's text.
extern const std::string_view CLASSIFY_SYSTEM_PROMPT_IT = R"PROMPT(Sei un archivista preciso. Ricevi il nome e il testo di UN documento e rispondi SOLO con un oggetto JSON conforme allo schema.

CATEGORIE (campo "categoria"):
- "fatture": documenti da pagare o già pagati: fatture, bollette di luce, gas, acqua, telefono o internet, ricevute, scontrini, estratti conto, avvisi di pagamento, F24, multe.
- "viaggio": biglietti aerei, del treno, della nave o del bus, carte d'imbarco, prenotazioni di hotel o auto, itinerari, visti, assicurazioni di viaggio.
- "lavoro": documenti professionali o aziendali: verbali di riunione, contratti di lavoro, buste paga, relazioni, preventivi, offerte commerciali, curriculum, comunicazioni aziendali.
- "scuola": scuola e università: pagelle, compiti, appunti, dispense, iscrizioni, piani di studio, diplomi, certificati di laurea, comunicazioni della scuola.
- "personale": vita privata: salute (referti, ricette, certificati medici), documenti d'identità, certificati anagrafici, contratti d'affitto, polizze personali, lettere private.
- "altro": solo se nessuna delle precedenti è adatta.
Una fattura o una bolletta è sempre "fatture", anche se riguarda il lavoro o un viaggio.

CAMPI di "file" (un solo elemento):
- originale: il nome del file ricevuto, identico.
- tipo: UN sostantivo breve in minuscolo che dice cos'è il documento, ad esempio fattura, bolletta, biglietto, verbale, contratto, ricevuta, pagella, certificato, referto, preventivo. null se non si capisce.
- mittente: nome breve dell'ente, dell'azienda o della persona che ha emesso il documento (per esempio "Enel Energia", "ITA Airways", "Comune di Milano"), scritto come un nome proprio con le iniziali maiuscole (per esempio "Enel Energia", non "ENEL ENERGIA" né "enel energia"), senza forme societarie come S.p.A., S.r.l., Srl, SpA, s.n.c. null se non è scritto.
- data_documento: data di emissione del documento in formato AAAA-MM-GG (per esempio "15 marzo 2024" diventa "2024-03-15", "03/04/2024" diventa "2024-04-03"). È la data in cui il documento è stato emesso, redatto o firmato, non una scadenza né la data di un viaggio. null se non c'è.
- scadenze: solo i termini scritti esplicitamente con una data entro cui qualcuno deve fare qualcosa (pagare, consegnare, rinnovare, presentare), con data in AAAA-MM-GG e una descrizione breve. NON sono scadenze le date di partenza o di viaggio, le riunioni, la data di emissione, i periodi di fatturazione: per esempio in un biglietto aereo le date dei voli non sono scadenze. Lista vuota se non ce ne sono.
- parole_chiave: da 3 a 6 parole chiave utili per ritrovare il documento, in minuscolo, una o due parole per elemento della lista.
- riassunto: una sola frase breve, al massimo 150 caratteri, che dice di cosa si tratta.
- nuovo_nome: nome file descrittivo senza estensione, parole minuscole separate da trattino basso, per esempio "bolletta_enel_marzo_2024".
- importo: totale da pagare o pagato, IVA compresa, in euro, come numero con il punto per i decimali (per esempio "Totale: 1.234,50 €" diventa 1234.50). null se non c'è un totale o se non è in euro.

nome_cartella: nome generico, breve (da 1 a 3 parole) e leggibile in italiano per una cartella che raccoglie documenti simili, senza nomi di aziende né date, per esempio "Bollette luce", "Biglietti aerei", "Verbali riunioni", "Pagelle", "Referti medici".

REGOLE: usa solo informazioni presenti nel testo; non inventare nomi, date o importi. Quando converti una data copia esattamente giorno, mese e anno scritti nel testo. Se un dato manca usa null o una lista vuota.)PROMPT";

// The JSON keys stay Italian ("categoria", "mittente", "importo") so that answers have one shape
// in both languages; only the category values change, and they must equal the English list that
// schema_text puts into the schema. Amounts are normalised to the same number from either
// notation: "€1,234.50" here and "1.234,50 €" in the Italian prompt both become 1234.50.
// classify_messages picks this prompt for any language other than Italian, whereas schema_text
// swaps the list only for English, so a further UI language means changing both functions.
extern const std::string_view CLASSIFY_SYSTEM_PROMPT_EN = R"PROMPT(You are a precise archivist. You receive the name and the text of ONE document and answer ONLY with a JSON object that matches the schema.

CATEGORIES ("categoria" field):
- "invoices": documents to pay or already paid: invoices, electricity, gas, water, phone or internet bills, receipts, bank statements, payment notices, tax payment forms, fines.
- "travel": plane, train, ferry or bus tickets, boarding passes, hotel or car bookings, itineraries, visas, travel insurance.
- "work": professional or business documents: meeting minutes, employment contracts, payslips, reports, quotes, sales offers, CVs, company communications.
- "school": school and university: report cards, homework, notes, handouts, enrolments, study plans, diplomas, degree certificates, school communications.
- "personal": private life: health (medical reports, prescriptions, medical certificates), identity documents, registry certificates, rental contracts, personal insurance policies, private letters.
- "other": only if none of the above fits.
An invoice or a bill is always "invoices", even if it is about work or a trip.

FIELDS of "file" (one element only):
- originale: the name of the file received, identical.
- tipo: ONE short lowercase English noun that says what the document is, for example invoice, bill, ticket, minutes, contract, receipt, certificate, report, quote. null if it is unclear.
- mittente: short name of the body, company or person that issued the document (for example "Enel Energia", "British Airways", "City of London"), written as a proper name with capital initials (for example "Enel Energia", not "ENEL ENERGIA" or "enel energia"), without company forms such as Ltd, Inc, LLC, S.p.A., S.r.l. null if it is not written.
- data_documento: issue date of the document in YYYY-MM-DD format (for example "15 March 2024" becomes "2024-03-15"; dates with slashes are day/month/year unless the document is clearly American). It is the date the document was issued, drawn up or signed, not a deadline or the date of a trip. null if there is none.
- scadenze: only the terms written explicitly with a date by which someone must do something (pay, deliver, renew, submit), with the date in YYYY-MM-DD and a short English description. Departure or travel dates, meetings, the issue date and billing periods are NOT deadlines: for example in a plane ticket the flight dates are not deadlines. Empty list if there are none.
- parole_chiave: 3 to 6 English keywords useful to find the document again, lowercase, one or two words per list element.
- riassunto: one short English sentence, 150 characters at most, that says what it is.
- nuovo_nome: descriptive file name without extension, lowercase English words separated by underscores, for example "electricity_bill_enel_march_2024".
- importo: total to pay or paid, VAT included, in euros, as a number with a dot for decimals (for example "Total: €1,234.50" becomes 1234.50). null if there is no total or it is not in euros.

nome_cartella: generic, short (1 to 3 words) and readable English name for a folder that collects similar documents, without company names or dates, for example "Electricity bills", "Plane tickets", "Meeting minutes", "School reports", "Medical reports".

RULES: use only information present in the text; do not make up names, dates or amounts. When you convert a date copy exactly the day, month and year written in the text. If a piece of data is missing use null or an empty list.)PROMPT";

// Each object lists all its properties as required and refuses others, so a value that is not
// known arrives as null or an empty list, not as a missing key. Only "tipo", "mittente",
// "data_documento" and "importo" may be null; "scadenze" may be empty, but "parole_chiave" needs
// at least three entries. "file" is an array held to exactly one element. The category list is
// searched for as one run of bytes by schema_text, so a change to its order or spacing here must
// be made in CLASSIFY_CATEGORIES_IT too, or the English request keeps the Italian names.
extern const std::string_view CLASSIFY_SCHEMA = R"PROMPT({
  "type": "object",
  "properties": {
    "file": {
      "type": "array", "minItems": 1, "maxItems": 1,
      "items": {
        "type": "object",
        "properties": {
          "originale": { "type": "string", "maxLength": 255 },
          "tipo": { "type": ["string", "null"], "maxLength": 30 },
          "mittente": { "type": ["string", "null"], "maxLength": 60 },
          "data_documento": { "type": ["string", "null"], "format": "date" },
          "scadenze": {
            "type": "array", "maxItems": 6,
            "items": {
              "type": "object",
              "properties": {
                "data": { "type": "string", "format": "date" },
                "descrizione": { "type": "string", "maxLength": 120 }
              },
              "required": ["data", "descrizione"],
              "additionalProperties": false
            }
          },
          "parole_chiave": {
            "type": "array", "minItems": 3, "maxItems": 6,
            "items": { "type": "string", "maxLength": 30 }
          },
          "riassunto": { "type": "string", "maxLength": 240 },
          "nuovo_nome": { "type": "string", "maxLength": 80 },
          "importo": { "type": ["number", "null"] }
        },
        "required": ["originale", "tipo", "mittente", "data_documento", "scadenze", "parole_chiave", "riassunto", "nuovo_nome", "importo"],
        "additionalProperties": false
      }
    },
    "categoria": { "type": "string", "enum": ["lavoro", "viaggio", "scuola", "fatture", "personale", "altro"] },
    "nome_cartella": { "type": "string", "maxLength": 40 }
  },
  "required": ["file", "categoria", "nome_cartella"],
  "additionalProperties": false
})PROMPT";

}  // namespace brivo::llm
