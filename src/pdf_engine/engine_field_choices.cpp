/*
 * Works out a choice field's options, which of them are chosen and which characters they use, from
 * entries that a widget may inherit from its parents. ChoiceOptions::read() goes through /Opt once
 * and keeps flags and positions, not the texts; text() reads a single option again from the PDF
 * object when asked. ChoiceFields::of() stands in front of it and reuses a result for widgets
 * whose entries come from the same objects.
 */
#include "engine_field_choices.h"

#include <algorithm>
#include <bitset>
#include <numeric>
#include <set>
#include <unordered_set>

namespace brivo::pdf_engine {

namespace {

// The node holding `key` for the field `node` is a widget of: the widget
// itself or the nearest of its parents that holds it; null when none does.
QPDFObjectHandle holder_of(QPDFObjectHandle node, const char* key) {
    std::set<QPDFObjGen> seen;
    while (node.isDictionary()) {
        if (!node.getKey(key).isNull()) return node;
        // A damaged file may have a /Parent chain that loops; meeting an object a second time ends
        // the search as if the key were absent.
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

QPDFObjectHandle value_of(QPDFObjectHandle holder, const char* key) {
    return holder.isDictionary() ? holder.getKey(key) : QPDFObjectHandle::newNull();
}

// An option's text, and the value choosing it (its export value, else its
// text); none for an entry of /Opt that is no option.
struct Option {
    std::string shown;
    std::optional<std::string> exported;
    bool readable = true;
};
std::optional<Option> option_at(QPDFObjectHandle option) {
    if (option.isString()) return Option{option.getStringValue(), std::nullopt};
    // An entry that is neither a string nor a pair is skipped, while a pair with a non-string in
    // it makes the whole field unreadable. In ["DE" "Germany"], "Germany" is shown and "DE" is the
    // value that chooses it.
    if (!option.isArray() || option.getArrayNItems() < 2) return std::nullopt;
    QPDFObjectHandle value = option.getArrayItem(0), text = option.getArrayItem(1);
    if (!value.isString() || !text.isString()) return Option{{}, std::nullopt, false};
    return Option{text.getStringValue(), value.getStringValue()};
}

}  // namespace

ChoiceOptions ChoiceOptions::read(QPDFObjectHandle widget, bool editable) {
    ChoiceOptions read;
    read.options_ = value_of(holder_of(widget, "/Opt"), "/Opt");
    QPDFObjectHandle indices = value_of(holder_of(widget, "/I"), "/I");
    QPDFObjectHandle value = value_of(holder_of(widget, "/V"), "/V");
    // Chosen by /I first, then by /V: the first option it names, or every
    // option a list of values names.
    std::optional<std::string> named;
    std::set<std::string> listed;
    // An /I array wins even when it is empty: /V is then not looked at.
    if (!indices.isArray()) {
        if (value.isString()) {
            named = value.getStringValue();
        } else if (value.isArray()) {
            for (QPDFObjectHandle item : value.getArrayAsVector()) {
                if (item.isString()) listed.insert(item.getStringValue());
            }
        }
    }
    // The characters met: those of Latin-1 by code, the few others by set.
    std::bitset<256> latin;
    std::unordered_set<char32_t> others;
    bool left_out = false;
    const int entries = read.options_.isArray() ? read.options_.getArrayNItems() : 0;
    for (int entry = 0; entry < entries; ++entry) {
        const std::optional<Option> option = option_at(read.options_.getArrayItem(entry));
        if (!option) {
            // positions_ stays empty while option k is entry k of /Opt. The first entry skipped
            // fills in the positions so far, and later options add their own: with entry 1 of
            // three skipped, it ends as {0, 2}.
            if (!left_out) {
                left_out = true;
                read.positions_.resize(read.chosen_.size());
                std::iota(read.positions_.begin(), read.positions_.end(), std::size_t{0});
            }
            continue;
        }
        if (!option->readable) {
            // The result is partial from here: the options already met stay in it, but /I is not
            // applied and the character list stays empty.
            read.readable_ = false;
            return read;
        }
        const std::string& choosing = option->exported ? *option->exported : option->shown;
        bool on = false;
        // A single value chooses only the first option that matches, so duplicates stay off; a
        // list chooses every match. At most one of `named` and `listed` is filled, so the two
        // tests never compete.
        if (named && !read.first_chosen_) on = choosing == *named;
        if (!listed.empty()) on = listed.count(choosing) != 0;
        const std::optional<std::u32string> characters = characters_of(option->shown);
        if (!characters) {
            read.readable_ = false;
            return read;
        }
        for (char32_t c : *characters) {
            if (c < latin.size()) latin.set(c);
            else others.insert(c);
        }
        // Taken before the push below, the size is this option's own index.
        if (on && !read.first_chosen_) read.first_chosen_ = read.chosen_.size();
        if (left_out) read.positions_.push_back(static_cast<std::size_t>(entry));
        read.chosen_.push_back(on);
    }
    if (indices.isArray()) {
        for (QPDFObjectHandle index : indices.getArrayAsVector()) {
            // Indices that are negative, past the last option or not integers are ignored.
            if (index.isInteger() && index.getIntValue() >= 0 &&
                index.getIntValue() < static_cast<long long>(read.chosen_.size())) {
                read.chosen_[static_cast<std::size_t>(index.getIntValue())] = true;
            }
        }
        // The first chosen option is the lowest one, whatever the order in /I: [4 2] gives 2.
        for (std::size_t k = 0; k < read.chosen_.size() && !read.first_chosen_; ++k) {
            if (read.chosen_[k]) read.first_chosen_ = k;
        }
    }
    // A value matching no option is text the user typed, which only an editable field can hold; in
    // other fields it is dropped and nothing is chosen.
    if (named && !read.first_chosen_ && editable) {
        auto typed = characters_of(*named);
        if (!typed) read.readable_ = false;
        else read.typed_ = Text{*typed};
    }
    std::u32string& characters = read.characters_.characters;
    for (std::size_t c = 0; c < latin.size(); ++c) {
        if (latin[c]) characters += static_cast<char32_t>(c);
    }
    // The set has no fixed order, so its part is sorted. Its characters are all past the 256 codes
    // added before, so the whole string ends up ascending, without duplicates.
    const std::size_t from = characters.size();
    characters.append(others.begin(), others.end());
    std::sort(characters.begin() + static_cast<std::ptrdiff_t>(from), characters.end());
    return read;
}

Text ChoiceOptions::text(std::size_t k) const {
    // `k` counts the options kept, not the entries of /Opt, and must be below their number.
    const std::size_t entry = positions_.empty() ? k : positions_[k];
    QPDFObjectHandle options = options_;
    const std::optional<Option> option = option_at(options.getArrayItem(static_cast<int>(entry)));
    return Text{option ? characters_of(option->shown).value_or(std::u32string()) : std::u32string()};
}

ChoiceOptions& ChoiceFields::of(QPDFObjectHandle widget, bool editable) {
    QPDFObjectHandle holders[] = {holder_of(widget, "/Opt"), holder_of(widget, "/I"), holder_of(widget, "/V")};
    for (QPDFObjectHandle& holder : holders) {
        // Direct dictionaries have no object number to tell them apart, so their result is not
        // cached. It goes into the one unshared_ slot, which the next such call overwrites: the
        // caller must be done with the reference by then. A key held nowhere gives a null holder,
        // which passes this test.
        if (holder.isDictionary() && !holder.isIndirect()) {
            unshared_ = ChoiceOptions::read(widget, editable);
            return *unshared_;
        }
    }
    // `editable` is part of the key because it decides whether a typed value is kept. Changes made
    // to these objects after the first read do not renew the cached result.
    const auto key = std::tuple{holders[0].getObjGen(), holders[1].getObjGen(), holders[2].getObjGen(), editable};
    auto found = read_.find(key);
    if (found == read_.end()) found = read_.emplace(key, ChoiceOptions::read(widget, editable)).first;
    return found->second;
}

}  // namespace brivo::pdf_engine
