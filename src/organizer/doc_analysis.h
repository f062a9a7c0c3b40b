// What the language model tells about one document, after the reader normalised
// every field: kept in the pending item, shown by the preview page and stored in
// the archive on confirmation. Field names are the Italian keys of its JSON form
// (records_json.h), in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivo::organizer {

struct Deadline {
    std::string data;         // "%Y-%m-%d"
    std::string descrizione;  // never empty: "Scadenza"/"Deadline" stands in for a missing one

    bool operator==(const Deadline&) const = default;
};

struct DocAnalysis {
    std::string originale;                    // the file name passed to the classification
    std::string nuovo_nome;                   // the model's proposed name, blanks collapsed; may be empty
    std::optional<std::string> tipo;          // lower case
    std::optional<std::string> data_documento;  // "%Y-%m-%d"
    std::optional<std::string> mittente;
    std::string riassunto;                    // at most 240 characters; may be empty
    std::vector<std::string> parole_chiave;   // at most 8, distinct, lower case
    std::vector<Deadline> scadenze;           // at most 10
    std::optional<int64_t> importo_centesimi;  // euro cents, 1 to 100,000,000

    bool operator==(const DocAnalysis&) const = default;
};

}  // namespace brivo::organizer
