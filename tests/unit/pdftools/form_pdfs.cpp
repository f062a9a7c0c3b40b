/*
 * Builds the PDFs the form tests use, as strings of bytes in memory, and reads a PDF's form back
 * as counts and values. A builder makes its pages first, then widgets that point at their page by
 * /P and wait in a list per page, then fields; last it attaches these to the pages and to
 * /AcroForm and writes the result. Object handles share what they point to, so a font, stream or
 * widget already placed somewhere can still gain keys until writing. A font named in a /DA string
 * is looked up in the form's /DR, so the two must be changed together.
 */
#include "form_pdfs.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "common/utf8.h"

#include <fmt/core.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace brivo::testing {

namespace {

using Object = QPDFObjectHandle;

// The text is parsed without a PDF at hand, so it cannot hold references such as "5 0 R": links
// between objects are added afterwards with replaceKey. Malformed text throws, which stops the
// test at the builder.
Object parsed(const std::string& text) { return Object::parse(text); }

// A stream made by newStream is an indirect object of `pdf`, so putting the returned handle under
// several keys shares one stream and does not copy it. `box` is the /BBox as PDF text. A null
// `resources` leaves /Resources out, as the empty drawings do.
Object form_xobject(QPDF& pdf, const std::string& drawing, const std::string& box, Object resources) {
    Object stream = Object::newStream(&pdf, drawing);
    Object dict = stream.getDict();
    dict.replaceKey("/Type", Object::newName("/XObject"));
    dict.replaceKey("/Subtype", Object::newName("/Form"));
    dict.replaceKey("/BBox", parsed(box));
    if (!resources.isNull()) dict.replaceKey("/Resources", resources);
    return stream;
}

// An annotation's /AP with `normal` as its normal appearance.
Object appearance(Object normal) {
    // `normal` is either one stream, or a dictionary of states for check boxes and radio buttons.
    // The /AP dictionary itself is new at each call, while a stream passed to several calls stays
    // shared.
    Object ap = Object::newDictionary();
    ap.replaceKey("/N", normal);
    return ap;
}

// Unparsing adds the parentheses and escapes those inside, so "a(b" becomes "(a\(b)" and can be
// pasted into a dictionary's text as well as into a content stream. The bytes are taken as they
// are, hence ASCII: other letters need a Unicode string.
std::string pdf_text(const std::string& ascii) { return Object::newString(ascii).unparse(); }

// The output must be set to memory before write(), and the buffer holds the file only after it.
// The writer follows references from the trailer, so an object nothing points to is left out of
// the file.
std::string written(QPDF& pdf) {
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // The length is given explicitly because a PDF holds zero bytes, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A page showing `words` in Helvetica.
Object text_page(QPDF& pdf, const std::string& words) {
    // The page is indirect from the start, so that the /P of its widgets and the page tree name
    // the same object.
    Object page = pdf.makeIndirectObject(
        parsed("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
               "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>"));
    page.replaceKey("/Contents", Object::newStream(&pdf, "BT /F1 12 Tf 40 800 Td " + pdf_text(words) + " Tj ET"));
    return page;
}

// The pages with their widgets, and the form holding `fields`, written out.
std::string written_form(QPDF& pdf, std::vector<Object>& pages, const std::vector<std::vector<Object>>& annots,
                         const std::vector<Object>& fields, Object font_resources, bool need_appearances) {
    // `annots` needs a list for each page, at the same index. The lists are attached this late
    // because they grow while widgets are made. An empty one leaves /Annots out, as on the third
    // page of form_pdf. Passing false appends the page, which keeps the order of `pages`.
    for (std::size_t k = 0; k < pages.size(); ++k) {
        if (!annots[k].empty()) pages[k].replaceKey("/Annots", Object::newArray(annots[k]));
        pdf.addPage(pages[k], false);
    }
    // This /DA serves fields that have none of their own or from a parent. Its size 0 means a size
    // the viewer chooses to fit the box.
    Object acroform = parsed("<< /DA (/Helv 0 Tf 0 g) >>");
    acroform.replaceKey("/Fields", Object::newArray(fields));
    acroform.replaceKey("/DR", font_resources);
    // When drawings are not asked for, the key is absent and not written as false.
    if (need_appearances) acroform.replaceKey("/NeedAppearances", Object::newBool(true));
    pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(acroform));
    return written(pdf);
}

// The subset is cut from the font installed on the machine when the test runs, so the glyph ids in
// the made PDFs follow that file. Take them from the maps of MadeFont and never write them as
// constants.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A subset of DejaVu Sans holding `characters` (and a space), its glyph ids
// kept, with each character's glyph and each glyph's width in thousandths.
struct MadeFont {
    // The subset as a whole TrueType file, ready to embed.
    std::string file;
    // Characters the font lacks have no entry here.
    std::map<char32_t, unsigned> glyphs;
    // Keyed by glyph and not by character: two characters drawn by one glyph have two entries in
    // `glyphs` and one here, so the two sizes may differ.
    std::map<unsigned, int> widths;
};
// Looks up each character's glyph, records its width and adds it to the set the subsetter keeps,
// then copies out the bytes of the resulting font. Repeated characters do no harm, since the maps
// and the glyph set hold each once.
MadeFont dejavu_subset(const std::u32string& characters) {
    MadeFont made;
    hb_blob_t* blob = hb_blob_create_from_file(kDejaVuSans);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const unsigned upem = hb_face_get_upem(face);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    for (char32_t c : characters + U" ") {
        hb_codepoint_t glyph = 0;
        // A character without a glyph is skipped, so it gets neither a width nor a /ToUnicode
        // entry, though the field's value still holds it.
        if (!hb_font_get_nominal_glyph(font, c, &glyph)) continue;
        made.glyphs[c] = glyph;
        // A new HarfBuzz font is scaled to its units per em, so the advance is in font units.
        // Multiplying first keeps the precision: 1303 units of 2048 give 1303000 / 2048 = 636,
        // while dividing first would give 0. The cast keeps the division signed, like the advance.
        made.widths[glyph] = static_cast<int>(hb_font_get_glyph_h_advance(font, glyph) * 1000 / static_cast<int>(upem));
        hb_set_add(hb_subset_input_glyph_set(input), glyph);
    }
    // The embedded font is used with /Identity-H and an identity /CIDToGIDMap, so the codes in
    // text are glyph ids. If the subset were renumbered, the ids in /W and /ToUnicode would point
    // at other glyphs.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_face_t* subset = hb_subset_or_fail(face, input);
    hb_blob_t* bytes = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* data = hb_blob_get_data(bytes, &length);
    // The copy comes before the releases below, because `data` points into memory that `bytes`
    // owns.
    made.file.assign(data, length);
    // Each object created or referenced above is released once. HarfBuzz counts references, so the
    // face may go while another object still holds it.
    hb_blob_destroy(bytes);
    hb_face_destroy(subset);
    hb_subset_input_destroy(input);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return made;
}

// A composite font as PDF writers embed one: Identity-H, a CIDFontType2 with
// the subset as its file, each glyph's width in /W, its character in
// /ToUnicode, but for the flaw of `kind`.
Object composite_font(QPDF& pdf, const std::u32string& characters, ViewerDrawn kind) {
    // The digits and letters to embed come from the caller. The subset is made the same way for
    // each kind, and the flaws are put into the dictionaries built around it.
    const MadeFont made = dejavu_subset(characters);
    std::string widths = "[";
    // /W takes a first glyph and an array of widths: glyph 68 of width 613 is written " 68 [613]".
    // Glyphs not listed take the /DW of 1000.
    for (const auto& [glyph, width] : made.widths) widths += fmt::format(" {} [{}]", glyph, width);
    widths += " ]";
    // The good widths are thrown away for a list with a string and a name where arrays or numbers
    // belong, so a reader that takes types for granted meets both.
    if (kind == ViewerDrawn::BrokenWidths) widths = "[ 3 (tre) 5 /quattro ]";
    std::string pairs;
    for (const auto& [c, glyph] : made.glyphs) {
        // Codes are two bytes in Identity-H, so glyph 0x44 is <0044>. For CodesOutOfRange it
        // becomes <000044>, three bytes, which the two-byte code space declared below does not
        // cover.
        pairs += kind == ViewerDrawn::CodesOutOfRange ? fmt::format("<00{:04X}> ", glyph) : fmt::format("<{:04X}> ", glyph);
        // The target is UTF-16, where four hex digits hold a character below 0x10000. One above
        // would need a surrogate pair, so it is mapped to the replacement character U+FFFD.
        pairs += c < 0x10000 ? fmt::format("<{:04X}>\n", static_cast<unsigned>(c)) : std::string("<FFFD>\n");
    }
    // The range starts at FFFF and ends at 0001, below its start, so a reader that computes its
    // length or loops over it must cope with an end before the beginning.
    std::string ranges = kind == ViewerDrawn::CodesOutOfRange ? "1 beginbfrange\n<FFFF> <0001> <0041>\nendbfrange\n" : "";
    // The count before "beginbfchar" and the pairs come from the same map and must stay equal. A
    // block of this kind may hold 100 pairs, which the short texts of these tests don't reach;
    // longer ones would have to be split into several blocks.
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                             "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
                             fmt::format("{} beginbfchar\n{}endbfchar\n", made.glyphs.size(), pairs) + ranges +
                             "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    Object file = Object::newStream(&pdf, made.file);
    // /Length1 is the size of the font before compression. The writer may compress the stream, so
    // it has to be taken from the made bytes.
    file.getDict().replaceKey("/Length1", Object::newInteger(static_cast<long long>(made.file.size())));
    // The name with its subset tag is repeated as /BaseFont in the two font dictionaries below,
    // and the three must agree.
    Object descriptor = pdf.makeIndirectObject(parsed(
        "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 4 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 >>"));
    descriptor.replaceKey("/FontFile2", file);
    Object cid_font = pdf.makeIndirectObject(parsed(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 1000 /W " + widths + " >>"));
    cid_font.replaceKey("/FontDescriptor", descriptor);
    Object font = pdf.makeIndirectObject(
        parsed("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H >>"));
    font.replaceKey("/DescendantFonts", Object::newArray(std::vector<Object>{cid_font}));
    // Without /ToUnicode the font still has its glyphs and widths, but nothing in it tells which
    // character a code stands for.
    if (kind != ViewerDrawn::NoToUnicode) font.replaceKey("/ToUnicode", Object::newStream(&pdf, cmap));
    return font;
}

}  // namespace

// Gives the value typed into the field for the kinds that are about letters, so that
// viewer_form_pdf and a test can use the same text. The four kinds with a composite font share one
// value, as they differ only in the flaw of the font. Other kinds get an empty string.
std::string letters_value(ViewerDrawn kind) {
    switch (kind) {
    case ViewerDrawn::Pdftk: return "Jürgen čárka čČćĆđĐ мирано";
    case ViewerDrawn::Differences: return "Čárka šťastný Łódź";
    case ViewerDrawn::Composite:
    case ViewerDrawn::BrokenWidths:
    case ViewerDrawn::NoToUnicode:
    case ViewerDrawn::CodesOutOfRange: return "Ελληνικά Հայերեն мирано";
    case ViewerDrawn::Cjk: return "漢字かな 123 abc";
    case ViewerDrawn::Arabic: return "مرحبا بالعالم abc";
    case ViewerDrawn::GreekArmenian: return "Αθήνα Երևան";
    case ViewerDrawn::OtherScript: return "salad πʬ";
    case ViewerDrawn::HugeCodes: return "Numeri enormi";
    default: return "";
    }
}

// Makes three pages, the last without fields, and seven named fields, counting "indirizzo.via" and
// "indirizzo.citta" but not their parent. Between them they cover a field that is its own widget,
// a radio group, one field shown on two pages, and fields nested under a parent.
std::string form_pdf(const FormPdf& form) {
    QPDF pdf;
    pdf.emptyPDF();
    // One non-empty text is enough to tick the box and choose "verde" as well. A form with texts
    // and no tick, or the reverse, cannot be asked for.
    const bool filled = !form.nome.empty() || !form.amico.empty() || !form.via.empty() || !form.citta.empty() ||
                        !form.pratica.empty();
    Object helv = pdf.makeIndirectObject(
        parsed("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    // No /Encoding here: ZapfDingbats has its own built-in one, by which the codes "4" and "l"
    // draw the marks used below.
    Object zadb = pdf.makeIndirectObject(parsed("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
    Object fonts = Object::newDictionary();
    fonts.replaceKey("/Helv", helv);
    fonts.replaceKey("/ZaDb", zadb);
    Object font_resources = Object::newDictionary();
    font_resources.replaceKey("/Font", fonts);

    // The chosen state of a checkbox (a tick) or a radio button (a dot) in ZapfDingbats, nothing for /Off.
    Object tick = form_xobject(pdf, "q BT 0 g /ZaDb 12 Tf 2 4 Td (4) Tj ET Q", "[0 0 16 16]", font_resources);
    Object dot = form_xobject(pdf, "q BT 0 g /ZaDb 12 Tf 2 4 Td (l) Tj ET Q", "[0 0 16 16]", font_resources);
    Object off = form_xobject(pdf, "", "[0 0 16 16]", Object::newNull());
    // `on` comes without its slash. Viewers show the state named by the widget's /AS, so /AS has
    // to be "/" followed by `on`, or /Off; another name would find no drawing.
    auto states = [&](const std::string& on, Object mark) {
        Object normal = Object::newDictionary();
        normal.replaceKey("/" + on, mark);
        normal.replaceKey("/Off", off);
        return appearance(normal);
    };
    // The value drawn into a text widget's box, or (with a viewer to draw it) nothing at all.
    auto text_appearance = [&](const std::string& value) {
        // Viewers fit this box into the widget's /Rect. A widget 200 by 20 shows it at its own
        // size, while the 160 by 15 of "pratica" scales it by 0.8 across and 0.75 up. The /Tx
        // marks enclose the part a viewer replaces when the value is edited.
        return form_xobject(pdf, "/Tx BMC q BT 0 g /Helv 12 Tf 2 5 Td " + pdf_text(value) + " Tj ET Q EMC",
                            "[0 0 200 20]", font_resources);
    };

    std::vector<Object> pages;
    for (const char* words : {"modulo pagina 1", "modulo pagina 2", "pagina senza campi"}) {
        pages.push_back(text_page(pdf, words));
    }
    // One list for each of the three pages; `page` in the lambda below counts from 0.
    std::vector<std::vector<Object>> annots(3);
    std::vector<Object> fields;
    // The list and the caller hold the same object, so /AP and /Parent added to the returned
    // widget show up on the page too. `entries` is pasted in as PDF syntax, so texts must come
    // through pdf_text or be written with their parentheses.
    auto widget = [&](int page, const std::string& rect, const std::string& entries) {
        Object annot = pdf.makeIndirectObject(parsed("<< /Type /Annot /Subtype /Widget /F 4 /Rect " + rect + " " +
                                                     entries + " >>"));
        annot.replaceKey("/P", pages[static_cast<std::size_t>(page)]);
        annots[static_cast<std::size_t>(page)].push_back(annot);
        return annot;
    };
    // An empty value gives no /V at all, which is not the same as a /V holding an empty string.
    auto value_of = [&](const std::string& value) { return value.empty() ? std::string() : "/V " + pdf_text(value); };
    auto text_widget = [&](Object annot, const std::string& value) {
        if (!form.need_appearances) annot.replaceKey("/AP", appearance(text_appearance(value)));
        return annot;
    };

    fields.push_back(text_widget(
        widget(0, "[100 700 300 720]", "/FT /Tx /T (nome) /DA (/Helv 12 Tf 0 g) " + value_of(form.nome)), form.nome));
    Object amico = widget(0, "[100 660 300 680]", "/FT /Tx /T (amico) /DA (/Helv 12 Tf 0 g) " + value_of(form.amico));
    // With a viewer to draw the fields, a stale appearance: drawn empty, before the value was typed in.
    amico.replaceKey("/AP", appearance(form.need_appearances ? form_xobject(pdf, "", "[0 0 200 20]", Object::newNull())
                                                             : text_appearance(form.amico)));
    fields.push_back(amico);
    // Used for both /V, the field's value, and /AS, the state shown. If they differed, the box
    // would look unlike what it holds. The name after the slash must match the state passed to
    // states() below.
    const std::string ticked = filled ? "/Yes" : "/Off";
    Object box = widget(0, "[100 620 116 636]", "/FT /Btn /T (iscritto) /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /V " +
                                                    ticked + " /AS " + ticked);
    box.replaceKey("/AP", states("Yes", tick));
    fields.push_back(box);

    // 49152 is 32768 + 16384: a radio group in which clicking the chosen button does not clear it.
    // The group holds the value and has no place on a page; its buttons do.
    Object colore = pdf.makeIndirectObject(parsed("<< /FT /Btn /Ff 49152 /T (colore) /DA (/ZaDb 0 Tf 0 g) /V " +
                                                  std::string(filled ? "/verde" : "/Off") + " >>"));
    Object kids = Object::newArray();
    for (const auto& [choice, rect] :
         {std::pair{"rosso", "[100 580 116 596]"}, std::pair{"verde", "[130 580 146 596]"}}) {
        // `choice` is a pointer to characters, so it is made a string to compare the text and not
        // the address. In a filled form "rosso" has /AS /Off and "verde" has /AS /verde, which
        // matches the group's /V.
        const bool chosen = filled && std::string(choice) == "verde";
        Object button = widget(0, rect, "/MK << /CA (l) >> /AS " + std::string(chosen ? "/verde" : "/Off"));
        button.replaceKey("/AP", states(choice, dot));
        button.replaceKey("/Parent", colore);
        kids.appendItem(button);
    }
    colore.replaceKey("/Kids", kids);
    fields.push_back(colore);

    // The value sits on the parent alone. Its two widgets, on the first and second pages, have no
    // /T, so they are places showing this field and not fields of their own; they inherit its type
    // and /DA.
    Object pratica = pdf.makeIndirectObject(
        parsed("<< /FT /Tx /T (pratica) /DA (/Helv 10 Tf 0 g) " + value_of(form.pratica) + " >>"));
    Object pratica_kids = Object::newArray();
    for (int page : {0, 1}) {
        Object shown = text_widget(widget(page, "[400 800 560 815]", ""), form.pratica);
        shown.replaceKey("/Parent", pratica);
        pratica_kids.appendItem(shown);
    }
    pratica.replaceKey("/Kids", pratica_kids);
    fields.push_back(pratica);

    // This parent has a name but no value. Its kids have a /T each, which makes them fields with
    // full names such as "indirizzo.via", and they take /FT and /DA from here.
    Object indirizzo = pdf.makeIndirectObject(parsed("<< /FT /Tx /T (indirizzo) /DA (/Helv 12 Tf 0 g) >>"));
    Object address_kids = Object::newArray();
    for (const auto& [name, value, rect] : {std::tuple{"via", form.via, "[100 700 300 720]"},
                                            std::tuple{"citta", form.citta, "[100 660 300 680]"}}) {
        Object part = text_widget(widget(1, rect, "/T (" + std::string(name) + ") " + value_of(value)), value);
        part.replaceKey("/Parent", indirizzo);
        address_kids.appendItem(part);
    }
    indirizzo.replaceKey("/Kids", address_kids);
    fields.push_back(indirizzo);

    return written_form(pdf, pages, annots, fields, font_resources, form.need_appearances);
}

// Makes one page with a signature field and a read-only text field, both already drawn. The
// signature field has no /V: what shows the signing is its stamp and the form's /SigFlags.
std::string signed_pdf() {
    QPDF pdf;
    pdf.emptyPDF();
    Object helv = pdf.makeIndirectObject(
        parsed("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    Object fonts = Object::newDictionary();
    fonts.replaceKey("/Helv", helv);
    Object font_resources = Object::newDictionary();
    font_resources.replaceKey("/Font", fonts);

    Object page = pdf.makeIndirectObject(
        parsed("<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
               "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>"));
    page.replaceKey("/Contents", Object::newStream(&pdf, "BT /F1 12 Tf 40 800 Td (documento firmato) Tj ET"));
    // Each Td moves from the start of the line before, so the three lines stand at 42, 42 - 18 =
    // 24 and 24 - 14 = 10, inside the frame.
    Object stamp = form_xobject(pdf,
                                "q 0 0 0.6 RG 1.5 w 2 2 216 56 re S Q "
                                "BT 0 0 0.6 rg /Helv 10 Tf 8 42 Td (Firmato elettronicamente da) Tj "
                                "/Helv 14 Tf 0 -18 Td (Mario Rossi) Tj /Helv 8 Tf 0 -14 Td (il 12/03/2024) Tj ET",
                                "[0 0 220 60]", font_resources);
    Object firma = pdf.makeIndirectObject(
        parsed("<< /Type /Annot /Subtype /Widget /F 4 /Rect [340 60 560 120] /FT /Sig /T (firma) >>"));
    firma.replaceKey("/AP", appearance(stamp));
    // The drawing shows more than the value: a grey frame, "N." and a dividing line at 60, with
    // the number starting at 4 + 62 = 66. If the field were drawn anew from its /V these would be
    // lost, so a comparison of pages can tell.
    Object framed = form_xobject(pdf,
                                 "q 0.5 g 0 0 200 20 re f 1 g 1 1 198 18 re f 0 G 1 w 60 0 m 60 20 l S Q "
                                 "/Tx BMC q BT 0 g /Helv 11 Tf 4 6 Td (N.) Tj 62 0 Td (2024/0815) Tj ET Q EMC",
                                 "[0 0 200 20]", font_resources);
    Object protocollo = pdf.makeIndirectObject(parsed(
        "<< /Type /Annot /Subtype /Widget /F 4 /Rect [40 700 240 720] /FT /Tx /T (protocollo) /Ff 1 "
        "/DA (/Helv 11 Tf 0 g) /V (2024/0815) >>"));
    protocollo.replaceKey("/AP", appearance(framed));
    for (Object widget : {firma, protocollo}) widget.replaceKey("/P", page);
    page.replaceKey("/Annots", Object::newArray(std::vector<Object>{firma, protocollo}));
    pdf.addPage(page, false);

    // /NeedAppearances is left out, so this document does not ask viewers to replace the drawings
    // made above. /SigFlags 3 says that signatures exist (1) and that changes should be appended
    // (2).
    Object acroform = parsed("<< /DA (/Helv 0 Tf 0 g) /SigFlags 3 >>");
    acroform.replaceKey("/Fields", Object::newArray(std::vector<Object>{firma, protocollo}));
    acroform.replaceKey("/DR", font_resources);
    pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(acroform));
    return written(pdf);
}

// The first page gets the fields of `form.kind`, the second the same plain field "nota" for each
// kind. Most widgets have no /AP, leaving their look to the viewer; where one is given, it is
// there to be blank, different or incomplete.
std::string viewer_form_pdf(const ViewerForm& form) {
    QPDF pdf;
    pdf.emptyPDF();
    // Without /Encoding, Helvetica falls back on its built-in encoding, which places accented
    // letters differently from WinAnsi or has no code for them. Only /Helv changes with this
    // setting.
    const std::string encoding = form.encoded_fonts ? " /Encoding /WinAnsiEncoding" : "";
    Object helv = pdf.makeIndirectObject(parsed("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + encoding + " >>"));
    Object zadb = pdf.makeIndirectObject(parsed("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
    // Cases below add their own fonts to this dictionary after it is put into `font_resources`.
    // They still reach /DR, since both handles lead to the same dictionary.
    Object fonts = Object::newDictionary();
    fonts.replaceKey("/Helv", helv);
    fonts.replaceKey("/ZaDb", zadb);
    Object font_resources = Object::newDictionary();
    font_resources.replaceKey("/Font", fonts);

    std::vector<Object> pages;
    for (const char* words : {"campo da disegnare", "seconda pagina"}) pages.push_back(text_page(pdf, words));
    std::vector<std::vector<Object>> annots(2);
    std::vector<Object> fields;
    // A widget of page `page`: a field of its own, or one of the widgets of `parent`.
    auto widget = [&](int page, const std::string& entries, Object parent = Object::newNull()) {
        Object annot = pdf.makeIndirectObject(parsed("<< /Type /Annot /Subtype /Widget /F 4 " + entries + " >>"));
        annot.replaceKey("/P", pages[static_cast<std::size_t>(page)]);
        annots[static_cast<std::size_t>(page)].push_back(annot);
        if (parent.isNull()) {
            fields.push_back(annot);
        } else {
            annot.replaceKey("/Parent", parent);
            parent.getKey("/Kids").appendItem(annot);
        }
        return annot;
    };
    auto drawing = [&](const std::string& content, const std::string& box) {
        return form_xobject(pdf, content, box, font_resources);
    };
    auto states = [&](const std::string& on, Object mark) {
        Object normal = Object::newDictionary();
        normal.replaceKey("/" + on, mark);
        normal.replaceKey("/Off", drawing("", "[0 0 20 20]"));
        return appearance(normal);
    };
    // The string becomes PDFDocEncoding where that has all the letters and UTF-16 otherwise.
    // Unparsed, it can be pasted into the entries of a widget.
    auto unicode = [](const std::string& utf8) { return Object::newUnicodeString(utf8).unparse(); };

    switch (form.kind) {
    case ViewerDrawn::Password:
        // 8192 marks a password field: /V holds the text, but a viewer must not show its letters.
        widget(0, "/FT /Tx /T (parola) /Ff 8192 /V (segreto) /DA (/Helv 12 Tf 0 g) /Rect [50 700 250 720]");
        break;
    case ViewerDrawn::BlankCheck:
        // The state named by /AS has a drawing, but an empty one. The box is checked and looks
        // unchecked to whoever trusts the drawing, unlike MissingCheck, where no /AP exists.
        widget(0, "/FT /Btn /T (spunta) /V /Si /AS /Si /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /Rect [50 700 70 720]")
            .replaceKey("/AP", states("Si", drawing("", "[0 0 20 20]")));
        break;
    case ViewerDrawn::MissingCheck:
        widget(0, "/FT /Btn /T (spunta) /V /Si /AS /Si /MK << /CA (4) /BC [0 0 1] >> /BS << /W 1 >> "
                  "/DA (/ZaDb 0 Tf 0 g) /Rect [50 700 70 720]");
        // No caption: a check mark of the viewer's own.
        widget(0, "/FT /Btn /T (senza_segno) /V /Si /AS /Si /DA (/ZaDb 0 Tf 0 g) /Rect [90 700 110 720]");
        break;
    case ViewerDrawn::CrossForCheck:
        // The caption in /MK asks for a tick while the drawing shows a cross, so the result tells
        // which of the two was used.
        widget(0, "/FT /Btn /T (spunta) /V /Si /AS /Si /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /Rect [50 700 70 720]")
            .replaceKey("/AP", states("Si", drawing("q BT 0 g /ZaDb 14 Tf 3 4 Td (8) Tj ET Q", "[0 0 20 20]")));
        break;
    case ViewerDrawn::BrokenRadio: {
        Object group = pdf.makeIndirectObject(
            parsed("<< /FT /Btn /Ff 49152 /T (scelta) /V /b /DA (/ZaDb 0 Tf 0 g) /Kids [] >>"));
        fields.push_back(group);
        // Both buttons draw only a state "a": the chosen one, "b", has no drawing of its state.
        const Object dot = drawing("q BT 0 g /ZaDb 12 Tf 3 5 Td (l) Tj ET Q", "[0 0 20 20]");
        widget(0, "/AS /Off /MK << /CA (l) /BC [1 0 0] >> /BS << /W 2 /S /B >> /Rect [50 700 70 720]", group)
            .replaceKey("/AP", states("a", dot));
        widget(0, "/AS /b /MK << /CA (l) /BC [1 0 0] >> /BS << /W 2 /S /B >> /Rect [90 700 110 720]", group)
            .replaceKey("/AP", states("a", dot));
        // A button without caption, not chosen: its round border alone.
        widget(0, "/AS /Off /MK << /BC [0 0 1] >> /BS << /W 1 >> /Rect [130 700 150 720]", group);
        break;
    }
    case ViewerDrawn::Comb:
        // 16777216 is the comb flag, which divides the box into /MaxLen equal cells: 200 points
        // over 4 give 50 for each digit.
        widget(0, "/FT /Tx /T (codice) /Ff 16777216 /MaxLen 4 /V (8888) /MK << /BC [0 0 0] >> /BS << /W 1 >> "
                  "/DA (/Helv 0 Tf 0 g) /Rect [50 700 250 725]");
        break;
    case ViewerDrawn::MultiLine:
        // The doubled backslash leaves the escape \r in the PDF text, which its parser turns into
        // a line break. 4096 is the multi-line flag, and the last line is too long for the box, so
        // it has to wrap.
        widget(0, "/FT /Tx /T (note) /Ff 4096 /V (prima riga\\rseconda riga\\rterza riga\\rquarta riga lunga che va a "
                  "capo da sola) /DA (/Helv 0 Tf 0 g) /Rect [50 620 250 720]");
        break;
    case ViewerDrawn::ListBox:
        // /TI counts options from 0, so 8 puts "Quebec" in the first row and the selected
        // "Saskatchewan" in the second. Drawn without the scrolling, the 50 points of the box
        // would not reach the selection.
        widget(0, "/FT /Ch /T (provincia) /Opt [(Alberta) (British Columbia) (Manitoba) (New Brunswick) "
                  "(Newfoundland and Labrador) (Nova Scotia) (Ontario) (Prince Edward Island) (Quebec) "
                  "(Saskatchewan) (Yukon)] /TI 8 /V (Saskatchewan) /DA (/Helv 12 Tf 0 g) /Rect [50 650 250 700]");
        break;
    case ViewerDrawn::Combo:
        // Each option is a pair of exported value and shown text. /V holds the exported "e2", and
        // the box should read "Secondo".
        widget(0, "/FT /Ch /Ff 131072 /T (tendina) /Opt [[(e1) (Primo)] [(e2) (Secondo)]] /V (e2) "
                  "/DA (/Helv 12 Tf 0 0 0.5 rg) /Rect [50 700 250 720]");
        break;
    case ViewerDrawn::Accents:
        widget(0, "/FT /Tx /T (nome) /V " + unicode("Niccolò Ràfèlì") +
                      " /DA (/Helv 12 Tf 0 g) /Rect [50 700 250 720]");
        // /Q 2 aligns the amount to the right, so its place depends on the width measured for the
        // euro sign too.
        widget(0, "/FT /Tx /T (importo) /Q 2 /V " + unicode("12,50 €") +
                      " /DA (/Helv 12 Tf 0 g) /Rect [50 660 250 680]");
        break;
    case ViewerDrawn::PushButton:
        // 65536 marks a push button. It keeps no value, so its caption, background and bevelled
        // border are the whole drawing.
        widget(0, "/FT /Btn /Ff 65536 /T (invia) /MK << /CA (Invia) /BG [0.75] /BC [0] >> /BS << /W 2 /S /B >> "
                  "/DA (/Helv 0 Tf 0 g) /Rect [50 690 150 720]");
        break;
    case ViewerDrawn::Decorated:
        widget(0, "/FT /Tx /T (centrato) /Q 1 /V (centrato) /MK << /BG [0.9 0.9 1] /BC [0 0 0.5] >> "
                  "/BS << /W 1.5 /S /I >> /DA (/Helv 11 Tf 0 g) /Rect [50 700 250 725]");
        // /R 90 turns the content inside a box 20 wide and 120 high, so the text is laid out along
        // the 120 points.
        widget(0, "/FT /Tx /T (verticale) /V (in verticale) /MK << /R 90 >> /DA (/Helv 10 Tf 0 g) "
                  "/Rect [300 600 320 720]");
        widget(0, "/FT /Tx /T (sottolineato) /V (sottolineato) /MK << /BC [0 0.5 0] >> /BS << /W 1 /S /U >> "
                  "/DA (/Helv 10 Tf 0 g) /Rect [50 650 250 670]");
        break;
    case ViewerDrawn::Assorted: {
        auto font = [&](const std::string& name, const std::string& entries) {
            fonts.replaceKey(name, pdf.makeIndirectObject(parsed("<< /Type /Font " + entries + " >>")));
        };
        font("/TiRo", "/Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding");
        font("/Cour", "/Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding");
        font("/HeBo", "/Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding");
        // As Acrobat writes its own: PDFDocEncoding's letters by /Differences.
        font("/HeDi", "/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [128 /bullet /dagger "
                      "160 /Euro 224 /agrave /aacute 232 /egrave /eacute 242 /ograve] >>");
        // A TrueType font named for Arial, not embedded, with its widths (Helvetica's).
        std::string widths = "278 278 355 556 556 889 667 191 333 333 389 584 278 333 278 278";
        // The 16 widths above belong to codes 32 to 47 and these ten to the digits, 48 to 57. That
        // makes 26, as /FirstChar and /LastChar require.
        for (int digit = 0; digit < 10; ++digit) widths += " 556";
        font("/ArMT", "/Subtype /TrueType /BaseFont /ArialMT /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 57 "
                      "/Widths [" + widths + "] /FontDescriptor << /Type /FontDescriptor /FontName /ArialMT /Flags 32 "
                      "/FontBBox [-665 -325 2000 1006] /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 "
                      "/StemV 80 >>");
        widget(0, "/FT /Tx /T (tempi) /V (Tempi moderni) /DA (/TiRo 12 Tf 0 g) /Rect [50 760 250 780]");
        widget(0, "/FT /Tx /T (corriere) /Q 2 /V (Corriere: 42) /DA (/Cour 0 Tf 0 0 1 rg) /Rect [300 760 500 780]");
        // This /DA has a text matrix between the font and the colour, so a reader must pick out
        // the operators it needs and cannot expect a fixed order.
        widget(0, "/FT /Tx /T (grassetto) /Q 1 /V (Grassetto) /DA (/HeBo 11 Tf 1 0 0 1 0 0 Tm 0 g) "
                  "/Rect [50 730 250 750]");
        // The codes have to come from the font's own /Differences. The euro sign is 160 there and
        // the bullet 128, whereas WinAnsi has the euro at 128: encoded that way, it would be drawn
        // as a bullet.
        widget(0, "/FT /Tx /T (differenze) /V " + unicode("caffè già però • 3€") + " /DA (/HeDi 12 Tf 0 g) "
                  "/Rect [300 730 500 750]");
        widget(0, "/FT /Tx /T (cifre) /V (12.345,67) /DA (/ArMT 0 Tf 0 g) /Rect [50 700 150 720]");
        // /Manca is in no font dictionary, so whoever draws this field needs another font to fall
        // back on.
        widget(0, "/FT /Tx /T (assente) /V (Font assente) /DA (/Manca 10 Tf 0 g) /Rect [300 700 500 720]");
        // Here the \r is the byte itself inside the PDF string, which a parser reads as a line
        // break, unlike the escape in the MultiLine case.
        widget(0, "/FT /Tx /Ff 4096 /T (girato) /V (riga uno\rriga due) /MK << /R 270 /BC [0 0 1] >> "
                  "/BS << /W 1 /S /D /D [2 1] >> /DA (/Helv 9 Tf 0 g) /Rect [50 560 90 680]");
        widget(0, "/FT /Ch /T (elenco) /Opt [(Primo valore molto lungo) (Secondo) (Terzo)] /V (Secondo) "
                  "/MK << /BC [0 0.5 0] /BG [0.95 0.95 0.8] >> /BS << /W 3 /S /B >> /DA (/Helv 12 Tf 0 g) "
                  "/Rect [120 600 220 660]");
        // 393216 is 131072 + 262144, a drop-down that also accepts typing. The value is therefore
        // allowed to be none of the options.
        widget(0, "/FT /Ch /Ff 393216 /T (scrivibile) /Opt [(Uno) (Due)] /V (Scritto a mano) "
                  "/DA (/Helv 10 Tf 0 g) /Rect [300 640 500 660]");
        Object group = pdf.makeIndirectObject(
            parsed("<< /FT /Btn /Ff 49152 /T (tondo) /V /si /DA (/ZaDb 0 Tf 0 g) /Kids [] >>"));
        fields.push_back(group);
        widget(0, "/AS /si /MK << /BC [0.6 0 0] /BG [1 1 0.9] >> /BS << /W 2 /S /D >> /Rect [300 600 320 620]",
               group);
        widget(0, "/AS /Off /MK << /BC [0 0 0.6] >> /BS << /W 1 /S /I >> /Rect [330 600 350 620]", group);
        // With neither a /DA nor a parent, this box falls back on the /DA of the form, which names
        // Helvetica and not ZapfDingbats. It has no caption either.
        widget(0, "/FT /Btn /T (spuntato) /V /Si /AS /Si /BS << /W 1 >> /MK << /BC [0] >> /Rect [360 600 378 618]");
        break;
    }
    case ViewerDrawn::Captions: {
        // These are pasted in as PDF strings, so both notations appear: <80> is the single byte
        // 0x80 and () an empty caption.
        const std::string captions[] = {"(8)", "(l)", "(u)", "<80>", "()"};
        for (std::size_t k = 0; k < std::size(captions); ++k) {
            // Boxes 20 wide start 40 apart: for k = 2 the box runs from 130 to 150.
            const std::string x = std::to_string(50 + 40 * k);
            widget(0, "/FT /Btn /T (casella" + std::to_string(k) + ") /V /Si /AS /Si /MK << /CA " + captions[k] +
                          " /BC [0] >> /BS << /W 1 >> /DA (/ZaDb 0 Tf 0 g) /Rect [" + x + " 700 " +
                          std::to_string(70 + 40 * k) + " 720]");
        }
        break;
    }
    case ViewerDrawn::OtherScript:
        widget(0, "/FT /Tx /T (insalata) /V " + unicode("salad πʬ") + " /DA (/Helv 12 Tf 0 g) /Rect [50 700 250 720]");
        break;
    case ViewerDrawn::Pdftk:
        // pdftk names the value's font as the form does and leaves the drawing to viewers.
        widget(0, "/FT /Tx /T (nome) /V " + unicode(letters_value(form.kind)) +
                      " /DA (/Helv 0 Tf 0 g) /Rect [50 700 300 720]");
        widget(0, "/FT /Tx /Ff 4096 /T (indirizzo) /V " + unicode("Ulica Đure Đakovića 7\rМосква") +
                      " /DA (/Helv 10 Tf 0 g) /Rect [50 620 300 680]");
        break;
    case ViewerDrawn::Differences: {
        std::string widths;
        // 224 widths, for codes 32 to 255. The first has no leading space, as the bracket comes
        // right before it.
        for (int code = 32; code < 256; ++code) widths += code == 32 ? "278" : " 556";
        // The names take codes 128 to 137 in order, so Č is 128, š 129 and ť 130, in place of
        // WinAnsi's characters there. Other letters of the value, such as á and ý, come from the
        // WinAnsi base, so both parts of the encoding are needed.
        fonts.replaceKey("/ArL2", pdf.makeIndirectObject(parsed(
                                      "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT /FirstChar 32 /LastChar 255 "
                                      "/Widths [" + widths + "] /Encoding << /BaseEncoding /WinAnsiEncoding "
                                      "/Differences [128 /Ccaron /scaron /tcaron /Lslash /zacute /ccaron /Dcroat "
                                      "/dcroat /cacute /Cacute] >> /FontDescriptor << /Type /FontDescriptor "
                                      "/FontName /ArialMT /Flags 32 /FontBBox [-665 -325 2000 1006] /ItalicAngle 0 "
                                      "/Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >> >>")));
        widget(0, "/FT /Tx /T (nome) /V " + unicode(letters_value(form.kind)) +
                      " /DA (/ArL2 12 Tf 0 g) /Rect [50 700 300 720]");
        break;
    }
    case ViewerDrawn::Composite:
    case ViewerDrawn::BrokenWidths:
    case ViewerDrawn::NoToUnicode:
    case ViewerDrawn::CodesOutOfRange: {
        const std::string value = letters_value(form.kind);
        // The digits are added to the letters of the value because the comb field below shows
        // 012345 in the same font; without them the subset would have no glyphs for it.
        fonts.replaceKey("/DeVu", composite_font(pdf, common::utf8::decode(value + "0123456789"), form.kind));
        widget(0, "/FT /Tx /T (nome) /V " + unicode(value) + " /DA (/DeVu 12 Tf 0 g) /Rect [50 700 300 720]");
        widget(0, "/FT /Tx /Ff 16777216 /MaxLen 6 /T (codice) /V (012345) /MK << /BC [0 0 0] >> /BS << /W 1 >> "
                  "/DA (/DeVu 0 Tf 0 g) /Rect [50 650 200 675]");
        break;
    }
    case ViewerDrawn::HugeCodes:
        // The codes are the limits of a signed 64-bit integer. After /a at the highest, /b would
        // be one more, which overflows if the code is simply counted up. The same holds for a loop
        // that runs up to and including /LastChar.
        fonts.replaceKey("/Huge", pdf.makeIndirectObject(parsed(
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 9223372036854775807 "
                                      "/LastChar 9223372036854775807 /Widths [600 600] /Encoding << /BaseEncoding "
                                      "/WinAnsiEncoding /Differences [9223372036854775807 /a /b -9223372036854775808 "
                                      "/c] >> >>")));
        widget(0, "/FT /Tx /T (nome) /V (" + letters_value(form.kind) + ") /DA (/Huge 12 Tf 0 g) "
                  "/Rect [50 700 300 720]");
        break;
    case ViewerDrawn::Cjk:
    case ViewerDrawn::Arabic:
    case ViewerDrawn::GreekArmenian:
        // Helvetica in WinAnsi has no codes for these letters, so another font must supply them,
        // for a text field and for the row of a list alike.
        widget(0, "/FT /Tx /T (nome) /V " + unicode(letters_value(form.kind)) +
                      " /DA (/Helv 12 Tf 0 g) /Rect [50 700 300 720]");
        widget(0, "/FT /Ch /T (scelta) /Opt [" + unicode(letters_value(form.kind)) + " (altro)] /V " +
                      unicode(letters_value(form.kind)) + " /DA (/Helv 10 Tf 0 g) /Rect [50 620 300 660]");
        break;
    }
    widget(1, "/FT /Tx /T (nota) /V (vista) /DA (/Helv 12 Tf 0 g) /Rect [50 700 250 720]");

    return written_form(pdf, pages, annots, fields, font_resources, form.need_appearances);
}

namespace {

// `count` widgets of `field`, `per_page` a page, each placed by `place`
// (its index on its page) and completed by `complete`; the form written out.
template <typename Place, typename Complete>
std::string many_widgets_form(QPDF& pdf, Object field, std::size_t count, std::size_t per_page, Place&& place,
                              Complete&& complete) {
    Object helv = pdf.makeIndirectObject(
        parsed("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    Object zadb = pdf.makeIndirectObject(parsed("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
    Object fonts = Object::newDictionary();
    fonts.replaceKey("/Helv", helv);
    fonts.replaceKey("/ZaDb", zadb);
    Object font_resources = Object::newDictionary();
    font_resources.replaceKey("/Font", fonts);
    // Rounds up, so 400 widgets at 50 a page take (400 + 49) / 50 = 8 pages and one more widget
    // would take a ninth. With no widgets the quotient is 0, and the minimum of 1 still gives the
    // file a page.
    const std::size_t page_count = std::max<std::size_t>(1, (count + per_page - 1) / per_page);
    std::vector<Object> pages;
    std::vector<std::vector<Object>> annots(page_count);
    Object kids = Object::newArray();
    for (std::size_t p = 0; p < page_count; ++p) pages.push_back(text_page(pdf, "pagina " + std::to_string(p + 1)));
    for (std::size_t k = 0; k < count; ++k) {
        // Widget 137 at 50 a page lands on page 2, counted from 0, and `place` receives 37.
        const std::size_t page = k / per_page;
        Object widget = pdf.makeIndirectObject(
            parsed("<< /Type /Annot /Subtype /Widget /F 4 /Rect " + place(k % per_page) + " >>"));
        widget.replaceKey("/P", pages[page]);
        widget.replaceKey("/Parent", field);
        // `complete` gets the index in the whole form, not on the page. It runs after the common
        // keys are set, so it can replace them as well as add to them.
        complete(widget, k);
        annots[page].push_back(widget);
        kids.appendItem(widget);
    }
    field.replaceKey("/Kids", kids);
    // The form always asks viewers to draw its fields, and the array on `field` holds the widgets
    // of the whole document.
    return written_form(pdf, pages, annots, {field}, font_resources, true);
}

}  // namespace

// Makes one choice field whose options sit once on the field, with the widgets inheriting them.
// The work of a reader thus depends on whether it reads the list once or again for each widget.
std::string choice_field_pdf(std::size_t options, std::size_t widgets, bool list) {
    QPDF pdf;
    pdf.emptyPDF();
    std::string texts;
    for (std::size_t k = 1; k <= options; ++k) {
        char option[32];
        // Seven digits with leading zeros give the options equal length, so the size of the list
        // grows evenly with their number.
        std::snprintf(option, sizeof option, "(Opzione %07zu) ", k);
        texts += option;
    }
    // `middle` is an index from 0 for /TI, while the names count from 1. For 5000 options /TI is
    // 2500 and the value "Opzione 0002501", the option at that index: the chosen row is the first
    // one shown.
    const std::size_t middle = options / 2;
    char chosen[32];
    std::snprintf(chosen, sizeof chosen, "(Opzione %07zu)", middle + 1);
    Object field = pdf.makeIndirectObject(parsed("<< /FT /Ch /T (scelta) /Ff " + std::string(list ? "0" : "131072") +
                                                 " /DA (/Helv 0 Tf 0 g) /V " + chosen + " /TI " +
                                                 std::to_string(middle) + " >>"));
    field.replaceKey("/Opt", parsed("[" + texts + "]"));
    texts.clear();
    return many_widgets_form(
        pdf, field, widgets, 50,
        [&](std::size_t k) {
            // Fifty widgets fill 5 columns and 10 rows. The last column ends at 40 + 440 + 100 =
            // 580 of 595 points, and the top list box at 60 + 630 + 60 = 750, below the page's
            // text at 800. Change the 50 above and these numbers together.
            const std::size_t x = 40 + (k % 5) * 110, y = 60 + (k / 5) * (list ? 70 : 30);
            return "[" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 100) + " " +
                   std::to_string(y + (list ? 60 : 20)) + "]";
        },
        [&](Object widget, std::size_t) {
            // Viewers read a list's scrolling from its widget.
            if (list) widget.replaceKey("/TI", Object::newInteger(static_cast<long long>(middle)));
        });
}

std::string radio_group_pdf(std::size_t widgets) {
    QPDF pdf;
    pdf.emptyPDF();
    // Each button has a state of its own, /v0, /v1 and so on, so the group's value names exactly
    // one. For 500 buttons it is /v250.
    const std::string chosen = "/v" + std::to_string(widgets / 2);
    Object field =
        pdf.makeIndirectObject(parsed("<< /FT /Btn /Ff 49152 /T (gruppo) /DA (/ZaDb 0 Tf 0 g) /V " + chosen + " >>"));
    // One empty stream stands for both states of each button, so the source grows by dictionaries
    // and not by drawings.
    Object empty = form_xobject(pdf, "", "[0 0 16 16]", Object::newNull());
    return many_widgets_form(
        pdf, field, widgets, 100,
        [](std::size_t k) {
            // A hundred buttons make 10 columns and 10 rows, the last reaching 506 across and 706
            // up.
            const std::size_t x = 40 + (k % 10) * 50, y = 60 + (k / 10) * 70;
            return "[" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 16) + " " +
                   std::to_string(y + 16) + "]";
        },
        [&](Object widget, std::size_t k) {
            const std::string state = "/v" + std::to_string(k);
            widget.replaceKey("/MK", parsed("<< /CA (l) /BC [0 0 0.6] >>"));
            widget.replaceKey("/BS", parsed("<< /W 1 >>"));
            // The button whose state is the group's value shows it, the others /Off, which keeps
            // /AS in step with /V.
            widget.replaceKey("/AS", Object::newName(state == chosen ? state : "/Off"));
            // The state each button stands for, both drawn empty: the
            // viewer draws them.
            Object normal = Object::newDictionary();
            normal.replaceKey(state, empty);
            normal.replaceKey("/Off", empty);
            widget.replaceKey("/AP", appearance(normal));
        });
}

// Makes a document with the structures that tie pages together: shared resources, a field shown on
// each page, a structure tree, an outline, named destinations and links to the next page. Taking
// pages out or joining the file with another has to keep these in step. Its fields are already
// drawn.
std::string long_report_pdf(int pages) {
    QPDF pdf;
    pdf.emptyPDF();
    auto font = [&](const std::string& base) {
        return pdf.makeIndirectObject(parsed("<< /Type /Font /Subtype /Type1 /BaseFont /" + base +
                                             " /Encoding /WinAnsiEncoding >>"));
    };
    Object helv = font("Helvetica");
    Object fonts = Object::newDictionary();
    fonts.replaceKey("/Helv", helv);
    Object form_resources = Object::newDictionary();
    form_resources.replaceKey("/Font", fonts);
    // One resources dictionary for all pages, as some writers share one: its
    // fonts and pictures, each page showing one of the pictures.
    Object resources = pdf.makeIndirectObject(parsed("<< /ProcSet [/PDF /Text /ImageC] /Font << >> /XObject << >> >>"));
    resources.getKey("/Font").replaceKey("/F1", font("Times-Roman"));
    resources.getKey("/Font").replaceKey("/F2", font("Courier"));
    constexpr int kPictures = 30;
    // A fixed seed gives the same pictures in each run. The bytes look random, so compression
    // hardly shrinks the 48 * 48 * 3 = 6912 of each picture. The arithmetic is unsigned and wraps
    // by definition, and the top byte is used because the low bits of such a generator repeat
    // soon.
    std::uint32_t noise = 12345;
    for (int k = 0; k < kPictures; ++k) {
        std::string pixels(48 * 48 * 3, '\0');
        for (char& byte : pixels) {
            noise = noise * 1103515245u + 12345u;
            byte = static_cast<char>(noise >> 24);
        }
        Object picture = Object::newStream(&pdf, pixels);
        // This replaces the stream's whole dictionary, so keys set earlier would be lost. The
        // writer puts in /Length itself.
        picture.replaceDict(parsed("<< /Type /XObject /Subtype /Image /Width 48 /Height 48 /ColorSpace /DeviceRGB "
                                   "/BitsPerComponent 8 >>"));
        resources.getKey("/XObject").replaceKey("/Im" + std::to_string(k), picture);
    }
    auto drawing = [&](const std::string& value, const std::string& box) {
        return appearance(form_xobject(pdf, "/Tx BMC q BT 0 g /Helv 9 Tf 2 5 Td " + pdf_text(value) + " Tj ET Q EMC",
                                       box, form_resources));
    };
    Object header = pdf.makeIndirectObject(
        parsed("<< /FT /Tx /T (intestazione) /V (Relazione annuale 2024) /DA (/Helv 9 Tf 0 g) /Kids [] >>"));
    std::vector<Object> fields{header};
    Object structure = pdf.makeIndirectObject(parsed("<< /Type /StructTreeRoot >>"));
    Object document = pdf.makeIndirectObject(parsed("<< /Type /StructElem /S /Document /K [] >>"));
    document.replaceKey("/P", structure);
    structure.replaceKey("/K", document);
    // A number tree's flat list of key, value, key, value, with ascending keys. The key of a page
    // is its /StructParents, p - 1, and the value an array indexed by MCID. Each page marks one
    // piece of content, MCID 0, so the array holds one element.
    Object numbers = Object::newArray();
    Object outlines = pdf.makeIndirectObject(parsed("<< /Type /Outlines >>"));
    Object names = Object::newArray();
    Object previous = Object::newNull(), first = Object::newNull();
    std::vector<Object> made;
    for (int p = 1; p <= pages; ++p) {
        const std::string number = std::to_string(p);
        Object page = pdf.makeIndirectObject(parsed("<< /Type /Page /MediaBox [0 0 595 842] /StructParents " +
                                                    std::to_string(p - 1) + " >>"));
        page.replaceKey("/Resources", resources);
        std::string content = "/P << /MCID 0 >> BDC BT /F1 11 Tf 50 780 Td 14 TL\n";
        // The quote operator moves down by the leading of 14 before it shows a line. The 30 lines
        // thus run from 780 - 14 = 766 down to 780 - 420 = 360, above the page's three fields,
        // which end at 180.
        for (int line = 1; line <= 30; ++line) {
            content += "(Pagina " + number + ", riga " + std::to_string(line) +
                       ": testo della relazione, con cifre e commenti.) '\n";
        }
        // The pictures are used in turn: page 1 shows /Im0, page 30 /Im29, and page 31 /Im0 again.
        // Each page therefore needs one of the 30 pictures its resources list.
        content += "ET EMC q 96 0 0 96 450 600 cm /Im" + std::to_string((p - 1) % kPictures) + " Do Q";
        page.replaceKey("/Contents", Object::newStream(&pdf, content));
        Object element = pdf.makeIndirectObject(parsed("<< /Type /StructElem /S /P /K 0 >>"));
        element.replaceKey("/P", document);
        element.replaceKey("/Pg", page);
        document.getKey("/K").appendItem(element);
        numbers.appendItem(Object::newInteger(p - 1));
        numbers.appendItem(Object::newArray(std::vector<Object>{element}));
        std::vector<Object> annots;
        // Without a /T of its own this is another place showing the header field, whose /Kids grow
        // by one with each page.
        Object top = pdf.makeIndirectObject(parsed("<< /Type /Annot /Subtype /Widget /F 4 /Rect [50 810 300 825] >>"));
        top.replaceKey("/Parent", header);
        top.replaceKey("/AP", drawing("Relazione annuale 2024", "[0 0 250 15]"));
        header.getKey("/Kids").appendItem(top);
        annots.push_back(top);
        for (int f = 1; f <= 3; ++f) {
            const std::string name = "p" + number + "_campo" + std::to_string(f);
            const std::string rect = "[350 " + std::to_string(70 + 30 * f) + " 550 " + std::to_string(90 + 30 * f) + "]";
            Object field = pdf.makeIndirectObject(parsed("<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (" + name +
                                                         ") /V (valore " + name + ") /DA (/Helv 10 Tf 0 g) /Rect " +
                                                         rect + " >>"));
            field.replaceKey("/AP", drawing("valore " + name, "[0 0 200 20]"));
            fields.push_back(field);
            annots.push_back(field);
        }
        // The link comes after the header widget and the three fields, so it is item 4 of /Annots.
        // The loop that sets the destinations relies on that position. It gets no /P, unlike the
        // widgets.
        annots.push_back(pdf.makeIndirectObject(
            parsed("<< /Type /Annot /Subtype /Link /Rect [50 40 150 55] /Border [0 0 0] >>")));
        for (Object annot : annots) {
            if (annot.getKey("/Subtype").isNameAndEquals("/Widget")) annot.replaceKey("/P", page);
        }
        page.replaceKey("/Annots", Object::newArray(annots));
        pdf.addPage(page, false);
        made.push_back(page);
        Object item = pdf.makeIndirectObject(parsed("<< /Title (Pagina " + number + ") >>"));
        item.replaceKey("/Parent", outlines);
        item.replaceKey("/Dest", Object::newArray(std::vector<Object>{page, Object::newName("/Fit")}));
        // Outline items form a chain in both directions: each new one is tied to the one before,
        // and the first is kept for the outline's /First.
        if (previous.isNull()) {
            first = item;
        } else {
            previous.replaceKey("/Next", item);
            item.replaceKey("/Prev", previous);
        }
        previous = item;
        char key[32];
        // A name tree must be in the order of its keys' bytes. With leading zeros "pagina00009"
        // comes before "pagina00010", while a bare 10 would sort before 9. Five digits keep this
        // true up to page 99999.
        std::snprintf(key, sizeof key, "pagina%05d", p);
        names.appendItem(Object::newString(key));
        names.appendItem(Object::newArray(std::vector<Object>{page, Object::newName("/Fit")}));
    }
    // The links wait until the pages exist, as each points forward to the next one. The last
    // page's link stays without a destination. Writing p + 1 < size, and not p < size - 1, also
    // holds for no pages, where the subtraction would wrap.
    for (std::size_t p = 0; p + 1 < made.size(); ++p) {
        made[p].getKey("/Annots").getArrayItem(4).replaceKey(
            "/Dest", Object::newArray(std::vector<Object>{made[p + 1], Object::newName("/Fit")}));
    }
    outlines.replaceKey("/First", first);
    outlines.replaceKey("/Last", previous);
    // A positive count means the outline is shown open, with this many items visible; here they
    // are all on the top level.
    outlines.replaceKey("/Count", Object::newInteger(pages));
    Object parent_tree = pdf.makeIndirectObject(Object::newDictionary());
    parent_tree.replaceKey("/Nums", numbers);
    structure.replaceKey("/ParentTree", parent_tree);
    Object root = pdf.getRoot();
    root.replaceKey("/Outlines", outlines);
    root.replaceKey("/StructTreeRoot", structure);
    root.replaceKey("/MarkInfo", parsed("<< /Marked true >>"));
    Object dests = pdf.makeIndirectObject(Object::newDictionary());
    dests.replaceKey("/Names", names);
    Object name_tree = Object::newDictionary();
    name_tree.replaceKey("/Dests", dests);
    root.replaceKey("/Names", name_tree);
    Object acroform = parsed("<< /DA (/Helv 0 Tf 0 g) >>");
    acroform.replaceKey("/Fields", Object::newArray(fields));
    acroform.replaceKey("/DR", form_resources);
    root.replaceKey("/AcroForm", pdf.makeIndirectObject(acroform));
    // The writer is set up here and not through written(), because this file is to have object
    // streams, in which objects such as dictionaries are packed and compressed together. The mode
    // must be chosen before write().
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Reads a file's form in two ways: through qpdf's helper for names and values, and by walking
// /Fields and the pages for widgets. Comparing the last two finds widgets the form does not reach
// and widgets no page shows.
FormFields form_fields(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    FormFields found;
    Object acroform = pdf.getRoot().getKey("/AcroForm");
    found.has_form = acroform.isDictionary();
    QPDFAcroFormDocumentHelper form(pdf);
    found.need_appearances = form.getNeedAppearances();
    // The form is checked first, so /DR is looked up only where there is a dictionary to look in.
    found.has_resources = found.has_form && acroform.getKey("/DR").isDictionary() &&
                          acroform.getKey("/DR").getKey("/Font").isDictionary();
    // qpdf lists a widget without a name of its own (a radio button, one of
    // several places showing a field) as a field: the field is its parent.
    std::set<QPDFObjGen> fields;
    for (QPDFFormFieldObjectHelper field : form.getFormFields()) {
        Object value = field.getValue();
        // The value of a button is a name and keeps its slash, as in "/Yes", so it cannot be
        // confused with a text "Yes". Several widgets of one field have the same full name and
        // write the same inherited value again.
        found.values[field.getFullyQualifiedName()] = value.isName() ? value.getName() : field.getValueAsString();
        Object named = field.getObjectHandle();
        // Both widgets of "pratica" lead to their one parent and count once, while "via" and
        // "citta" have names and count separately.
        fields.insert((named.hasKey("/T") ? named : named.getKey("/Parent")).getObjGen());
    }
    found.fields = fields.size();
    // The widgets the form reaches: from /Fields down every /Kids.
    std::set<QPDFObjGen> reached;
    // A list of nodes still to visit takes the place of recursion. A node already reached is not
    // opened again, so a /Kids that leads back to an ancestor cannot make the walk endless.
    std::vector<Object> walk;
    if (found.has_form && acroform.getKey("/Fields").isArray()) walk = acroform.getKey("/Fields").getArrayAsVector();
    while (!walk.empty()) {
        Object node = walk.back();
        walk.pop_back();
        if (!node.isDictionary() || !reached.insert(node.getObjGen()).second) continue;
        if (node.getKey("/Kids").isArray())
            for (const Object& kid : node.getKey("/Kids").getArrayAsVector()) walk.push_back(kid);
    }
    std::set<QPDFObjGen> placed;
    for (Object page : pdf.getAllPages()) {
        if (!page.getKey("/Annots").isArray()) continue;
        for (Object annot : page.getKey("/Annots").getArrayAsVector()) {
            if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Widget")) continue;
            placed.insert(annot.getObjGen());
            // A widget counts as an orphan if the form does not lead to it or if its /P names
            // another page. A missing /P counts too, since its null has no object number to match
            // the page's.
            if (!reached.count(annot.getObjGen()) || annot.getKey("/P").getObjGen() != page.getObjGen())
                ++found.orphan_widgets;
        }
    }
    // The reverse check: widgets the form reaches but no page lists. Nodes that are just fields,
    // such as a radio group, have no /Subtype and are passed over.
    for (const QPDFObjGen& node : reached) {
        Object widget = pdf.getObjectByObjGen(node);
        if (widget.getKey("/Subtype").isNameAndEquals("/Widget") && !placed.count(node)) ++found.unplaced_widgets;
    }
    return found;
}

}  // namespace brivo::testing
