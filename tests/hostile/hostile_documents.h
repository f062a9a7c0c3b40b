// Hostile documents, made at test time: each kind of file that once crashed
// a reader, held it for minutes, grew it past gigabytes or gave a silent
// wrong answer. `scale` multiplies the kind's size (1: the size first met).
// The fuzz harnesses' findings join here as kinds of their own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brivo::hostile {

// A page tree `levels` deep, one page at its bottom (30,000: 370 KB).
std::string deep_page_tree(int levels);
// A page tree of `levels` nodes, each listing the next one twice, one page at
// the bottom: 2^levels pages listed in a file of a few KB.
std::string doubling_page_tree(int levels);
// One page whose dictionary starts a chain of `links` indirect dictionaries
// (70,000: 680 KB).
std::string reference_chain(int links);
// `levels` Form XObjects, each drawing the next `fanout` times, the last a
// word of text: fanout^levels words (9 x 10: a billion, 2.5 KB).
std::string nested_forms(int levels, int fanout);
// A page whose Flate content stream is `count` unmatched "q" operators.
std::string unmatched_saves(std::int64_t count);
// One readable page under a tree whose /Count says 2,147,483,647.
std::string lying_page_count();
// One page for each word, under a tree whose /Count says `count`.
std::string pages_under_count(const std::vector<std::string>& words, int count);
// A tree of one kid that is not a page dictionary, /Count 1.
std::string unloadable_first_page();
// A text page, for the engine's reading after the others.
std::string normal_pdf(const std::string& word);

// A DOCX whose main part is `bytes` bytes of nested <a> elements.
std::string deep_docx(std::size_t bytes);
// A DOCX whose main part is `xml`.
std::string docx_with(const std::string& xml);
// A ZIP package of these entries (name, bytes), in order.
std::string docx_package(const std::vector<std::pair<std::string, std::string>>& entries);
// "Fattura", then a text box holding "Totale 250 euro" as Word writes it: a
// DrawingML shape and, for older readers, the same box in VML.
std::string text_box_docx();
// One run of `bytes` letters x (30 MB: a 59 KB DOCX).
std::string long_run_docx(std::size_t bytes);
// "Prima ", then a ruby over "Osaka" whose reading is `bytes` letters y in
// w:rt elements of 1,000 each, as set aside until the ruby ends.
std::string long_ruby_docx(std::size_t bytes);
// The word "tardi" after `bytes` bytes of runs without text (32 MiB: 118 KB).
std::string late_text_docx(std::size_t bytes);

// ---- Word as Word for the web and other editors write it -------------------
// "Verbale della riunione del 3 marzo." in "word/document2.xml", the main part
// the package relationships name, as Word for the web writes it.
std::string word_for_the_web_docx();
// "Preventivo n. 2 per la cucina." in "word/document 2.xml" and nowhere else,
// the main part named by a target with its space escaped.
std::string spaced_main_part_docx();
// "Protocollo n. 123" and "2024" joined by a non-breaking hyphen; a paragraph moved with
// Track Changes on ("Il canone è di 650 euro al mese."); a tab stop and a line
// hidden from view; a text box holding an IBAN written as a DrawingML choice
// without a fallback; and an empty content control showing its placeholder.
std::string edited_docx();
// An equation, symbols, a drop cap, a table, a form filled by software.
std::string word_features_docx();
// `controls` content controls flagged as showing their placeholder, all naming
// one docPart of `doc_part_bytes` letters y, each filled by a form filler with
// "1" in a plain run or "2" in the placeholder text style, in turn (24,000
// controls and 30 MB: 50 KB).
std::string placeholder_flood_docx(int controls, std::size_t doc_part_bytes);
// ---- end of Word as editors write it -----------------------------------------

// `text` in UTF-16 without a byte-order mark.
std::string utf16_without_mark(std::u16string_view text, bool big_endian);
// `text` in UTF-32 without a byte-order mark.
std::string utf32_without_mark(std::u32string_view text, bool big_endian);
// `bytes` bytes of a seeded generator: compressed data, to a text reader.
std::string random_bytes(std::size_t bytes);

// A 100 x 100 PNG cut after `bytes` bytes (119: IHDR and a piece of IDAT).
std::string truncated_png(std::size_t bytes);
// A JPEG's headers (quantisation table, frame) and its end, without scan data.
std::string jpeg_without_scan();

}  // namespace brivo::hostile
