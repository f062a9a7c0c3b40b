// The chat's deltas through the shell into the bubble's page. The real program (a
// probe build; without sanitizers for meaningful figures) runs under the
// benchmark's own Xvfb and openbox with the stand-in model server beside it; the
// bar is opened from the tray menu and a question is sent as the chat page sends
// it. The stand-in answers the same text, all at once, either as 2,000 pieces of
// 4 characters (2,000 "kessa://chat-delta" events, each broadcast by the shell to
// the pages and painted by the bubble at its next frame) or as one piece. Timed:
// from the send until the bubble's DOM holds the whole text (a MutationObserver in
// the bubble notes the moment). Both cases pay the same classification request
// first; the difference is what the extra deltas cost.
//
// Usage: bench_chat_bubble [rounds (default 5)]
// The program is the build tree's brivo, or BRIVO_E2E_PROGRAM.
#include "pet_cost_proc.h"
#include "support/chat_requests.h"
#include "support/display.h"
#include "support/model_rig.h"
#include "support/probe_client.h"
#include "support/process.h"
#include "support/session.h"
#include "support/wait.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace brivo::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kDeltas = 2000;
constexpr int kPieceChars = 4;
constexpr std::size_t kTextChars = static_cast<std::size_t>(kDeltas) * kPieceChars;
// The default 220 tokens would cut the answer: the stand-in counts 4 characters a token.
constexpr const char* kSettings = R"({"chat": {"max_tokens": 4096}})";

// Wall-clock milliseconds, comparable with the page's performance.timeOrigin + now().
double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An ASCII answer of exactly kTextChars characters, unique to its round and case,
// so that the bubble never already holds it.
std::string answer_text(int round, bool many) {
    std::string text = fmt::format("Giro {}, {}: ", round, many ? "molti pezzi" : "un pezzo");
    static constexpr const char* words[] = {"la", "risposta", "arriva", "piano", "nel", "fumetto", "e", "cresce"};
    for (std::size_t i = 0; text.size() < kTextChars; ++i) text += std::string(words[i % 8]) + ' ';
    text.resize(kTextChars);
    text.back() = '.';
    return text;
}

struct Timing {
    double total_ms = 0;  // send → whole text in the bubble's DOM
    double first_ms = 0;  // send → first text in the bubble's DOM
};

class BubbleRig {
public:
    BubbleRig() {
        const fs::path program = install_brivo_with_model(session_, kSettings);
        write_scenario(json::object());
        session_.launch({.env = {"LANGUAGE=it", "BRIVO_FAKE_LLM_SCENARIO=" + scenario_path().string()},
                         .program = program.string(),
                         .probe = true});
        probe_.emplace(session_.probe_socket(), 120s);
    }

    // The pet shown, the bar opened from the tray, the pages listening.
    bool ready() {
        if (!eventually([&] { return visible("kessa"); }, 90s, 100ms)) return fail("il gatto non è mai comparso");
        if (!probe_->request({{"op", "menu_activate"}, {"menu", "tray"}, {"item", "kessa-chat"}}).ok)
            return fail("la voce del menu della chat non risponde");
        if (!eventually([&] { return visible("chat"); }, 30s, 100ms)) return fail("la barra non si è aperta");
        if (!probe_->wait_until("chat", "if (!window.__BRIVO_SHELL__ || document.readyState !== 'complete') "
                                        "return false; if (!window.__done) { window.__done = []; await "
                                        "window.__BRIVO_SHELL__.listen('kessa://chat-done', (p) => "
                                        "window.__done.push(p)); } return true;"))
            return fail("la pagina della chat non ascolta");
        if (!probe_->wait_until("bubble", "const box = document.querySelector('.text'); "
                                          "if (!box || document.readyState !== 'complete') return false; "
                                          "if (!window.__bench) { window.__bench = {expected: null}; "
                                          "new MutationObserver(() => { const b = window.__bench; "
                                          "if (b.expected === null || b.complete !== null) return; "
                                          "const at = performance.timeOrigin + performance.now(); "
                                          "const text = box.textContent; "
                                          "if (b.first === null && text.length > 0 && b.expected.startsWith(text)) "
                                          "b.first = at; if (text === b.expected) b.complete = at; })"
                                          ".observe(box, {subtree: true, childList: true, characterData: true}); } "
                                          "return true;"))
            return fail("il fumetto non è pronto");
        return true;
    }

    // One question answered with `text` in pieces of `piece_chars`.
    std::optional<Timing> measure(const std::string& text, int piece_chars) {
        write_scenario({{"content", text}, {"piece_chars", piece_chars}});
        if (!probe_->eval("bubble", "window.__bench.expected = " + json(text).dump() +
                                        "; window.__bench.first = null; window.__bench.complete = null; return true")
                 .ok) {
            fail("il fumetto non risponde");
            return std::nullopt;
        }
        const double sent = wall_ms();
        const std::uint64_t id = chat_ask(*probe_, "raccontami qualcosa di lungo");
        if (id == 0) return std::nullopt;
        const json done = chat_done_of(*probe_, id, 120s);
        if (done.is_null() || done.value("text", "") != text) {
            fail(fmt::format("risposta {} non arrivata intera: {}", id, done.dump().substr(0, 200)));
            return std::nullopt;
        }
        if (!probe_->wait_until("bubble", "return window.__bench.complete !== null", 60s)) {
            fail("il fumetto non ha mai mostrato tutto il testo");
            return std::nullopt;
        }
        const json marks = probe_->eval("bubble", "return window.__bench").value;
        return Timing{marks["complete"].get<double>() - sent, marks["first"].is_number()
                                                                  ? marks["first"].get<double>() - sent
                                                                  : marks["complete"].get<double>() - sent};
    }

private:
    fs::path scenario_path() const { return session_.root() / "scenario.json"; }
    void write_scenario(const json& scenario) const {
        fs::path temp = scenario_path();
        temp += ".tmp";
        std::ofstream(temp) << scenario.dump();
        fs::rename(temp, scenario_path());
    }
    bool visible(const std::string& label) {
        for (const auto& w : probe_->request({{"op", "windows"}}).value)
            if (w.value("label", "") == label) return w.value("visible", false);
        return false;
    }
    static bool fail(const std::string& why) {
        fmt::print(stderr, "{}\n", why);
        return false;
    }

    Session session_{{.openbox = true}};
    std::optional<ProbeClient> probe_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int run(int rounds) {
    BubbleRig rig;
    if (!rig.ready()) return 1;
    // The first question starts the model server: not timed.
    if (!rig.measure(answer_text(0, false), static_cast<int>(kTextChars))) return 1;

    std::vector<double> one_total, many_total, many_first;
    for (int round = 1; round <= rounds; ++round) {
        const auto one = rig.measure(answer_text(round, false), static_cast<int>(kTextChars));
        const auto many = rig.measure(answer_text(round, true), kPieceChars);
        if (!one || !many) return 1;
        one_total.push_back(one->total_ms);
        many_total.push_back(many->total_ms);
        many_first.push_back(many->first_ms);
        fmt::print("giro {}: un delta {:7.1f} ms, {} delta {:7.1f} ms (primo testo dopo {:.1f} ms)\n", round,
                   one->total_ms, kDeltas, many->total_ms, many->first_ms);
        std::fflush(stdout);
    }
    const double one = median(one_total), many = median(many_total);
    fmt::print("\n{} caratteri, dall'invio della domanda al testo intero nel DOM del fumetto (mediane di {} giri)\n",
               kTextChars, rounds);
    fmt::print("un delta:                  {:8.1f} ms (migliore {:.1f})\n", one,
               *std::min_element(one_total.begin(), one_total.end()));
    fmt::print("{} delta da {} caratteri: {:8.1f} ms (migliore {:.1f}; primo testo dopo {:.1f} ms)\n", kDeltas,
               kPieceChars, many, *std::min_element(many_total.begin(), many_total.end()), median(many_first));
    fmt::print("rapporto: x{:.2f}; costo in più per delta: {:+.1f} µs\n", many / one, (many - one) / kDeltas * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    become_subreaper();
    fmt::print("programma: {}\n", program_under_test());
    if (brivo::bench::program_has_sanitizers(program_under_test()))
        fmt::print("attenzione: programma compilato con i sanitizer, cifre gonfiate\n");
    int status = 0;
    try {
        status = run(rounds);
    } catch (const std::exception& e) {
        fmt::print(stderr, "{}\n", e.what());
        status = 1;
    }
    end_shared_display();
    kill_stray_children({});
    return status;
}
