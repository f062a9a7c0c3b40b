// A choice field's options as viewers read them: each option's text, which
// are chosen, an editable drop-down's own value. Read once for all the
// widgets of a field, and each option's text decoded only when it is drawn:
// a list of a million options costs one reading, not a copy per widget.
#pragma once

#include "engine_field_text.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brivo::pdf_engine {

class ChoiceOptions {
public:
    // The options of the field `widget` shows: /Opt, /I and /V, each from the
    // widget or the nearest of its parents holding it. `editable`: a
    // drop-down whose value need not be one of its options.
    static ChoiceOptions read(QPDFObjectHandle widget, bool editable);

    // False when an option or the typed value is no text viewers can read.
    bool readable() const { return readable_; }
    std::size_t size() const { return chosen_.size(); }
    Text text(std::size_t k) const;
    bool chosen(std::size_t k) const { return chosen_[k]; }
    std::optional<std::size_t> first_chosen() const { return first_chosen_; }
    // An editable drop-down's value that is none of its options.
    const std::optional<Text>& typed() const { return typed_; }
    // Every character the options hold, once each: what a font must show to
    // draw any of them.
    const Text& characters() const { return characters_; }
    // The widest option on one line in a 1-point font, by the font's
    // dictionary (unparsed), once measured.
    std::map<std::string, double>& widest() { return widest_; }

private:
    QPDFObjectHandle options_;
    // The entries of /Opt that are options, when some are not (an option is
    // a text, or an export value and a text).
    std::vector<std::size_t> positions_;
    std::vector<bool> chosen_;
    std::optional<std::size_t> first_chosen_;
    std::optional<Text> typed_;
    Text characters_;
    std::map<std::string, double> widest_;
    bool readable_ = true;
};

// The options of each field met, read once: fields are told apart by the
// objects their /Opt, /I and /V come from.
class ChoiceFields {
public:
    ChoiceOptions& of(QPDFObjectHandle widget, bool editable);

private:
    std::map<std::tuple<QPDFObjGen, QPDFObjGen, QPDFObjGen, bool>, ChoiceOptions> read_;
    std::optional<ChoiceOptions> unshared_;  // a field reached through a direct parent
};

}  // namespace brivo::pdf_engine
