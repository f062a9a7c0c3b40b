// The stand-in's scenario switches: BRIVO_FAKE_LLM_<NAME> variables, then the
// JSON object of the file BRIVO_FAKE_LLM_SCENARIO (its keys are the lower-case
// names; a key in the file wins over the variable). The file is read again for
// every request, so a test can change the server's behaviour while it runs.
//
// Switches of the model API:
//   load_delay_ms        /health answers 503 "Loading model" this long after start
//   never_ready          /health never answers 200
//   gpu_never_ready      the same, only with -ngl other than 0
//   die_on_gpu_start     with -ngl other than 0: exit 1 after the load delay
//   no_usable_gpu        with -ngl other than 0: the start log warns that no usable GPU was found
//                        (its load line still counts the layers asked for, as such a build does)
//   offloaded_layers     with -ngl other than 0: the layers the load line says went to the GPU
//                        (default all 29 of 29)
//   hang                 chat completions never answer
//   die_mid_request      chat completions end the process (a stream after its first piece)
//   http_status          chat completions answer this status, with http_body
//   http_status_streams  only this many streamed chat completions get http_status
//   answer               "normal", "spaced", "fenced" or "malformed" schema answers
//   answer_times         only this many chat answers (counted from when the switch appears) use
//                        "answer"; later ones are "normal"
//   answer_delay_ms      chat completions wait this long before answering
//   n_ctx_train          the model's training context: a larger "-c" is capped to it, as a
//                        recent server does ("/props" reports it, longer prompts get the 400)
//   props_status         "/props" answers this status (with an error body) instead of its JSON
// Markers in a request's messages switch one request only (a document's text can
// carry them): "[[brivo-http-500]]" answers 500, "[[brivo-malformed]]" a malformed
// schema answer, "[[brivo-delay-ms=N]]" waits N ms first.
//   content              the text of free (not schema) answers
//   piece_chars          characters per streamed piece (default 4)
//   chunk_bytes          the event stream is written in pieces of this many bytes
//   chunk_delay_ms       pause between those pieces
//   pace_file            piece i (from 1) is held until this file holds a number >= i
//   stream_error_after   an error event after this many pieces, then the end
//   stream_no_done       no "data: [DONE]" at the end
//   die_before_first_piece  a streamed answer ends the process before its first piece:
//                        true every time; a file path only while that file does not
//                        exist (it is made first, so the restarted server answers)
//   schema_answers       an object from a schema name to the literal answer content
//                        of requests with that schema ("intento": "{\"intento\":\"nota\"}")
// Switches of the file mode (--brivo-serve-file):
//   file_status          answer this status instead of the file
//   file_ignore_range    always 200 with the whole file
//   file_no_length       no Content-Length (the body ends when the connection closes)
//   file_cut_after       close the connection after this many body bytes
//   file_cut_at          close the connection when the body reaches this offset of the file
//   file_range_shift     a 206 whose Content-Range starts this many bytes off
//   file_range_star      a 206 whose Content-Range is "bytes */{size}"
//   file_extra_bytes     this many bytes more than the file (announced length included)
//   file_chunk_delay_ms  pause between 64 KiB pieces of the body
//   file_body_extra      this many bytes after the body, announced nowhere
//   file_stall_after     stop sending after this many body bytes, keeping the connection open
//   file_alter_byte      this byte of the content (an offset in the file) arrives altered
//   file_redirect_hops   paths "/hop{k}/…" with k below this answer a redirect to "/hop{k+1}/…"
//   file_redirect_status the redirects' status (default 302)
//   file_redirect_base   what goes before "/hop…" in the Location (default: nothing, a relative one)
//   file_redirect_bogus  the redirects carry a Content-Range and an over-long Content-Length
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace stand_in {

class Scenario {
public:
    static Scenario current();

    bool flag(const std::string& name) const;
    std::int64_t number(const std::string& name, std::int64_t fallback = 0) const;
    std::string text(const std::string& name, const std::string& fallback = {}) const;
    bool has(const std::string& name) const { return values_.contains(name); }
    // The raw value; null when absent.
    nlohmann::json value(const std::string& name) const {
        auto found = values_.find(name);
        return found == values_.end() ? nlohmann::json() : *found;
    }

private:
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace stand_in
