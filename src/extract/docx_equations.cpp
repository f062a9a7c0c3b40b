// Equations are read where they stand, in Word's linear format, so that the
// text says what the equation says:
// - subscripts after "_", superscripts after "^", nothing for an empty limit
//   or one the n-ary hides (Word writes every limit, empty or not);
// - a fraction with "/", one without a bar (a binomial's) with U+00A6:
//   "(n¦k)"; a delimiter with its characters;
// - an n-ary's body after U+2592, a function's argument after U+2061;
// - an argument of more than one element in brackets, "(a+b)/(c+d)", and an
//   n-ary's body or a function's argument in U+3016/U+3017; one character,
//   a number or a bracket of its own needs none ("v_i", "x^2", "(a+b)/2");
// - a square root U+221A, a cube or fourth root U+221B or U+221C, any other
//   degree inside the radicand's bracket before "&": "√(n&x)";
// - a matrix U+25A0 and an equation array U+2588 with their cells apart by
//   "&" and their rows by "@": "■(1&2@3&4)";
// - a limit under its base after U+252C, over it after U+2534.
// - equations side by side in a line, and scripted terms side by side, apart
//   by a space ("a=b c=d", "β_t x_t"): run together they would read as one.
// A display equation (m:oMathPara) is a line of its own.
//
// A bracket is only known to be needed once its argument has ended: the
// opening one is then put in where the argument began. Everything opened
// inside the argument has ended by then, so no position kept elsewhere moves.
#include "extract/internal/docx_equations.h"

#include "common/utf8.h"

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

// An on/off property's m:val: absent, or anything but "false", "0" and "off", is on.
bool switched_on(const std::optional<std::string>& value) {
    return !value || (*value != "false" && *value != "0" && *value != "off");
}

bool is_combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One character with the marks over it ("x", "x̂").
bool is_one_character(std::string_view text) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size();) {
        const utf8::DecodedChar decoded = utf8::decode_at(text, at);
        if (!is_combining(decoded.code_point) && ++characters > 1) return false;
        at += decoded.length;
    }
    return characters == 1;
}

// Digits, with a decimal point or comma between them ("12", "3.5").
bool is_number(std::string_view text) {
    if (text.empty() || !is_digit(text.front()) || !is_digit(text.back())) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!is_digit(text[at]) && !((text[at] == '.' || text[at] == ',') && is_digit(text[at + 1]))) return false;
    }
    return true;
}

bool is_name(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_ascii_letter); }

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

EquationText::Glyph& EquationText::Glyph::operator=(std::string_view character) {
    size_ = static_cast<std::uint8_t>(std::min(character.size(), sizeof bytes_));
    std::copy_n(character.data(), size_, bytes_);
    return *this;
}

EquationText::Kind EquationText::kind(std::string_view local_name) {
    static constexpr std::pair<std::string_view, Kind> kNames[] = {
        {"r", Kind::Other},  // the most common by far
        {"t", Kind::Other},
        {"e", Kind::Argument},
        {"oMath", Kind::Equation},
        {"oMathPara", Kind::DisplayEquation},
        {"sub", Kind::Subscript},
        {"sup", Kind::Superscript},
        {"sSub", Kind::Script},
        {"sSup", Kind::Script},
        {"sSubSup", Kind::Script},
        {"sPre", Kind::Script},
        {"f", Kind::Fraction},
        {"fPr", Kind::FractionProperties},
        {"type", Kind::FractionType},
        {"num", Kind::Numerator},
        {"den", Kind::Denominator},
        {"d", Kind::Delimiter},
        {"dPr", Kind::DelimiterProperties},
        {"begChr", Kind::BeginCharacter},
        {"endChr", Kind::EndCharacter},
        {"sepChr", Kind::SeparatorCharacter},
        {"nary", Kind::NAry},
        {"naryPr", Kind::NAryProperties},
        {"subHide", Kind::SubscriptHidden},
        {"supHide", Kind::SuperscriptHidden},
        {"rad", Kind::Radical},
        {"radPr", Kind::RadicalProperties},
        {"deg", Kind::Degree},
        {"degHide", Kind::DegreeHidden},
        {"acc", Kind::Accent},
        {"accPr", Kind::AccentProperties},
        {"chr", Kind::Character},
        {"m", Kind::Matrix},
        {"mr", Kind::MatrixRow},
        {"eqArr", Kind::EquationArray},
        {"func", Kind::Function},
        {"limLow", Kind::LowerLimit},
        {"limUpp", Kind::UpperLimit},
        {"lim", Kind::Limit},
    };
    for (const auto& [name, kind] : kNames) {
        if (name == local_name) return kind;
    }
    return Kind::Other;
}

bool EquationText::open(Kind kind, std::size_t depth, const std::optional<std::string>& value, bool showing,
                        std::string& out) {
    if (kind == Kind::Other) return false;
    // Elements of other vocabularies may stand between two math elements:
    // only one right inside another is its child here.
    while (!open_.empty() && open_.back().depth >= depth) open_.pop_back();
    property(kind, depth, value);
    Element element{kind, depth, showing};
    const bool left_out = start(element, out);
    if (left_out) element.showing = false;
    open_.push_back(element);
    return left_out;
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

// A math property: a delimiter's characters, an n-ary's or accent's character,
// a hidden limit or degree, a fraction's kind.
void EquationText::property(Kind kind, std::size_t depth, const std::optional<std::string>& value) {
    Element* properties = open_at(depth - 1);
    Element* object = open_at(depth - 2);
    if (!properties || !object) return;
    const std::string_view character = first_character(value ? std::string_view(*value) : std::string_view());
    if (properties->kind == Kind::DelimiterProperties && object->kind == Kind::Delimiter) {
        if (kind == Kind::BeginCharacter) object->chars[0] = character;
        if (kind == Kind::EndCharacter) object->chars[1] = character;
        if (kind == Kind::SeparatorCharacter) object->chars[2] = character;
    } else if (properties->kind == Kind::NAryProperties && object->kind == Kind::NAry) {
        if (kind == Kind::Character) object->chars[0] = character;
        if (kind == Kind::SubscriptHidden) object->sub_hidden = switched_on(value);
        if (kind == Kind::SuperscriptHidden) object->sup_hidden = switched_on(value);
    } else if (kind == Kind::Character && properties->kind == Kind::AccentProperties &&
               object->kind == Kind::Accent) {
        object->chars[0] = character;
    } else if (kind == Kind::DegreeHidden && properties->kind == Kind::RadicalProperties &&
               object->kind == Kind::Radical) {
        object->sub_hidden = switched_on(value);
    } else if (kind == Kind::FractionType && properties->kind == Kind::FractionProperties &&
               object->kind == Kind::Fraction) {
        object->chars[0] = value == "noBar" ? "\u00A6" : "/";
    }
}

// A math element starting: what Word's linear format writes before it.
bool EquationText::start(Element& element, std::string& out) {
    if (element.kind == Kind::Delimiter) {
        element.chars[0] = "(";
        element.chars[1] = ")";
        element.chars[2] = "|";
    } else if (element.kind == Kind::NAry) {
        element.chars[0] = "\u222B";  // an integral unless it says otherwise
    } else if (element.kind == Kind::Accent) {
        element.chars[0] = "\u0302";  // a circumflex unless it says otherwise
    } else if (element.kind == Kind::Fraction) {
        element.chars[0] = "/";  // a bar unless it says otherwise
    }
    if (!element.showing) return false;
    Element* parent = open_at(element.depth - 1);
    const Kind within = parent ? parent->kind : Kind::Other;
    if (within == Kind::NAry && !parent->started &&
        (element.kind == Kind::Subscript || element.kind == Kind::Superscript || element.kind == Kind::Argument)) {
        out += parent->chars[0].view();
        parent->started = true;
    }
    element.marker_from = out.size();
    // Equations side by side in a line, or scripts side by side in one argument.
    const bool equation_after_equation = element.kind == Kind::Equation && within != Kind::DisplayEquation &&
                                         equation_end_ && equation_end_->at == out.size();
    const bool script_after_script = element.kind == Kind::Script && script_end_ &&
                                     script_end_->at == out.size() && script_end_->depth == element.depth;
    if (equation_after_equation || script_after_script) out += ' ';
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
    case Kind::Superscript:
        if (within == Kind::NAry && (element.kind == Kind::Subscript ? parent->sub_hidden : parent->sup_hidden)) {
            return true;
        }
        out += element.kind == Kind::Subscript ? '_' : '^';
        element.brackets = Brackets::Round;
        element.marker_goes = true;
        break;
    case Kind::Numerator:
        if (within == Kind::Fraction) element.brackets = Brackets::Round;
        break;
    case Kind::Denominator:
        if (within == Kind::Fraction) {
            out += parent->chars[0].view();
            element.brackets = Brackets::Round;
        }
        break;
    case Kind::Degree:
        if (within == Kind::Radical) {
            if (parent->sub_hidden) return true;
            parent->degree_from = out.size();
            parent->degree_to = out.size();
        }
        break;
    case Kind::Limit:
        if (within == Kind::LowerLimit || within == Kind::UpperLimit) {
            out += within == Kind::LowerLimit ? "\u252C" : "\u2534";
            element.brackets = Brackets::Round;
            element.marker_goes = true;
        }
        break;
    case Kind::Matrix:
        out += "\u25A0(";
        break;
    case Kind::EquationArray:
        out += "\u2588(";
        break;
    case Kind::MatrixRow:
        if (within == Kind::Matrix) {
            if (parent->started) out += '@';
            parent->started = true;
        }
        break;
    case Kind::Argument:
        if (parent) argument_start(element, *parent, out);
        break;
    default:
        break;
    }
    element.from = out.size();
    return false;
}

// An m:e starting: what stands before it depends on what it is the argument of.
void EquationText::argument_start(Element& element, Element& parent, std::string& out) {
    switch (parent.kind) {
    case Kind::Delimiter:
        out += parent.chars[parent.started ? 2 : 0].view();
        parent.started = true;
        break;
    case Kind::Radical:
        radicand_start(element, parent, out);
        break;
    case Kind::NAry:
        out += "\u2592";
        element.brackets = Brackets::White;
        element.marker_goes = true;
        break;
    case Kind::Function:
        out += "\u2061";
        element.brackets = Brackets::White;
        element.marker_goes = true;
        break;
    case Kind::Script:
        element.brackets = Brackets::Round;
        break;
    case Kind::LowerLimit:
    case Kind::UpperLimit:
        element.brackets = Brackets::RoundUnlessName;
        break;
    case Kind::MatrixRow:
    case Kind::EquationArray:
        if (parent.started) out += parent.kind == Kind::MatrixRow ? '&' : '@';
        parent.started = true;
        break;
    default:
        break;
    }
}

// A radicand starting: the degree, written before it, becomes the root's
// character or goes inside the radicand's bracket.
void EquationText::radicand_start(Element& element, Element& radical, std::string& out) {
    std::string degree;
    if (radical.degree_to == out.size() && radical.degree_from <= radical.degree_to) {
        degree = trimmed(std::string_view(out).substr(radical.degree_from));
        out.resize(radical.degree_from);
        cut_to(out.size());
        element.marker_from = out.size();
    }
    radical.degree_to = kNowhere;
    if (degree.empty()) {
        out += "\u221A";
        element.brackets = Brackets::Round;
    } else if (degree == "3" || degree == "4") {
        out += degree == "3" ? "\u221B" : "\u221C";
        element.brackets = Brackets::Round;
    } else {
        out += "\u221A(";
        out += degree;
        out += '&';
        radical.degree_inside = true;
    }
}

// A math element ending: what Word's linear format writes after it.
void EquationText::end(const Element& closing, std::string& out) {
    if (!closing.showing) return;
    Element* parent = open_at(closing.depth - 1);
    switch (closing.kind) {
    case Kind::Delimiter:
        if (!closing.started) out += closing.chars[0].view();
        out += closing.chars[1].view();
        break;
    case Kind::NAry:
        if (!closing.started) out += closing.chars[0].view();
        break;
    case Kind::Radical:
        if (closing.degree_inside) out += ')';
        break;
    case Kind::Matrix:
    case Kind::EquationArray:
        out += ')';
        break;
    case Kind::Degree:
        if (parent && parent->kind == Kind::Radical) parent->degree_to = out.size();
        break;
    case Kind::Argument:
        if (parent && parent->kind == Kind::Accent) out += parent->chars[0].view();
        break;
    case Kind::DisplayEquation:
        out += '\n';
        display_end_ = out.size();
        break;
    case Kind::Equation:
        if (!parent || parent->kind != Kind::DisplayEquation) side_by_side_end(closing, equation_end_, out);
        break;
    case Kind::Script:
        side_by_side_end(closing, script_end_, out);
        break;
    default:
        break;
    }
    if (closing.brackets != Brackets::None) set_apart(closing, out);
    // A bracket that is all of its argument's content sets it apart already.
    const bool bracket = closing.kind == Kind::Delimiter || closing.kind == Kind::Matrix ||
                         closing.kind == Kind::EquationArray;
    if (bracket && parent && parent->showing && parent->from == closing.marker_from) {
        parent->whole_until = out.size();
    }
}

// An argument ending: nothing, not even its marker, when it is empty; in
// brackets when it is more than one element.
void EquationText::set_apart(const Element& argument, std::string& out) {
    if (argument.from > out.size()) return;  // taken back out
    if (argument.from == out.size()) {
        if (argument.marker_goes && argument.marker_from <= out.size()) out.resize(argument.marker_from);
        return;
    }
    const std::string_view content = trimmed(std::string_view(out).substr(argument.from));
    if (argument.whole_until == out.size() || is_one_character(content) || is_number(content) ||
        (argument.brackets == Brackets::RoundUnlessName && is_name(content))) {
        return;
    }
    const bool white = argument.brackets == Brackets::White;
    const std::string_view opening = white ? "\u3016" : "(";
    out.insert(argument.from, opening);
    out += white ? "\u3017" : ")";
    moved(argument.from, opening.size());
}

void EquationText::moved(std::size_t at, std::size_t by) {
    if (display_end_ && *display_end_ > at) *display_end_ += by;
    for (auto* end : {&equation_end_, &script_end_}) {
        if (*end && (*end)->at > at) (*end)->at += by;
    }
}

// What stands between it and the one before, a space, goes with it when it is
// empty: the next one is then kept apart from the one before.
void EquationText::side_by_side_end(const Element& closing, std::optional<End>& end, std::string& out) {
    if (closing.from > out.size()) return;  // taken back out
    if (closing.from < out.size()) {
        end = End{out.size(), closing.depth};
    } else if (closing.marker_from < closing.from) {
        out.resize(closing.marker_from);
    }
}

}  // namespace brivo::extract::internal
