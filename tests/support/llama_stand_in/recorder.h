// Records what the stand-in received, one JSON object per line, appended to the
// file named by BRIVO_FAKE_LLM_RECORD (nothing when it is unset):
//   {"event":"start","pid":…,"argv":[…],"env":{…},"cwd":"…"}
//   {"event":"request","pid":…,"method":"POST","path":"/tokenize","headers":{…},"body":"…"}
//   {"event":"closed","pid":…,"pieces":N}  a streamed answer's client went away after N pieces
// Several starts may share one file (a GPU start, then the processor retry).
#pragma once

#include <utility>
#include <string>
#include <vector>

namespace stand_in {

void record_start(int argc, char** argv);
void record_request(const std::string& method, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);
void record_closed(std::size_t pieces);

}  // namespace stand_in
