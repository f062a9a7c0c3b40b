// Equations are read where they stand, in Word's linear format as far as it
// takes: subscripts after "_", superscripts after "^", fractions with "/",
// delimiters with their characters. A display equation (m:oMathPara) is a
// line of its own.
#include "extract/internal/docx_equations.h"

#include <algorithm>
#include <utility>

namespace brivo::extract::internal {

namespace {

// The first UTF-8 character of a value (a math character is one).
std::string_view first_character(std::string_view value) {
    if (value.empty()) return {};
    const auto lead = static_cast<unsigned char>(value[0]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return value.substr(0, length);
}

}  // namespace

EquationText::Glyph& EquationText::Glyph::operator=(std::string_view character) {
    size_ = static_cast<std::uint8_t>(std::min(character.size(), sizeof bytes_));
    std::copy_n(character.data(), size_, bytes_);
    return *this;
}

EquationText::Kind EquationText::kind(std::string_view local_name) {
    static constexpr std::pair<std::string_view, Kind> kNames[] = {
        {"oMath", Kind::Equation},
        {"oMathPara", Kind::DisplayEquation},
        {"sub", Kind::Subscript},
        {"sup", Kind::Superscript},
        {"f", Kind::Fraction},
        {"den", Kind::Denominator},
        {"d", Kind::Delimiter},
        {"dPr", Kind::DelimiterProperties},
        {"begChr", Kind::BeginCharacter},
        {"endChr", Kind::EndCharacter},
        {"sepChr", Kind::SeparatorCharacter},
        {"e", Kind::Argument},
        {"nary", Kind::NAry},
        {"naryPr", Kind::NAryProperties},
        {"rad", Kind::Radical},
        {"acc", Kind::Accent},
        {"accPr", Kind::AccentProperties},
        {"chr", Kind::Character},
    };
    for (const auto& [name, kind] : kNames) {
        if (name == local_name) return kind;
    }
    return Kind::Other;
}

void EquationText::open(Kind kind, std::size_t depth, const std::optional<std::string>& value, bool showing,
                        std::string& out) {
    if (kind == Kind::Other) return;
    // Elements of other vocabularies may stand between two math elements:
    // only one right inside another is its child here.
    while (!open_.empty() && open_.back().depth >= depth) open_.pop_back();
    property(kind, depth, first_character(value ? std::string_view(*value) : std::string_view()));
    Element element{kind, depth, showing};
    start(element, out);
    open_.push_back(element);
}

void EquationText::close(std::size_t depth, std::string& out) {
    if (open_.empty() || open_.back().depth != depth) return;
    const Element closing = open_.back();
    open_.pop_back();
    end(closing, out);
}

EquationText::Element* EquationText::open_at(std::size_t depth) {
    for (auto element = open_.rbegin(); element != open_.rend() && element->depth >= depth; ++element) {
        if (element->depth == depth) return &*element;
    }
    return nullptr;
}

// A math property: a delimiter's characters, an n-ary's or accent's character.
void EquationText::property(Kind kind, std::size_t depth, std::string_view value) {
    Element* properties = open_at(depth - 1);
    Element* object = open_at(depth - 2);
    if (!properties || !object) return;
    if (properties->kind == Kind::DelimiterProperties && object->kind == Kind::Delimiter) {
        if (kind == Kind::BeginCharacter) object->chars[0] = value;
        if (kind == Kind::EndCharacter) object->chars[1] = value;
        if (kind == Kind::SeparatorCharacter) object->chars[2] = value;
    } else if (kind == Kind::Character &&
               ((properties->kind == Kind::NAryProperties && object->kind == Kind::NAry) ||
                (properties->kind == Kind::AccentProperties && object->kind == Kind::Accent))) {
        object->chars[0] = value;
    }
}

// A math element starting: what Word's linear format writes before it.
void EquationText::start(Element& element, std::string& out) {
    if (element.kind == Kind::Delimiter) {
        element.chars[0] = "(";
        element.chars[1] = ")";
        element.chars[2] = "|";
    } else if (element.kind == Kind::NAry) {
        element.chars[0] = "\u222B";  // an integral unless it says otherwise
    } else if (element.kind == Kind::Accent) {
        element.chars[0] = "\u0302";  // a circumflex unless it says otherwise
    }
    if (!element.showing) return;
    Element* parent = open_at(element.depth - 1);
    const Kind within = parent ? parent->kind : Kind::Other;
    if (within == Kind::NAry && !parent->started &&
        (element.kind == Kind::Subscript || element.kind == Kind::Superscript || element.kind == Kind::Argument)) {
        out += parent->chars[0].view();
        parent->started = true;
    }
    switch (element.kind) {
    case Kind::DisplayEquation:
        if (!out.empty() && out.back() != '\n') out += '\n';
        break;
    case Kind::Equation:
        if (within == Kind::DisplayEquation) {
            if (parent->started) out += '\n';
            parent->started = true;
        }
        break;
    case Kind::Subscript:
        out += '_';
        break;
    case Kind::Superscript:
        out += '^';
        break;
    case Kind::Denominator:
        if (within == Kind::Fraction) out += '/';
        break;
    case Kind::Argument:
        if (within == Kind::Delimiter) {
            out += parent->chars[parent->started ? 2 : 0].view();
            parent->started = true;
        } else if (within == Kind::Radical) {
            out += "\u221A";
        }
        break;
    default:
        break;
    }
}

// A math element ending: what Word's linear format writes after it.
void EquationText::end(const Element& closing, std::string& out) {
    if (!closing.showing) return;
    Element* parent = open_at(closing.depth - 1);
    if (closing.kind == Kind::Delimiter) {
        if (!closing.started) out += closing.chars[0].view();
        out += closing.chars[1].view();
    } else if (closing.kind == Kind::NAry && !closing.started) {
        out += closing.chars[0].view();
    } else if (closing.kind == Kind::Argument && parent && parent->kind == Kind::Accent) {
        out += parent->chars[0].view();
    } else if (closing.kind == Kind::DisplayEquation) {
        out += '\n';
        display_end_ = out.size();
    }
}

}  // namespace brivo::extract::internal
