// Plain texts as people's programs, crashes and other platforms leave them,
// and binary files named .txt. The guesses of the text decoding have each
// fixed some of these files and broken others: this is the one table that
// every rule of the decoding must keep right. Each row is read through
// extract_text and compared whole with what a person reading the file sees.
#include "common/utf8.h"
#include "extract/extract.h"
#include "hostile/hostile_documents.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string nuls(std::size_t count) { return std::string(count, '\0'); }

std::string read_whole(const fs::path& path) {
    auto read = extract::extract_text(path, 1'000'000, 2, fs::path("/nonexistent"));
    if (!read) return "<" + extract::display_extract_error(read.error()) + ">";
    return read->text;
}

struct TextCase {
    std::string file;
    std::string bytes;
    std::optional<std::string> text;  // nothing: refused as binary
};

// `text` in windows-1252: a character below U+0100 is its own byte, the
// punctuation of 80 to 9F has its own.
std::string windows_1252(std::string_view text) {
    static constexpr std::array<std::pair<char32_t, char>, 12> punctuation = {{
        {U'\u20AC', '\x80'}, {U'\u201A', '\x82'}, {U'\u201E', '\x84'}, {U'\u2026', '\x85'},
        {U'\u2018', '\x91'}, {U'\u2019', '\x92'}, {U'\u201C', '\x93'}, {U'\u201D', '\x94'},
        {U'\u2013', '\x96'}, {U'\u2014', '\x97'}, {U'\u2039', '\x8B'}, {U'\u203A', '\x9B'},
    }};
    std::string out;
    for (const char32_t c : utf8::decode(text)) {
        const auto mark = std::ranges::find(punctuation, c, &std::pair<char32_t, char>::first);
        out += mark != punctuation.end() ? mark->second : static_cast<char>(c);
    }
    return out;
}

// `text`, of characters below U+10000, in UTF-16 with a byte-order mark or
// without.
std::string utf16(std::string_view text, bool big_endian, bool with_mark) {
    const std::u32string characters = utf8::decode(text);
    const std::u16string units(characters.begin(), characters.end());
    return hostile::utf16_without_mark((with_mark ? u"\uFEFF" : u"") + units, big_endian);
}

// Each line as a file of its own: alone, ended by LF and by CR LF, between
// two lines of windows-1252 ended so, and in UTF-16 of either byte order with
// a mark and without. `encode` gives the line's own bytes.
void add_line_files(std::vector<TextCase>& cases, const std::vector<std::pair<std::string, std::string>>& lines,
                    std::string (*encode)(std::string_view)) {
    const std::string before = "Verbale della seduta del 3 marzo, città di Genova.";
    const std::string after = "Il sindaco è d’accordo: sarà così.";
    for (const auto& [name, line] : lines) {
        cases.push_back({name + ".txt", encode(line), line});
        for (const std::string end : {"\n", "\r\n"}) {
            const std::string kind = end == "\n" ? "-lf" : "-crlf";
            cases.push_back({name + kind + ".txt", encode(line) + end, line + "\n"});
            cases.push_back({name + "-in-file" + kind + ".txt",
                             windows_1252(before) + end + encode(line) + end + windows_1252(after) + end,
                             before + "\n" + line + "\n" + after + "\n"});
        }
        for (const bool big_endian : {false, true}) {
            for (const bool with_mark : {false, true}) {
                cases.push_back({name + (big_endian ? "-be" : "-le") + (with_mark ? "-bom" : "") + ".txt",
                                 utf16(line + "\r\n", big_endian, with_mark), line + "\n"});
            }
        }
    }
}

// A Latin capital before a closing mark in windows-1252 ("PERÒ”" is D2 94)
// may be valid UTF-8 for a letter of another alphabet ("PERҔ"): it is
// windows-1252 all the same. Words and symbols of those alphabets beside
// Latin ones stay UTF-8.
std::vector<TextCase> capital_before_mark_cases() {
    std::vector<TextCase> cases;
    add_line_files(cases,
                   {
                       {"seduta", "Il presidente dice: “NON SI PUÒ FARE, PERÒ” e la seduta è tolta."},
                       {"cosi", "«È COSÌ, PERÒ»"},
                       {"dijo", "Ella dijo “SÍ” y él dijo “TÚ”."},
                       {"posso", "“NON NE POSSO PIÙ…”"},
                       {"llego", "LLEGÓ… Y SE FUE."},
                       {"pero", "PERÒ”"},
                       {"acabo", "“SE ACABÓ”"},
                       {"ou", "OÙ…"},
                       {"allo", "ALLÔ\u00A0!"},
                       {"giu", "«GIÙ»"},
                       {"so", "SÓ’"},
                   },
                   windows_1252);
    add_line_files(cases,
                   {
                       {"ohm", "R1 10kΩ"},
                       {"lambda", "xλ = 532 nm"},
                       {"micro", "C = 4,7 μF"},
                       {"contratto", "Договор аренды № 12"},
                       {"shalom", "Shalom שלום a tutti"},
                       {"arabo", "Modello عربي 2026"},
                       {"ain", "Modelloع"},
                       {"kalimera", "Kalimera Καλημέρα"},
                   },
                   [](std::string_view line) { return std::string(line); });
    return cases;
}

// Any windows-1252 letter before a quote, an ellipsis or a dash may be valid
// UTF-8 ("weiß“" is DF 93, N'Ko's "ߓ"; "COSÌ…" CC 85, a combining mark after
// a capital; "INOUÏ…" CF 85, Greek's "υ"): in a file that other bytes show
// to be windows-1252, and in a title in capitals, it stays that letter. The
// letters of European languages, NFD accents after a small letter and words
// of other alphabets stay UTF-8.
std::vector<TextCase> letter_before_mark_cases() {
    std::vector<TextCase> cases;
    add_line_files(cases,
                   {
                       {"weiss", "„Ich weiß“, sagte er."},
                       {"nass", "Die Straße war naß… und kalt."},
                       {"das-weiss", "»Das weiß«, antwortete sie. ‚Wer weiß‘, dachte er."},
                       {"perche-nessuno", "È vero: PERCHÈ” NESSUNO… COSÌ… LUNEDÌ’, NÉ…"},
                       {"inoui", "C’était INOUÏ…, dit-il. « OUÏ… »"},
                       {"perche-titolo", "PERCHÈ”"},
                       {"cosi-titolo", "COSÌ…"},
                       {"lunedi-titolo", "LUNEDÌ’"},
                       {"ne-titolo", "NÉ…"},
                   },
                   windows_1252);
    add_line_files(cases,
                   {
                       {"polacco", "Wszyscy tu są. Gęś, śnieg, źle, żaba"},
                       {"ceco", "Děkuji, to je pěkně"},
                       {"turco", "Işık İstanbul ağaç şeker"},
                       {"rumeno", "Un preț bun, știință și țară"},
                       {"nfd", "Perche\u0301 cosi\u0300 e co\u031B"},
                       {"tedesco", "„Ich weiß“, sagte er. »Das weiß«"},
                       {"francese", "C’était INOUÏ…, dit-il."},
                       {"russo", "Он сказал: «Да…»"},
                       {"greco", "Είπε «ναι…»"},
                   },
                   [](std::string_view line) { return std::string(line); });
    return cases;
}

TEST(HostileTexts, EveryGuessKeepsEachFileRight) {
    const std::string perche = "Perch\xC3\xA9 la citt\xC3\xA0 \xC3\xA8 pi\xC3\xB9 bella d'estate.\n";  // 42 bytes
    const std::string fattura = "Fattura n. 12 del 3 marzo: perch\xC3\xA9 la citt\xC3\xA0 \xC3\xA8 pi\xC3\xB9 bella.\n";
    const std::string sync_line = "2024-03-05 10:15:02 INFO sincronizzazione completata: 12 file, citt\xC3\xA0 di Genova\n";
    const std::string resume_line = "2024-03-05 11:02:45 AVVISO ripresa dopo l'interruzione: pi\xC3\xB9 tentativi\n";
    const std::u16string_view chinese_utf16 =
        u"会议纪要\r\n日期：2024年3月5日\r\n出席：张伟、李娜、王芳\r\n一、预算已批准。\r\n";
    const std::string chinese_notes = "会议纪要\n日期：2024年3月5日\n出席：张伟、李娜、王芳\n一、预算已批准。\n";
    const std::u16string_view japanese_utf16 =
        u"議事録\r\n日付：2024年3月5日\r\n出席者：田中、鈴木\r\n　一、予算は承認されました。\r\n";
    const std::string japanese_notes = "議事録\n日付：2024年3月5日\n出席者：田中、鈴木\n　一、予算は承認されました。\n";
    const std::u16string_view shopping_utf16 = u"Lista della spesa\n\u2022 latte\n\u2022 pane\u2026\n";
    const std::string shopping = "Lista della spesa\n• latte\n• pane…\n";
    const std::u16string_view menu_utf16 = u"Apri\u2026\r\nSalva con nome\u2026\r\nEsporta \u2039PDF\u203A\u2026\r\n";
    const std::string menu = "Apri…\nSalva con nome…\nEsporta ‹PDF›…\n";
    const std::u16string_view japanese_lf_utf16 = u"議事録\n出席者：田中、鈴木\n予算は承認されました。\n";
    const std::string japanese_lf = "議事録\n出席者：田中、鈴木\n予算は承認されました。\n";
    const std::u32string_view line32 = U"Fattura n. 12 \u2013 totale 250 \u20AC";
    // Characters whose low byte is 00 ("─" U+2500, the ideographic space
    // U+3000, "一" U+4E00, U+10300's surrogates D800 DF00): in the other byte
    // order two of them in a row are two characters below U+0100, and each
    // line end is U+0A00.
    const std::u16string_view diagram_utf16 =
        u"# Architettura del servizio di fatturazione\n"
        u"Il client manda ogni fattura al server, che la registra e risponde:\n"
        u"┌──────────────┐          ┌──────────────┐\n"
        u"│ client web   │ ───────▶ │ server API   │\n"
        u"└──────────────┘          └──────────────┘\n"
        u"Il server conserva le fatture per dieci anni, come chiede la legge.\n";
    const std::string diagram =
        "# Architettura del servizio di fatturazione\n"
        "Il client manda ogni fattura al server, che la registra e risponde:\n"
        "┌──────────────┐          ┌──────────────┐\n"
        "│ client web   │ ───────▶ │ server API   │\n"
        "└──────────────┘          └──────────────┘\n"
        "Il server conserva le fatture per dieci anni, come chiede la legge.\n";
    const std::u16string_view etruscan_utf16 = u"The Etruscan letter A is \U00010300.\n";
    const std::string etruscan = "The Etruscan letter A is \U00010300.\n";
    const std::u16string_view cause_utf16 = u"The cause-and\u0002effect chain of the failure is clear.\r\n";
    const std::string cause = "The cause-and\x02" "effect chain of the failure is clear.\n";
    const std::u16string_view bullet_utf16 = u"Da comprare:\r\n\uF0AE latte, pane e burro per la settimana\r\n";
    const std::string bullet = "Da comprare:\n\uF0AE latte, pane e burro per la settimana\n";
    const std::u16string_view c1_utf16 =
        u"L\u0092importo \u00E8 di 250 \u0080, come da preventivo del 3 marzo; l\u0092intera fornitura "
        u"arriva entro aprile.\r\n";
    const std::string c1 =
        "L\u0092importo è di 250 \u0080, come da preventivo del 3 marzo; l\u0092intera fornitura arriva entro aprile.\n";
    // A parts list in kΩ as long as the reader reads.
    std::string parts_list;
    for (int n = 1;; ++n) {
        const std::string line = "R" + std::to_string(n) + " " + std::to_string(n % 97 + 1) + ".2kΩ 1% 0603\n";
        if (parts_list.size() + line.size() > 256 * 1024) break;
        parts_list += line;
    }
    std::string small_numbers;
    for (int n = 0; n < 4096; ++n) small_numbers += std::string{static_cast<char>(n % 256), '\0'};
    std::string own_head(64 * 1024, '\0');
    {
        // This test's own executable, its first 64 KiB.
        std::ifstream self("/proc/self/exe", std::ios::binary);
        self.read(own_head.data(), static_cast<std::streamsize>(own_head.size()));
    }
    std::vector<TextCase> cases = {
        // ---- windows-1252, as Notepad and other "ANSI" programs write it ----
        {"nota-notepad.txt",
         "\xC8 arrivata la fattura di marzo.\r\n"
         "Ha risposto \xABS\xCC\xBB, ma l\x92importo \xE8 sbagliato\x85 300 \x80 invece di 250 \x80.\r\n"
         "\x93PERCH\xC9\x94 nessuno controlla? PERCH\xC8",
         "È arrivata la fattura di marzo.\n"
         "Ha risposto «SÌ», ma l’importo è sbagliato… 300 € invece di 250 €.\n"
         "“PERCHÉ” nessuno controlla? PERCHÈ"},
        // An accented small letter before two closing marks is valid UTF-8
        // of three bytes ("é…”" is E9 85 94), a capital before one of two.
        {"dialogo.txt",
         "Disse: \x93Perch\xE9\x85\x94 e poi and\xF2 via. \x93S\xEC\x85\x94, rispose. \x93" "Cos\xEC\x85\x94\r\n",
         "Disse: “Perché…” e poi andò via. “Sì…”, rispose. “Così…”\n"},
        {"dialogue.txt", "\x93Un caf\xE9\x85\x94, dit-elle. \x93Un th\xE9\x85\x94, r\xE9pondit-il.\r\n",
         "“Un café…”, dit-elle. “Un thé…”, répondit-il.\n"},
        {"menu.txt", "Men\xF9 del CAF\xC9\xAE: espresso 1,20 \x80\r\n", "Menù del CAFÉ®: espresso 1,20 €\n"},
        // Short lines whose one accented letter and its marks are valid UTF-8:
        // "è…”" is E8 85 94, UTF-8's "腔", and "ß’" DF 92, N'Ko's "ߒ". A lone
        // character of another script glued to a Latin word is no UTF-8.
        {"battuta.txt", "Un t\xE8\x85\x94 disse.", "Un tè…” disse."},
        {"fuss.txt", "Der Fu\xDF\x92 war kalt.\r\n", "Der Fuß’ war kalt.\n"},

        // ---- UTF-8, whole, cut or beside windows-1252 ----
        {"perche.txt", "Fattura n. 12\xE8\n" + repeat(perche, 2900),
         "Fattura n. 12è\n" + repeat("Perché la città è più bella d'estate.\n", 2900)},
        {"verbale.txt", "Verbale del 3 marzo.\nPresenti: Anna, Marco e Ren\xE9.\nIl caff\xC3\xA8 \xC3\xA8 offerto.\n",
         "Verbale del 3 marzo.\nPresenti: Anna, Marco e René.\nIl caffè è offerto.\n"},
        {"misto.txt", fattura + "Perch\xE9 la citt\xE0 \xE8 pi\xF9 bella d'estate.\nCos\xEC dicono tutti.\n",
         "Fattura n. 12 del 3 marzo: perché la città è più bella.\n"
         "Perché la città è più bella d'estate.\nCosì dicono tutti.\n"},
        {"apostrofi.txt", "Il Caf\xC3\xA9 dell\x92Orologio apre alle 7; l\x92ingresso \xC3\xA8 in via Roma.\n",
         "Il Café dell’Orologio apre alle 7; l’ingresso è in via Roma.\n"},
        // "酔" is E9 85 94, like "é…”", among other Japanese: UTF-8.
        {"giapponese.txt", "Ha scritto: 酔っ払いではありません。 Caff\xE8 offerto.\n",
         "Ha scritto: 酔っ払いではありません。 Caffè offerto.\n"},
        // CJK beside Latin letters, and a Latin letter whose bytes read in
        // windows-1252 as "Ä…" ("ą" is C4 85): UTF-8 as written.
        {"app.txt", "Scarica l'app iPhone版のアプリ\n", "Scarica l'app iPhone版のアプリ\n"},
        {"viaggio.txt", "Volo per Tokyo東京, partenza alle 10.\n", "Volo per Tokyo東京, partenza alle 10.\n"},
        {"polacco.txt", "Wszyscy tu s\xC4\x85.\n", "Wszyscy tu są.\n"},
        // Greek and Cyrillic letters glued to Latin ones: units, symbols and
        // model names. "Ω" is CE A9, "λ" CE BB and "Б" D0 91, which
        // windows-1252 reads as "Î©", "Î»" and "Ð‘".
        {"resistenze.txt", "Resistenze: R1 10kΩ, R2 4.7kΩ\n", "Resistenze: R1 10kΩ, R2 4.7kΩ\n"},
        {"laser.txt", "xλ = 532 nm\n", "xλ = 532 nm\n"},
        {"modello.txt", "Model AБ ready\n", "Model AБ ready\n"},
        // So are other letters of the Greek, Cyrillic, Armenian, Hebrew and
        // Arabic blocks: "ϑ" (CF 91) and Hebrew "ב" (D7 91), after which "‘"
        // closes no word and "×" is no letter. But Kazakh "қ" (D2 9B) is
        // windows-1252's "Ò›", a capital and a closing mark, as in "PERÒ›".
        {"theta.txt", "T\xCF\x91", "Tϑ"},
        {"kazako.txt", "X\xD2\x9B", "XÒ›"},
        {"ebraico.txt", "abc\xD7\x91", "abcב"},
        {"greco.txt", "Il saluto: Καλημέρα, φίλε. Ευχαριστώ!\n", "Il saluto: Καλημέρα, φίλε. Ευχαριστώ!\n"},
        {"distinta.txt", parts_list, parts_list},
        {"tagliato.txt", "Perch\xC3\xA9 costa cos\xC3\xAC tanto? Perch\xC3",
         "Perché costa così tanto? Perch\uFFFD"},
        // 16 + 42 x 6,241 bytes, then "Perch" and the first byte of "é" at the
        // 262,144th: the reader's cap cuts the character, which is left out.
        {"lungo.txt", "Verbale 3 marzo\n" + repeat(perche, 6300),
         "Verbale 3 marzo\n" + repeat("Perché la città è più bella d'estate.\n", 6241) + "Perch"},

        // ---- UTF-16 and UTF-32 without a byte-order mark, and UTF-32 with it ----
        {"utf16le.txt", hostile::utf16_without_mark(u"Fattura n. 12 \u2013 totale 250 \u20AC", false),
         "Fattura n. 12 – totale 250 €"},
        {"utf16be.md", hostile::utf16_without_mark(u"Fattura n. 12 \u2013 totale 250 \u20AC", true),
         "Fattura n. 12 – totale 250 €"},
        {"italiano-le.txt", hostile::utf16_without_mark(u"Perché la città è più bella?\r\nCosì dicono.\r\n", false),
         "Perché la città è più bella?\nCosì dicono.\n"},
        {"italiano-be.txt", hostile::utf16_without_mark(u"Perché la città è più bella?\r\nCosì dicono.\r\n", true),
         "Perché la città è più bella?\nCosì dicono.\n"},
        {"english-le.txt", hostile::utf16_without_mark(u"Meeting notes\r\nBudget approved: 250 EUR.\r\n", false),
         "Meeting notes\nBudget approved: 250 EUR.\n"},
        {"english-be.txt", hostile::utf16_without_mark(u"Meeting notes\r\nBudget approved: 250 EUR.\r\n", true),
         "Meeting notes\nBudget approved: 250 EUR.\n"},
        {"russo-le.txt", hostile::utf16_without_mark(u"Счёт оплачен полностью, спасибо", false),
         "Счёт оплачен полностью, спасибо"},
        {"russo-be.txt", hostile::utf16_without_mark(u"Счёт оплачен полностью, спасибо", true),
         "Счёт оплачен полностью, спасибо"},
        // Meeting notes as a Windows program saves them: CJK with ASCII digits
        // and CR LF ("一" is U+4E00 and the ideographic space U+3000, a NUL low).
        {"verbale-cinese-le.txt", hostile::utf16_without_mark(chinese_utf16, false), chinese_notes},
        {"verbale-cinese-be.txt", hostile::utf16_without_mark(chinese_utf16, true), chinese_notes},
        {"verbale-giapponese-le.txt", hostile::utf16_without_mark(japanese_utf16, false), japanese_notes},
        {"verbale-giapponese-be.txt", hostile::utf16_without_mark(japanese_utf16, true), japanese_notes},
        // Latin text whose only characters above U+00FF are punctuation of two
        // printable ASCII bytes ("…" is 26 20, "•" 22 20): a shopping list,
        // menu strings, a note with a dagger and a per mille sign.
        {"spesa-le.txt", hostile::utf16_without_mark(shopping_utf16, false), shopping},
        {"spesa-be.txt", hostile::utf16_without_mark(shopping_utf16, true), shopping},
        {"voci-le.txt", hostile::utf16_without_mark(menu_utf16, false), menu},
        {"voci-be.txt", hostile::utf16_without_mark(menu_utf16, true), menu},
        {"tasso-le.txt", hostile::utf16_without_mark(u"Tasso annuo 3\u2030\u2020\n\u2020 salvo variazioni", false),
         "Tasso annuo 3‰†\n† salvo variazioni"},
        {"tasso-be.txt", hostile::utf16_without_mark(u"Tasso annuo 3\u2030\u2020\n\u2020 salvo variazioni", true),
         "Tasso annuo 3‰†\n† salvo variazioni"},
        // CJK with LF line ends and no ASCII digit: no two characters below
        // U+0100 stand in a row, and "一" (U+4E00) holds a NUL low.
        {"unicode-cinese-le.txt", hostile::utf16_without_mark(u"汉字漢字統一編碼萬國碼\n", false), "汉字漢字統一編碼萬國碼\n"},
        {"unicode-cinese-be.txt", hostile::utf16_without_mark(u"汉字漢字統一編碼萬國碼\n", true), "汉字漢字統一編碼萬國碼\n"},
        {"riunione-giapponese-le.txt", hostile::utf16_without_mark(japanese_lf_utf16, false), japanese_lf},
        {"riunione-giapponese-be.txt", hostile::utf16_without_mark(japanese_lf_utf16, true), japanese_lf},
        // One control or private-use character in a text: a U+0002 that a PDF
        // extraction left for a hyphen, a bullet of the Symbol font (U+F0AE),
        // C1 controls of a text once decoded as Latin-1.
        {"causa-le.txt", hostile::utf16_without_mark(cause_utf16, false), cause},
        {"causa-be.txt", hostile::utf16_without_mark(cause_utf16, true), cause},
        {"elenco-le.txt", hostile::utf16_without_mark(bullet_utf16, false), bullet},
        {"elenco-be.txt", hostile::utf16_without_mark(bullet_utf16, true), bullet},
        {"latin1-le.txt", hostile::utf16_without_mark(c1_utf16, false), c1},
        {"latin1-be.txt", hostile::utf16_without_mark(c1_utf16, true), c1},
        // One line without a character below U+0100 but its line end, whose
        // NUL is the last byte in little-endian; the same in Cyrillic.
        {"riga-giapponese-le.txt", hostile::utf16_without_mark(u"日本語のテキストです\n", false), "日本語のテキストです\n"},
        {"riga-giapponese-be.txt", hostile::utf16_without_mark(u"日本語のテキストです\n", true), "日本語のテキストです\n"},
        {"riga-giapponese-zeri.txt", hostile::utf16_without_mark(u"日本語のテキストです\n", false) + nuls(4096),
         "日本語のテキストです\n"},
        {"riga-russa-le.txt", hostile::utf16_without_mark(u"Здравствуйте\n", false), "Здравствуйте\n"},
        // Either byte order may fit: the reading with line ends that are
        // U+000A, and fewer odd characters, is the text.
        {"linea-be.txt", hostile::utf16_without_mark(u"a\u2500\u2500b\n", true), "a──b\n"},
        {"linea-le.txt", hostile::utf16_without_mark(u"a\u2500\u2500b\n", false), "a──b\n"},
        {"tokyo-be.txt", hostile::utf16_without_mark(u"東京\u3000一番\n", true), "東京\u3000一番\n"},
        {"tokyo-le.txt", hostile::utf16_without_mark(u"東京\u3000一番\n", false), "東京\u3000一番\n"},
        {"etrusco-be.txt", hostile::utf16_without_mark(etruscan_utf16, true), etruscan},
        {"etrusco-le.txt", hostile::utf16_without_mark(etruscan_utf16, false), etruscan},
        {"schema-be.md", hostile::utf16_without_mark(diagram_utf16, true), diagram},
        {"schema-le.md", hostile::utf16_without_mark(diagram_utf16, false), diagram},
        {"utf32le-bom.txt", std::string("\xFF\xFE\0\0", 4) + hostile::utf32_without_mark(line32, false),
         "Fattura n. 12 – totale 250 €"},
        {"utf32le.txt", hostile::utf32_without_mark(line32, false), "Fattura n. 12 – totale 250 €"},
        {"utf32be-bom.txt", std::string("\0\0\xFE\xFF", 4) + hostile::utf32_without_mark(line32, true),
         "Fattura n. 12 – totale 250 €"},
        {"utf32be.txt", hostile::utf32_without_mark(line32, true), "Fattura n. 12 – totale 250 €"},

        // ---- control codes that texts use ----
        {"pagine.txt", "Pagina 1: introduzione\n\fPagina 2: conti\n\fPagina 3: firme\n",
         "Pagina 1: introduzione\n\fPagina 2: conti\n\fPagina 3: firme\n"},
        // Backspaces and ^A in one position of most byte pairs, without any
        // NUL: no UTF-16.
        {"installazione.txt",
         "Installing dependencies " + repeat("|\b/\b-\b\\\b", 40) + "done\nBuild finished in 12 s\n",
         "Installing dependencies " + repeat("|\b/\b-\b\\\b", 40) + "done\nBuild finished in 12 s\n"},
        {"campi.txt", repeat("S\x01N\x01Y\x01N\n", 20), repeat("S\x01N\x01Y\x01N\n", 20)},
        {"colori-log.txt",
         "\x1B[32mINFO\x1B[0m 10:15 avvio completato\n\x1B[1;31mERRORE\x1B[0m 10:16 disco pieno nella citt\xC3\xA0\n",
         "\x1B[32mINFO\x1B[0m 10:15 avvio completato\n\x1B[1;31mERRORE\x1B[0m 10:16 disco pieno nella città\n"},

        // ---- NULs a crash left ----
        {"zeri-in-coda.txt", fattura + nuls(4096), "Fattura n. 12 del 3 marzo: perché la città è più bella.\n"},
        // Texts of four bytes or less, padded to 4 KiB: no UTF-32 unit.
        {"ok.txt", "ok\n" + nuls(4093), "ok\n"},
        {"no.txt", "no" + nuls(4094), "no"},
        // A log that a crash with delayed allocation left with a 4 KiB hole
        // inside a line: one gap, not 4,096 binary bytes.
        {"registro.txt",
         repeat(sync_line, 160) + "2024-03-05 10:42:17 INFO sincronizzazione di fattura_0" + nuls(4096) +
             repeat(resume_line, 160),
         repeat("2024-03-05 10:15:02 INFO sincronizzazione completata: 12 file, città di Genova\n", 160) +
             "2024-03-05 10:42:17 INFO sincronizzazione di fattura_0\n" +
             repeat("2024-03-05 11:02:45 AVVISO ripresa dopo l'interruzione: più tentativi\n", 160)},
        // A run of NULs ends a line, but beside whitespace: find -print0.
        {"elenco.txt",
         "/home/anna/Documenti/fattura marzo.pdf" + nuls(1) + "/home/anna/Documenti/report.txt" + nuls(1) +
             "/home/anna/Scaricati/verbale riunione.docx" + nuls(1) + "/home/anna/Scaricati/citt\xC3\xA0.md" + nuls(1),
         "/home/anna/Documenti/fattura marzo.pdf\n/home/anna/Documenti/report.txt\n"
         "/home/anna/Scaricati/verbale riunione.docx\n/home/anna/Scaricati/città.md"},
        // 8-bit lines ended by the NUL of a C string, which stands where a
        // UTF-16 little-endian line end puts its NUL.
        {"fine-c.txt", "Fine del file.\n" + nuls(1), "Fine del file.\n"},
        {"russo-c.txt", "Привет\n" + nuls(1), "Привет\n"},
        {"perche-c.txt", "Perch\xE8\n" + nuls(1), "Perchè\n"},
        // The same with one control code in a line of valid UTF-8, or of
        // ASCII: read as UTF-16 little-endian, it would be CJK and Hangul.
        {"resume-c.txt", "Résumé\x02 caféx\n" + nuls(1), "Résumé\x02 caféx\n"},
        {"contratto-c.txt", "Договор\x02x\n" + nuls(1), "Договор\x02x\n"},
        {"saluto-c.txt", "Καλημέρα\x02σαςx\n" + nuls(1), "Καλημέρα\x02σαςx\n"},
        {"polacco-c.txt", "Zażółć\x02gęśląx\n" + nuls(1), "Zażółć\x02gęśląx\n"},
        {"voce-c.txt", "Voce\x1D" "3\n" + nuls(1), "Voce\x1D" "3\n"},
        {"uno-zero.txt", "Fattura n. 12" + nuls(1) + " del 3 marzo: perch\xC3\xA9 no?\n",
         "Fattura n. 12 del 3 marzo: perché no?\n"},

        // ---- binary files named .txt ----
        {"binario.txt", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0", 20) + std::string(4096, '\x90'),
         std::nullopt},
        {"casuale.txt", hostile::random_bytes(4096), std::nullopt},
        {"immagine.txt", hostile::truncated_png(1'000'000), std::nullopt},
        {"eseguibile.txt", own_head, std::nullopt},
        {"quasi-vuoto.txt", "inizio" + nuls(4096) + "fine", std::nullopt},
        // 16-bit numbers below 256: the shape of UTF-16 text, but one in
        // four a control code.
        {"numeri.txt", small_numbers, std::nullopt},
    };
    std::ranges::move(capital_before_mark_cases(), std::back_inserter(cases));
    std::ranges::move(letter_before_mark_cases(), std::back_inserter(cases));
    TempDir dir;
    for (const TextCase& c : cases) {
        const std::string read = read_whole(dir.write(c.file, c.bytes));
        const std::string expected = c.text.value_or("<file danneggiato: il file di testo contiene dati binari>");
        EXPECT_TRUE(read == expected) << c.file << " reads\n" << read.substr(0, 400) << "\ninstead of\n"
                                      << expected.substr(0, 400);
    }
}

}  // namespace
}  // namespace brivo
