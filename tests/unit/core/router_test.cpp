// The command router: exact names, the inline answers, argument errors before any
// body runs, task bodies whose answers reach the page unchanged, and the sentence of
// a command whose body is not there yet.
#include "core/command_table.h"
#include "core/router.h"

#include "common/text.h"
#include "unit/shell/manifest_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>

namespace brivo::core {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Outcome {
    bool ok = false;
    std::string text;  // the JSON text of the value, or the rejection
};

// One call with its answer caught.
struct Call {
    std::promise<Outcome> promise;
    std::future<Outcome> future = promise.get_future();
    shell::Invocation invocation;

    // The answer callback shares ownership of the promise, so a worker that answers after the Call
    // is gone still writes to live memory. A promise takes one value: if the callback ran twice,
    // the second set_value would throw std::future_error.
    Call(std::string command, json args, std::string window = "settings") {
        auto shared = std::make_shared<std::promise<Outcome>>();
        future = shared->get_future();
        invocation = shell::Invocation{command, std::move(args), std::move(window),
                                       shell::Answer(command, [shared](bool ok, std::string text) {
                                           shared->set_value(Outcome{ok, std::move(text)});
                                       })};
    }
    // Polls without blocking. It does not consume the value, so wait() can still be called
    // afterwards.
    bool answered_now() { return future.wait_for(0s) == std::future_status::ready; }
    // The five second limit turns a lost answer into a failed Outcome with a text of its own,
    // instead of a test run that hangs. get() empties the future, so wait() can be called once per
    // Call.
    Outcome wait() {
        if (future.wait_for(5s) != std::future_status::ready) return Outcome{false, "<no answer>"};
        return future.get();
    }
};

// Registered bodies and the interface language outlive a single test, so the fixture resets them
// around each one.
class RouterTest : public ::testing::Test {
protected:
    void SetUp() override { clear_command_bodies_for_tests(); }
    void TearDown() override {
        // Several tests register lambdas that hold their own locals by reference. Dropping the
        // bodies here keeps a later test from calling into a frame that has ended.
        clear_command_bodies_for_tests();
        // Some tests switch to English while others expect Italian sentences without setting the
        // language, so Italian is put back each time.
        set_ui_language(UiLanguage::Italian);
    }
};

// Compares the table with the manifest list as sets, so the order of rows does not matter but a
// missing or an extra name does.
TEST_F(RouterTest, KnowsExactlyTheFiftySixCommands) {
    const std::set<std::string> expected(testing::kManifestCommands.begin(), testing::kManifestCommands.end());
    std::set<std::string> known;
    std::set<std::string> inline_commands;
    for (const auto& spec : command_table()) {
        known.insert(std::string(spec.name));
        if (spec.started_as == StartedAs::Inline) inline_commands.insert(std::string(spec.name));
    }
    EXPECT_EQ(known, expected);
    // The set hides duplicates, the size does not: a table with one name listed twice would still
    // give the same set, but 57 rows.
    EXPECT_EQ(command_table().size(), 56u);
    // Commands started inline must have answered by the time invoke_handler returns, so moving a
    // command in or out of this group changes its timing for the page.
    EXPECT_EQ(inline_commands,
              (std::set<std::string>{"get_ui_language", "bubble_hold", "get_history_state", "pdf_can_pick"}));
}

TEST_F(RouterTest, NamesMatchByteForByte) {
    // Each name is a near miss: a capital, a trailing space, a leading space, a hyphen for the
    // underscore, nothing at all, and a name of another form. Trimming or case folding in the
    // lookup would let one through. A false return means the router did not take the call, so no
    // answer is awaited.
    for (const char* name : {"Drop_files", "drop_files ", " drop_files", "drop-files", "", "plugin:event|listen"}) {
        Call call(name, json::object(), "kessa");
        EXPECT_FALSE(invoke_handler(call.invocation)) << name;
    }
}

TEST_F(RouterTest, UiLanguageIsAnsweredBeforeTheRouterReturns) {
    // The codes carry their quotes because an Outcome holds JSON text, and a JSON string is
    // written with them.
    for (const auto& [language, code] : {std::pair{UiLanguage::Italian, "\"it\""}, std::pair{UiLanguage::English, "\"en\""}}) {
        set_ui_language(language);
        // The answer must not depend on the calling window: nine labels in two languages make 18
        // calls, with the language changed between the two rounds.
        for (const char* window : {"kessa", "bubble", "chat", "ask", "preview", "reminders", "settings", "welcome",
                                   "pdftools"}) {
            Call call("get_ui_language", json::object(), window);
            ASSERT_TRUE(invoke_handler(call.invocation));
            // This has to come before wait(), which would accept an answer arriving up to five
            // seconds late and so hide a command that had stopped being inline.
            ASSERT_TRUE(call.answered_now()) << window;
            const Outcome outcome = call.wait();
            EXPECT_TRUE(outcome.ok);
            EXPECT_EQ(outcome.text, code);
        }
    }
}

TEST_F(RouterTest, BubbleHoldArgumentErrorsAreInlineAndSkipTheBody) {
    std::atomic<int> runs = 0;
    // The body only counts its runs. Its nullptr becomes a JSON null, which the good call below
    // reads back as the text "null".
    register_command_body("bubble_hold", [&](const CommandCall&) -> CommandResult {
        ++runs;
        return nullptr;
    });
    struct Case {
        const char* args;
        const char* error;
    };
    // One case has the key with the wrong type, the other lacks the key. Both messages start with
    // the same prefix, and only the part after the colon tells them apart.
    for (const Case& c : {
             Case{R"({"hold": "yes"})",
                  "invalid args `hold` for command `bubble_hold`: invalid type: string \"yes\", expected a boolean"},
             Case{R"({})", "invalid args `hold` for command `bubble_hold`: command bubble_hold missing required key hold"},
         }) {
        Call call("bubble_hold", json::parse(c.args), "bubble");
        ASSERT_TRUE(invoke_handler(call.invocation));
        ASSERT_TRUE(call.answered_now());
        const Outcome outcome = call.wait();
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.text, c.error);
    }
    EXPECT_EQ(runs, 0);
    // The valid call shows that the zero above means something: the same body, still registered,
    // brings the count from 0 to 1.
    Call good("bubble_hold", json::parse(R"({"hold": true})"), "bubble");
    ASSERT_TRUE(invoke_handler(good.invocation));
    ASSERT_TRUE(good.answered_now());
    EXPECT_EQ(good.wait().text, "null");
    EXPECT_EQ(runs, 1);
}

TEST_F(RouterTest, TaskArgumentErrorsPerType) {
    std::atomic<int> runs = 0;
    // Every command gets the counting body, so a bad argument that slipped through would both
    // raise the count and answer "null" instead of the expected error.
    for (const auto& spec : command_table()) {
        register_command_body(spec.name, [&](const CommandCall&) -> CommandResult {
            ++runs;
            return nullptr;
        });
    }
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // The wording follows the kind of mistake. "7" for a u64 or 1.5 for an i64 is an invalid type,
    // while -1 for a u32 is an integer out of range and so an invalid value. Names are exact:
    // `batch_id` does not stand in for `batchId`, nor `Lavoro` for `lavoro`. In the last case the
    // empty object passes as `values`, so the error is about the next key, `moveConfirmed`.
    for (const Case& c : {
             Case{"drop_files", R"({})",
                  "invalid args `paths` for command `drop_files`: command drop_files missing required key paths"},
             Case{"preview_destination", R"({"batch_id": 3, "category": "lavoro", "folderName": "x"})",
                  "invalid args `batchId` for command `preview_destination`: command preview_destination missing "
                  "required key batchId"},
             Case{"preview_destination", R"({"batchId": 3, "category": "Lavoro", "folderName": "x"})",
                  "invalid args `category` for command `preview_destination`: unknown variant `Lavoro`, expected one "
                  "of `lavoro`, `viaggio`, `scuola`, `fatture`, `personale`, `altro`"},
             Case{"reclassify_item", R"({"batchId": 1, "itemId": -1})",
                  "invalid args `itemId` for command `reclassify_item`: invalid value: integer `-1`, expected u32"},
             Case{"answer_ask", R"({"id": "7", "action": "ok"})",
                  "invalid args `id` for command `answer_ask`: invalid type: string \"7\", expected u64"},
             Case{"undo_last", R"({"operationId": 1.5})",
                  "invalid args `operationId` for command `undo_last`: invalid type: floating point `1.5`, expected "
                  "i64"},
             Case{"chat_resize", R"({"height": "tall"})",
                  "invalid args `height` for command `chat_resize`: invalid type: string \"tall\", expected f64"},
             Case{"chat_open_hit", R"({"kind": "folder", "id": 1})",
                  "invalid args `kind` for command `chat_open_hit`: unknown variant `folder`, expected one of "
                  "`document`, `file`, `note`, `reminder`"},
             Case{"kessa_input", R"({"kind": "wave"})",
                  "invalid args `kind` for command `kessa_input`: unknown variant `wave`, expected one of "
                  "`pointer_down`, `drag_start`, `drag_end`, `click`, `double_click`, `petting_start`, "
                  "`petting_end`, `tease`, `anim_done`, `context_menu`"},
             Case{"add_reminder", R"({"date": "2026-03-14", "time": 830, "text": "x"})",
                  "invalid args `time` for command `add_reminder`: invalid type: integer `830`, expected a string"},
             // The edits are an object or an array of their fields; nothing else reads.
             Case{"save_settings", R"({"values": "x", "moveConfirmed": false})",
                  "invalid args `values` for command `save_settings`: invalid type: string \"x\", expected struct "
                  "EditableSettings"},
             Case{"save_settings", R"({"values": {}})",
                  "invalid args `moveConfirmed` for command `save_settings`: command save_settings missing required "
                  "key moveConfirmed"},
         }) {
        Call call(c.command, json::parse(c.args), "settings");
        // Bad arguments still return true: the command is known, and the error travels through the
        // answer.
        ASSERT_TRUE(invoke_handler(call.invocation)) << c.command;
        const Outcome outcome = call.wait();
        EXPECT_FALSE(outcome.ok) << c.command;
        EXPECT_EQ(outcome.text, c.error);
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(RouterTest, OptionalArgumentsMayBeMissing) {
    // The body reports whether the key itself is there. contains() would also be true for a null
    // value, so the expected false shows that the router adds no placeholder for a missing
    // optional argument.
    register_command_body("kessa_input", [](const CommandCall& call) -> CommandResult {
        return json{{"data_present", call.args.contains("data")}};
    });
    Call call("kessa_input", json::parse(R"({"kind": "click"})"), "kessa");
    ASSERT_TRUE(invoke_handler(call.invocation));
    const Outcome outcome = call.wait();
    EXPECT_TRUE(outcome.ok) << outcome.text;
    EXPECT_EQ(outcome.text, R"({"data_present":false})");
}

TEST_F(RouterTest, TaskBodiesAnswerFromAWorkerWithTheirOwnText) {
    // Carries the worker's thread id out of the body. It is set before the body returns, so
    // reading it after the answer has arrived does not block.
    std::promise<std::thread::id> body_thread;
    register_command_body("add_note", [&](const CommandCall& call) -> CommandResult {
        body_thread.set_value(std::this_thread::get_id());
        EXPECT_EQ(call.window, "reminders");
        // The error string becomes the rejection as it is, without JSON quotes. The empty note is
        // a valid string for the argument check, so the refusal comes from the body.
        return std::unexpected(std::string("La nota deve avere da 1 a 1000 caratteri."));
    });
    Call call("add_note", json::parse(R"({"text": ""})"), "reminders");
    ASSERT_TRUE(invoke_handler(call.invocation));
    const Outcome outcome = call.wait();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "La nota deve avere da 1 a 1000 caratteri.");
    EXPECT_TRUE(body_thread.get_future().get() != std::this_thread::get_id()) << "the body ran on the caller";

    // The keys keep the body's order, not the alphabet's.
    register_command_body("list_notes", [](const CommandCall&) -> CommandResult {
        // A plain nlohmann::json object sorts its keys and would give {"id":1,"text":"latte"}; the
        // body has to build an ordered_json for its order to survive.
        return nlohmann::ordered_json::array({nlohmann::ordered_json{{"text", "latte"}, {"id", 1}}});
    });
    Call list("list_notes", json::parse(R"({"limit": 200})"), "reminders");
    ASSERT_TRUE(invoke_handler(list.invocation));
    const Outcome listed = list.wait();
    EXPECT_TRUE(listed.ok);
    EXPECT_EQ(listed.text, R"([{"text":"latte","id":1}])");
}

TEST_F(RouterTest, AMissingBodySaysSoInTheInterfaceLanguage) {
    set_ui_language(UiLanguage::Italian);
    // SetUp cleared the bodies, so this known command has none. The call is still taken, and the
    // sentence names the command.
    Call italian("get_settings", json::object());
    ASSERT_TRUE(invoke_handler(italian.invocation));
    EXPECT_EQ(italian.wait().text, "Questa funzione (get_settings) non è ancora disponibile.");
    set_ui_language(UiLanguage::English);
    // pdf_can_pick is an inline command, so even the sentence for a missing body must be there
    // when invoke_handler returns.
    Call english("pdf_can_pick", json::object(), "pdftools");
    ASSERT_TRUE(invoke_handler(english.invocation));
    ASSERT_TRUE(english.answered_now());
    const Outcome outcome = english.wait();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "This feature (pdf_can_pick) isn't available yet.");
}

// The exception must end as an answer, or the page would wait for good. Its own text, "boom", does
// not appear in the sentence the page gets.
TEST_F(RouterTest, ABodyThatThrowsAnswersTheInternalErrorSentence) {
    register_command_body("clear_history", [](const CommandCall&) -> CommandResult {
        throw std::runtime_error("boom");
    });
    Call call("clear_history", json::object());
    ASSERT_TRUE(invoke_handler(call.invocation));
    EXPECT_EQ(call.wait().text, "Errore interno: riprova tra un attimo.");
}

TEST_F(RouterTest, OnlyCommandsOfTheTableTakeBodies) {
    // `log` is not in the table, so registration reports false; `chat_open` is, and is accepted.
    // Callers can use the result to notice a misspelt name.
    EXPECT_FALSE(register_command_body("log", [](const CommandCall&) -> CommandResult { return nullptr; }));
    EXPECT_TRUE(register_command_body("chat_open", [](const CommandCall&) -> CommandResult { return nullptr; }));
}

TEST_F(RouterTest, StateNotManagedText) {
    // The first argument fills the field's place and the second the command's; swapping them would
    // still give a well-formed sentence.
    EXPECT_EQ(state_not_managed_text("app", "pdf_can_pick"),
              "state not managed for field `app` on command `pdf_can_pick`. You must call `.manage()` before using "
              "this command");
}

}  // namespace
}  // namespace brivo::core
