// Server supervision against the stand-in llama-server: what the child receives,
// readiness and warm-up, the GPU fallback, deaths, stalls, orphans, the idle
// stop and quitting.
#include "llm/server.h"

#include "common/text.h"
#include "desktop/process_command.h"
#include "desktop/server_binding.h"
#include "llm/chat_requests.h"
#include "llm/classify.h"
#include "llm/http_calls.h"
#include "stand_in_fixture.h"
#include "support/eventually.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brivo::llm {
namespace {

using namespace std::chrono_literals;
using testing::StandInTest;
using testing::stand_in_executable;

std::string port_of(const ServerEndpoint& endpoint) {
    return endpoint.base_url.substr(endpoint.base_url.rfind(':') + 1);
}

// Dropping argv[0] makes "-m" index 0. Tests below rely on the resulting positions: index 5 is the
// value after "--port" and index 21 the value after "-ngl". An option added before either one
// shifts those numbers.
std::vector<std::string> child_arguments(const nlohmann::json& start) {
    std::vector<std::string> argv = start["argv"];
    return {argv.begin() + 1, argv.end()};
}

// True once the process is gone, or is a zombie whose threads have all ended
// (so that waitpid would report it). The program waits half a second for a killed
// server and reaps a slower one aside, which on a busy machine takes a while.
bool process_gone(pid_t pid, Duration within = 20s) {
    const auto deadline = Clock::now() + within;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    for (;;) {
        std::ifstream stat(proc / "stat");
        std::string text;
        std::getline(stat, text);
        // The command name in /proc/<pid>/stat stands in parentheses and may itself hold spaces or
        // parentheses, so the search is for the last one. In "4711 (llama-server) Z 1" the state
        // letter is two characters after it.
        const std::size_t close = text.rfind(')');
        // An unreadable stat file leaves the text empty, which means the process has been reaped.
        if (text.empty()) return true;
        if (close != std::string::npos && text.substr(close + 2, 1) == "Z") {
            std::error_code error;
            std::size_t threads = 0;
            // The task directory has one entry for each thread. The main thread can already be a
            // zombie while others still run, so the state letter alone is not enough. If the
            // directory vanishes during the count, the error ends the loop and the low count reads
            // as gone.
            for (auto it = std::filesystem::directory_iterator(proc / "task", error);
                 !error && it != std::filesystem::directory_iterator(); ++it)
                ++threads;
            if (threads <= 1) return true;
        }
        // Checked after the look at /proc, so even a zero time limit gets one look.
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// The marker keeps a variable that is absent apart from one that is set to an empty string.
std::string env_of(const nlohmann::json& start, const std::string& name) {
    return start["env"].contains(name) ? start["env"][name].get<std::string>() : "<unset>";
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class ServerTest : public StandInTest {};

TEST_F(ServerTest, ProcessorStartPassesItsArgumentsAndACleanedEnvironment) {
    ::setenv("LLAMA_ARG_THREADS", "3", 1);
    ::setenv("HF_TOKEN", "hf_secret", 1);
    ::setenv("MESA_SHADER_CACHE_DIR", "/tmp/brivo-cache", 1);
    ::setenv("LD_LIBRARY_PATH", "/opt/a::/opt/b", 1);
    // Marks the variable as one the program set for itself. The child must then start without it,
    // although it is present in this process's environment at the time.
    desktop::note_program_environment("MESA_SHADER_CACHE_DIR");
    auto server = make_server(settings::GpuMode::Off, /*mmap=*/false, 3072);
    auto endpoint = ensure_server(*server, platform_);
    ::unsetenv("LLAMA_ARG_THREADS");
    ::unsetenv("HF_TOKEN");
    ::unsetenv("MESA_SHADER_CACHE_DIR");
    ::unsetenv("LD_LIBRARY_PATH");
    // The variables are unset before this assertion because a failed ASSERT returns from the test
    // at once and would leave them set for the tests that follow in the same process.
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();
    const std::string port = port_of(*endpoint);

    const auto starts = recorded("start");
    ASSERT_EQ(starts.size(), 1u);
    // Compares the whole command line, order included. The API key is not among the arguments: it
    // travels in the environment, checked next.
    EXPECT_EQ(child_arguments(starts[0]),
              (std::vector<std::string>{"-m", model_path_.string(), "--host", "127.0.0.1", "--port", port, "-c", "3072",
                                        "-np", "1", "--jinja", "--reasoning", "off", "--no-webui", "--no-slots",
                                        "--cors-origins", "localhost", "--offline", "--cache-ram", "0", "-ngl", "0",
                                        "--device", "none", "--load-mode", "none"}));
    EXPECT_TRUE(std::regex_match(env_of(starts[0], "LLAMA_API_KEY"), std::regex("[0-9a-f]{32}")));
    // The key the child received must be the one handed to callers, otherwise their requests would
    // be refused.
    EXPECT_EQ(env_of(starts[0], "LLAMA_API_KEY"), endpoint->api_key);
    EXPECT_EQ(env_of(starts[0], "LLAMA_ARG_THREADS"), "<unset>");
    EXPECT_EQ(env_of(starts[0], "HF_TOKEN"), "<unset>");
    EXPECT_EQ(env_of(starts[0], "MESA_SHADER_CACHE_DIR"), "<unset>");
    // Set to 0 only for a start on the processor; the GPU test below expects it to be unset.
    EXPECT_EQ(env_of(starts[0], "GGML_METAL_DEVICES"), "0");
    // The server's own library directory comes first so that its libraries win. The empty entry in
    // "/opt/a::/opt/b" must go, because the dynamic linker reads an empty entry as the current
    // directory.
    EXPECT_EQ(env_of(starts[0], "LD_LIBRARY_PATH"), library_dir_.string() + ":/opt/a:/opt/b");
    EXPECT_EQ(starts[0]["cwd"], library_dir_.string());

    EXPECT_TRUE(log_text().starts_with("--- Brivo: avvio su CPU, porta " + port + " ---\n"));
    EXPECT_TRUE(logged(LogLevel::Info, "avvio llama-server su 127.0.0.1:" + port + " (CPU)"));
    // The key must not reach the program's log at any of the five levels, even though the start
    // itself is logged with its address and port.
    for (LogLevel level : {LogLevel::Error, LogLevel::Warn, LogLevel::Info, LogLevel::Debug, LogLevel::Trace})
        for (const std::string& line : log_lines(level)) EXPECT_EQ(line.find(endpoint->api_key), std::string::npos);

    // Taken before the reset below, which destroys the slot this pid is read from.
    const pid_t pid = server->slot->process.pid();
    EXPECT_EQ(brivo::testing::read_all(pid_path_), std::to_string(pid));
    // One watchdog binding exists while the server runs. It must be gone as soon as the server
    // object is destroyed, whereas the pid file may take longer, hence the polling for it.
    EXPECT_EQ(desktop::watchdog_count(static_cast<std::uint32_t>(pid)), 1u);
    server.reset();
    EXPECT_EQ(desktop::watchdog_count(static_cast<std::uint32_t>(pid)), 0u);
    EXPECT_TRUE(brivo::testing::eventually([&] { return !std::filesystem::exists(pid_path_); }))
        << "reaping removes the pid file";
}

TEST_F(ServerTest, GpuStartOffloadsAndKeepsMemoryMapping) {
    auto server = make_server(settings::GpuMode::Auto, /*mmap=*/true, 4096);
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();
    const auto starts = recorded("start");
    ASSERT_EQ(starts.size(), 1u);
    const auto args = child_arguments(starts[0]);
    // Ending on "-ngl 99" means that neither "--device none" nor "--load-mode none" follows,
    // unlike the processor start with mapping turned off.
    EXPECT_EQ(std::vector<std::string>(args.end() - 2, args.end()), (std::vector<std::string>{"-ngl", "99"}));
    EXPECT_EQ(env_of(starts[0], "GGML_METAL_DEVICES"), "<unset>");
    EXPECT_TRUE(server->slot->on_gpu);
    EXPECT_TRUE(log_text().starts_with("--- Brivo: avvio su GPU, porta " + port_of(*endpoint) + " ---\n"));
}

TEST_F(ServerTest, WaitsThroughLoadingWarmsUpAndEveryRequestCarriesTheKey) {
    set_scenario({{"load_delay_ms", 600}});
    auto server = make_server();
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();

    const auto requests = recorded("request");
    // Counts the leading run of health polls. The same number is then the index of the first
    // request sent after the server became ready.
    std::size_t health = 0;
    while (health < requests.size() && requests[health]["path"] == "/health") ++health;
    // A load of 600 ms polled every 100 ms gives about six polls; asking for three leaves room for
    // a slow machine.
    EXPECT_GE(health, 3u) << "503 while loading, polled every 100 ms, then 200";
    // Then the server's context, the sample's fitting (prompt, then text) and the warm-up.
    std::vector<std::string> after;
    // The key is checked on the requests from here on, not on the health polls before them.
    // Collecting method and path in order also pins the sequence: the context is read and the text
    // measured before the warm-up is sent.
    for (std::size_t i = health; i < requests.size(); ++i) {
        after.push_back(requests[i]["method"].get<std::string>() + " " + requests[i]["path"].get<std::string>());
        EXPECT_EQ(requests[i]["headers"]["Authorization"], "Bearer " + endpoint->api_key) << after.back();
    }
    EXPECT_EQ(after, (std::vector<std::string>{"GET /props", "POST /tokenize", "POST /tokenize",
                                               "POST /v1/chat/completions"}));
    EXPECT_EQ(endpoint->context, 4096u);
    // The warm-up is the last request of a start, so ensure_server returns only after it has been
    // sent. It is a real classification with the same prompt and schema, kept short by its token
    // limit.
    const auto& warmup = requests.back();
    const auto body = nlohmann::json::parse(warmup["body"].get<std::string>());
    EXPECT_EQ(body["max_tokens"], 16);
    EXPECT_EQ(body["seed"], 1234);
    EXPECT_EQ(body["temperature"], 0.0);
    EXPECT_EQ(body["response_format"]["json_schema"]["name"], "classificazione");
    const std::string user = body["messages"][1]["content"];
    const std::string prefix = "Nome del file: prova.txt\n\nTesto del documento:\n";
    ASSERT_TRUE(user.starts_with(prefix + "Fattura n. 2026/0457 del 15/01/2026 emessa da Luce & Gas Adriatica"));
    // The lines make 10 × 173 = 1,730 bytes, less one line feed 1,729. With the 47-byte prefix the
    // message has 1,776 bytes.
    EXPECT_EQ(user.size(), prefix.size() + 1730 - 1) << "ten 173-byte lines, the last line feed trimmed";

    // A request without the key is refused with the real server's answer.
    auto client = HttpClient::create({});
    auto refused = (*client)->send({.post = true,
                                    .url = endpoint->base_url + "/tokenize",
                                    .headers = {"Content-Type: application/json"},
                                    .body = R"({"content":"ciao mondo"})",
                                    .timeout = 5s,
                                    .cancel = nullptr});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->body, R"({"error":{"message":"Invalid API Key","type":"authentication_error","code":401}})");
    auto counted = count_tokens(*endpoint, "ciao mondo");
    ASSERT_TRUE(counted.has_value()) << counted.error().text();
    // "ciao mondo" has 10 bytes; at 4 bytes a token, rounded up, that is 3. The same text succeeds
    // here because count_tokens takes the key from the endpoint.
    EXPECT_EQ(*counted, 3u);
}

// The stand-in counts one token per 4 bytes, rounded up. The warm-up's prompt
// without its text is the Italian system prompt (3,549 bytes), a line feed and
// "Nome del file: prova.txt\n\nTesto del documento:\n" (47 bytes): 900 tokens,
// so a classification needs at least 900 + 1,264 = 2,164 tokens of context and
// one more for its text: 2,165.
constexpr std::uint32_t kLeastContext = 2165;

// The context given to callers is the smaller of what was asked and what the server reports.
// Asking for 4,096 gives 3,000 from a model trained on 3,000, but stays 4,096 with one trained on
// 32,768. When the report cannot be read, the asked size is used and a warning says so.
TEST_F(ServerTest, AModelTrainedOnFewerTokensLowersTheContextRequestsFill) {
    struct Case {
        const char* name;
        nlohmann::json scenario;
        std::uint32_t asked;
        std::uint32_t context;
        std::string warning;  // empty: none
    };
    // The second case sits on the boundary: 3,549 + 1 + 47 = 3,597 bytes make 900 tokens, and
    // 1,264 in reserve plus one for the text give 2,165. One token less is refused in the next
    // test.
    const Case cases[] = {
        {"capped by the model", {{"n_ctx_train", 3000}}, 4096, 3000,
         "llama-server ha un contesto di 3000 token invece dei 4096 chiesti: adatto le richieste"},
        {"exactly the least", {{"n_ctx_train", kLeastContext}}, 4096, kLeastContext,
         "llama-server ha un contesto di 2165 token invece dei 4096 chiesti: adatto le richieste"},
        {"trained on more", {{"n_ctx_train", 32768}}, 4096, 4096, ""},
        {"props refused", {{"n_ctx_train", 3000}, {"props_status", 404}}, 4096, 4096,
         R"(contesto di llama-server non letto (errore HTTP: /props 404 Not Found: {"error":{"message":)"
         R"("stand-in: /props refused","type":"server_error","code":404}}): conto su 4096 token)"},
    };
    for (const Case& c : cases) {
        set_scenario(c.scenario);
        // A new server object is needed in each round, because one that has been through
        // stop_server refuses later starts.
        auto server = make_server(settings::GpuMode::Off, true, c.asked);
        auto endpoint = ensure_server(*server, platform_);
        ASSERT_TRUE(endpoint.has_value()) << c.name << ": " << endpoint.error().text();
        EXPECT_EQ(endpoint->context, c.context) << c.name;
        const auto warnings = log_lines(LogLevel::Warn);
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.name << ": " << ::testing::PrintToString(warnings);
        } else {
            EXPECT_TRUE(logged(LogLevel::Warn, c.warning)) << c.name << ": " << ::testing::PrintToString(warnings);
        }
        stop_server(*server);
        // Reads the pid from the record, so it has to come before the record is removed. The wait
        // also keeps the old child from running on into the next case.
        EXPECT_TRUE(process_gone(recorded("start").back()["pid"].get<pid_t>())) << c.name;
        std::filesystem::remove(record_path_);
        // The warnings are compared as a whole, so one left over from this case would fail a later
        // case that expects none.
        clear_logs();
    }
}

TEST_F(ServerTest, AContextThatCannotHoldTheClassificationEndsTheStartWithThatError) {
    // The prompt and the reserve fit exactly, with no token left for the text: the
    // stand-in would take the old warm-up (1,341 tokens); Brivo measures first.
    set_scenario({{"n_ctx_train", kLeastContext - 1}});
    auto server = make_server(settings::GpuMode::Auto, true, 4096);
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_FALSE(endpoint.has_value());
    // The first number is what the model offers, the second what is needed. 2,164 tokens hold the
    // 900 of the prompt and the 1,264 in reserve with 0 left for the text.
    EXPECT_EQ(endpoint.error(), LlmError::context_too_small(kLeastContext - 1, kLeastContext));
    EXPECT_EQ(endpoint.error().text(), "contesto del modello troppo piccolo: 2164 token, ne servono almeno 2165");
    EXPECT_TRUE(logged(LogLevel::Warn,
                       "il contesto di 2164 token tiene il prompt di prova.txt ma non lascia spazio al suo testo"));
    // The model's limit says nothing against the GPU: no start on the processor.
    const auto starts = recorded("start");
    ASSERT_EQ(starts.size(), 1u);
    // Index 21 is the value after "-ngl", so the only start was the one on the GPU.
    EXPECT_EQ(child_arguments(starts[0])[21], "99");
    EXPECT_FALSE(server->gpu_failed_run);
    EXPECT_FALSE(server->slot.has_value());
    EXPECT_TRUE(process_gone(starts[0]["pid"].get<pid_t>()));
    // The limit is found by counting tokens, before a completion is sent. A warm-up sent first
    // could succeed and hide that real documents do not fit.
    for (const auto& request : recorded("request")) EXPECT_NE(request["path"], "/v1/chat/completions");
}

// A model trained on 300 tokens, on a machine where the GPU is tried first: the
// first request starts it once and finds the limit; every later request, a chat's
// too, gets the same sentence at once, until the model, its context or the server
// changes.
TEST_F(ServerTest, AModelTooSmallForAClassificationIsStartedOnceAndNamedToEveryRequest) {
    // The sentence for the user depends on the interface language, so it is pinned for the
    // comparison below.
    ScopedUiLanguage italian(UiLanguage::Italian);
    set_scenario({{"n_ctx_train", 300}});
    // Works on a private copy of the executable, since the test later changes its modification
    // time and must not touch the one shared with other tests.
    const std::filesystem::path executable = dir_ / "bin" / "llama-server";
    std::filesystem::create_directories(executable.parent_path());
    std::filesystem::copy_file(stand_in_executable(), executable);
    settings::LlmConfig config;
    config.gpu = settings::GpuMode::Auto;
    // Built by hand because the server must point at the copied executable.
    LlmServer server(LlmServerSetup{.executable = executable,
                                    .library_dir = library_dir_,
                                    .log_file = log_path_,
                                    .pid_file = pid_path_,
                                    .settings = config,
                                    .model_path = model_path_,
                                    .ctx_size = 4096});
    server.readiness_timeout = 10s;
    const LlmError too_small = LlmError::context_too_small(300, kLeastContext);
    const std::string sentence =
        "Il modello ha un contesto di 300 token, ma me ne servono almeno 2165: scegline un altro in Impostazioni, "
        "Modello.";

    // The first round starts the server and finds the limit. The second must return the remembered
    // error without a start, which is why only that one is timed.
    for (int drop = 1; drop <= 2; ++drop) {
        const auto began = Clock::now();
        auto described = classify_document(server, platform_, config, "bolletta.pdf", "Fattura n. 12, 82,50 euro");
        ASSERT_FALSE(described.has_value()) << "drop " << drop;
        EXPECT_EQ(described.error(), too_small) << "drop " << drop << ": " << described.error().text();
        EXPECT_EQ(context_too_small_sentence(described.error()), sentence) << "drop " << drop;
        if (drop == 2) {
            EXPECT_LT(Clock::now() - began, 1s) << "the second drop waits for nothing";
        }
    }
    std::string text;
    // The chat takes the same path to the server and gets the remembered error, so the empty body
    // is enough: the start count below stays at 1, which shows that no server ran for it.
    auto chatted = stream_chat_completion(server, platform_, nlohmann::json::object(), text, [](std::string_view) {});
    ASSERT_FALSE(chatted.has_value());
    EXPECT_EQ(chatted.error(), too_small) << chatted.error().text();

    const auto starts = recorded("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(child_arguments(starts[0])[21], "99");
    // The limit belongs to the model, so it must neither mark the GPU as failed nor cause a second
    // try on the processor.
    EXPECT_FALSE(server.gpu_failed_run);
    EXPECT_FALSE(server.slot.has_value());
    for (const std::string& line : log_lines(LogLevel::Warn))
        EXPECT_EQ(line.find("riprovo su CPU"), std::string::npos) << line;
    EXPECT_TRUE(logged(LogLevel::Warn, "llama-server: contesto del modello troppo piccolo: 300 token, ne servono "
                                       "almeno 2165: non lo avvio più finché non cambiano il modello, il contesto o "
                                       "llama-server"));
    EXPECT_TRUE(logged(LogLevel::Info, "llama-server non avviato di nuovo: contesto del modello troppo piccolo: 300 "
                                       "token, ne servono almeno 2165 (stesso modello, stesso contesto)"));

    // Each change a later start would see is tried once, and found the same.
    const auto later = std::filesystem::file_time_type::clock::now() + 1h;
    // The first change sets the same path and size again: the call alone is enough to forget the
    // remembered error. The last two alter only a modification time, which a request has to notice
    // without being told.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the model switch", [&] { set_model_path_and_ctx(server, model_path_, 4096); }},
        {"another context", [&] { set_model_path_and_ctx(server, model_path_, 8192); }},
        {"the model file replaced", [&] { std::filesystem::last_write_time(model_path_, later); }},
        {"the server replaced", [&] { std::filesystem::last_write_time(executable, later); }},
    };
    std::size_t expected_starts = 1;
    for (const auto& [change, make] : changes) {
        make();
        // Two requests after each change: the first starts the server once more, the second is
        // answered from memory. Each change therefore adds exactly one start, from 1 at the
        // beginning to 5 after the fourth.
        for (int drop = 1; drop <= 2; ++drop) {
            auto described = classify_document(server, platform_, config, "bolletta.pdf", "Fattura n. 12");
            ASSERT_FALSE(described.has_value()) << change;
            EXPECT_EQ(described.error(), too_small) << change << ": " << described.error().text();
        }
        EXPECT_EQ(recorded("start").size(), ++expected_starts) << change;
    }
    // A model that fits starts, and is used.
    set_scenario(nlohmann::json::object());
    // Needed although the scenario has changed: a new scenario is not a change the program looks
    // at, so without this call the remembered error would be returned again.
    set_model_path_and_ctx(server, model_path_, 4096);
    auto described = classify_document(server, platform_, config, "bolletta.pdf", "Fattura n. 12");
    EXPECT_TRUE(described.has_value()) << described.error().text();
    EXPECT_EQ(recorded("start").size(), expected_starts + 1);
    stop_server(server);
}

TEST_F(ServerTest, ARequestArrivingDuringTheStartWaitsAndReusesTheServer) {
    set_scenario({{"load_delay_ms", 400}});
    auto server = make_server();
    std::expected<ServerEndpoint, LlmError> first, second;
    // The first thread begins a start that takes at least 400 ms to load. The 50 ms pause lets it
    // get going, so the second call arrives in the middle and must wait for that server, not start
    // its own.
    std::thread a([&] { first = ensure_server(*server, platform_); });
    std::this_thread::sleep_for(50ms);
    std::thread b([&] { second = ensure_server(*server, platform_); });
    a.join();
    b.join();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->base_url, second->base_url);
    EXPECT_EQ(first->api_key, second->api_key);
    // One recorded start, together with equal address and key, shows that the second caller
    // received the first one's server.
    EXPECT_EQ(recorded("start").size(), 1u);
}

TEST_F(ServerTest, GpuDyingWhileLoadingFallsBackToTheProcessorAndAppendsToTheLog) {
    // The GPU child dies while loading, which counts as a broken GPU. Compare the next test, where
    // it stays alive but silent.
    set_scenario({{"die_on_gpu_start", true}, {"load_delay_ms", 200}});
    auto server = make_server(settings::GpuMode::Auto);
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();
    const auto starts = recorded("start");
    ASSERT_EQ(starts.size(), 2u);
    // Index 5 is the port and index 21 the number of GPU layers. The two starts have their own
    // ports, so each log header is built from its own start.
    const std::string gpu_port = child_arguments(starts[0])[5];
    EXPECT_EQ(child_arguments(starts[0])[21], "99");
    EXPECT_EQ(child_arguments(starts[1])[21], "0");

    const std::string log = log_text();
    const std::string gpu_header = "--- Brivo: avvio su GPU, porta " + gpu_port + " ---\n";
    const std::string cpu_header = "--- Brivo: avvio su CPU, porta " + port_of(*endpoint) + " ---\n";
    // The first start of an attempt truncates the log and the fallback appends to it. If the
    // fallback truncated as well, the message explaining the GPU's death would be lost.
    ASSERT_TRUE(log.starts_with(gpu_header)) << log;
    const std::size_t death = log.find("GPU device lost");
    ASSERT_NE(death, std::string::npos) << log;
    EXPECT_GT(log.find(cpu_header), death) << log;
    EXPECT_TRUE(server->gpu_failed_run);
    EXPECT_FALSE(server->slot->on_gpu);
    EXPECT_TRUE(logged(LogLevel::Warn, "llama-server su GPU fallito (llama-server non parte: processo terminato "
                                       "all'avvio (exit status: 1)): riprovo su CPU"));

    // Later starts of the run use the processor at once, and truncate the log.
    server->slot.reset();
    // The slot was emptied by hand, so this call has to start a server. The failure flag outlives
    // the slot, and so the GPU is skipped although the mode is still Auto.
    auto again = ensure_server(*server, platform_);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(recorded("start").size(), 3u);
    EXPECT_TRUE(log_text().starts_with("--- Brivo: avvio su CPU, porta " + port_of(*again) + " ---\n"));
    // A log without any mention of the GPU shows both that it was truncated and that no GPU start
    // came before this one.
    EXPECT_EQ(log_text().find("GPU"), std::string::npos);
}

TEST_F(ServerTest, AGpuThatOnlyTimesOutIsNotMarkedAsFailed) {
    set_scenario({{"gpu_never_ready", true}});
    auto server = make_server(settings::GpuMode::Auto);
    // The processor start that follows has the same time to answer: on a busy
    // machine the stand-in can take seconds to come up.
    server->readiness_timeout = 10s;
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();
    // A timeout does not prove the GPU broken, so the processor serves this start but the flag
    // stays clear and a later start may try the GPU again.
    EXPECT_FALSE(server->gpu_failed_run);
    EXPECT_TRUE(logged(LogLevel::Info, "GPU non marcata come guasta: era solo un timeout"));
    EXPECT_TRUE(logged(LogLevel::Warn, "llama-server su GPU fallito (llama-server non parte: nessuna risposta da "
                                       "/health entro 10 s): riprovo su CPU"));
    // The GPU is tried first, so the first record belongs to the child that was given up.
    const pid_t gpu_pid = recorded("start")[0]["pid"];
    EXPECT_TRUE(process_gone(gpu_pid)) << "the failed start's child is killed and reaped";
}

TEST_F(ServerTest, WhenBothStartsFailTheProcessorErrorIsReturnedAndNothingRuns) {
    set_scenario({{"never_ready", true}});
    auto server = make_server(settings::GpuMode::Auto);
    // The limit applies to each start separately, so this test waits about a second for the GPU
    // and another for the processor.
    server->readiness_timeout = 1s;
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_FALSE(endpoint.has_value());
    // The plain start error comes back, without the wording about the GPU and the retry that the
    // log gets.
    EXPECT_EQ(endpoint.error().text(), "llama-server non parte: nessuna risposta da /health entro 1 s");
    EXPECT_FALSE(server->gpu_failed_run);
    EXPECT_FALSE(server->slot.has_value());
    // Covers the children of both starts: neither may outlive the failed call.
    for (const auto& start : recorded("start")) EXPECT_TRUE(process_gone(start["pid"].get<pid_t>()));
}

TEST_F(ServerTest, AServerKilledFromOutsideIsRestartedOnANewPortWithANewKey) {
    auto server = make_server();
    auto first = ensure_server(*server, platform_);
    ASSERT_TRUE(first.has_value());
    const pid_t pid = server->slot->process.pid();
    ::kill(pid, SIGKILL);
    // Waits until the kill has taken effect, since the next call could otherwise still find the
    // child running. A zombie is enough here: the server object is the parent and has not
    // collected the exit status yet.
    ASSERT_TRUE(process_gone(pid));
    auto second = ensure_server(*server, platform_);
    ASSERT_TRUE(second.has_value()) << second.error().text();
    EXPECT_TRUE(logged(LogLevel::Warn, "llama-server terminato da solo (signal: 9 (SIGKILL)): lo riavvio"));
    // The key and the port belong to one start. An endpoint kept from before the restart is
    // useless, so callers must ask ensure_server again.
    EXPECT_NE(second->api_key, first->api_key);
    EXPECT_NE(second->base_url, first->base_url);
    EXPECT_EQ(recorded("start").size(), 2u);
}

TEST_F(ServerTest, AHungRequestTimesOutAndTheServerIsStopped) {
    auto server = make_server();
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value());
    const pid_t pid = server->slot->process.pid();
    // Set only after the start, so that the warm-up is answered normally and only the request
    // below hangs.
    set_scenario({{"hang", true}});
    auto answer = chat_completion(*endpoint, R"({"messages":[{"role":"user","content":"ciao"}]})", 1s);
    ASSERT_FALSE(answer.has_value());
    ASSERT_EQ(answer.error().kind, LlmErrorKind::Timeout);
    // True means that the server is no longer there and a new request will need a new start. The
    // child was alive but silent, so the handler has to stop it itself.
    EXPECT_TRUE(handle_request_failure(*server, answer.error()));
    EXPECT_FALSE(server->slot.has_value());
    EXPECT_TRUE(process_gone(pid));
    EXPECT_TRUE(brivo::testing::eventually([&] { return !std::filesystem::exists(pid_path_); }));
    EXPECT_TRUE(logged(LogLevel::Warn, "llama-server non risponde (" + answer.error().text() +
                                           "): lo spengo, il prossimo avvio è da capo"));
    EXPECT_FALSE(server->gpu_failed_run) << "a processor server";

    // Nothing left to stop; other kinds are not stalls.
    EXPECT_FALSE(handle_request_stall(*server, answer.error()));
    EXPECT_FALSE(handle_request_stall(*server, LlmError::http("x")));
}

// A GPU start on a machine without a usable GPU runs on the processor: its stall
// is a slow model, not a broken GPU. Only the server's own start log tells.
TEST_F(ServerTest, AStallBlamesTheGpuOnlyWhenTheServerPutLayersOnIt) {
    struct Case {
        const char* name;
        nlohmann::json start;  // the scenario while the server starts
        bool on_gpu;
    };
    const Case cases[] = {
        {"layers on the GPU", nlohmann::json::object(), true},
        {"no usable GPU, every layer still counted", {{"no_usable_gpu", true}}, false},
        {"no layer offloaded", {{"offloaded_layers", 0}}, false},
    };
    // The start scenario decides what the server logs about its layers; the hang is set only once
    // it is up. All three cases then stall in the same way, so only that log can explain the
    // different outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_logs();
        set_scenario(c.start);
        auto server = make_server(settings::GpuMode::Auto);
        auto endpoint = ensure_server(*server, platform_);
        ASSERT_TRUE(endpoint.has_value()) << endpoint.error().text();
        // The arguments are the same in the three cases and cannot tell whether the GPU is in use.
        // The last record is read because earlier cases left theirs in the file.
        EXPECT_EQ(recorded("start").back()["argv"].back(), "99") << "started with GPU layers";
        EXPECT_EQ(server->slot->on_gpu, c.on_gpu);

        set_scenario({{"hang", true}});
        auto answer = chat_completion(*endpoint, R"({"messages":[{"role":"user","content":"ciao"}]})", 1s);
        ASSERT_FALSE(answer.has_value());
        ASSERT_EQ(answer.error().kind, LlmErrorKind::Timeout);
        EXPECT_TRUE(handle_request_stall(*server, answer.error()));
        EXPECT_FALSE(server->slot.has_value());
        EXPECT_TRUE(logged(LogLevel::Warn, "llama-server non risponde (" + answer.error().text() +
                                               "): lo spengo, il prossimo avvio è da capo"));
        // Comparing with on_gpu checks both directions: the line and the flag must appear for a
        // server on the GPU and must be missing for one that ended up on the processor.
        EXPECT_EQ(logged(LogLevel::Warn, "llama-server su GPU bloccato: d'ora in poi uso la CPU"), c.on_gpu);
        EXPECT_EQ(server->gpu_failed_run.load(), c.on_gpu);
    }
}

TEST_F(ServerTest, DeathDuringARequestIsFoundAndMarksTheGpu) {
    auto server = make_server(settings::GpuMode::Auto);
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value());
    ASSERT_TRUE(server->slot->on_gpu);
    set_scenario({{"die_mid_request", true}});
    auto answer = chat_completion(*endpoint, R"({"messages":[{"role":"user","content":"ciao"}]})", 10s);
    ASSERT_FALSE(answer.has_value());
    // A connection that breaks off is an HTTP error, the same kind a live server's refusal gives.
    // The kind alone cannot reveal a death, so the handler has to look at the process.
    ASSERT_EQ(answer.error().kind, LlmErrorKind::Http) << answer.error().text();
    EXPECT_TRUE(handle_request_failure(*server, answer.error()));
    EXPECT_FALSE(server->slot.has_value());
    // Unlike a slow start, a death while serving on the GPU marks it as failed for the rest of the
    // run.
    EXPECT_TRUE(server->gpu_failed_run);
    EXPECT_TRUE(logged(LogLevel::Warn, "llama-server su GPU è morto durante una richiesta: d'ora in poi uso la CPU"));

    set_scenario(nlohmann::json::object());
    auto again = ensure_server(*server, platform_);
    ASSERT_TRUE(again.has_value());
    // The mode is still Auto; the flag alone sends this start to the processor.
    EXPECT_FALSE(server->slot->on_gpu);
}

TEST_F(ServerTest, AnHttpErrorFromALiveServerLeavesItAlone) {
    auto server = make_server();
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value());
    // About 5,000 tokens for a context of 4,096: the real server's context error.
    const nlohmann::json body = {{"messages", {{{"role", "user"}, {"content", std::string(20000, 'a')}}}}};
    auto answer = chat_completion(*endpoint, body_text(body), 10s);
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().text().starts_with(
        R"(errore HTTP: 400 Bad Request: {"error":{"code":400,"message":"request (5004 tokens) exceeds the available context size (4096 tokens), try increasing it","type":"exceed_context_size_error")"))
        << answer.error().text();
    const auto started = Clock::now();
    // The error may arrive shortly before the exit of a dying child can be seen, so the handler
    // keeps looking for a while. A live server costs that whole wait and is then left running.
    EXPECT_FALSE(handle_request_failure(*server, answer.error()));
    EXPECT_GE(Clock::now() - started, 800ms) << "it watched the process for about a second";
    EXPECT_TRUE(server->slot.has_value());
    // An answer that cannot be parsed does not point to a dead server, so it too leaves the server
    // alone.
    EXPECT_FALSE(handle_request_failure(*server, LlmError::json("x")));
}

TEST_F(ServerTest, AnOrphanFromTheStalePidFileIsKilledBeforeTheStart) {
    // A stand-in left running by an "earlier run", named in the pid file.
    const auto port_file = dir_ / "orphan.port";
    // Port 0 lets the system choose a free port, which the child then writes to the port file. The
    // test starts this process itself and so remains its parent.
    const pid_t orphan = testing::spawn_quietly({stand_in_executable().string(), "-m", model_path_.string(), "--port",
                                                 "0", "--port-file", port_file.string()});
    ASSERT_GT(orphan, 0);
    // Once the port file holds a number, the child is running as llama-server. Before that, its
    // pid might not yet be recognised as a server left behind.
    ASSERT_GT(testing::wait_for_number_file(port_file), 0);
    std::ofstream(pid_path_) << " " << orphan << "\n";

    auto server = make_server();
    auto endpoint = ensure_server(*server, platform_);
    ASSERT_TRUE(endpoint.has_value());
    int status = 0;
    // Only the parent can collect the exit status, so the test does it here, which also leaves no
    // zombie behind. The status shows that the orphan was killed with SIGKILL and did not end by
    // itself.
    ASSERT_EQ(::waitpid(orphan, &status, 0), orphan);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(logged(LogLevel::Info, "termino llama-server orfano (pid " + std::to_string(orphan) + ")"));
    // The orphan's pid has been replaced by that of the new server; a leftover number would point
    // the next start at the wrong process.
    EXPECT_EQ(brivo::testing::read_all(pid_path_), std::to_string(server->slot->process.pid()));
}

TEST_F(ServerTest, MissingModelOrExecutableFailsBeforeAnything) {
    auto server = make_server();
    // Only the model is missing here, while the executable of the fixture is present; the second
    // half turns this around. Each error can therefore have just one cause.
    set_model_path_and_ctx(*server, dir_ / "models/none.gguf", 4096);
    auto missing_model = ensure_server(*server, platform_);
    ASSERT_FALSE(missing_model.has_value());
    EXPECT_EQ(missing_model.error(), LlmError::model_missing());

    LlmServer no_executable(LlmServerSetup{.executable = dir_ / "llama-server",
                                           .library_dir = library_dir_,
                                           .log_file = log_path_,
                                           .pid_file = pid_path_,
                                           .settings = {},
                                           .model_path = model_path_,
                                           .ctx_size = 4096});
    auto missing_executable = ensure_server(no_executable, platform_);
    ASSERT_FALSE(missing_executable.has_value());
    EXPECT_EQ(missing_executable.error().text(),
              "llama-server non parte: " + (dir_ / "llama-server").string() + " non trovato");
    // Both checks come before a child is launched, so the record stays empty.
    EXPECT_TRUE(recorded("start").empty());
}

TEST_F(ServerTest, QuittingEndsAStartInProgressAndEveryLaterStart) {
    set_scenario({{"never_ready", true}});
    auto server = make_server();
    std::expected<ServerEndpoint, LlmError> result;
    std::thread starter([&] { result = ensure_server(*server, platform_); });
    // Waits for the child to be recorded, so that the stop meets a start already under way. The
    // short pause after it lets the start settle into polling for readiness.
    EXPECT_TRUE(brivo::testing::eventually([&] { return !recorded("start").empty(); }));
    std::this_thread::sleep_for(200ms);
    const auto stopping = Clock::now();
    // The other thread is still inside ensure_server. Stopping therefore has to interrupt that
    // start, not wait for its turn after it.
    stop_server(*server);
    starter.join();
    // At once, not after the start's own wait for the server; room for a busy machine.
    EXPECT_LT(Clock::now() - stopping, 10s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "llama-server non parte: Brivo si sta chiudendo");
    ASSERT_EQ(recorded("start").size(), 1u);
    EXPECT_TRUE(process_gone(recorded("start")[0]["pid"].get<pid_t>()));

    set_scenario(nlohmann::json::object());
    auto later = ensure_server(*server, platform_);
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().text(), "llama-server non parte: Brivo si sta chiudendo");
}

// A quit that meets a GPU start (loading, or warming up) ends it without a word
// about the GPU: no fallback line, no processor start, the GPU not blamed.
TEST_F(ServerTest, QuittingDuringAGpuStartIsNoGpuFailure) {
    // The first scenario holds the start at the health polls, the second lets it become ready and
    // then holds the warm-up for a minute. The quit thus meets each of the two waits in a start.
    for (const nlohmann::json& scenario : {nlohmann::json{{"never_ready", true}},
                                           nlohmann::json{{"answer_delay_ms", 60000}}}) {
        SCOPED_TRACE(scenario.dump());
        // The wait below looks for recorded starts and requests. Records from the previous round
        // would satisfy it before this start had got anywhere.
        std::filesystem::remove(record_path_);
        clear_logs();
        set_scenario(scenario);
        auto server = make_server(settings::GpuMode::Auto);
        std::expected<ServerEndpoint, LlmError> result;
        std::thread starter([&] { result = ensure_server(*server, platform_); });
        const bool warming_up = scenario.contains("answer_delay_ms");
        // For the warm-up a recorded start is too early a sign; only the arrival of the completion
        // request shows that the start has passed loading.
        EXPECT_TRUE(brivo::testing::eventually([&] {
            if (!warming_up) return !recorded("start").empty();
            const auto requests = recorded("request");
            return std::ranges::any_of(requests,
                                       [](const nlohmann::json& r) { return r["path"] == "/v1/chat/completions"; });
        }));
        std::this_thread::sleep_for(200ms);
        stop_server(*server);
        starter.join();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text(), "llama-server non parte: Brivo si sta chiudendo");
        EXPECT_EQ(recorded("start").size(), 1u) << "no processor start";
        EXPECT_FALSE(server->gpu_failed_run);
        // The whole list is compared, so neither the fallback line nor another warning may appear
        // when the user simply quits.
        EXPECT_EQ(log_lines(LogLevel::Warn), std::vector<std::string>{});
        for (const auto& start : recorded("start")) EXPECT_TRUE(process_gone(start["pid"].get<pid_t>()));
    }
}

TEST_F(ServerTest, StopServerStopsTheRunningServer) {
    auto server = make_server();
    ASSERT_TRUE(ensure_server(*server, platform_).has_value());
    const pid_t pid = server->slot->process.pid();
    stop_server(*server);
    // The slot is already empty when stop_server returns, while the process itself may need a
    // moment longer to disappear.
    EXPECT_FALSE(server->slot.has_value());
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(ServerTest, IdleStopWaitsForQuietAndShortensTheLimitAfterTheChat) {
    auto server = make_server();
    ASSERT_TRUE(ensure_server(*server, platform_).has_value());
    const pid_t pid = server->slot->process.pid();
    EXPECT_FALSE(stop_if_idle(*server, 600)) << "just used";
    {
        // The time of last use has a mutex of its own, apart from the slot's. Moving it back 200 s
        // stands in for a real wait.
        std::lock_guard lock(server->last_use_mutex);
        server->last_use = Clock::now() - 200s;
    }
    // Counted in whole seconds, so the few milliseconds since the change do not show.
    EXPECT_EQ(elapsed_since(*server), 200u);
    EXPECT_FALSE(stop_if_idle(*server, 300)) << "200 s is below the limit";

    // From here the shorter limit of 150 s applies, and 200 s is beyond it. Each refusal below can
    // therefore come only from the one condition set just before it, not from the time.
    server->chat_last_user = true;
    server->chat_bar_open = true;
    EXPECT_FALSE(stop_if_idle(*server, 600)) << "the chat bar is open";
    server->chat_bar_open = false;
    server->requests_in_flight = 1;
    EXPECT_FALSE(stop_if_idle(*server, 600)) << "a request is under way";
    server->requests_in_flight = 0;
    {
        // This thread holds the slot, so the call has to come from another one: locking a
        // std::mutex twice in the same thread is undefined. Joining while the lock is held also
        // shows that stop_if_idle gives up at once, since waiting for the slot would block both
        // threads for good.
        std::lock_guard busy(server->slot_mutex);
        std::thread other([&] { EXPECT_FALSE(stop_if_idle(*server, 600)) << "the slot is busy"; });
        other.join();
    }
    EXPECT_TRUE(server->slot.has_value());

    // The caller passes 600 s, yet 200 s of quiet are enough, because the chat was the last user
    // and its limit is 150 s.
    EXPECT_TRUE(stop_if_idle(*server, 600)) << "the chat's 150 s apply";
    EXPECT_FALSE(server->slot.has_value());
    EXPECT_TRUE(process_gone(pid));
    EXPECT_TRUE(logged(LogLevel::Info, "llama-server inattivo da 200 s: lo spengo"));
    // Even a limit of 0 returns false here: true is reported only when a server was actually
    // stopped.
    EXPECT_FALSE(stop_if_idle(*server, 0)) << "no server runs";
}

TEST(ModelRequestTest, RequestsAreCountedAndRunOneAtATime) {
    // An empty setup is enough, as only the counter and the lock of the server are used and no
    // child is started.
    LlmServer server(LlmServerSetup{});
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            ModelRequest request(server);
            // Runs with the request lock held, so reading and storing the maximum in two steps
            // loses nothing. If two threads got in together, the second would see 2.
            most = std::max(most.load(), ++inside);
            // The first request holds the lock until every other one is waiting.
            while (!release.load()) std::this_thread::sleep_for(1ms);
            --inside;
        });
    }
    // The time limit keeps a wrong count from hanging the test: the threads are released and
    // joined in either case, and the expectation reports the number reached.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server.requests_in_flight.load() < 4u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // One request is inside and three wait for the lock, yet all four count. The idle stop reads
    // this number and so spares a server that still has requests queued.
    EXPECT_EQ(server.requests_in_flight.load(), 4u) << "waiting requests count too";
    release = true;
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(most.load(), 1);
    // Each request takes itself off the count when it is destroyed; a number left above 0 would
    // keep the idle stop from ever acting.
    EXPECT_EQ(server.requests_in_flight.load(), 0u);
}

}  // namespace
}  // namespace brivo::llm
