// The download mode: serves one file over plain HTTP/1.1 at any path, with
// "Range: bytes=N-" and "bytes=N-M" support and the file_* faults of the scenario,
// read from disk piece by piece.
// Written on plain sockets rather than cpp-httplib because the faults need full
// control of the status line, the headers and where the body stops.
#pragma once

#include <string>

namespace stand_in {

struct FileOptions {
    std::string file;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string port_file;  // written once listening
};

int serve_file(const FileOptions& options);

}  // namespace stand_in
