// Writes each harness's first inputs into the folders given: a few normal
// documents, the hostile corpus's smaller kinds and the PDF forms of the tests'
// fixtures that qpdf cannot open.
#include "fixtures/pdf_fixtures.h"
#include "hostile/hostile_documents.h"

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brivo::hostile;

namespace {

// Creates the folder and its parents on every call, so seeds can be written in any order into an
// empty root. A second seed with the same folder and name replaces the first without a word, so
// each name must be unique within its folder.
void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    // Binary mode keeps "\r\n" and lone "\r" as given, and the string's own length is written, so
    // NUL bytes inside a seed survive. The temporary stream closes at the end of the statement,
    // before `put` returns.
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// A std::string and not a literal, because the seeds below join it with `"..." + kWord + "..."`,
// and two plain literals cannot be added.
const std::string kWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A one-page PDF whose form asks viewers to draw its fields: the widgets'
// dictionaries (each an object of its own, on the page and in /Fields),
// the form's fonts by name, and further objects numbered from 4 + widgets.
std::string asking_form(const std::vector<std::string>& widgets, const std::string& fonts,
                        const std::vector<std::string>& more = {}) {
    // The place in this vector is the object number less one: the catalog is 1, the page tree 2,
    // the page 3, the widgets start at 4 and `more` follows them. The references are written by
    // hand from this order, so moving a push_back breaks them.
    std::vector<std::string> objects;
    std::string refs;
    // Three widgets give "4 0 R 5 0 R 6 0 R ". The same text serves /Fields and /Annots, so a
    // widget that is some other field's kid is listed in /Fields too.
    for (std::size_t k = 0; k < widgets.size(); ++k) refs += fmt::format("{} 0 R ", 4 + k);
    objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs +
                      "] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << " + fonts + " >> >> >> >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + refs + "] >>");
    for (const std::string& widget : widgets) {
        // A widget's text goes inside a dictionary that already has its type, flags and page;
        // callers give only the field's own keys and /Rect.
        objects.push_back("<< /Type /Annot /Subtype /Widget /F 4 /P 3 0 R " + widget + " >>");
    }
    // Appended after the widgets, so with three widgets the first of `more` is object 7 and the
    // second 8. Adding a widget to a form shifts these numbers, and the references in that form
    // must shift with them.
    objects.insert(objects.end(), more.begin(), more.end());
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        // The offset is taken before the object is appended, counted in bytes from the start of
        // the file: the header is 9 bytes with its newline, so object 1 is at 9.
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", k + 1, objects[k]);
    }
    // Taken before the table is written, because startxref must point at the word "xref" itself.
    const std::size_t xref = out.size();
    // The count has one more than the objects, for the free entry 0 that heads the table: the 8
    // objects of form-kids.pdf give "0 9", and /Size repeats that 9.
    out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
    // An entry must be 20 bytes: ten digits, a space, five digits, a space, the letter, then a
    // space and the newline. Dropping the space before the newline would shift every later entry
    // for a reader that seeks by multiplying.
    for (std::size_t offset : offsets) out += fmt::format("{:010} 00000 n \n", offset);
    return out + fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
}

// Gives an object's body for `more`, without its number. /Length counts the data alone and not the
// newline before endstream: "not a font" gives 10. An empty dictionary text is fine, since /Length
// is added here.
std::string stream(const std::string& dictionary, const std::string& data) {
    return fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dictionary, data.size(), data);
}

// Bare entries, because `asking_form` puts the << >> of the /Font dictionary around them. There is
// no space at the end, so a caller that adds fonts must begin its text with one. Neither font
// embeds a program.
const std::string kHelv = "/Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
                          "/ZaDb << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";

// Forms whose fields the engine draws: odd default appearances, combs, choices,
// kids, fonts by /Differences and composite fonts, letters no font holds.
void put_form_seeds(const fs::path& folder) {
    // One fault in each default appearance: extra operators after the colour, an empty font name,
    // no name at all, a size of 1e300, and a font missing from /DR with a negative size. That
    // fifth field is also multiline (4096 is bit 13) and right-aligned, its line breaks being PDF
    // escapes, hence the doubled backslashes. The last is a button turned by 180 degrees.
    put(folder, "form-da.pdf",
        asking_form({"/FT /Tx /T (a) /V (uno) /DA (/Helv 0 Tf 0 g 1 0 0 1 5 5 Tm) /Rect [10 10 200 30]",
                     "/FT /Tx /T (b) /V (due) /DA (/ 12 Tf) /Rect [10 40 200 60]",
                     "/FT /Tx /T (c) /V (tre) /DA (12 Tf 0 g) /Rect [10 70 200 90]",
                     "/FT /Tx /T (d) /V (quattro) /DA (/Helv 1e300 Tf) /Rect [10 100 200 120]",
                     "/FT /Tx /T (e) /Ff 4096 /V (a\\rb\\nc) /DA (/Manca -5 Tf 1 0 0 rg) /Q 2 /Rect [10 130 200 190]",
                     "/FT /Btn /T (f) /V /Si /AS /Si /MK << /CA (4) /R 180 >> /DA (/ZaDb 0 Tf 0 g) /Rect [10 200 30 220]"},
                    kHelv));
    // 16777216 is bit 25, the comb flag. The first comb has 5 cells for 8 letters; the second asks
    // for the largest signed 64-bit number of cells for one letter, so any work done per cell
    // would not end. The third is no comb: 24576 includes 8192, the password bit, and its /MaxLen
    // is 0.
    put(folder, "form-comb.pdf",
        asking_form({"/FT /Tx /T (a) /Ff 16777216 /MaxLen 5 /V (abcdefgh) /DA (/Helv 0 Tf 0 g) /Q 1 /Rect [10 10 200 30]",
                     "/FT /Tx /T (b) /Ff 16777216 /MaxLen 9223372036854775807 /V (x) /DA (/Helv 0 Tf 0 g) "
                     "/MK << /BC [0 0 1] /BG [1] >> /BS << /W 2 /S /D /D [1 2 3] >> /Rect [10 40 200 60]",
                     "/FT /Tx /T (c) /Ff 24576 /MaxLen 0 /V (segreto) /DA (/Helv 10 Tf 0 g) /Rect [10 70 200 90]"},
                    kHelv));
    // /Opt mixes a plain string, an export and display pair, an array of one and a number. Of the
    // selected indexes 1, -1 and 99 only the first falls within the four options, and /TI is the
    // largest signed 64-bit value. In the second field 393216 is 131072 + 262144, an editable
    // combo box, so its value need not be among the options.
    put(folder, "form-choices.pdf",
        asking_form({"/FT /Ch /T (a) /Opt [(uno) [(e2) (due)] [(x)] 7] /TI 9223372036854775807 /I [1 -1 99] "
                     "/V (due) /DA (/Helv 0 Tf 0 g) /Rect [10 10 200 80]",
                     "/FT /Ch /Ff 393216 /T (b) /Opt [(uno)] /V (scritto) /MK << /R 90 >> /DA (/Helv 9 Tf 0 g) "
                     "/Rect [10 100 200 120]"},
                    kHelv));
    // The widgets are objects 4 to 6, so `more` gives 7 and 8, which name each other as /Parent. A
    // search for an inherited key that climbs from widget 4 goes 7, 8, 7 and so on, and needs a
    // bound or a memory of what it visited. Going down through /Kids loops as well, from 8 to 7
    // and, by /Parent, back.
    put(folder, "form-kids.pdf",
        asking_form({"/Parent 7 0 R /Rect [10 10 30 30] /AS /a /MK << /CA (l) >>",
                     "/Parent 7 0 R /Rect [40 10 60 30] /AS /Off",
                     "/Parent 8 0 R /Rect [10 50 200 70]"},
                    kHelv,
                    {"<< /FT /Btn /Ff 49152 /T (radio) /V /a /DA (/ZaDb 0 Tf 0 g) /Kids [4 0 R 5 0 R] /Parent 8 0 R >>",
                     "<< /T (tutto) /FT /Tx /V (valore) /DA (/Helv 0 Tf 0 g) /Kids [6 0 R 7 0 R] /Parent 7 0 R >>"}));
    // In /Dif the names count up from 1: /ccaron is code 1, /cacute 2, up to /f_i at 7; then the
    // count jumps to 300 and -1, neither of which fits one byte. Only three widths are given for
    // 256 codes. In /Huge, /a sits on the largest signed 64-bit code, so stepping on to /b
    // overflows, and /FirstChar is greater than /LastChar.
    put(folder, "form-differences.pdf",
        asking_form({"/FT /Tx /T (a) /V <FEFF010D0107041004310001F600> /DA (/Dif 12 Tf 0 g) /Rect [10 10 300 30]",
                     "/FT /Tx /T (b) /V (abc) /DA (/Huge 0 Tf 0 g) /Rect [10 40 300 60]"},
                    kHelv + " /Dif << /Type /Font /Subtype /TrueType /BaseFont /ArialMT /FirstChar 0 /LastChar 255 "
                            "/Widths [500 500 500] /Encoding << /Differences [1 /ccaron /cacute /afii10017 /uni0431 "
                            "/u1F600 /a.sc /f_i 300 /x -1 /y] >> >> "
                            "/Huge << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 9223372036854775807 "
                            "/LastChar -9223372036854775808 /Widths [1 2] /Encoding << /Differences "
                            "[9223372036854775807 /a /b -9223372036854775808 /c] >> >>"));
    // Covers the forms of mapping: a single code to one letter, a code to a surrogate pair, a
    // range counted up from its first letter (code 0012 gives 0432), a range with a list, and a
    // range whose end comes before its start.
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                             "2 beginbfchar <0003> <0061> <0004> <D83DDE00> endbfchar\n"
                             "3 beginbfrange <0010> <0020> <0430> <0030> <0032> [<03B1> <03B2> <03B3>] "
                             "<FFFF> <0000> <0041> endbfrange\nendcmap end end\n";
    // Three widgets take 4 to 6, so `more` must stay in this order: 7 the ToUnicode map, 8 and 9
    // the descendants, 10 the stream both use as their font program. The /W of object 8 stops in
    // the middle of an entry, after a CID of 70000 that two bytes cannot hold; the /W of object 9
    // has a string where a width belongs. /T1 has no ToUnicode.
    put(folder, "form-type0.pdf",
        asking_form({"/FT /Tx /T (a) /V <FEFF00610430043103B1D83DDE00> /DA (/T0 0 Tf 0 g) /Rect [10 10 300 30]",
                     "/FT /Tx /T (b) /Ff 16777216 /MaxLen 3 /V <FEFF043004310432> /DA (/T0 0 Tf 0 g) "
                     "/Rect [10 40 300 60]",
                     "/FT /Tx /T (c) /V (abc) /DA (/T1 10 Tf 0 g) /Rect [10 70 300 90]"},
                    kHelv + " /T0 << /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 7 0 R "
                            "/DescendantFonts [8 0 R] >> /T1 << /Type /Font /Subtype /Type0 /Encoding /Identity-H "
                            "/DescendantFonts [9 0 R] >>",
                    {stream("", cmap),
                     "<< /Type /Font /Subtype /CIDFontType2 /DW 700 /W [3 [500 600] 16 32 550 48 [1 2 3] 70000 2] "
                     "/FontDescriptor << /Type /FontDescriptor /FontFile2 10 0 R >> >>",
                     "<< /Type /Font /Subtype /CIDFontType0 /W [1 (x)] /FontDescriptor << /FontFile3 10 0 R >> >>",
                     stream("", "not a font")}));
    // The values hold letters outside WinAnsiEncoding, the only encoding /Helv offers. The third
    // value is 7 bytes with its mark, so its last UTF-16 unit is cut in half. The last field is a
    // push button (65536 is bit 17), whose text comes from its caption and not from /V.
    put(folder, "form-scripts.pdf",
        asking_form({"/FT /Tx /T (a) /V <FEFF6F225B57304B306A> /DA (/Helv 12 Tf 0 g) /Rect [10 10 300 30]",
                     "/FT /Tx /T (b) /V <FEFF0645063106AD0628> /DA (/Helv 0 Tf 0 g) /Rect [10 40 300 60]",
                     "/FT /Tx /T (c) /V <FEFF0041004200> /DA (/Helv 0 Tf 0 g) /Rect [10 70 300 90]",
                     "/FT /Btn /Ff 65536 /T (d) /MK << /CA <FEFF0531> >> /DA (/Helv 0 Tf 0 g) /Rect [10 100 100 130]"},
                    kHelv));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path root = argv[1];
    put(root / "pdf_engine", "normal.pdf", normal_pdf("ciao"));
    put(root / "pdf_engine", "tree.pdf", deep_page_tree(40));
    put(root / "pdf_engine", "chain.pdf", reference_chain(40));
    put(root / "pdf_engine", "forms.pdf", nested_forms(3, 3));
    put(root / "pdf_engine", "saves.pdf", unmatched_saves(100));
    put(root / "pdf_engine", "count.pdf", lying_page_count());
    put(root / "pdf_engine", "under.pdf", pages_under_count({"uno", "due", "tre"}, 1));
    // The same document with 5,000 NUL bytes after it, so a reader that looks for the end mark
    // only in the last 1,024 bytes finds nothing but padding.
    put(root / "pdf_engine", "under-tail.pdf", pages_under_count({"uno", "due", "tre"}, 1) + std::string(5000, '\0'));
    put(root / "pdf_engine", "unloadable.pdf", unloadable_first_page());
    // Files poppler reads and qpdf cannot open, or opens otherwise.
    using brivo::fixtures::AttachmentCipher;
    put(root / "pdf_engine", "attachments-aes256.pdf",
        brivo::fixtures::attachments_encrypted({"ciao"}, AttachmentCipher::Aes256));
    put(root / "pdf_engine", "attachments-rc4.pdf", brivo::fixtures::attachments_encrypted({"ciao"}, AttachmentCipher::Rc4));
    put(root / "pdf_engine", "attachment-on-page.pdf",
        brivo::fixtures::attachments_encrypted({"ciao"}, AttachmentCipher::Aes256, true));
    put(root / "pdf_engine", "trailer-cut.pdf", brivo::fixtures::trailer_cut_short({"ciao"}));
    put(root / "pdf_engine", "keys.pdf", brivo::fixtures::keys_not_names({"ciao"}));
    // A file poppler asks a password for and qpdf opens without one.
    put(root / "pdf_engine", "length-misspelled.pdf", brivo::fixtures::encryption_length_misspelled({"ciao"}));
    // Page trees that loop or list a page or a branch twice.
    using brivo::fixtures::TreeFault;
    put(root / "pdf_engine", "tree-loop.pdf", brivo::fixtures::tree_fault_pdf(TreeFault::Loop));
    put(root / "pdf_engine", "tree-page-twice-inherited.pdf",
        brivo::fixtures::tree_fault_pdf(TreeFault::PageTwiceInherited));
    put(root / "pdf_engine", "tree-page-twice.pdf", brivo::fixtures::tree_fault_pdf(TreeFault::PageTwice));
    put(root / "pdf_engine", "tree-branch-twice.pdf", brivo::fixtures::tree_fault_pdf(TreeFault::BranchTwice));
    put(root / "pdf_engine", "tree-doubling.pdf", doubling_page_tree(12));
    put_form_seeds(root / "pdf_engine");
    // Text comes as an entity, as a numeric reference that takes two bytes in UTF-8, and as CDATA
    // lying straight in the body, outside any w:t.
    put(root / "docx_xml", "plain.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + kWord +
            "\"><w:body><w:p><w:r><w:t xml:space=\"preserve\">a &amp; b&#233;</w:t><w:tab/><w:br/></w:r></w:p>"
            "<!-- c --><w:p/><![CDATA[x]]></w:body></w:document>");
    // The same namespace under another prefix, beside a foreign default one: a walk that compared
    // the literal name "w:t" would miss this text.
    put(root / "docx_xml", "prefix.xml",
        "<ns0:document xmlns:ns0=\"" + kWord + "\" xmlns=\"urn:x\"><ns0:p><ns0:t>x</ns0:t></ns0:p></ns0:document>");
    // The CDATA section ends at the last "]]>", so its content is "c]" and not "c".
    put(root / "docx_xml", "alternates.xml",
        "<w:document xmlns:w=\"" + kWord +
            "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body><w:p><w:r>"
            "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>a</w:t></mc:Choice><mc:Choice Requires=\"w\">"
            "<w:t>b</w:t></mc:Choice><mc:Fallback><w:t><![CDATA[c]]]></w:t></mc:Fallback></mc:AlternateContent>"
            "</w:r></w:p></w:body></w:document>");
    // The w:tab inside w:tabs is a tab stop, not a tab character, and w:vanish with the value 0
    // leaves "b" visible. The moved, deleted and placeholder texts each have a letter of their
    // own, so a result shows which were kept.
    put(root / "docx_xml", "edited.xml",
        "<w:document xmlns:w=\"" + kWord +
            "\"><w:body><w:p><w:pPr><w:tabs><w:tab w:val=\"left\"/></w:tabs><w:rPr><w:moveFrom/></w:rPr></w:pPr>"
            "<w:moveFrom><w:r><w:t>a</w:t></w:r></w:moveFrom><w:r><w:rPr><w:vanish w:val=\"0\"/></w:rPr><w:t>b</w:t>"
            "<w:noBreakHyphen/><w:softHyphen/></w:r><w:del><w:r><w:delText>c</w:delText></w:r></w:del></w:p><w:sdt>"
            "<w:sdtPr><w:showingPlcHdr/></w:sdtPr><w:sdtContent><w:p><w:r><w:t>d</w:t></w:r></w:p></w:sdtContent>"
            "</w:sdt></w:body></w:document>");
    put(root / "docx_xml", "math.xml",
        "<w:document xmlns:w=\"" + kWord + "\" xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">"
        "<w:body><w:p><w:pPr><w:framePr w:dropCap=\"drop\"/></w:pPr><w:r><w:t>D</w:t></w:r></w:p><w:p><m:oMathPara>"
        "<m:oMath><m:d><m:dPr><m:begChr m:val=\"[\"/></m:dPr><m:e><m:r><m:t>a</m:t></m:r></m:e><m:e/></m:d><m:nary>"
        "<m:naryPr><m:chr m:val=\"\xE2\x88\x91\"/></m:naryPr><m:sub/><m:sup/><m:e/></m:nary><m:f><m:num/><m:den/></m:f>"
        "<m:rad><m:deg/><m:e/></m:rad><m:acc><m:e/></m:acc></m:oMath></m:oMathPara></w:p><w:tbl><w:tr><w:tc><w:p>"
        "<w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr><w:r><w:rPr><w:rFonts w:hAnsi=\"Symbol\"/></w:rPr><w:t>\xEF\x81\xA1"
        "</w:t><w:sym w:font=\"Symbol\" w:char=\"F0DA\"/></w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>");
    // Equations as Word writes them in the forms read in its linear format: hidden and empty limits, bracketed
    // arguments, roots with a degree, a matrix in brackets, an equation array, a function and a limit.
    put(root / "docx_xml", "linear_math.xml",
        "<w:document xmlns:w=\"" + kWord + "\" xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">"
        "<w:body><w:p><m:oMath><m:nary><m:naryPr><m:chr m:val=\"\xE2\x88\x91\"/><m:subHide m:val=\"1\"/><m:supHide/>"
        "</m:naryPr><m:sub><m:r><m:t>k</m:t></m:r></m:sub><m:sup/><m:e><m:r><m:t>x</m:t></m:r><m:sSub><m:e><m:r>"
        "<m:t>a</m:t></m:r></m:e><m:sub><m:r><m:t>i</m:t></m:r></m:sub></m:sSub></m:e></m:nary><m:f><m:num><m:r>"
        "<m:t>a+b</m:t></m:r></m:num><m:den><m:d><m:e><m:r><m:t>c</m:t></m:r></m:e></m:d></m:den></m:f><m:rad>"
        "<m:radPr><m:degHide m:val=\"0\"/></m:radPr><m:deg><m:r><m:t>3</m:t></m:r></m:deg><m:e><m:r><m:t>x+1</m:t>"
        "</m:r></m:e></m:rad><m:rad><m:deg><m:r><m:t>n</m:t></m:r></m:deg><m:e/></m:rad><m:d><m:dPr>"
        "<m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/></m:dPr><m:e><m:m><m:mr><m:e><m:r><m:t>1</m:t></m:r></m:e><m:e/>"
        "</m:mr><m:mr><m:e/><m:e><m:r><m:t>4</m:t></m:r></m:e></m:mr></m:m></m:e></m:d><m:eqArr><m:e><m:r>"
        "<m:t>x=1</m:t></m:r></m:e><m:e><m:r><m:t>y=2</m:t></m:r></m:e></m:eqArr><m:func><m:fName><m:limLow><m:e>"
        "<m:r><m:t>lim</m:t></m:r></m:e><m:lim><m:r><m:t>n\xE2\x86\x92\xE2\x88\x9E</m:t></m:r></m:lim></m:limLow>"
        "</m:fName><m:e><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>n-k</m:t></m:r></m:sup></m:sSup>"
        "</m:e></m:func><m:limUpp><m:e><m:r><m:t>y</m:t></m:r></m:e><m:lim/></m:limUpp></m:oMath></w:p><w:p>"
        "<m:oMathPara><m:oMath><m:f><m:num><m:r><m:t>a</m:t></m:r><m:oMathPara><m:oMath><m:r><m:t>b</m:t></m:r>"
        "</m:oMath></m:oMathPara></m:num><m:den/></m:f></m:oMath></m:oMathPara></w:p></w:body></w:document>");
    // Equations and scripted terms side by side, kept apart by a space; a binomial; an equation in a choice
    // given up for its fallback.
    put(root / "docx_xml", "side_by_side_math.xml",
        "<w:document xmlns:w=\"" + kWord + "\" xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body><w:p><m:oMath><m:r><m:t>a=b"
        "</m:t></m:r></m:oMath><m:oMath><m:r><m:t>c=d</m:t></m:r></m:oMath><m:oMath/><m:oMath><m:sSub><m:e><m:r>"
        "<m:t>\xCE\xB2</m:t></m:r></m:e><m:sub><m:r><m:t>t</m:t></m:r></m:sub></m:sSub><m:sSub><m:e/><m:sub/></m:sSub>"
        "<m:sSubSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sub><m:r><m:t>t</m:t></m:r></m:sub><m:sup/></m:sSubSup>"
        "<m:d><m:e><m:f><m:fPr><m:type m:val=\"noBar\"/></m:fPr><m:num><m:r><m:t>n</m:t></m:r></m:num><m:den><m:r>"
        "<m:t>k</m:t></m:r></m:den></m:f></m:e></m:d><m:f><m:fPr><m:type m:val=\"skw\"/></m:fPr><m:num/><m:den/>"
        "</m:f></m:oMath><mc:AlternateContent><mc:Choice Requires=\"wps\"><m:oMath><m:r><m:t>e</m:t></m:r></m:oMath>"
        "</mc:Choice><mc:Fallback><w:r><w:t>f</w:t></w:r></mc:Fallback></mc:AlternateContent><m:oMath><m:r><m:t>g"
        "</m:t></m:r></m:oMath></w:p></w:body></w:document>");
    // A ruby whose reading, set aside in many w:rt, is past the budget; one with its base first.
    {
        // 40 readings of 100 letters make 4,000, against the 200 characters the DOCX harness asks
        // for. Each reading alone is under that, so only their sum passes it.
        std::string readings;
        for (int i = 0; i < 40; ++i) readings += "<w:rt><w:r><w:t>" + std::string(100, 'y') + "</w:t></w:r></w:rt>";
        put(root / "docx_xml", "long_ruby.xml",
            "<w:document xmlns:w=\"" + kWord + "\"><w:body><w:p><w:r><w:ruby>" + readings + "<w:rubyBase><w:r>"
            "<w:t>\xE5\xA4\xA7</w:t></w:r></w:rubyBase></w:ruby></w:r></w:p></w:body></w:document>");
        // Here the base has been read before the first reading arrives; in the seed above it comes
        // after all 4,000 letters.
        put(root / "docx_xml", "long_ruby_base_first.xml",
            "<w:document xmlns:w=\"" + kWord + "\"><w:body><w:p><w:r><w:ruby><w:rubyBase><w:r><w:t>b</w:t></w:r>"
            "</w:rubyBase>" + readings + "</w:ruby></w:r></w:p></w:body></w:document>");
    }
    // One file for several readers, since the harness passes the same bytes to the document walk,
    // the glossary walk and the styles scan. "Def" ties the control to its part and "PH" ties the
    // run to its style; the harness takes a style id of even length as a placeholder's, and "PH"
    // has 2 letters.
    put(root / "docx_xml", "glossary.xml",
        "<w:glossaryDocument xmlns:w=\"" + kWord + "\"><w:docParts><w:docPart><w:docPartPr><w:name w:val=\"Def\"/>"
        "</w:docPartPr><w:docPartBody><w:p><w:r><w:t>Click</w:t></w:r></w:p></w:docPartBody></w:docPart></w:docParts>"
        "<w:sdt><w:sdtPr><w:placeholder><w:docPart w:val=\"Def\"/></w:placeholder><w:showingPlcHdr/></w:sdtPr>"
        "<w:sdtContent><w:r><w:rPr><w:rStyle w:val=\"PH\"/></w:rPr><w:t>Click</w:t></w:r></w:sdtContent></w:sdt>"
        "<w:style w:styleId=\"PH\"><w:name w:val=\"Placeholder Text\"/></w:style></w:glossaryDocument>");
    // The target has to be resolved: /word/./x/../document2.xml comes down to word/document2.xml.
    // The harness aborts on an entry that still holds a "." or ".." step.
    put(root / "docx_xml", "relationships.xml",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\"><Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"/word/./x/../document2.xml\"/></Relationships>");
    put(root / "docx_xml", "fonts-ruby.xml",
        "<w:document xmlns:w=\"" + kWord + "\"><w:body><w:p><w:r><w:rPr><w:rFonts w:ascii=\"Symbol\" "
        "w:hAnsi=\"Symbol\"/></w:rPr><w:t>a+b=p</w:t></w:r><w:r><w:rPr><w:rFonts w:ascii=\"Wingdings\" "
        "w:hAnsi=\"Wingdings\" w:asciiTheme=\"minorHAnsi\"/></w:rPr><w:t>\xEF\x83\xBCok</w:t></w:r><w:r><w:ruby>"
        "<w:rubyPr><w:hps w:val=\"10\"/></w:rubyPr><w:rt><w:r><w:t>\xE3\x81\x8A</w:t></w:r></w:rt><w:rubyBase><w:r>"
        "<w:t>\xE5\xA4\xA7</w:t></w:r></w:rubyBase></w:ruby></w:r></w:p></w:body></w:document>");
    // Two controls flagged as placeholders. "PlaceholderText" has 15 letters, an odd length, so
    // the harness says it is no placeholder style, and it gives the part's name as the part's
    // text: "Mario" differs from "Def", while the second control's text equals it.
    put(root / "docx_xml", "filled-form.xml",
        "<w:document xmlns:w=\"" + kWord + "\"><w:body><w:p><w:sdt><w:sdtPr><w:placeholder><w:docPart w:val=\"Def\"/>"
        "</w:placeholder><w:showingPlcHdr/></w:sdtPr><w:sdtContent><w:r><w:rPr><w:rStyle w:val=\"PlaceholderText\"/>"
        "</w:rPr><w:t>Mario</w:t></w:r></w:sdtContent></w:sdt><w:sdt><w:sdtPr><w:placeholder><w:docPart "
        "w:val=\"Def\"/></w:placeholder><w:showingPlcHdr/></w:sdtPr><w:sdtContent><w:r><w:t>Def</w:t></w:r>"
        "</w:sdtContent></w:sdt></w:p></w:body></w:document>");
    // The comment, the CDATA section and the processing instruction hold text that looks like a
    // relationship but is no element; only the last one is. Its target is relative and has an
    // escaped space.
    put(root / "docx_xml", "relationships-decoy.xml",
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships\"><!-- <Relationship Id=\"d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"esca.xml\"/> --><![CDATA[<Relationship/>]]><?pi <Relationship/>?>"
        "<Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/my%20document.xml\"/></Relationships>");
    put(root / "text_decoding", "utf8.txt", "caff\xC3\xA8\r\nlinea\r");
    // Valid UTF-8 first, then a lone E8 byte, and a lead byte at the very end with nothing after
    // it.
    put(root / "text_decoding", "stray.txt", "Perch\xC3\xA9 \xE8 cos\xC3");
    put(root / "text_decoding", "utf16.txt", utf16_without_mark(u"Fattura \u20AC\r\n", false));
    // The literal is split because a hex escape takes every hex digit that follows, and "a" is
    // one. The length 6 is given because the text holds NULs, at which a plain literal would stop.
    put(root / "text_decoding", "bom16.txt", std::string("\xFF\xFE" "a\0b\0", 6));
    put(root / "text_decoding", "latin1.txt", "caff\xE8\n");
    put(root / "text_decoding", "padded.txt", "caff\xC3\xA8" + std::string(64, '\0'));
    // C8 94 is a well-formed UTF-8 pair, yet in Windows-1252 it is a capital È and a closing
    // quote, so validity alone does not settle how to read it.
    put(root / "text_decoding", "mixed.txt", "Caf\xC3\xA9 dell\x92" "angolo, \x93PERCH\xC8\x94");
    put(root / "text_decoding", "cyrillic16.txt", utf16_without_mark(u"\u0421\u0447\u0451\u0442 \u20AC", false));
    // Two little-endian units without a mark: 61 00 00 00 is "a" and 00 F6 01 00 is U+1F600.
    put(root / "text_decoding", "utf32.txt", std::string("a\0\0\0\x00\xF6\x01\x00", 8));
    put(root / "text_decoding", "bom32.txt", std::string("\0\0\xFE\xFF\0\0\0a", 8));
    put(root / "text_decoding", "cjk16.txt", utf16_without_mark(u"\u4F1A\u8BAE 2024\u5E74\r\n\u4E00\u3000", false));
    // E9 85 94 is well-formed as one three-byte UTF-8 letter, and in Windows-1252 it is é, an
    // ellipsis and a closing quote. The lone 93 at the start is not valid UTF-8.
    put(root / "text_decoding", "lookalike.txt", "\x93Perch\xE9\x85\x94 e CAF\xC9\xAE");
    put(root / "text_decoding", "hole.txt", "Fattura n. 12" + std::string(300, '\0') + "del 3 marzo\n");
    // 11 + 1 + 13 + 1 = 26 bytes, so the NUL after the last path is kept too.
    put(root / "text_decoding", "print0.txt", std::string("/home/a.txt\0/home/b c.pdf\0", 26));
    // A bullet, U+2022, is the bytes 22 and 20, both printable ASCII, so counting zero bytes does
    // not reveal this as UTF-16.
    put(root / "text_decoding", "bullets16.txt", utf16_without_mark(u"Spesa\n\u2022 latte\n\u2022 pane\u2026", false));
    put(root / "text_decoding", "dagger16be.txt", utf16_without_mark(u"Tasso 3\u2030\u2020 \u2039s\u00EC\u203A", true));
    // U+4E00 has its zero byte in the low half and the newline in the high half, so zeros fall on
    // both even and odd places and do not give the byte order by themselves.
    put(root / "text_decoding", "cjk16-lf.txt", utf16_without_mark(u"\u6C49\u5B57\u7D71\u4E00\n\u7DE8\u78BC\n", false));
    put(root / "text_decoding", "cjk16be-lf.txt", utf16_without_mark(u"\u8B70\u4E8B\u9332\n\u4E88\u7B97\n", true));
    put(root / "text_decoding", "foreign.txt", "Un t\xE8\x85\x94 disse. Der Fu\xDF\x92 war kalt.");
    put(root / "text_decoding", "cjk-latin.txt", "iPhone\xE7\x89\x88 Tokyo\xE6\x9D\xB1\xE4\xBA\xAC s\xC4\x85");
    // The Greek and Cyrillic pairs are well-formed UTF-8, but the lone E8 at the end keeps the
    // whole file from being so.
    put(root / "text_decoding", "greek-glued.txt", "R1 10k\xCE\xA9, x\xCE\xBB = 532 nm, Model A\xD0\x91 \xE8");
    // U+0092 is a control character in Unicode, while the byte 92 is an apostrophe in
    // Windows-1252; U+F0AE is in the private use area.
    put(root / "text_decoding", "control16.txt", utf16_without_mark(u"cause-and\u0002effect\r\n\uF0AE L\u0092importo", false));
    put(root / "text_decoding", "control16be.txt", utf16_without_mark(u"\uF0AE latte, pane\u0085 e burro\n", true));
    put(root / "text_decoding", "cjk16-line.txt", utf16_without_mark(u"\u65E5\u672C\u8A9E\u306E\u30C6\n", false));
    // U+2500, U+3000 and U+4E00 all have a zero low byte, and so do both halves of U+10300, which
    // UTF-16 writes as D800 DF00.
    put(root / "text_decoding", "box16be.txt",
        utf16_without_mark(u"a\u2500\u2500b\n\u6771\u3000\u4E00 \U00010300.\n", true));
    // Eight bytes: two Cyrillic letters of two bytes each, the control 02, "x", the newline and
    // one NUL, kept by the explicit length.
    put(root / "text_decoding", "control-line.txt", std::string("\xD0\x94\xD0\xBE\x02x\n\0", 8));
    put(root / "text_decoding", "letters.txt", "T\xCF\x91 X\xD2\x9B abc\xD7\x91 perch\xE8");
    put(root / "text_decoding", "capitals.txt",
        "Caff\xC3\xA8 \xD8\xB9\xD9\x85 PER\xD2\x94 PI\xD9\x85\x94 ALL\xD4\xA0! S\xCD\x94 perch\xE8");
    // The first byte is not part of the picture: 1 stands before the PNG seeds and 0 before the
    // JPEG one.
    put(root / "picture_check", "png", "\x01" + truncated_png(1'000'000));
    put(root / "picture_check", "png-cut", "\x01" + truncated_png(119));
    // The length 1 is needed: as a plain literal "\x00" would count as empty and the leading byte
    // would be lost.
    put(root / "picture_check", "jpeg", std::string("\x00", 1) + jpeg_without_scan());
    return 0;
}
