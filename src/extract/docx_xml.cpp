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
// control (w:showingPlcHdr); a paragraph whose mark is hidden, deleted or moved
// away runs on into the next one. Tab stops (w:tabs) are definitions, not tabs;
// a non-breaking hyphen is written "-", a soft hyphen not at all.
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
// The longest Requires list kept (and namespace name compared); a longer list
// counts as naming something not understood.
constexpr std::size_t kLongestRequires = 256;
// The longest w:val kept: on/off values are at most five letters.
constexpr std::size_t kLongestValue = 16;

struct Malformed {};
struct Stopped {};

struct PrefixHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view prefix) const { return std::hash<std::string_view>{}(prefix); }
};

class Walk {
public:
    Walk(const XmlSource& source, std::size_t max_chars, const ReadStop& stop)
        : source_(source), stop_(stop), budget_(max_chars > SIZE_MAX / 4 ? SIZE_MAX : max_chars * 4) {}

    std::expected<std::string, ExtractError> run() {
        try {
            skip_bom();
            while (!over_budget() && peek() != kEnd) {
                event();
            }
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

private:
    static constexpr int kEnd = -1;
    // Elements open at once; XML parsers commonly stop at this depth too.
    static constexpr std::size_t kMaxDepth = 256;

    // The WordprocessingML elements the walk acts on or looks inside.
    enum class Word {
        Other, Text, Paragraph, Break, Tab, NoBreakHyphen, Run, RunProperties, ParagraphProperties, TabStops,
        Hidden, Deleted, MovedFrom, Control, ControlProperties, ControlContent, ShowingPlaceholder
    };
    enum class Namespace { Other, Word, Compatibility };
    enum class Compatibility { Other, AlternateContent, Choice, Fallback };
    // How a child of an open mc:AlternateContent is read: taken, held back
    // (its first choice, before any branch is taken) or left aside.
    enum class Branch { NotABranch, Taken, Held, LeftAside };
    struct Open {
        std::string name;                 // as written, for the end tag
        std::size_t declarations_before;  // declarations_ size before its own
        Word word = Word::Other;
        bool hides = false;         // a run marked hidden
        bool mark_removed = false;  // a paragraph whose mark is hidden, deleted or moved away
        bool placeholder = false;   // a content control showing its placeholder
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

    bool over_budget() const { return out_.size() > budget_; }
    // Bytes that may still be added before the walk stops: one past the budget.
    std::size_t room() const {
        if (over_budget()) return 0;
        const std::size_t left = budget_ - out_.size();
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
        value_.reset();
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
        const Word word = element.word;
        const Compatibility compatibility = compatibility_element(element.name);
        const Branch branch = branch_of(compatibility);
        mark(word);
        if (empty) {
            if (branch != Branch::LeftAside) element_content(word);
            undeclare_to(element.declarations_before);
            return;
        }
        if (open_.size() >= kMaxDepth) {
            log_warn(kLog, "DOCX: oltre {} elementi aperti uno dentro l'altro: lettura interrotta", kMaxDepth);
            throw Malformed{};
        }
        open_.push_back(std::move(element));
        if (reading() && (branch == Branch::LeftAside || content_left_out(word))) {
            skip_depth_ = open_.size();
        }
        if (branch == Branch::Held) {
            alternates_.back().held_depth = open_.size();
            alternates_.back().held_from = out_.size();
        }
        if (compatibility == Compatibility::AlternateContent) {
            alternates_.emplace_back().depth = open_.size();
        }
        if (word == Word::Text) {
            in_text_ = true;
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
            alternates.held.clear();
            return Branch::Taken;
        }
        return first_choice ? Branch::Held : Branch::LeftAside;
    }

    // A property just started that hides or removes what it belongs to: a run's
    // w:vanish; a w:vanish, w:del or w:moveFrom among a paragraph mark's
    // properties; a content control's w:showingPlcHdr.
    void mark(Word word) {
        if (word != Word::Hidden && word != Word::Deleted && word != Word::MovedFrom &&
            word != Word::ShowingPlaceholder) {
            return;
        }
        const bool in_paragraph_mark = parent_is(1, Word::RunProperties) && parent_is(2, Word::ParagraphProperties) &&
                                       parent_is(3, Word::Paragraph);
        if (word == Word::Hidden && parent_is(1, Word::RunProperties) && switched_on()) {
            if (parent_is(2, Word::Run) && !open_[open_.size() - 2].hides) {
                open_[open_.size() - 2].hides = true;
                ++hidden_runs_;
            } else if (in_paragraph_mark) {
                open_[open_.size() - 3].mark_removed = true;
            }
        } else if ((word == Word::Deleted || word == Word::MovedFrom) && in_paragraph_mark) {
            open_[open_.size() - 3].mark_removed = true;
        } else if (word == Word::ShowingPlaceholder && parent_is(1, Word::ControlProperties) &&
                   parent_is(2, Word::Control) && switched_on()) {
            open_[open_.size() - 2].placeholder = true;
        }
    }

    // An on/off property's w:val: absent, or anything but "false", "0" and "off", is on.
    bool switched_on() const { return !value_ || (*value_ != "false" && *value_ != "0" && *value_ != "off"); }

    // Whether the content of an element just opened is left out: deleted runs,
    // the old place of a move, and the content of a control showing its placeholder.
    bool content_left_out(Word word) const {
        if (word == Word::Deleted || word == Word::MovedFrom) return true;
        return word == Word::ControlContent && open_.size() >= 2 && open_[open_.size() - 2].word == Word::Control &&
               open_[open_.size() - 2].placeholder;
    }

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
        }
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
        const bool on_off = name == "val" || name.ends_with(":val");
        skip_blanks();
        const int quote = get();
        if (quote != '"' && quote != '\'') throw Malformed{};
        std::string value;
        while (true) {
            const int c = get();
            if (c == quote) break;
            if (c == '<') throw Malformed{};
            if ((declaration || requirements || on_off) && value.size() <= kLongestRequires) {
                value += static_cast<char>(c);
            }
        }
        if (declaration) {
            Namespace bound = Namespace::Other;
            if (value == kWordNamespace || value == kStrictWordNamespace) {
                bound = Namespace::Word;
            } else if (value == kCompatibilityNamespace) {
                bound = Namespace::Compatibility;
            }
            declare(name == "xmlns" ? std::string() : name.substr(6), bound);
        } else if (requirements) {
            requires_ = value.size() <= kLongestRequires ? value : std::string();
        } else if (on_off) {
            value_ = value.size() <= kLongestValue ? value : std::string();
        }
    }

    // Binds `prefix` for the element being started, until it ends.
    void declare(std::string prefix, Namespace bound) {
        auto [binding, added] = scope_.try_emplace(std::move(prefix), bound);
        declarations_.push_back({&*binding, added ? std::nullopt : std::optional<Namespace>(binding->second)});
        binding->second = bound;
    }

    // Undoes the declarations made after the first `count`, innermost first.
    void undeclare_to(std::size_t count) {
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
        const Open& closing = open_.back();
        const bool paragraph_end = closing.word == Word::Paragraph && showing() && !closing.mark_removed;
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
        if (word == Word::Text) {
            in_text_ = false;
        } else if (paragraph_end) {
            out_ += '\n';
        }
    }

    // The namespace a prefix ("" for none) is bound to where the walk is.
    Namespace namespace_of(std::string_view prefix) const {
        if (const auto binding = scope_.find(prefix); binding != scope_.end()) {
            return binding->second;
        }
        return prefix == "w" ? Namespace::Word : Namespace::Other;  // undeclared "w" still means WordprocessingML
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
        };
        const auto [prefix, local] = split_name(qualified);
        for (const auto& [name, word] : kNames) {
            if (name == local) {
                return namespace_of(prefix) == Namespace::Word ? word : Word::Other;
            }
        }
        return Word::Other;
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

    const XmlSource& source_;
    const ReadStop& stop_;
    std::size_t budget_;
    char buffer_[kBufferSize];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    bool after_cr_ = false;  // the last character consumed was a CR

    std::string out_;
    bool in_text_ = false;
    bool seen_markup_ = false;  // the XML declaration may only come first
    std::vector<Open> open_;
    Scope scope_;
    std::vector<Declaration> declarations_;  // of the open elements, innermost last
    std::vector<Alternates> alternates_;  // open mc:AlternateContent, innermost last
    std::size_t skip_depth_ = 0;  // open_.size() with the branch left aside open; 0 when reading
    std::size_t hidden_runs_ = 0;  // open runs marked hidden
    std::optional<std::string> requires_;  // the Requires attribute of the tag being read
    std::optional<std::string> value_;     // its w:val
};

}  // namespace

std::expected<std::string, ExtractError> docx_xml_text(const XmlSource& source, std::size_t max_chars,
                                                       const ReadStop& stop) {
    auto walk = std::make_unique<Walk>(source, max_chars, stop);
    return walk->run();
}

}  // namespace brivo::extract::internal
