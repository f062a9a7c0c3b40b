/*
 * Checks the way from a typed template to a folder path. parse_destination splits the text into a
 * root and components or returns an error with a payload, expand_destination_template fills the
 * placeholders of one component, and join_components puts finished parts under a base. Category
 * labels follow the folder language while error texts follow the interface language, so the tests
 * set the two separately.
 */
#include "organizer/destination.h"

#include "common/text.h"
#include "organizer/folder_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::organizer {
namespace {

using Kind = DestinationErrorKind;
using Root = DestinationRoot::Kind;
using Components = std::vector<std::string>;

// The whole error is compared, payload included: the payload is the piece of text the message
// quotes, and it is empty where the kind says enough.
struct RefusedCase {
    std::string text;
    DestinationError error;
};

TEST(ParseDestination, RefusesTemplatesThatCannotBeAFolder) {
    // A space, a tab and a no-break space: each must be trimmed for this text to count as empty.
    const std::string blanks = " \t\u00A0 ";
    // A bare root is Empty, and so is "//server/share", which names a share but no folder in it;
    // without the share it is DriveMissing, quoted with the slashes as typed. "c:Documenti" has a
    // drive letter but no slash after it, so the prefix is refused. Device names such as CON are
    // matched in any case and with an extension. A long folder name is cut to 40 characters in the
    // payload, which is why the final "*" of the 46 typed doesn't show.
    const RefusedCase cases[] = {
        {blanks, {Kind::Empty, ""}},
        {"", {Kind::Empty, ""}},
        {"/", {Kind::Empty, ""}},
        {"C:", {Kind::Empty, ""}},
        {"C:/", {Kind::Empty, ""}},
        {"c:\\", {Kind::Empty, ""}},
        {"/./ /.", {Kind::Empty, ""}},
        {"//server", {Kind::DriveMissing, "//server"}},
        {"\\\\server", {Kind::DriveMissing, "\\\\server"}},
        {"//", {Kind::DriveMissing, "//"}},
        {"//server/share", {Kind::Empty, ""}},
        {"\\/server\\share", {Kind::Empty, ""}},
        {"c:Documenti", {Kind::UnknownPrefix, "c:"}},
        {"Z:x/y", {Kind::UnknownPrefix, "Z:"}},
        {"1:/x", {Kind::BadFolderName, "1:"}},
        {"a/ .. /b", {Kind::DotDot, ""}},
        {"/x/..", {Kind::DotDot, ""}},
        {"Documenti/{Anno}", {Kind::UnknownPlaceholder, "{Anno}"}},
        {"x}", {Kind::UnknownPlaceholder, "}"}},
        {"{anno", {Kind::UnknownPlaceholder, "{anno"}},
        {"a/CON", {Kind::BadFolderName, "CON"}},
        {"con.txt", {Kind::BadFolderName, "con.txt"}},
        {"Lpt1.d/x", {Kind::BadFolderName, "Lpt1.d"}},
        {"a/b?c", {Kind::BadFolderName, "b?c"}},
        {"a/b\u200Bc", {Kind::BadFolderName, "b\u200Bc"}},
        {std::string(45, 'x') + "*", {Kind::BadFolderName, std::string(40, 'x')}},
        {"/{anno}/x{mese", {Kind::UnknownPlaceholder, "{mese"}},
    };
    for (const RefusedCase& c : cases) {
        const auto parsed = parse_destination(c.text);
        // A failed assertion ends the test here, because the next line may read the error only
        // when parsing was refused.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text << " -> " << parsed.error().payload;
    }
}

TEST(ParseDestination, CountsCharactersNotBytes) {
    // The limit is 260 characters, counted after trimming: 260 letters with two blanks on each
    // side make 264 typed characters and still pass.
    EXPECT_EQ(parse_destination(std::string(261, 'a')).error().kind, Kind::TooLong);
    EXPECT_TRUE(parse_destination(std::string(260, 'a')));
    EXPECT_TRUE(parse_destination("  " + std::string(260, 'a') + "  "));
    std::string accented;
    // Each letter takes two bytes in UTF-8, so a count of bytes would give 400 and refuse a text
    // of only 200 characters.
    for (int i = 0; i < 200; ++i) accented += "\u00e8";  // 400 bytes
    EXPECT_TRUE(parse_destination(accented));
}

struct ParsedCase {
    std::string text;
    DestinationRoot root;
    Components components;
};

TEST(ParseDestination, SplitsRootAndComponents) {
    // For a network path the server and share are the first two components, not part of the root.
    // A drive letter is stored in upper case, and 0 stands for no letter. Either slash separates,
    // blanks around a component are trimmed, and "." or empty parts vanish. Placeholders stay as
    // typed until expansion. "con {anno}" passes because the reserved name is only the start of a
    // longer one.
    const ParsedCase cases[] = {
        {"//server/share/Doc", {Root::Network, 0}, {"server", "share", "Doc"}},
        {"\\\\server\\share\\Doc", {Root::Network, 0}, {"server", "share", "Doc"}},
        {"/\\server/share\\Doc", {Root::Network, 0}, {"server", "share", "Doc"}},
        {"C:/Documenti", {Root::Drive, 'C'}, {"Documenti"}},
        {"c:\\Documenti\\2024", {Root::Drive, 'C'}, {"Documenti", "2024"}},
        {"/Users/me/Documenti", {Root::Absolute, 0}, {"Users", "me", "Documenti"}},
        {"\\Archivio", {Root::Absolute, 0}, {"Archivio"}},
        {"a/./b//c", {Root::Relative, 0}, {"a", "b", "c"}},
        {"  Fatture / {anno} / {mese}  ", {Root::Relative, 0}, {"Fatture", "{anno}", "{mese}"}},
        {"{cartella}", {Root::Relative, 0}, {"{cartella}"}},
        {"{categoria}/{folder}/{year}-{month}", {Root::Relative, 0}, {"{categoria}", "{folder}", "{year}-{month}"}},
        {"con {anno}", {Root::Relative, 0}, {"con {anno}"}},
        {"Documenti.2024/Città", {Root::Relative, 0}, {"Documenti.2024", "Città"}},
    };
    for (const ParsedCase& c : cases) {
        const auto parsed = parse_destination(c.text);
        ASSERT_TRUE(parsed) << c.text << " -> " << parsed.error().payload;
        EXPECT_EQ(parsed->root, c.root) << c.text;
        EXPECT_EQ(parsed->components, c.components) << c.text;
    }
}

TEST(DestinationIsValid, HoldsForAnchoredPathsOnly) {
    for (const char* text : {"/Users/me/Doc", "C:/Doc", "//server/share/Doc", "\\Doc"}) {
        EXPECT_TRUE(destination_is_valid(text)) << text;
    }
    // "Doc" parses well but is relative, so parsing alone isn't enough. "//server/share" has an
    // anchor but no folder below it.
    for (const char* text : {"Doc", "", "/a/../b", "//server/share", "Doc/{x}"}) {
        EXPECT_FALSE(destination_is_valid(text)) << text;
    }
}

class ExpandDestinationTemplate : public ::testing::Test {
protected:
    // One folder name and date serve all the tests, so the expected 2024, 03 and "Bollette luce"
    // come from here; only the category varies.
    static TemplateValues values(settings::Category category = settings::Category::Fatture) {
        return template_values("Bollette luce", Date{2024, 3, 15}, category);
    }
};

TEST_F(ExpandDestinationTemplate, FillsEveryPlaceholderWithTheBatchValues) {
    ScopedFolderLanguage italian(UiLanguage::Italian);
    // Italian and English placeholder names give the same values whatever the language, and text
    // around a placeholder is kept. An empty component expands to an empty string, not to an
    // error.
    const std::pair<std::string, std::string> cases[] = {
        {"Fatture {anno}", "Fatture 2024"},
        {"{year}", "2024"},
        {"{mese}", "03"},
        {"{month}", "03"},
        {"{anno}-{mese}", "2024-03"},
        {"{cartella}", "Bollette luce"},
        {"{folder} ({categoria})", "Bollette luce (Fatture)"},
        {"{category}", "Fatture"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [component, expected] : cases) {
        const auto expanded = expand_destination_template(component, values());
        ASSERT_TRUE(expanded) << component;
        EXPECT_EQ(*expanded, expected) << component;
    }
}

TEST_F(ExpandDestinationTemplate, CategoryLabelFollowsTheFolderLanguageNotTheInterface) {
    {
        // The two languages are set to opposite values, so a label taken from the wrong one would
        // fail. The values hold the category itself, not its label.
        ScopedUiLanguage ui(UiLanguage::English);
        ScopedFolderLanguage folders(UiLanguage::Italian);
        EXPECT_EQ(*expand_destination_template("{categoria}", values()), "Fatture");
    }
    {
        ScopedUiLanguage ui(UiLanguage::Italian);
        ScopedFolderLanguage folders(UiLanguage::English);
        EXPECT_EQ(*expand_destination_template("{categoria}", values()), "Invoices");
    }
    const std::pair<settings::Category, const char*> english[] = {
        {settings::Category::Lavoro, "Work"},       {settings::Category::Viaggio, "Travel"},  {settings::Category::Scuola, "School"},
        {settings::Category::Fatture, "Invoices"},  {settings::Category::Personale, "Personal"}, {settings::Category::Altro, "Other"},
    };
    ScopedFolderLanguage folders(UiLanguage::English);
    for (const auto& [category, label] : english) {
        EXPECT_EQ(*expand_destination_template("{category}", values(category)), label);
    }
}

TEST_F(ExpandDestinationTemplate, WithoutValuesOnlyValidates) {
    // With no values each known placeholder becomes nothing, so only the plain letters are left.
    EXPECT_EQ(*expand_destination_template("a{anno}b{cartella}c", std::nullopt), "abc");
    // The payload starts at the brace that can't be matched. An opening brace runs to the next
    // closing one, so "{a{anno}" is quoted whole; a stray closing brace takes the rest of the
    // text. The payload is cut to 30 characters: the brace and 29 of the 40 letters.
    const std::pair<std::string, std::string> refused[] = {
        {"{Anno}", "{Anno}"},
        {"x}", "}"},
        {"a}b{anno}", "}b{anno}"},
        {"{anno", "{anno"},
        {"{a{anno}", "{a{anno}"},
        {"{" + std::string(40, 'z') + "}", "{" + std::string(29, 'z')},
        {"{}", "{}"},
    };
    for (const auto& [component, payload] : refused) {
        const auto expanded = expand_destination_template(component, values());
        ASSERT_FALSE(expanded) << component;
        EXPECT_EQ(expanded.error(), (DestinationError{Kind::UnknownPlaceholder, payload})) << component;
    }
}

TEST_F(ExpandDestinationTemplate, LeavesASlashInAValueForTheCallersCleaning) {
    const TemplateValues slashed = template_values("a/b", Date{2024, 3, 15}, settings::Category::Altro);
    // The value goes in as it is. A caller that joined this result uncleaned would get two folder
    // levels from one component.
    EXPECT_EQ(*expand_destination_template("{cartella}", slashed), "a/b");
}

TEST(TemplateValues, PadsYearAndMonth) {
    // The year is padded to four digits and the month to two, which keeps folders named by date in
    // order when sorted as text.
    const TemplateValues values = template_values("x", Date{987, 1, 2}, settings::Category::Scuola);
    EXPECT_EQ(values.year, "0987");
    EXPECT_EQ(values.month, "01");
    EXPECT_EQ(values.folder, "x");
    EXPECT_EQ(values.category, settings::Category::Scuola);
}

TEST(JoinComponents, PutsOneSlashBetweenParts) {
    EXPECT_EQ(join_components("/base", {"a", "b"}), std::filesystem::path("/base/a/b"));
    EXPECT_EQ(join_components("/base/", {"a"}), std::filesystem::path("/base/a"));
    EXPECT_EQ(join_components("/", {"Volumes"}), std::filesystem::path("/Volumes"));
    // Comparing native text also catches a doubled slash, which the path comparisons above would
    // accept, since path equality ignores repeated separators.
    EXPECT_EQ(join_components("/base", {"2024", "Fatture"}).native(), "/base/2024/Fatture");
}

TEST(DisplayDestinationError, GivesEachReasonInBothLanguages) {
    struct Case {
        DestinationError error;
        const char* italian;
        const char* english;
    };
    // The placeholder hint lists the names in the reader's language, though the parser takes both
    // sets in either language.
    const Case cases[] = {
        {{Kind::Empty, ""}, "Il percorso è vuoto.", "The path is empty."},
        {{Kind::TooLong, ""}, "Il percorso è troppo lungo.", "The path is too long."},
        {{Kind::DotDot, ""}, "Il percorso non può contenere \"..\".", "The path can't contain \"..\"."},
        {{Kind::UnknownPlaceholder, "{Anno}"},
         "Segnaposto sconosciuto: {Anno}. Valgono {cartella}, {anno}, {mese}, {categoria}.",
         "Unknown placeholder: {Anno}. You can use {folder}, {year}, {month}, {category}."},
        {{Kind::UnknownPrefix, "c:"}, "Su questo computer non esistono percorsi che cominciano con c:.",
         "Paths starting with c: don't exist on this computer."},
        {{Kind::DriveMissing, "//server"}, "L'unità //server non c'è su questo PC.",
         "Drive //server isn't on this PC."},
        {{Kind::OtherComputer, ""}, "Questa destinazione è stata impostata su un altro computer.",
         "This destination was set on another computer."},
        {{Kind::BadFolderName, "b?c"},
         "La cartella \"b?c\" non si può creare: togli i caratteri < > : \" | ? * o cambia il nome.",
         "The folder \"b?c\" can't be created: remove the characters < > : \" | ? * or change the name."},
    };
    // One error object is shown in both languages, so its text must be chosen when it is
    // displayed, not when the error is made.
    for (const Case& c : cases) {
        {
            ScopedUiLanguage italian(UiLanguage::Italian);
            EXPECT_EQ(display_destination_error(c.error), c.italian);
        }
        {
            ScopedUiLanguage english(UiLanguage::English);
            EXPECT_EQ(display_destination_error(c.error), c.english);
        }
    }
}

}  // namespace
}  // namespace brivo::organizer
