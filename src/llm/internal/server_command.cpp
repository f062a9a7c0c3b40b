/*
 * Prepares what a server start needs from the system: a port number, a log descriptor and the
 * command line with its environment changes. The command is only described here, and the port has
 * to be found first because it is one of the arguments.
 */
#include "llm/internal/server_command.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

extern char** environ;

namespace brivo::llm {

desktop::ProcessCommand server_command(const ServerCommandInput& input) {
    desktop::ProcessCommand command;
    command.program = input.executable.string();
    command.args = {"-m",        input.model_path.string(),
                    "--host",    "127.0.0.1",
                    "--port",    std::to_string(input.port),
                    "-c",        std::to_string(input.ctx_size),
                    "-np",       "1",
                    "--jinja",   "--reasoning",
                    "off",       "--no-webui",
                    "--no-slots", "--cors-origins",
                    "localhost", "--offline",
                    "--cache-ram", "0",
                    "-ngl",      input.gpu ? "99" : "0"};
    // Processor mode is stated several times over: no layers offloaded, no device and, further
    // down, no Metal devices.
    if (!input.gpu) {
        command.args.push_back("--device");
        command.args.push_back("none");
    }
    if (!input.mmap) {
        command.args.push_back("--load-mode");
        command.args.push_back("none");
    }

    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        // An entry without a value means the variable is removed for the child.
        // "LLAMA_ARG_PORT=9000" yields the name LLAMA_ARG_PORT, so inherited settings cannot
        // compete with the arguments above.
        if (text.starts_with("LLAMA_ARG_")) command.env[std::string(text.substr(0, text.find('=')))] = std::nullopt;
    }
    for (const std::string& name : desktop::program_environment_names()) command.env[name] = std::nullopt;
    command.env["HF_TOKEN"] = std::nullopt;
    // Assigned after the removals, so the key stands even if one of them named the same variable.
    command.env["LLAMA_API_KEY"] = input.api_key;
    if (!input.gpu) command.env["GGML_METAL_DEVICES"] = std::string("0");
    return command;
}

IoResult<std::uint16_t> free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system to choose; getsockname then writes the chosen number into the same
    // structure, in network byte order.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(IoError::from_errno(error));
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

IoResult<int> open_server_log(const std::filesystem::path& path, bool truncate) {
    std::error_code error;
    // A bare file name has no folder to make, and a folder that already exists is not an error.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(IoError::from_errno(error.value()));
    // In append mode every write lands at the current end of the file, so earlier runs' text is
    // kept.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    return fd;
}

}  // namespace brivo::llm
