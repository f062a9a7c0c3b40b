/*
 * Draws the appearance streams of form widgets from the fields' values, so that a page shows them
 * without the viewer having to draw them. For each widget, draw_widget gathers type, flags,
 * colours and text settings, from the widget, its parents or the form, then builds one content
 * string: the frame first, the field's text or mark over it. form_stream wraps that string in a
 * form XObject, and box_states arranges such streams by state for check boxes and radio buttons.
 * The result is only returned; apply_drawing writes it into the widget later. One DrawingShare
 * passes through the calls for a document, holding the fonts, streams and choice lists that
 * widgets have in common.
 */
#include "engine_form_drawing.h"

#include "engine_field_frame.h"

#include <fmt/core.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <string_view>
#include <vector>

namespace brivo::pdf_engine {

namespace {

// Bits of /Ff. The PDF standard counts bit positions from 1, so its bit 13 is 1 << 12 here. Each
// is tested only once the field type is known, since a bit has its meaning for one type of field.
constexpr int kMultiline = 1 << 12;
constexpr int kPassword = 1 << 13;
constexpr int kRadio = 1 << 15;
constexpr int kPushButton = 1 << 16;
constexpr int kCombo = 1 << 17;
constexpr int kEdit = 1 << 18;
constexpr int kComb = 1 << 24;

bool is_name(QPDFObjectHandle object, std::string_view name) { return object.isName() && object.getName() == name; }

// A key of the field a widget shows, looked up from the widget up its
// parents: viewers take a widget with a parent for a field of its own.
QPDFObjectHandle inherited(QPDFObjectHandle node, const char* key) {
    std::set<QPDFObjGen> seen;
    while (node.isDictionary()) {
        QPDFObjectHandle value = node.getKey(key);
        if (!value.isNull()) return value;
        // Ends the walk when /Parent links form a loop. Only indirect nodes have a number of their
        // own to be remembered by.
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// A check box's or radio button's drawings: `on` for each state it has
// besides /Off, `off` for /Off. Its /AS is left as it is, unless viewers
// show it off: a radio button whose field's value names another state, or a
// box naming no state at all.
WidgetAppearance box_states(QPDFObjectHandle widget, bool radio, QPDFObjectHandle on, QPDFObjectHandle off) {
    WidgetAppearance appearance;
    appearance.keeps_others = true;
    QPDFObjectHandle state = widget.getKey("/AS");
    std::set<std::string> names;
    // /N is a dictionary of states for a box that has them; when it is a single stream, no name
    // comes from it and /AS alone may give one.
    QPDFObjectHandle own =
        widget.getKey("/AP").isDictionary() ? widget.getKey("/AP").getKey("/N") : QPDFObjectHandle::newNull();
    if (own.isDictionary()) {
        for (const std::string& key : own.getKeys()) names.insert(key);
    }
    if (state.isName()) names.insert(state.getName());
    names.erase("/Off");
    // No state is named anywhere: a check box takes its field's value as the name of its on state,
    // so /V /Si gives /Si, and a radio button or a box without such a value gets /Yes.
    if (names.empty()) {
        QPDFObjectHandle value = inherited(widget, "/V");
        names.insert(!radio && value.isName() && value.getName() != "/Off" ? value.getName() : "/Yes");
    }
    bool shown_on = state.isName() && state.getName() != "/Off";
    // A radio button counts as on only if its /AS equals a /V found on the widget or one of its
    // ancestors. With /AS /2 and /V /1 on the parent, no node matches and the button is set to
    // /Off below.
    if (shown_on && radio) {
        shown_on = false;
        std::set<QPDFObjGen> seen;
        for (QPDFObjectHandle node = widget; node.isDictionary() && !shown_on; node = node.getKey("/Parent")) {
            shown_on = is_name(node.getKey("/V"), state.getName());
            if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
        }
    }
    if (!state.isName() || (!shown_on && state.getName() != "/Off")) appearance.state = "/Off";
    QPDFObjectHandle states = QPDFObjectHandle::newDictionary();
    // All the on states point to the same stream. As /AS was put among the names and /Off is added
    // here, the state shown has an entry in /N whether or not it is changed.
    for (const std::string& name : names) states.replaceKey(name, on);
    states.replaceKey("/Off", off);
    appearance.normal = states;
    return appearance;
}

QPDFObjectHandle real(double value) { return QPDFObjectHandle::newReal(value, 4, true); }

// A drawing's stream: one for all the widgets drawn alike.
QPDFObjectHandle form_stream(QPDF& pdf, DrawingShare& share, const std::string& content, double width, double height,
                             QPDFObjectHandle resources) {
    // The key holds the size and the resources as well as the content, because the same operators
    // in another box or with other fonts make a different drawing. When the key is new, the entry
    // is added empty and filled just below.
    auto [shared, added] =
        share.streams.try_emplace(fmt::format("{} {} {}\n", width, height, resources.unparse()) + content);
    if (!added) return shared->second;
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf, content);
    shared->second = stream;
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", QPDFObjectHandle::newArray(
                                 std::vector<QPDFObjectHandle>{real(0), real(0), real(width), real(height)}));
    dict.replaceKey("/Resources", resources);
    return stream;
}

}  // namespace

// Three results are possible: no appearance, when the widget is to keep what it has; an
// appearance; or an appearance with drawable false, when it is drawn but may differ from what
// viewers show. settle_need_appearances applies an appearance in both of the latter cases.
WidgetDrawing draw_widget(QPDF& pdf, QPDFObjectHandle widget, DrawingShare& share) {
    WidgetDrawing drawing;
    QPDFObjectHandle type = inherited(widget, "/FT");
    QPDFObjectHandle rect = widget.getKey("/Rect");
    if (!type.isName() || is_name(type, "/Sig") || !rect.isRectangle()) return drawing;
    const QPDFObjectHandle::Rectangle box = rect.getArrayAsRectangle();
    const double width = std::abs(box.urx - box.llx), height = std::abs(box.ury - box.lly);
    QPDFObjectHandle characteristics = widget.getKey("/MK");
    const bool has_mk = characteristics.isDictionary();
    QPDFObjectHandle caption = has_mk ? characteristics.getKey("/CA") : QPDFObjectHandle::newNull();
    const long long flags = inherited(widget, "/Ff").isInteger() ? inherited(widget, "/Ff").getIntValue() : 0;
    const bool button = is_name(type, "/Btn");
    if (button && (flags & kPushButton) != 0 && has_mk && !characteristics.getKey("/I").isNull()) return drawing;
    if (!is_name(type, "/Tx") && !is_name(type, "/Ch") && !button) return drawing;

    int rotation = 0;
    if (has_mk && characteristics.getKey("/R").isInteger()) {
        const long long turned = characteristics.getKey("/R").getIntValue();
        if (turned == 90 || turned == 180 || turned == 270) rotation = static_cast<int>(turned);
        // Upside down, poppler sizes and places the text in ways of its own:
        // it is drawn here as the field stands, turned over.
        if (turned == 180) drawing.drawable = false;
    }
    // Text is laid out in the box as it is before turning. A widget 100 wide and 20 high with /R
    // 90 gives dx 20 and dy 100, and the matrix in `turned` then maps that upright box onto the
    // 100 by 20 one.
    const double dx = rotation == 90 || rotation == 270 ? height : width;
    const double dy = rotation == 90 || rotation == 270 ? width : height;
    std::optional<Border> border = border_of(widget);
    const std::optional<Color> background = has_mk ? color_of(characteristics.getKey("/BG")) : std::nullopt;
    const std::optional<Color> border_color = has_mk ? color_of(characteristics.getKey("/BC")) : std::nullopt;
    // Stops before a size that is infinite or not a number can be written into the content or the
    // /BBox.
    if (!std::isfinite(width) || !std::isfinite(height)) {
        drawing.drawable = false;
        return drawing;
    }
    if (!border) {
        // Written in a way not known here: the usual solid line.
        border = Border{};
        border->width = 1.0;
        drawing.drawable = false;
    }
    const double border_width = border->width;
    // The push button bit wins: with it set, a button is neither radio nor check box, whatever the
    // radio bit says.
    const bool radio = button && (flags & kPushButton) == 0 && (flags & kRadio) != 0;
    const bool check = button && (flags & kPushButton) == 0 && (flags & kRadio) == 0;

    // Background and border, under whatever the field shows, as the page
    // stands; what the field shows turns with /MK /R.
    std::string frame;
    // The fill comes before the border, which would otherwise be painted over. Both use the
    // widget's own width and height, not dx and dy.
    if (background) frame += set_color(*background, true) + fmt::format("0 0 {} {} re f\n", f2(width), f2(height));
    // A border needs a width and a colour; with only /BG given, it is drawn in the background's
    // colour.
    const bool framed = has_mk && border_width > 0 && (border_color || background);
    if (framed) {
        frame += border_drawing(*border, border_color ? *border_color : *background, width, height,
                                radio && !caption.isString());
    }
    // Puts the rotation between q and Q, so that it ends with what is shown. Empty content stays
    // empty.
    auto turned = [&](const std::string& shown) {
        if (rotation == 0 || shown.empty()) return shown;
        if (rotation == 180) return "q\n-1 0 0 -1 " + f2(width) + " " + f2(height) + " cm\n" + shown + "Q\n";
        return (rotation == 90 ? "q\n0 1 -1 0 " + f2(width) + " 0 cm\n" : "q\n0 -1 1 0 0 " + f2(height) + " cm\n") +
               shown + "Q\n";
    };

    QPDFObjectHandle acroform = pdf.getRoot().getKey("/AcroForm");
    std::optional<std::string> default_appearance;
    // The nearest /DA counts: the widget's, then its ancestors', then the form's. /Q is looked up
    // in the same way, and is 0 when none is an integer.
    QPDFObjectHandle da = inherited(widget, "/DA");
    if (da.isNull() && acroform.isDictionary()) da = acroform.getKey("/DA");
    if (da.isString()) default_appearance = da.getStringValue();
    QPDFObjectHandle quadding_value = inherited(widget, "/Q");
    if (quadding_value.isNull() && acroform.isDictionary()) quadding_value = acroform.getKey("/Q");
    const int quadding = quadding_value.isInteger() ? static_cast<int>(quadding_value.getIntValue()) : 0;

    FieldText drawer(pdf, acroform.isDictionary() ? acroform.getKey("/DR") : QPDFObjectHandle::newNull(),
                     share.fonts);
    if (framed) drawer.clip_at_border();
    // Reads the drawer's resources when it is called, so each call comes after the text has been
    // drawn.
    auto stream = [&](const std::string& content) {
        return form_stream(pdf, share, content, width, height, drawer.resources());
    };
    WidgetAppearance appearance;
    if (button) {
        appearance.keeps_others = true;
        // Switched on, a box shows its /MK caption in ZapfDingbats, or a check
        // mark; a radio button its caption, or a dot in its border's colour.
        // A push button shows its caption in its own font.
        std::string on = frame;
        if (check || radio) {
            const Text mark = caption.isString() ? codes_of(caption.getStringValue()) : Text{U"3", true};
            if (check || caption.isString()) {
                // The 1 stands where other calls pass the quadding: the mark is centred, whatever
                // /Q says.
                on += turned(drawer.text(mark, default_appearance, dx, dy, border_width, 1, kZapf));
            } else if (border_color) {
                // The dot is sized by the shorter side: in a box of 20 by 10 it is centred at (10,
                // 5) with radius 2. With neither caption nor border colour, the on and off
                // drawings are the same.
                on += turned(set_color(*border_color, true) + circle(0.5 * dx, 0.5 * dy, 0.2 * std::min(dx, dy), true));
            }
        } else if (caption.isString()) {
            std::optional<std::u32string> text = characters_of(caption.getStringValue());
            if (!text) {
                text = readable_part(caption.getStringValue());
                drawing.drawable = false;
            }
            on += turned(drawer.text(Text{*text}, default_appearance, dx, dy, border_width, 1, 0));
        }
        if (!drawer.drawable()) drawing.drawable = false;
        if (!check && !radio) {
            appearance.normal = stream(on);
        } else {
            appearance = box_states(widget, radio, stream(on), stream(frame));
        }
        drawing.appearance = appearance;
        return drawing;
    }

    std::string content = frame;
    if (is_name(type, "/Tx")) {
        QPDFObjectHandle value = inherited(widget, "/V");
        if (value.isString() && length_of(value.getStringValue()) > 0) {
            const std::string raw = value.getStringValue();
            std::optional<std::u32string> characters = characters_of(raw);
            if (!characters) {
                characters = readable_part(raw);
                drawing.drawable = false;
            }
            unsigned text_flags = kMarked;
            if ((flags & kMultiline) != 0) text_flags |= kLines;
            // Never a password itself: as many asterisks as it has characters.
            if ((flags & kPassword) != 0) characters->assign(length_of(raw), U'*');
            QPDFObjectHandle max_length = inherited(widget, "/MaxLen");
            // Cells are used only with both the comb bit and a positive /MaxLen: 8 gives 8 cells,
            // while 0 here means ordinary text. The limit keeps a huge /MaxLen within an int.
            const int combs = (flags & kComb) != 0 && max_length.isInteger() && max_length.getIntValue() > 0
                                  ? static_cast<int>(std::min<long long>(max_length.getIntValue(), INT_MAX))
                                  : 0;
            content += turned(
                drawer.text(Text{*characters}, default_appearance, dx, dy, border_width, quadding, text_flags, combs));
        }
    } else {
        const bool combo = (flags & kCombo) != 0;
        ChoiceOptions& choices = share.choices.of(widget, (flags & kEdit) != 0);
        if (!choices.readable()) {
            // Left as it is drawn.
            drawing.drawable = false;
            return drawing;
        }
        // A turned list box is drawn as it stands.
        if (!combo && rotation != 0) drawing.drawable = false;
        if (combo) {
            // Typed text comes before the first chosen option. With neither, the combo box shows
            // its frame alone.
            std::optional<Text> shown = choices.typed();
            if (!shown && choices.first_chosen()) shown = choices.text(*choices.first_chosen());
            if (shown) {
                content += turned(drawer.text(*shown, default_appearance, dx, dy, border_width, quadding, kMarked));
            }
        } else {
            // Read from the widget itself, not through its parents. A missing, zero or negative
            // value starts the list at its first option.
            QPDFObjectHandle top = widget.getKey("/TI");
            // Its scrolling, which viewers read from the widget.
            const std::size_t first =
                top.isInteger() && top.getIntValue() > 0 ? static_cast<std::size_t>(top.getIntValue()) : 0;
            content += drawer.list(choices, first, default_appearance, width, height, border_width, quadding);
        }
    }
    if (!drawer.drawable()) drawing.drawable = false;
    appearance.normal = stream(content);
    drawing.appearance = appearance;
    return drawing;
}

// Replaces the normal drawing. With keeps_others, set for buttons, the other entries of /AP stay;
// for text and choice fields they go, as they would still show an earlier value. The dictionary is
// copied before the change, so that another widget holding the same /AP is not altered. /AS is
// written only when box_states chose a new state.
void apply_drawing(QPDFObjectHandle widget, const WidgetAppearance& drawing) {
    QPDFObjectHandle own = widget.getKey("/AP");
    QPDFObjectHandle appearances =
        drawing.keeps_others && own.isDictionary() ? own.shallowCopy() : QPDFObjectHandle::newDictionary();
    appearances.replaceKey("/N", drawing.normal);
    widget.replaceKey("/AP", appearances);
    if (drawing.state) widget.replaceKey("/AS", QPDFObjectHandle::newName(*drawing.state));
}

}  // namespace brivo::pdf_engine
