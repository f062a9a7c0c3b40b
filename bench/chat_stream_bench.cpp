// The chat's streaming cost per piece. The stand-in streams 10,000 one-character
// pieces at once; stream_chat_answer reads them, strips asterisks, (optionally)
// runs the citation filter, and hands each delta to a sink that serialises it as
// the shell does (the event's dispatch script). Baseline: `curl -sN` reading the
// same request in the same run. Goals: at most 20 µs of overhead per piece and at
// most 1.5 times curl's time.
#include "chat/chat_state.h"
#include "chat/stream.h"
#include "core/app_state.h"
#include "desktop/linux/linux_platform.h"
#include "llm/http_calls.h"
#include "llm/server.h"
#include "pet_state/fake/fake_clock.h"
#include "pet_state/pet_shell.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace brivo;
using BenchClock = std::chrono::steady_clock;

constexpr int kPieces = 10000;
constexpr int kRounds = 5;

// A shell whose only work is the one every event costs in the program: the
// dispatch script built around the payload.
class SerialisingShell final : public pet::PetShell {
public:
    // Running totals over the whole program. They are not reset between rounds, so they cover the
    // answers with and without citations alike.
    std::size_t bytes = 0;
    std::size_t events = 0;
    bool window_exists(std::string_view) override { return false; }
    pet::ShellAnswer<bool> window_visible(std::string_view) override { return false; }
    pet::ShellAnswer<pet::DevicePoint> outer_position(std::string_view) override { return pet::DevicePoint{}; }
    pet::ShellAnswer<pet::DeviceSize> outer_size(std::string_view) override { return pet::DeviceSize{}; }
    pet::ShellAnswer<double> scale_factor(std::string_view) override { return 1.0; }
    pet::ShellAnswer<void> show(std::string_view) override { return {}; }
    pet::ShellAnswer<void> hide(std::string_view) override { return {}; }
    pet::ShellAnswer<void> close(std::string_view) override { return {}; }
    pet::ShellAnswer<void> move(std::string_view, double, double) override { return {}; }
    pet::ShellAnswer<void> resize(std::string_view, double, double) override { return {}; }
    pet::ShellAnswer<void> set_ignore_cursor_events(std::string_view, bool) override { return {}; }
    pet::ShellAnswer<void> focus(std::string_view) override { return {}; }
    std::expected<void, pet::BuildRefusal> build_window(const shell::WindowBuild&) override { return {}; }
    pet::ShellAnswer<void> restore_declared_window(std::string_view) override { return {}; }
    // Answering true tells a caller that asks first that the page is ready for the event.
    bool page_listens(std::string_view, std::string_view) override { return true; }
    // The event name is dumped as a JSON string, which quotes and escapes it, while the payload is
    // already JSON and goes in unchanged. Event "x" with payload {"a":1} gives
    // window.__brivoDispatch("x", {"a":1});
    pet::ShellAnswer<void> emit(std::string_view event, std::string payload_json) override {
        const std::string script = "window.__brivoDispatch(" + nlohmann::json(std::string(event)).dump() + ", " +
                                   payload_json + ");";
        bytes += script.size();
        ++events;
        return {};
    }
};

double seconds_since(BenchClock::time_point start) {
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

}  // namespace

int main() {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / fmt::format("brivo-chat-bench-{}", ::getpid());
    std::filesystem::create_directories(folder / "models");
    std::ofstream(folder / "models/model.gguf") << "GGUF stand-in";
    // The answer opens with a citation mark for source 1, then letters fill it to 10,000
    // characters. The mark is 5 characters long, so the first letter is at index 5 and the text
    // begins "[#1] fghijabcdef".
    std::string content = "[#1] ";
    while (content.size() < kPieces) content += "abcdefghij"[content.size() % 10];
    ::unsetenv("BRIVO_FAKE_LLM_RECORD");
    ::unsetenv("BRIVO_FAKE_LLM_SCENARIO");
    ::setenv("BRIVO_FAKE_LLM_CONTENT", content.c_str(), 1);
    ::setenv("BRIVO_FAKE_LLM_PIECE_CHARS", "1", 1);

    core::AppStateSetup setup;
    setup.llm = llm::LlmServerSetup{.executable = LLAMA_STAND_IN_PATH,
                                    .library_dir = folder,
                                    .log_file = folder / "llama-server.log",
                                    .pid_file = folder / "llama-server.pid",
                                    .settings = settings::LlmConfig{.gpu = settings::GpuMode::Off},
                                    .model_path = folder / "models/model.gguf",
                                    .ctx_size = 8192};
    setup.paths.models_dir = folder / "models";
    auto state = std::make_shared<core::AppState>(std::move(setup));
    // The pet keeps a plain pointer to this object. It is declared before pet and app so that it
    // is destroyed after them.
    desktop::LinuxPlatform platform;
    auto shell = std::make_shared<SerialisingShell>();
    auto pet = std::make_shared<pet::PetApp>();
    pet->shell = shell;
    pet->clock = std::make_shared<pet::FakeClock>();
    pet->platform = &platform;
    const chat::ChatApp app{pet, state};

    // The environment variables must be set before this call, because a child process receives its
    // environment when it starts.
    auto endpoint = llm::ensure_server(state->llm, platform);
    if (!endpoint) {
        fmt::print(stderr, "server non avviato: {}\n", endpoint.error().text());
        return 1;
    }
    // Built once and used by both sides: curl posts the text saved below and stream_chat_answer
    // gets the same JSON, so the two times concern the same request.
    const nlohmann::json body = llm::streaming_request_body({{"user", "parla"}}, kPieces, 0.6f);
    const std::string body_text = llm::body_text(body);
    const std::filesystem::path body_file = folder / "body.json";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // curl reads it.
    std::ofstream(body_file) << body_text;
    // -N turns off curl's output buffering and -s its progress meter. --data-binary sends the file
    // byte for byte.
    const std::string curl = fmt::format(
        "curl -sN -o /dev/null -H 'Authorization: Bearer {}' -H 'Content-Type: application/json' --data-binary @{} "
        "{}/v1/chat/completions",
        endpoint->api_key, body_file.string(), endpoint->base_url);

    double curl_best = 1e9, plain_best = 1e9, cited_best = 1e9;
    // The three measurements take turns within a round, so a slow spell of the machine is less
    // likely to fall on just one of them.
    for (int round = 0; round < kRounds; ++round) {
        auto start = BenchClock::now();
        if (std::system(curl.c_str()) != 0) {
            fmt::print(stderr, "curl fallito\n");
            return 1;
        }
        // This time includes starting a shell and curl, which the in-process calls below do not
        // pay.
        curl_best = std::min(curl_best, seconds_since(start));

        chat::ChatTask task;
        start = BenchClock::now();
        auto plain = chat::stream_chat_answer(app, task, 1, nullptr, body);
        // The time is taken before the answer is checked, so the check costs nothing in the
        // figure.
        plain_best = std::min(plain_best, seconds_since(start));
        // Allows a small loss of text: with 10,000 characters sent, 9,998 still pass (9,999 is not
        // below 9,999) and 9,997 fail.
        if (!plain || plain->size() + 1 < content.size() - 1) {
            fmt::print(stderr, "risposta senza citazioni non valida\n");
            return 1;
        }

        // A new state for every round, so that a citation found earlier cannot satisfy the check
        // on cited below.
        chat::CitationState citations;
        // Number 1 matches the [#1] at the start of the streamed text; that is the mark the filter
        // is expected to find.
        citations.names = {{1, "fattura.pdf"}};
        start = BenchClock::now();
        auto cited = chat::stream_chat_answer(app, task, 2, &citations, body);
        cited_best = std::min(cited_best, seconds_since(start));
        if (!cited || citations.cited.empty()) {
            fmt::print(stderr, "risposta con citazioni non valida\n");
            return 1;
        }
    }
    // The server is stopped before the folder goes, since its log, its pid file and the model file
    // are in there.
    llm::stop_server(state->llm);
    std::filesystem::remove_all(folder);

    // Extra time over curl, spread over the pieces, in microseconds. With curl at 0.10 s and ours
    // at 0.25 s, 0.15 s / 10,000 is 15 µs. The result is negative when ours is faster, hence the
    // explicit sign in the output.
    const auto per_piece = [&](double seconds) { return (seconds - curl_best) / kPieces * 1e6; };
    // The event count is the sum over both variants in all five rounds, ten answers in total, not
    // the count for one answer.
    fmt::print("pezzi per risposta: {}, migliore di {} giri, eventi serializzati: {}\n", kPieces, kRounds,
               shell->events);
    fmt::print("curl -sN (riferimento):          {:8.1f} ms\n", curl_best * 1e3);
    fmt::print("stream_chat_answer:              {:8.1f} ms  ({:+.2f} µs/pezzo, x{:.2f})\n", plain_best * 1e3,
               per_piece(plain_best), plain_best / curl_best);
    fmt::print("stream_chat_answer + citazioni:  {:8.1f} ms  ({:+.2f} µs/pezzo, x{:.2f})\n", cited_best * 1e3,
               per_piece(cited_best), cited_best / curl_best);
    // The slower variant has to meet both goals. 15 µs per piece passes the first, but 0.25 s
    // against curl's 0.10 s is 2.5 times and fails the second.
    const bool met = std::max(per_piece(plain_best), per_piece(cited_best)) <= 20.0 &&
                     std::max(plain_best, cited_best) / curl_best <= 1.5;
    fmt::print("obiettivo <= 20 µs/pezzo e <= 1,5 volte curl: {}\n", met ? "rispettato" : "NON rispettato");
    // The exit status carries the verdict, so a script can tell a missed goal from a met one;
    // setup and answer errors also return 1.
    return met ? 0 : 1;
}
