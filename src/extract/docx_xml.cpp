// The walk over a DOCX main part. A small pull tokenizer of our own rather
// than a general XML parser, because the rules are about events as written:
// <w:p/> must not count as a paragraph end, undeclared entities yield nothing
// instead of failing, and the walk stops as soon as it has enough text, never
// looking at (or judging) what follows. End of input, wherever it falls, ends
// the walk: an entry cut by the size limit simply ends there.
//
// Elements are told by their namespace, whatever prefix a writer chose: the
// xmlns declarations of each element are kept while it is open, each prefix
// mapped to its innermost binding, so a lookup costs one prefix however many
// declarations are in scope. A prefix "w" that nothing declares still means
// WordprocessingML, as hand-made files use it.
//
// Markup compatibility: of an mc:AlternateContent only one branch is read,
// the first mc:Choice whose Requires names only WordprocessingML (the one
// vocabulary the walk knows), else the mc:Fallback. Word writes each text box
// twice that way, as a DrawingML shape and as a VML picture. When neither
// comes, the first mc:Choice is read after all: some editors write a text box
// as that choice alone. It is read as it comes and set aside at its end until
// the alternatives close. The branches left aside are still checked as XML.
//
// The text is the document as Word shows it with the tracked changes made:
// runs marked hidden (w:vanish) add nothing, nor do deletions and the old
// place of a move (w:del, w:moveFrom), nor the placeholder of an empty content
// control. A control flagged as showing its placeholder (w:showingPlcHdr) is
// left out when its content is that placeholder: its text is that of the
// docPart it names, whatever the style, as templates write their prompts in
// styles of their own; when the package holds no such docPart, every run with
// text is in the placeholder text style. Form fillers write content and leave
// the flag on, some in the placeholder's run and style. A paragraph whose mark is
// hidden, deleted or moved away runs on into the next one, but not past a
// table cell's end or into a table; a drop cap, a framed paragraph of its own,
// runs on into its word. Tab stops (w:tabs) are definitions, not tabs; a
// non-breaking hyphen is written "-", a soft hyphen not at all.
//
// Equations (OMML) are read where they stand, in Word's linear format, by
// docx_equations.cpp: arguments set apart, matrices by cell, fractions with
// "/" (a binomial's with "¦"), delimiters with their characters, equations and
// scripted terms side by side apart by a space. A display equation
// (m:oMathPara) is a line of its own. The Symbol font's characters, inserted
// (w:sym) or typed in a run whose font for them is Symbol, are given as
// Unicode; a w:sym of any other font has no text meaning and adds nothing.
//
// ASCII typed in a run whose font for it is Symbol is the Symbol font's too
// (a+b=p shows as the Greek letters). Other symbol fonts (Wingdings, Webdings
// and the like) draw pictures: their private-use characters add nothing, as
// their w:sym does not.
//
// Ruby (furigana): the base stands in its sentence and the reading, written
// before it, follows it in brackets: 大阪(おおさか). The reading set aside
// counts toward the text budget as any text does; a walk that stops inside a
// ruby leaves its reading out, as it would come after what was read.
//
// The text budget holds inside a run too: a run longer than what is left of it
// is cut, so the text ends at most one character past the budget.
//
// Checked: tags and end tags are complete, end tags match their start tags,
// every "&" begins a reference ending in ";", attribute values are quoted,
// no text outside the root element, at most kMaxDepth elements open at once,
// and an XML declaration naming an encoding names UTF-8 (the only one read).
// Character references inside w:t must name a valid character. The text
// handed back is UTF-8: bytes of w:t that are not become U+FFFD.
#include "extract/internal/readers.h"

#include "extract/internal/docx_equations.h"
#include "extract/internal/symbol_font.h"

#include "common/log.h"
#include "common/utf8.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brivo::extract::internal {

namespace {

constexpr std::size_t kBufferSize = 8192;
constexpr std::size_t kLongestReference = 64;
// The longest XML declaration read; a longer one is not a declaration we know.
constexpr std::size_t kLongestDeclaration = 1024;

constexpr std::string_view kLog = "brivo_lib::extract";
constexpr std::string_view kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kStrictWordNamespace = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kCompatibilityNamespace = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::string_view kMathNamespace = "http://schemas.openxmlformats.org/officeDocument/2006/math";
constexpr std::string_view kStrictMathNamespace = "http://purl.oclc.org/ooxml/officeDocument/math";
// Word's English id of the placeholder text style.
constexpr std::string_view kPlaceholderStyle = "PlaceholderText";
// The longest Requires list kept (and namespace name compared); a longer list
// counts as naming something not understood.
constexpr std::size_t kLongestRequires = 256;
// The longest attribute value kept of those the walk reads (w:val, fonts,
// docPart names); a longer one is kept empty.
constexpr std::size_t kLongestValue = 256;

struct Malformed {};
struct Stopped {};

struct PrefixHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view prefix) const { return std::hash<std::string_view>{}(prefix); }
};

class Walk {
public:
    Walk(const XmlSource& source, std::size_t max_chars, const ReadStop& stop,
         const PlaceholderLookup& placeholders = {}, bool glossary = false)
        : source_(source),
          stop_(stop),
          placeholders_(placeholders),
          glossary_(glossary),
          budget_(max_chars > SIZE_MAX / 4 ? SIZE_MAX : max_chars * 4) {}

    std::expected<std::string, ExtractError> run() {
        try {
            skip_bom();
            while (!over_budget() && peek() != kEnd) {
                event();
            }
            finish();
        } catch (const Malformed&) {
            return std::unexpected(ExtractError::damaged(std::string(kDocxUnreadable)));
        } catch (const Stopped&) {
            return std::unexpected(ExtractError::stopped());
        }
        if (!utf8::is_valid(out_)) {
            return utf8::lossy(out_);
        }
        return std::move(out_);
    }

    // Taken by the glossary walk: each docPart's text by its name.
    std::unordered_map<std::string, std::string> doc_parts() { return std::move(doc_parts_); }

private:
    static constexpr int kEnd = -1;
    // Elements open at once; XML parsers commonly stop at this depth too.
    static constexpr std::size_t kMaxDepth = 256;

    // The WordprocessingML elements the walk acts on or looks inside; a math
    // run and its text read as the WordprocessingML ones do.
    enum class Word {
        Other, Text, Paragraph, Break, Tab, NoBreakHyphen, Run, RunProperties, ParagraphProperties, TabStops,
        Hidden, Deleted, MovedFrom, Control, ControlProperties, ControlContent, ShowingPlaceholder, Symbol,
        RunFonts, RightToLeft, ComplexScript, Frame, Table, TableCell, RunStyle, Placeholder, DocPart,
        DocPartProperties, DocPartName, DocPartBody,
        Ruby, RubyText
    };
    enum class Namespace { Other, Word, Compatibility, Math };
    // What a run's font for a kind of character makes of it: text, the Symbol
    // font's characters, or pictures (Wingdings and the like).
    enum class Font : std::uint8_t { Text, Symbol, Pictures };
    enum class Compatibility { Other, AlternateContent, Choice, Fallback };
    // How a child of an open mc:AlternateContent is read: taken, held back
    // (its first choice, before any branch is taken) or left aside.
    enum class Branch { NotABranch, Taken, Held, LeftAside };
    struct Open {
        std::string name;                 // as written, for the end tag
        std::size_t declarations_before;  // declarations_ size before its own
        Word word = Word::Other;
        bool hides = false;         // a run marked hidden
        bool mark_removed = false;  // a paragraph whose mark is hidden, deleted or moved away, or a drop cap
        bool placeholder = false;   // a content control flagged as showing its placeholder
        bool placeholder_style = false;  // a run in the placeholder text style
        Font ascii_font = Font::Text;    // a run's font for ASCII
        Font other_font = Font::Text;    // ... for the characters beyond it
        Font cs_font = Font::Text;       // ... for all of them in complex script
        bool complex_script = false;     // a run of complex script (right to left)
        std::string part_name{};         // a control's docPart, or a docPart's name
    };
    // A content control flagged as showing its placeholder, its content open.
    struct Pending {
        std::size_t depth;       // open_.size() with its w:sdtContent open
        std::size_t from;        // where its content began in out_
        bool other_text = false;  // text in a run not in the placeholder text style
        std::string doc_part;
    };
    // An open w:ruby: its reading comes before its base and is set aside until it ends.
    struct Ruby {
        std::size_t depth;          // open_.size() with the w:ruby open
        std::optional<std::size_t> reading_from;  // where its open w:rt's text began in out_
        std::string reading;
    };
    // Each prefix in scope ("" for the default namespace) with its innermost binding.
    using Scope = std::unordered_map<std::string, Namespace, PrefixHash, std::equal_to<>>;
    // A declaration of an open element: the binding it set and the one it hides.
    struct Declaration {
        Scope::value_type* binding;
        std::optional<Namespace> shadowed;
    };
    struct Alternates {
        std::size_t depth = 0;       // open_.size() with the mc:AlternateContent open
        bool chosen = false;         // a branch has been taken
        bool choice_seen = false;    // its first mc:Choice has begun
        std::size_t held_depth = 0;  // open_.size() with that choice open while it is held back
        std::size_t held_from = 0;   // where its text began in out_
        std::string held;            // its text, added should no branch be taken
    };

    // ---- input: buffered, XML line ends normalised (CR LF and CR -> LF) ----
    // Refills the buffer when it is used up; false at the end of input.
    bool fill() {
        if (pos_ < len_) {
            return true;
        }
        if (eof_) {
            return false;
        }
        if (stop_ && stop_()) {
            throw Stopped{};
        }
        const std::ptrdiff_t got = source_(buffer_, kBufferSize);
        if (got < 0) {
            throw Malformed{};
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        return true;
    }
    int raw_peek() { return fill() ? static_cast<unsigned char>(buffer_[pos_]) : kEnd; }
    // The next character, not consumed; the LF of a CR LF pair is skipped here.
    int peek() {
        while (fill()) {
            const char c = buffer_[pos_];
            if (after_cr_ && c == '\n') {
                ++pos_;
                after_cr_ = false;
                continue;
            }
            return c == '\r' ? '\n' : static_cast<unsigned char>(c);
        }
        return kEnd;
    }
    int get() {
        const int c = peek();
        if (c == kEnd) {
            throw EndOfInput{};
        }
        after_cr_ = buffer_[pos_] == '\r';
        ++pos_;
        return c;
    }
    struct EndOfInput {};

    void skip_bom() {
        static constexpr unsigned char bom[] = {0xEF, 0xBB, 0xBF};
        if (raw_peek() != bom[0]) {
            return;
        }
        for (unsigned char b : bom) {
            if (raw_peek() != b) {
                throw Malformed{};
            }
            ++pos_;
        }
    }

    // The text read so far: what is written and the ruby readings set aside.
    std::size_t read_size() const { return out_.size() + aside_; }
    bool over_budget() const { return read_size() > budget_; }
    // Bytes that may still be added before the walk stops: one past the budget.
    std::size_t room() const {
        if (over_budget()) return 0;
        const std::size_t left = budget_ - read_size();
        return left == SIZE_MAX ? left : left + 1;
    }
    // Outside a branch of alternatives left aside and content left out.
    bool reading() const { return skip_depth_ == 0; }
    // Reading, and outside hidden runs.
    bool showing() const { return reading() && hidden_runs_ == 0; }
    bool reading_text() const { return in_text_ && showing(); }

    // ---- events -----------------------------------------------------------
    void event() {
        try {
            const int c = peek();
            if (c == '<') {
                get();
                markup();
                seen_markup_ = true;
            } else if (c == '&') {
                get();
                reference();
            } else {
                characters();
            }
        } catch (const EndOfInput&) {
            // Input ended inside a construct: the walk ends with what it has.
        }
    }

    // Character data, taken a buffer's worth at a time.
    void characters() {
        while (true) {
            const int first = peek();
            if (first == kEnd || first == '<' || first == '&') {
                return;
            }
            std::size_t stop = pos_;
            while (stop < len_ && buffer_[stop] != '<' && buffer_[stop] != '&') {
                ++stop;
            }
            const std::string_view run(buffer_ + pos_, stop - pos_);
            pos_ = stop;
            if (reading_text()) {
                // Cut to the room left; line-end normalisation may shrink a
                // piece, so the rest of the run follows while room is left.
                std::string_view rest = run;
                while (!rest.empty() && !over_budget()) {
                    const std::string_view piece = rest.substr(0, room());
                    append_normalised(piece);
                    rest.remove_prefix(piece.size());
                }
                if (over_budget()) {
                    return;
                }
            } else if (open_.empty() && run.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                throw Malformed{};  // text outside the root element
            } else {
                after_cr_ = run.back() == '\r';
            }
        }
    }

    void append_normalised(std::string_view run) {
        for (char c : run) {
            if (c == '\r') {
                out_ += '\n';
                after_cr_ = true;
            } else if (c == '\n' && after_cr_) {
                after_cr_ = false;
            } else {
                out_ += c;
                after_cr_ = false;
            }
        }
    }

    void markup() {
        const int c = peek();
        if (c == '?') {
            processing_instruction();
        } else if (c == '!') {
            get();
            bang();
        } else if (c == '/') {
            get();
            end_tag();
        } else {
            start_tag();
        }
    }

    void bang() {
        if (peek() == '-') {
            expect("--");
            skip_until("-->");
        } else if (peek() == '[') {
            expect("[CDATA[");
            cdata();
        } else {
            declaration();
        }
    }

    void cdata() {
        // Text up to "]]>", kept only inside w:t.
        std::size_t brackets = 0;
        while (true) {
            const int c = get();
            if (c == '>' && brackets >= 2) {
                brackets -= 2;
                append_brackets(brackets);
                return;
            }
            if (c == ']') {
                ++brackets;
                continue;
            }
            append_brackets(brackets);
            brackets = 0;
            if (reading_text()) {
                out_ += static_cast<char>(c);
            }
            if (over_budget()) {
                return;  // the walk ends here, never looking at the rest
            }
        }
    }
    void append_brackets(std::size_t count) {
        if (reading_text()) {
            out_.append(std::min(count, room()), ']');
        }
    }

    // <!DOCTYPE ...> with an optional [internal subset]; nothing in it is used.
    void declaration() {
        int depth = 0;
        int quote = 0;
        while (true) {
            const int c = get();
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            } else if (c == '>' && depth <= 0) {
                return;
            }
        }
    }

    // A processing instruction; the XML declaration's encoding must be UTF-8.
    void processing_instruction() {
        get();  // '?'
        const bool first = !seen_markup_;
        std::string text;
        while (!text.ends_with("?>")) {
            text += static_cast<char>(get());
            if (text.size() > kLongestDeclaration) {
                skip_until("?>");
                return;
            }
        }
        if (first && text.starts_with("xml") && text.size() > 3 && is_blank(text[3])) {
            check_declared_encoding(text);
        }
    }

    static void check_declared_encoding(const std::string& declaration) {
        const std::size_t at = declaration.find("encoding");
        if (at == std::string::npos) {
            return;
        }
        std::size_t i = at + 8;
        while (i < declaration.size() && (is_blank(declaration[i]) || declaration[i] == '=')) ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
            throw Malformed{};
        }
        const std::size_t end = declaration.find(declaration[i], i + 1);
        if (end == std::string::npos) {
            throw Malformed{};
        }
        std::string name = declaration.substr(i + 1, end - i - 1);
        for (char& ch : name) {
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        if (name != "UTF-8" && name != "UTF8") {
            log_warn(kLog, "DOCX: codifica dichiarata {} non letta: solo UTF-8", utf8::lossy(name.substr(0, 40)));
            throw Malformed{};
        }
    }

    void start_tag() {
        Open element{read_name(), declarations_.size()};
        requires_.reset();
        attributes_.clear();
        bool empty = false;
        while (true) {
            skip_blanks();
            const int c = get();
            if (c == '>') {
                break;
            }
            if (c == '/') {
                if (get() != '>') throw Malformed{};
                empty = true;
                break;
            }
            attribute(c);
        }
        element.word = word_element(element.name);
        if (element.word == Word::Tab && parent_is(1, Word::TabStops)) {
            element.word = Word::Other;  // a tab stop's definition
        }
        const EquationText::Kind math = math_element(element.name);
        const Word word = element.word;
        const Compatibility compatibility = compatibility_element(element.name);
        const Branch branch = branch_of(compatibility);
        mark(word);
        if (empty) {
            if (branch != Branch::LeftAside) {
                element_content(word);
                equations_.open(math, open_.size() + 1, attributes_.val, showing(), out_);
                equations_.close(open_.size() + 1, out_);
            }
            undeclare_to(element.declarations_before);
            return;
        }
        if (open_.size() >= kMaxDepth) {
            log_warn(kLog, "DOCX: oltre {} elementi aperti uno dentro l'altro: lettura interrotta", kMaxDepth);
            throw Malformed{};
        }
        const bool math_left_out =
            equations_.open(math, open_.size() + 1, attributes_.val, showing() && branch != Branch::LeftAside, out_);
        open_.push_back(std::move(element));
        if (reading() && (branch == Branch::LeftAside || content_left_out(word) || math_left_out)) {
            skip_depth_ = open_.size();
        }
        if (reading() && word == Word::ControlContent && parent_is(2, Word::Control) &&
            open_[open_.size() - 2].placeholder) {
            pending_.push_back({open_.size(), out_.size(), false, open_[open_.size() - 2].part_name});
        }
        if (glossary_ && word == Word::DocPartBody) {
            body_from_ = out_.size();
        }
        if (word == Word::Ruby) {
            rubies_.push_back({open_.size(), std::nullopt, {}});
        } else if (word == Word::RubyText && !rubies_.empty() && rubies_.back().depth + 1 == open_.size()) {
            rubies_.back().reading_from = out_.size();
        }
        if (branch == Branch::Held) {
            alternates_.back().held_depth = open_.size();
            alternates_.back().held_from = out_.size();
        }
        if (compatibility == Compatibility::AlternateContent) {
            alternates_.emplace_back().depth = open_.size();
        }
        if (word == Word::Text) {
            begin_text();
        } else {
            element_content(word);
        }
    }

    // Whether the element `up` levels above the one being started is a `word`
    // (1: its parent).
    bool parent_is(std::size_t up, Word word) const {
        return open_.size() >= up && open_[open_.size() - up].word == word;
    }

    // How an element just started is read when it is a child of an open
    // mc:AlternateContent: its first understood branch is taken; before one is,
    // its first choice is held back.
    Branch branch_of(Compatibility compatibility) {
        if (alternates_.empty() || alternates_.back().depth != open_.size()) {
            return Branch::NotABranch;
        }
        Alternates& alternates = alternates_.back();
        const bool first_choice = compatibility == Compatibility::Choice && !alternates.choice_seen;
        alternates.choice_seen = alternates.choice_seen || compatibility == Compatibility::Choice;
        if (alternates.chosen) {
            return Branch::LeftAside;
        }
        if ((compatibility == Compatibility::Choice && requirements_understood()) ||
            compatibility == Compatibility::Fallback) {
            alternates.chosen = true;
            if (!alternates.held.empty()) {
                // The choice set aside goes for good: the taken branch's text comes where it was.
                alternates.held.clear();
                equations_.cut_to(out_.size());
            }
            return Branch::Taken;
        }
        return first_choice ? Branch::Held : Branch::LeftAside;
    }

    // A property just started that says something of what it belongs to: a
    // run's w:vanish; a w:vanish, w:del or w:moveFrom among a paragraph mark's
    // properties; a paragraph's drop cap frame; a content control's
    // w:showingPlcHdr and the docPart it names; a run's fonts, script and style;
    // a glossary docPart's name.
    void mark(Word word) {
        const bool in_run_properties = parent_is(1, Word::RunProperties) && parent_is(2, Word::Run);
        const bool in_paragraph_mark = parent_is(1, Word::RunProperties) && parent_is(2, Word::ParagraphProperties) &&
                                       parent_is(3, Word::Paragraph);
        const bool in_paragraph_properties = parent_is(1, Word::ParagraphProperties) && parent_is(2, Word::Paragraph);
        switch (word) {
        case Word::Hidden:
            if (in_run_properties && switched_on() && !open_[open_.size() - 2].hides) {
                open_[open_.size() - 2].hides = true;
                ++hidden_runs_;
            } else if (in_paragraph_mark && switched_on()) {
                open_[open_.size() - 3].mark_removed = true;
            }
            break;
        case Word::Deleted:
        case Word::MovedFrom:
            if (in_paragraph_mark) open_[open_.size() - 3].mark_removed = true;
            break;
        case Word::Frame:
            if (in_paragraph_properties && (attributes_.drop_cap == "drop" || attributes_.drop_cap == "margin")) {
                open_[open_.size() - 2].mark_removed = true;
            }
            break;
        case Word::ShowingPlaceholder:
            if (parent_is(1, Word::ControlProperties) && parent_is(2, Word::Control) && switched_on()) {
                open_[open_.size() - 2].placeholder = true;
            }
            break;
        case Word::DocPart:
            if (parent_is(1, Word::Placeholder) && parent_is(2, Word::ControlProperties) && parent_is(3, Word::Control)) {
                open_[open_.size() - 3].part_name = attributes_.val.value_or("");
            }
            break;
        case Word::DocPartName:
            if (glossary_ && parent_is(1, Word::DocPartProperties) && parent_is(2, Word::DocPart)) {
                open_[open_.size() - 2].part_name = attributes_.val.value_or("");
            }
            break;
        case Word::RunFonts:
            if (in_run_properties) {
                // A theme font, named by the theme, overrides the font named here.
                Open& run = open_[open_.size() - 2];
                run.ascii_font = attributes_.ascii_theme ? Font::Text : font_of(attributes_.ascii);
                run.other_font = attributes_.hansi_theme ? Font::Text : font_of(attributes_.hansi);
                run.cs_font = attributes_.cs_theme ? Font::Text : font_of(attributes_.cs);
            }
            break;
        case Word::RightToLeft:
        case Word::ComplexScript:
            if (in_run_properties && switched_on()) open_[open_.size() - 2].complex_script = true;
            break;
        case Word::RunStyle:
            // Asked only inside a control that may be showing its placeholder.
            if (in_run_properties && !pending_.empty() && attributes_.val) {
                open_[open_.size() - 2].placeholder_style = is_placeholder_style(*attributes_.val);
            }
            break;
        default:
            break;
        }
    }

    static bool is_symbol_font(const std::optional<std::string>& font) {
        if (!font || font->size() != 6) return false;
        std::string lower = *font;
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lower == "symbol";
    }

    // What a font a run names makes of its characters: the Symbol font's, or
    // pictures for the fonts of pictures rather than letters (names compared
    // in lower case), else text.
    static Font font_of(const std::optional<std::string>& font) {
        static constexpr std::string_view kPictureFonts[] = {
            "wingdings", "wingdings 2", "wingdings 3", "webdings", "zapf dingbats", "zapfdingbats",
            "itc zapf dingbats", "monotype sorts", "marlett", "mt extra", "bookshelf symbol 7", "ms outlook",
            "ms reference specialty",
        };
        if (!font || font->size() > 32) return Font::Text;
        if (is_symbol_font(font)) return Font::Symbol;
        std::string lower = *font;
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        for (std::string_view name : kPictureFonts) {
            if (name == lower) return Font::Pictures;
        }
        return Font::Text;
    }

    bool is_placeholder_style(std::string_view style) const {
        return style == kPlaceholderStyle ||
               (placeholders_.is_placeholder_style && placeholders_.is_placeholder_style(style));
    }

    // An on/off property's w:val: absent, or anything but "false", "0" and "off", is on.
    bool switched_on() const {
        const auto& value = attributes_.val;
        return !value || (*value != "false" && *value != "0" && *value != "off");
    }

    // Whether the content of an element just opened is left out: deleted runs
    // and the old place of a move.
    static bool content_left_out(Word word) { return word == Word::Deleted || word == Word::MovedFrom; }

    // A Requires list of prefixes, each bound to WordprocessingML or to the
    // compatibility namespace itself. A missing or empty list names nothing
    // the walk can be sure of.
    bool requirements_understood() const {
        if (!requires_) return false;
        bool any = false;
        std::size_t at = 0;
        while (at < requires_->size()) {
            const std::size_t end = std::min(requires_->find_first_of(" \t\n\r", at), requires_->size());
            if (end > at) {
                const Namespace name = namespace_of(std::string_view(*requires_).substr(at, end - at));
                if (name == Namespace::Other) return false;
                any = true;
            }
            at = end + 1;
        }
        return any;
    }

    // What a break, carriage return, tab or non-breaking hyphen adds, whether it
    // is written as a start tag or as an empty-element tag.
    void element_content(Word word) {
        if (!showing()) {
            return;
        }
        if (word == Word::Break) {
            out_ += '\n';
        } else if (word == Word::Tab) {
            out_ += '\t';
        } else if (word == Word::NoBreakHyphen) {
            out_ += '-';
        } else if (word == Word::Symbol) {
            symbol();
        } else if (word == Word::Table) {
            separate();
        }
    }

    // A symbol inserted from a font: its character when the font is Symbol.
    void symbol() {
        if (!is_symbol_font(attributes_.font) || !attributes_.character) return;
        const std::string& digits = *attributes_.character;
        if (digits.empty() || digits.size() > 4) return;
        std::uint32_t code = 0;
        for (char c : digits) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) return;
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        if (const char32_t character = symbol_font_character(code)) {
            utf8::append(out_, character);
        }
    }

    // A cell's end or a table's start after a paragraph that ran on: the text
    // before it ends a line all the same.
    void separate() {
        if (ran_on_ && !out_.empty() && out_.back() != '\n') {
            out_ += '\n';
        }
        ran_on_ = false;
    }

    // A run's text begins: where, and how its characters are to be read.
    void begin_text() {
        in_text_ = true;
        text_from_ = out_.size();
        const Open* run = parent_is(2, Word::Run) ? &open_[open_.size() - 2] : nullptr;  // the text is open
        text_ascii_font_ = !run ? Font::Text : run->complex_script ? run->cs_font : run->ascii_font;
        text_other_font_ = !run ? Font::Text : run->complex_script ? run->cs_font : run->other_font;
        text_placeholder_style_ = run && run->placeholder_style;
    }

    // A run's text ends: its symbol fonts' characters become Unicode or go,
    // and text not in the placeholder style tells its control it holds content.
    void end_text() {
        in_text_ = false;
        if ((text_ascii_font_ == Font::Symbol || text_other_font_ != Font::Text) && out_.size() > text_from_) {
            symbol_font_text(text_from_);
        }
        if (!pending_.empty() && out_.size() > text_from_ && !text_placeholder_style_) {
            pending_.back().other_text = true;
        }
    }

    // The text from `from` on, its characters read by the run's fonts: in the
    // Symbol font printable ASCII and the private-use characters U+F020-U+F0FF
    // are the font's characters (a code it has no character for goes); in a
    // font of pictures the private-use characters U+F000-U+F0FF go.
    void symbol_font_text(std::size_t from) {
        std::string mapped;
        std::size_t at = from;
        bool changed = false;
        while (at < out_.size()) {
            const auto b0 = static_cast<unsigned char>(out_[at]);
            if (text_ascii_font_ == Font::Symbol && b0 >= 0x20 && b0 < 0x7F) {
                utf8::append(mapped, symbol_font_character(b0));
                ++at;
                changed = true;
                continue;
            }
            if (b0 == 0xEF && at + 2 < out_.size() && text_other_font_ != Font::Text) {
                const auto b1 = static_cast<unsigned char>(out_[at + 1]);
                const auto b2 = static_cast<unsigned char>(out_[at + 2]);
                const std::uint32_t code = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                const bool private_use = (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && b1 <= 0x83;
                if (private_use && (text_other_font_ == Font::Pictures || code >= 0xF020)) {
                    const char32_t character = text_other_font_ == Font::Symbol ? symbol_font_character(code) : 0;
                    if (character != 0) utf8::append(mapped, character);
                    at += 3;
                    changed = true;
                    continue;
                }
            }
            mapped += out_[at];
            ++at;
        }
        if (changed) {
            out_.resize(from);
            out_ += mapped;
        }
    }

    // A control flagged as showing its placeholder ends: its content goes when
    // it is the placeholder, else it is content of any control around it.
    void settle_control() {
        const Pending pending = std::move(pending_.back());
        pending_.pop_back();
        if (out_.size() <= pending.from) return;
        if (is_placeholder(pending)) {
            out_.resize(pending.from);
            equations_.cut_to(out_.size());
        } else if (!pending_.empty()) {
            pending_.back().other_text = true;
        }
    }

    // The docPart it names decides where the package holds it: its text is the
    // placeholder, whatever the style (templates write their prompts in styles
    // of their own), and any other text is a value. Without one, the style
    // decides: every run with text in the placeholder text style. The docPart's
    // text is compared where it lies: it may be megabytes.
    bool is_placeholder(const Pending& pending) const {
        if (!pending.doc_part.empty() && placeholders_.doc_part_text) {
            if (const auto text = placeholders_.doc_part_text(pending.doc_part)) {
                return trimmed(*text) == trimmed(std::string_view(out_).substr(pending.from));
            }
        }
        return !pending.other_text;
    }

    // A ruby's w:rt or w:ruby ends: the reading is set aside, still counting
    // toward the budget, then written after the base in brackets.
    void ruby_end(Word word) {
        Ruby& ruby = rubies_.back();
        if (word == Word::RubyText && ruby.depth + 1 == open_.size() && ruby.reading_from) {
            const std::size_t from = std::min(*ruby.reading_from, out_.size());
            ruby.reading += std::string_view(out_).substr(from);
            aside_ += out_.size() - from;
            out_.resize(from);
            equations_.cut_to(out_.size());
            ruby.reading_from.reset();
        } else if (word == Word::Ruby && ruby.depth == open_.size()) {
            aside_ -= ruby.reading.size();
            if (!ruby.reading.empty() && showing()) {
                out_ += '(';
                out_ += ruby.reading;
                out_ += ')';
            }
            rubies_.pop_back();
        }
    }

    // The walk ends inside a ruby: what it read of the reading is left out, as
    // the reading comes after the base, so the text is the start of the whole.
    void drop_open_readings() {
        for (auto ruby = rubies_.rbegin(); ruby != rubies_.rend(); ++ruby) {
            if (ruby->reading_from && *ruby->reading_from < out_.size()) out_.resize(*ruby->reading_from);
        }
        rubies_.clear();
        aside_ = 0;
        equations_.cut_to(out_.size());
    }

    static std::string_view trimmed(std::string_view text) {
        const std::size_t first = text.find_first_not_of(" \t\n");
        if (first == std::string_view::npos) return {};
        return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
    }

    // The walk ends, maybe inside a run's text or a control: they end there.
    void finish() {
        if (in_text_) end_text();
        drop_open_readings();
        while (!pending_.empty()) settle_control();
    }

    // An attribute; a namespace declaration among them is kept for the element.
    void attribute(int first) {
        if (first == '=' || first == '"' || first == '\'' || first == '<') throw Malformed{};
        std::string name(1, static_cast<char>(first));
        while (true) {
            const int c = get();
            if (c == '=') break;
            if (c == '>' || c == '<' || c == '/') throw Malformed{};
            if (name.size() < 64) name += static_cast<char>(c);
        }
        while (!name.empty() && is_blank(name.back())) name.pop_back();
        const bool declaration = name == "xmlns" || name.starts_with("xmlns:");
        const bool requirements = name == "Requires";
        std::optional<std::string>* kept = nullptr;
        bool* present = nullptr;
        if (!declaration) {
            const std::string_view local = split_name(name).second;
            if (local == "val") kept = &attributes_.val;
            else if (local == "dropCap") kept = &attributes_.drop_cap;
            else if (local == "font") kept = &attributes_.font;
            else if (local == "char") kept = &attributes_.character;
            else if (local == "ascii") kept = &attributes_.ascii;
            else if (local == "hAnsi") kept = &attributes_.hansi;
            else if (local == "cs") kept = &attributes_.cs;
            else if (local == "asciiTheme") present = &attributes_.ascii_theme;
            else if (local == "hAnsiTheme") present = &attributes_.hansi_theme;
            else if (local == "cstheme") present = &attributes_.cs_theme;
        }
        skip_blanks();
        const int quote = get();
        if (quote != '"' && quote != '\'') throw Malformed{};
        std::string value;
        while (true) {
            const int c = get();
            if (c == quote) break;
            if (c == '<') throw Malformed{};
            if ((declaration || requirements || kept) && value.size() <= kLongestRequires) {
                value += static_cast<char>(c);
            }
        }
        if (declaration) {
            Namespace bound = Namespace::Other;
            if (value == kWordNamespace || value == kStrictWordNamespace) {
                bound = Namespace::Word;
            } else if (value == kCompatibilityNamespace) {
                bound = Namespace::Compatibility;
            } else if (value == kMathNamespace || value == kStrictMathNamespace) {
                bound = Namespace::Math;
            }
            declare(name == "xmlns" ? std::string() : name.substr(6), bound);
        } else if (requirements) {
            requires_ = value.size() <= kLongestRequires ? value : std::string();
        } else if (kept) {
            *kept = value.size() <= kLongestValue ? value : std::string();
        } else if (present) {
            *present = true;
        }
    }

    // Binds `prefix` for the element being started, until it ends.
    void declare(std::string prefix, Namespace bound) {
        last_lookup_.reset();
        auto [binding, added] = scope_.try_emplace(std::move(prefix), bound);
        declarations_.push_back({&*binding, added ? std::nullopt : std::optional<Namespace>(binding->second)});
        binding->second = bound;
    }

    // Undoes the declarations made after the first `count`, innermost first.
    void undeclare_to(std::size_t count) {
        if (declarations_.size() > count) last_lookup_.reset();
        while (declarations_.size() > count) {
            const Declaration& declaration = declarations_.back();
            if (declaration.shadowed) {
                declaration.binding->second = *declaration.shadowed;
            } else {
                scope_.erase(scope_.find(declaration.binding->first));
            }
            declarations_.pop_back();
        }
    }

    void end_tag() {
        const std::string name = read_name();
        skip_blanks();
        if (get() != '>') throw Malformed{};
        if (open_.empty() || open_.back().name != name) throw Malformed{};
        if (in_text_ && open_.back().word == Word::Text) {
            end_text();
        }
        if (!pending_.empty() && pending_.back().depth == open_.size()) {
            settle_control();
        }
        equations_.close(open_.size(), out_);
        Open& closing = open_.back();
        if (!rubies_.empty()) ruby_end(closing.word);
        const bool paragraph = closing.word == Word::Paragraph && showing();
        const bool paragraph_end = paragraph && !closing.mark_removed;
        if (closing.word == Word::TableCell && showing()) {
            separate();
        }
        if (glossary_ && closing.word == Word::DocPartBody && open_.size() >= 2) {
            const std::string& part = open_[open_.size() - 2].part_name;
            if (!part.empty() && out_.size() >= body_from_) {
                doc_parts_[part] = std::string(trimmed(std::string_view(out_).substr(body_from_)));
            }
            out_.resize(std::min(out_.size(), body_from_));
        }
        if (!alternates_.empty()) {
            Alternates& alternates = alternates_.back();
            if (alternates.held_depth == open_.size()) {
                // The first choice ends before a branch was taken: set its text aside.
                alternates.held = out_.substr(alternates.held_from);
                out_.resize(alternates.held_from);
                alternates.held_depth = 0;
            } else if (alternates.depth == open_.size()) {
                if (!alternates.chosen) {
                    out_ += alternates.held;
                }
                alternates_.pop_back();
            }
        }
        if (skip_depth_ == open_.size()) {
            skip_depth_ = 0;
        }
        if (closing.hides) {
            --hidden_runs_;
        }
        const Word word = closing.word;
        undeclare_to(closing.declarations_before);
        open_.pop_back();
        if (paragraph_end) {
            // A display equation that ends the paragraph has ended its line.
            if (!equations_.line_ended_at(out_.size())) out_ += '\n';
            ran_on_ = false;
        } else if (paragraph) {
            ran_on_ = true;
        }
        if (word == Word::Paragraph) equations_.paragraph_ended();
    }

    // The namespace a prefix ("" for none) is bound to where the walk is.
    // The last prefix looked up is remembered until a declaration changes the scope:
    // a part's elements mostly share one or two prefixes.
    Namespace namespace_of(std::string_view prefix) const {
        if (last_lookup_ && last_lookup_->first == prefix) return last_lookup_->second;
        last_lookup_.emplace(std::string(prefix), bound_namespace(prefix));
        return last_lookup_->second;
    }

    Namespace bound_namespace(std::string_view prefix) const {
        if (const auto binding = scope_.find(prefix); binding != scope_.end()) {
            return binding->second;
        }
        // Undeclared "w" and "m" still mean WordprocessingML and its math, as hand-made files use them.
        if (prefix == "w") return Namespace::Word;
        return prefix == "m" ? Namespace::Math : Namespace::Other;
    }

    static std::pair<std::string_view, std::string_view> split_name(std::string_view qualified) {
        const std::size_t colon = qualified.find(':');
        if (colon == std::string_view::npos) return {std::string_view(), qualified};
        return {qualified.substr(0, colon), qualified.substr(colon + 1)};
    }

    // The WordprocessingML elements the walk acts on, by namespace and local
    // name; Other for everything else.
    Word word_element(std::string_view qualified) const {
        static constexpr std::pair<std::string_view, Word> kNames[] = {
            {"t", Word::Text},
            {"p", Word::Paragraph},
            {"r", Word::Run},
            {"br", Word::Break},
            {"cr", Word::Break},
            {"tab", Word::Tab},
            {"rPr", Word::RunProperties},
            {"pPr", Word::ParagraphProperties},
            {"noBreakHyphen", Word::NoBreakHyphen},
            {"tabs", Word::TabStops},
            {"vanish", Word::Hidden},
            {"del", Word::Deleted},
            {"moveFrom", Word::MovedFrom},
            {"sdt", Word::Control},
            {"sdtPr", Word::ControlProperties},
            {"sdtContent", Word::ControlContent},
            {"showingPlcHdr", Word::ShowingPlaceholder},
            {"sym", Word::Symbol},
            {"rFonts", Word::RunFonts},
            {"rtl", Word::RightToLeft},
            {"cs", Word::ComplexScript},
            {"framePr", Word::Frame},
            {"tbl", Word::Table},
            {"tc", Word::TableCell},
            {"rStyle", Word::RunStyle},
            {"placeholder", Word::Placeholder},
            {"docPart", Word::DocPart},
            {"docPartPr", Word::DocPartProperties},
            {"name", Word::DocPartName},
            {"docPartBody", Word::DocPartBody},
            {"ruby", Word::Ruby},
            {"rt", Word::RubyText},
        };
        const auto [prefix, local] = split_name(qualified);
        for (const auto& [name, word] : kNames) {
            if (name == local) {
                const Namespace space = namespace_of(prefix);
                if (space == Namespace::Word) return word;
                if (space == Namespace::Math && (word == Word::Run || word == Word::Text)) return word;
                return Word::Other;
            }
        }
        return Word::Other;
    }

    // The math elements that add characters of their own.
    EquationText::Kind math_element(std::string_view qualified) const {
        const auto [prefix, local] = split_name(qualified);
        if (namespace_of(prefix) != Namespace::Math) return EquationText::Kind::Other;
        return EquationText::kind(local);
    }

    Compatibility compatibility_element(std::string_view qualified) const {
        const auto [prefix, local] = split_name(qualified);
        if (local != "AlternateContent" && local != "Choice" && local != "Fallback") {
            return Compatibility::Other;
        }
        if (namespace_of(prefix) != Namespace::Compatibility) return Compatibility::Other;
        if (local == "AlternateContent") return Compatibility::AlternateContent;
        return local == "Choice" ? Compatibility::Choice : Compatibility::Fallback;
    }

    // A name, taken from the buffer a piece at a time (it follows "<" or "</",
    // so no CR is pending).
    std::string read_name() {
        std::string name;
        while (true) {
            if (!fill()) {
                throw EndOfInput{};
            }
            std::size_t stop = pos_;
            while (stop < len_ && !ends_name(buffer_[stop])) {
                ++stop;
            }
            name.append(buffer_ + pos_, stop - pos_);
            pos_ = stop;
            if (stop < len_) {
                break;
            }
        }
        if (name.empty()) throw Malformed{};
        return name;
    }
    static bool ends_name(char c) {
        return is_blank(c) || c == '>' || c == '/' || c == '=' || c == '<' || c == '"' || c == '\'' || c == '&';
    }

    // After "&": a name or "#..." up to ";".
    void reference() {
        std::string body;
        while (true) {
            const int c = get();
            if (c == ';') break;
            if (is_blank(c) || c == '<' || c == '&' || body.size() >= kLongestReference) {
                throw Malformed{};
            }
            body += static_cast<char>(c);
        }
        if (body.empty()) throw Malformed{};
        if (!reading_text()) {
            return;
        }
        if (body[0] == '#') {
            utf8::append(out_, character_reference(body.substr(1)));
        } else if (body == "lt") {
            out_ += '<';
        } else if (body == "gt") {
            out_ += '>';
        } else if (body == "amp") {
            out_ += '&';
        } else if (body == "quot") {
            out_ += '"';
        } else if (body == "apos") {
            out_ += '\'';
        }
        // Any other name: undeclared here, adds nothing.
    }

    static char32_t character_reference(const std::string& digits) {
        const bool hex = !digits.empty() && digits[0] == 'x';
        const std::string number = hex ? digits.substr(1) : digits;
        if (number.empty()) throw Malformed{};
        std::uint32_t value = 0;
        for (char c : number) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) throw Malformed{};
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (value > 0x10FFFF) throw Malformed{};
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) throw Malformed{};
        return value;
    }

    // ---- helpers ------------------------------------------------------------
    static bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void skip_blanks() {
        while (is_blank(peek())) get();
    }

    void expect(std::string_view word) {
        for (char w : word) {
            if (get() != w) throw Malformed{};
        }
    }

    void skip_until(std::string_view terminator) {
        std::string window;
        while (window != terminator) {
            window += static_cast<char>(get());
            if (window.size() > terminator.size()) {
                window.erase(0, 1);
            }
        }
    }

    // The attributes of the tag being read that the walk looks at.
    struct Attributes {
        std::optional<std::string> val;
        std::optional<std::string> drop_cap;
        std::optional<std::string> font;       // a symbol's font
        std::optional<std::string> character;  // its code in the font, hexadecimal
        std::optional<std::string> ascii;      // a run's font for ASCII
        std::optional<std::string> hansi;      // ... for characters beyond ASCII
        std::optional<std::string> cs;         // ... for complex script
        bool ascii_theme = false;              // a theme font, which overrides ascii
        bool hansi_theme = false;              // ... hansi
        bool cs_theme = false;

        // Each tag starts afresh; most have none of these, so nothing is made or dropped.
        void clear() {
            for (auto* kept : {&val, &drop_cap, &font, &character, &ascii, &hansi, &cs}) kept->reset();
            ascii_theme = hansi_theme = cs_theme = false;
        }
    };

    const XmlSource& source_;
    const ReadStop& stop_;
    const PlaceholderLookup& placeholders_;
    bool glossary_;  // reading a glossary part: docParts are kept by name
    std::size_t budget_;
    char buffer_[kBufferSize];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    bool after_cr_ = false;  // the last character consumed was a CR

    std::string out_;
    bool in_text_ = false;
    bool seen_markup_ = false;  // the XML declaration may only come first
    mutable std::optional<std::pair<std::string, Namespace>> last_lookup_;
    std::vector<Open> open_;
    Scope scope_;
    std::vector<Declaration> declarations_;  // of the open elements, innermost last
    std::vector<Alternates> alternates_;  // open mc:AlternateContent, innermost last
    std::size_t skip_depth_ = 0;  // open_.size() with the branch left aside open; 0 when reading
    std::size_t hidden_runs_ = 0;  // open runs marked hidden
    std::optional<std::string> requires_;  // the Requires attribute of the tag being read
    Attributes attributes_;                // the others it has that the walk reads
    std::size_t text_from_ = 0;            // where the open run text began in out_
    Font text_ascii_font_ = Font::Text;    // what its run's fonts make of its ASCII
    Font text_other_font_ = Font::Text;    // ... and of its other characters
    bool text_placeholder_style_ = false;  // its run is in the placeholder text style
    bool ran_on_ = false;                  // the last paragraph ended without ending its line
    EquationText equations_;
    std::vector<Pending> pending_;         // controls that may be showing their placeholder, innermost last
    std::vector<Ruby> rubies_;             // open w:ruby, innermost last
    std::size_t aside_ = 0;                // bytes of their readings set aside
    std::size_t body_from_ = 0;            // where a glossary docPart's body began in out_
    std::unordered_map<std::string, std::string> doc_parts_;
};

}  // namespace

std::expected<std::string, ExtractError> docx_xml_text(const XmlSource& source, std::size_t max_chars,
                                                       const ReadStop& stop, const PlaceholderLookup& placeholders) {
    auto walk = std::make_unique<Walk>(source, max_chars, stop, placeholders);
    return walk->run();
}

std::expected<std::unordered_map<std::string, std::string>, ExtractError> docx_glossary_texts(
    const XmlSource& source, const ReadStop& stop) {
    // No budget: each docPart's text is set aside as it ends, and the part
    // itself is read through the same size limit as the main part.
    static const PlaceholderLookup kNoLookup;  // the walk keeps a reference to it
    auto walk = std::make_unique<Walk>(source, SIZE_MAX, stop, kNoLookup, true);
    auto text = walk->run();
    if (!text) return std::unexpected(text.error());
    return walk->doc_parts();
}

}  // namespace brivo::extract::internal
