// Filled-in forms for the PDF tools' tests, made with qpdf, and what a made
// PDF's form holds, read back with qpdf.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

namespace brivo::testing {

// Three pages, as form writers leave them (LibreOffice, pdflatex):
//  1. "modulo pagina 1": text fields nome and amico, the checkbox iscritto, the
//     radio group colore (rosso, verde), one widget of pratica;
//  2. "modulo pagina 2": indirizzo with the kids via and citta, the second
//     widget of pratica (one field shown on both pages);
//  3. "pagina senza campi": no widget.
// Seven fields in all; /DR holds the fonts Helv and ZaDb.
struct FormPdf {
    std::string nome, amico, via, citta, pratica;  // all empty: nothing filled in, nothing ticked
    // true: /NeedAppearances true, the text widgets without appearance (amico's
    // empty, stale): only a viewer that draws the fields shows the values.
    // false: every widget draws its value itself.
    bool need_appearances = true;
};
std::string form_pdf(const FormPdf& form);

// One page "documento firmato", as a signing service leaves one: the
// signature field firma shows a visible stamp, drawn by its widget's own
// appearance ("Firmato elettronicamente da", "Mario Rossi"), and the filled
// text field protocollo ("2024/0815") is drawn in a framed box with a divider.
// A viewer told to draw the fields itself would draw neither so.
std::string signed_pdf();

// A two-page form asking viewers to draw its fields (/NeedAppearances), none
// of which draws itself as viewers would: page 1 "campo da disegnare" holds
// the case's field, page 2 "seconda pagina" the text field nota ("vista"),
// with no drawing of its own.
enum class ViewerDrawn {
    Password,      // "segreto" in a password field: shown as asterisks
    BlankCheck,    // a ticked box whose ticked drawing is empty, /MK caption "4" (a check)
    MissingCheck,  // a ticked box without any drawing
    CrossForCheck, // a ticked box drawing "8" (a cross) where its /MK caption is "4" (a check)
    BrokenRadio,   // a radio group whose chosen button has no drawing of its state
    Comb,          // "8888" in a field of 4 cells, framed
    MultiLine,     // three lines, then one that wraps, the size left to the viewer
    ListBox,       // Canadian provinces, "Saskatchewan" chosen, scrolled to show it
    Combo,         // a drop-down showing "Secondo", chosen by its export value "e2"
    Accents,       // "Niccolò Ràfèlì" and "12,50 €" in a Helvetica that names no encoding
    PushButton,    // "Invia" on a grey bevelled button
    Decorated,     // "centrato" centred on a tinted field with an inset border, and a field turned by 90°
    Assorted,      // fields in the other standard fonts, a font re-encoded by /Differences, a TrueType font
                   // with its widths, a font the form lacks; a text matrix in /DA, a framed list box, a
                   // field turned by 270°, round and dashed radio borders, a drop-down's own typed value
    Captions,      // ticked boxes captioned "8" (a cross), "l" (a dot), "u" (a diamond), a byte past ASCII, ""
    OtherScript,   // "salad πʬ": letters no standard font holds
    // Letters its font lacks or shows through a map of its own (kLetterValues):
    Pdftk,            // filled as pdftk fills it: Central European and Cyrillic letters in /Helv, no drawing
    Differences,      // a TrueType font named for Arial, Latin-2 letters by glyph names in /Differences
    Composite,        // a Type0 font (Identity-H, an embedded subset of DejaVu Sans) with /ToUnicode and /W
    BrokenWidths,     // that font with a /W that is no list of widths
    NoToUnicode,      // that font without /ToUnicode
    CodesOutOfRange,  // that font with a /ToUnicode of codes of three bytes and backward ranges
    Cjk,              // Chinese and Japanese letters in /Helv, which no font of the machine may show
    Arabic,           // Arabic letters in /Helv
    GreekArmenian,    // Greek and Armenian letters in /Helv
    HugeCodes,        // a font whose /FirstChar and /Differences codes lie at the ends of 64-bit numbers
};
// The value page 1's field holds (UTF-8), for the cases of letters.
std::string letters_value(ViewerDrawn kind);
struct ViewerForm {
    ViewerDrawn kind = ViewerDrawn::Password;
    bool need_appearances = true;  // false: the drawings are still missing, as some generators leave them
    bool encoded_fonts = false;    // the fonts name WinAnsiEncoding, so every viewer shows Accents' letters
};
std::string viewer_form_pdf(const ViewerForm& form);

// Forms asking viewers to draw their fields (/NeedAppearances), whose
// widgets have no drawing of their own, large in one way each: one choice
// field of `options` options "Opzione 0000001"... shown by `widgets` widgets,
// 50 a page, the option in the middle chosen and the list scrolled to it
// (`list`: list boxes sized by the viewer; otherwise drop-downs); one radio
// group of `widgets` buttons, 100 a page, the one in the middle chosen.
std::string choice_field_pdf(std::size_t options, std::size_t widgets, bool list);
std::string radio_group_pdf(std::size_t widgets);

// A long report as office tools write one, its objects in object streams:
// `pages` pages of text and a picture, all pages sharing one resources
// dictionary with the fonts and the 30 pictures, an outline entry and a named
// destination for each, a structure tree, a link on each page to the next,
// and a form: the field intestazione shown at the top of every page, three
// filled text fields of each page (p1_campo1...), each widget drawn.
std::string long_report_pdf(int pages);

struct FormFields {
    bool has_form = false;  // the catalog holds an /AcroForm
    bool need_appearances = false;
    bool has_resources = false;  // /DR with fonts
    // Terminal fields by full name: the text value, or the chosen name ("/verde").
    std::map<std::string, std::string> values;
    std::size_t fields = 0;  // terminal fields, those of one name counted apart
    // Widgets on the pages whose field the form does not list, or that name
    // another page as theirs (/P).
    std::size_t orphan_widgets = 0;
    // Widgets of the form's fields that are on no page.
    std::size_t unplaced_widgets = 0;
};
FormFields form_fields(const std::filesystem::path& pdf);

}  // namespace brivo::testing
