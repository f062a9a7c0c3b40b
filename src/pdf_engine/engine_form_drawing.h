// A form field's widget drawn from its value as viewers draw it when a form
// asks them to (/NeedAppearances): its background and border from /MK and
// /BS, text fields on one line, in cells (comb), on several lines, or as
// asterisks (password), drop-downs and list boxes, check boxes and radio
// buttons with their /MK caption in ZapfDingbats, push buttons with theirs.
// The layout is poppler's, number for number, so that a page comes out as
// poppler shows its source.
#pragma once

#include "engine_field_choices.h"
#include "engine_field_text.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <optional>
#include <string>

namespace brivo::pdf_engine {

// A widget's new drawing.
struct WidgetAppearance {
    QPDFObjectHandle normal;           // its /AP /N: a stream, or a box's states
    std::optional<std::string> state;  // a new /AS ("/Off"), where viewers show the box off
    // A button keeps its other drawings (pressed, rolled over); a text or a
    // choice drawn anew has no other.
    bool keeps_others = false;
};

struct WidgetDrawing {
    // False: the widget is not drawn here quite as viewers draw it (a field
    // turned over, a border or a string written in a way not known here, a
    // letter drawn with the fallback font or, without one, left out), only
    // as well as can be.
    bool drawable = true;
    // None: it keeps its own drawing (a signature, a push button showing an
    // icon, a choice field whose options cannot be read), which viewers show
    // as it is.
    std::optional<WidgetAppearance> appearance;
};

// What the drawings of a document's widgets share, made once for all of
// them: the fonts, each choice field's options, and one stream for each
// drawing that several widgets have alike (a radio group's buttons, the
// widgets of one field).
struct DrawingShare {
    DrawingFonts fonts;
    ChoiceFields choices;
    // By the drawing's size, resources and content.
    std::map<std::string, QPDFObjectHandle> streams;
};

// The drawing of `widget`, a widget of a field of `pdf`'s form (its terminal
// field, or one of its kids), with the fonts of the form's /DR.
WidgetDrawing draw_widget(QPDF& pdf, QPDFObjectHandle widget, DrawingShare& share);

// Sets `drawing` on `widget`: its /AP /N, its /AS.
void apply_drawing(QPDFObjectHandle widget, const WidgetAppearance& drawing);

}  // namespace brivo::pdf_engine
