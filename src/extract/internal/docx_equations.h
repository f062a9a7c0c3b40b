// Equations (OMML) in a DOCX main part, as text. The walk over the part tells
// this writer of each math element that opens and closes, and writes the
// runs' text itself; the writer adds what Word's linear format writes around
// them. It keeps its own stack of the math elements open, each with its depth
// in the part, so that it knows which is a direct child of which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::extract::internal {

class EquationText {
public:
    // The math elements that add characters of their own or say how.
    enum class Kind : std::uint8_t {
        Other, Equation, DisplayEquation, Subscript, Superscript, Script, Fraction, Numerator, Denominator,
        Delimiter, DelimiterProperties, BeginCharacter, EndCharacter, SeparatorCharacter, Argument, NAry,
        NAryProperties, SubscriptHidden, SuperscriptHidden, Radical, RadicalProperties, Degree, DegreeHidden,
        Accent, AccentProperties, Character, Matrix, MatrixRow, EquationArray, Function, LowerLimit, UpperLimit,
        Limit, FractionProperties, FractionType
    };

    // The kind of a math element by its local name.
    static Kind kind(std::string_view local_name);

    // A math element opens at `depth` (1 for the root element); `value` is its
    // m:val, `showing` whether its text is read. Writes to `out` what comes
    // before it. True when its content is to be left out: a hidden limit or degree.
    bool open(Kind kind, std::size_t depth, const std::optional<std::string>& value, bool showing, std::string& out);
    // An element at `depth` closes; when it is the innermost math element,
    // writes to `out` what comes after it.
    void close(std::size_t depth, std::string& out);

    // Whether a display equation of the paragraph being read ended its line
    // with `out` at `size` bytes.
    bool line_ended_at(std::size_t size) const { return display_end_ == size; }
    // A paragraph ends.
    void paragraph_ended() { display_end_.reset(); }
    // Text from `size` on was taken back out.
    void cut_to(std::size_t size) {
        if (display_end_ && *display_end_ > size) display_end_.reset();
        for (auto* end : {&equation_end_, &script_end_}) {
            if (*end && (*end)->at > size) end->reset();
        }
    }

private:
    // One character in UTF-8, kept in place: it must cost nothing to make, move and drop.
    class Glyph {
    public:
        Glyph& operator=(std::string_view character);
        std::string_view view() const { return {bytes_, size_}; }

    private:
        char bytes_[4]{};
        std::uint8_t size_ = 0;
    };
    static constexpr std::size_t kNowhere = SIZE_MAX;
    // Where an equation or a script ended in out, and its depth.
    struct End {
        std::size_t at;
        std::size_t depth;
    };
    // How an argument is set apart when it is more than one element.
    enum class Brackets : std::uint8_t { None, Round, White, RoundUnlessName };
    struct Element {
        Kind kind = Kind::Other;
        std::size_t depth = 0;
        bool showing = false;
        bool started = false;  // a delimiter, n-ary, matrix, row or array whose first part has begun
        bool sub_hidden = false;  // an n-ary's lower limit, a radical's degree
        bool sup_hidden = false;  // an n-ary's upper limit
        bool degree_inside = false;  // a radical written with its degree inside the bracket
        Brackets brackets = Brackets::None;
        bool marker_goes = false;  // an empty argument takes its marker with it
        std::size_t marker_from = 0;  // where the marker before it began in out
        std::size_t from = 0;         // where its content began in out
        std::size_t whole_until = 0;  // where a bracket that is all its content ended, if one is
        std::size_t degree_from = kNowhere;  // a radical's degree, until its radicand takes it
        std::size_t degree_to = kNowhere;
        // A delimiter's begin, end and separator characters; an n-ary's or accent's character, or a
        // fraction's, first.
        Glyph chars[3]{};
    };

    // The math element open at `depth`, if any.
    Element* open_at(std::size_t depth);
    void property(Kind kind, std::size_t depth, const std::optional<std::string>& value);
    // Whether the element is left out.
    bool start(Element& element, std::string& out);
    void argument_start(Element& element, Element& parent, std::string& out);
    void radicand_start(Element& element, Element& radical, std::string& out);
    void end(const Element& closing, std::string& out);
    void set_apart(const Element& argument, std::string& out);
    // Where the text a later element must keep apart from ended: it moves with a bracket put in before it.
    void moved(std::size_t at, std::size_t by);
    // An equation or script ending: the next of its kind right after it is kept apart, unless it wrote nothing.
    void side_by_side_end(const Element& closing, std::optional<End>& end, std::string& out);

    std::vector<Element> open_;
    std::optional<std::size_t> display_end_;  // out's size after a display equation in this paragraph
    std::optional<End> equation_end_;  // the last equation in a line that wrote something
    std::optional<End> script_end_;    // the last script (subscript, superscript) that wrote something
};

}  // namespace brivo::extract::internal
