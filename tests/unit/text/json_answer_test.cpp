/*
 * Exercises the extraction of one JSON object from a model's free-form answer and the error value
 * that stands in for it when there is none. Blank text yields the empty error, text with no usable
 * pair of braces yields the fixed reason "niente JSON", and a span that does not parse yields the
 * parser's own message. The last test pins the Italian sentences shown for each kind of error.
 */
#include "text/json_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace brivo::text {
namespace {

using nlohmann::json;

TEST(FirstJsonObject, CutsTheObjectOutOfTheProseAroundIt) {
    const auto value = first_json_object("Ecco la risposta:\n```json\n{\"intento\": \"nota\"}\n```\nSpero aiuti!");
    // ASSERT stops the test here, because dereferencing a result that holds an error would be
    // undefined.
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, json({{"intento", "nota"}}));

    const auto empty_object = first_json_object("{}");
    ASSERT_TRUE(empty_object);
    EXPECT_EQ(*empty_object, json::object());

    // An array around one object is read through that object.
    const auto in_array = first_json_object(R"([{"intento":"spesa"}])");
    ASSERT_TRUE(in_array);
    EXPECT_EQ(*in_array, json({{"intento", "spesa"}}));
}

TEST(FirstJsonObject, TellsEmptyAnswersAndMissingObjectsApart) {
    struct Case {
        std::string answer;
        ModelAnswerError error;
    };
    // U+00A0 counts as blank, so the second answer is empty, not invalid. In "solo } e poi {" both
    // braces occur, but the last "}" precedes the first "{", leaving no span to cut.
    const Case cases[] = {
        {"", ModelAnswerError::empty()},
        {" \n\t\u00A0 ", ModelAnswerError::empty()},
        {"nessun oggetto qui", ModelAnswerError::invalid("niente JSON")},
        {"solo } e poi {", ModelAnswerError::invalid("niente JSON")},
        {"{ aperta e mai chiusa", ModelAnswerError::invalid("niente JSON")},
        {R"(["nota", "timer"])", ModelAnswerError::invalid("niente JSON")},
    };
    for (const Case& c : cases) {
        const auto value = first_json_object(c.answer);
        ASSERT_FALSE(value) << c.answer;
        EXPECT_EQ(value.error(), c.error) << c.answer;
    }
}

TEST(FirstJsonObject, ABrokenObjectCarriesTheReadersMessage) {
    for (const std::string& answer : {
             std::string(R"({"intento": "nota",})"),
             std::string(R"(Uno: {"a": 1} e due: {"b": 2})"),  // not one value from the first "{" to the last "}"
             std::string("{\"a\": \"\xFF\"}"),                 // ill-formed UTF-8 inside a string
         }) {
        const auto value = first_json_object(answer);
        ASSERT_FALSE(value) << answer;
        EXPECT_EQ(value.error().kind, ModelAnswerErrorKind::Invalid);
        EXPECT_NE(value.error().reason, "niente JSON");
        EXPECT_NE(value.error().reason.find("parse error"), std::string::npos) << value.error().reason;
    }
}

TEST(FirstJsonObject, DeepNestingIsReadOrRefusedWithoutCrashing) {
    const std::string deep = "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
    const auto value = first_json_object(deep);
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->is_object());
    // A key must be a string, so the second "{" already ends the parse; only the failure is
    // checked, whatever its reason.
    const std::string unbalanced = "{" + std::string(20000, '{') + "}";
    EXPECT_FALSE(first_json_object(unbalanced));
}

TEST(ModelAnswerError, DisplayTexts) {
    EXPECT_EQ(ModelAnswerError::invalid("niente JSON").text(), "risposta del modello non valida: niente JSON");
    EXPECT_EQ(ModelAnswerError::past_date().text(), "la data è già passata");
    EXPECT_EQ(ModelAnswerError::empty().text(), "non c'è niente da fare");
    EXPECT_EQ(ModelAnswerError::recurring().text(), "promemoria ricorrente");
}

}  // namespace
}  // namespace brivo::text
