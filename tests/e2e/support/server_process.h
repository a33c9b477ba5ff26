// The built server running in a child process, as a user would start it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/raw_connection.h"

namespace quillet::e2e {

// The path of the server binary under test.
std::string serverBinary();

// A TCP port that nothing listens on right now.
int freePort();

// Whether something accepts connections on the IPv4 loopback port now.
bool acceptsOn(int port);

// "quillet Server is listening on port <port> using <scheme>" and a line feed.
std::string startupLine(long long port, std::string_view scheme = "http");

struct ServerOptions {
    // The arguments after the program name; empty means "-port <free port>".
    std::vector<std::string> arguments;
    // argv[0]; empty means the binary's path.
    std::string programName;
    // Standard output on a pseudo-terminal instead of a file.
    bool terminal = false;
    // Environment changes: a value sets the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Wait until the server accepts connections (for servers that serve).
    bool waitUntilListening = true;
};

// Starts the binary in a fresh temporary working directory with standard
// output and error captured. At the end it interrupts the process it
// started (SIGINT), waits at most 2 s, then kills that PID.
class ServerProcess {
public:
    explicit ServerProcess(ServerOptions options = {});
    ~ServerProcess();
    ServerProcess(ServerProcess const&) = delete;
    ServerProcess& operator=(ServerProcess const&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::filesystem::path const& directory() const { return directory_; }

    std::string stdoutText() const;
    std::string stderrText() const;

    // Waits until `done` holds for the captured standard output (or error)
    // or `limit` passes; gives the text seen last.
    std::string waitForStdout(std::function<bool(std::string const&)> const& done,
                              std::chrono::milliseconds limit = 5s) const;
    std::string waitForStderr(std::function<bool(std::string const&)> const& done,
                              std::chrono::milliseconds limit = 5s) const;

    // The exit status once the process has ended within `limit`.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = 5s);
    // Sends SIGINT and gives the exit status (killing it after 2 s).
    int interrupt();

private:
    struct Terminal;
    std::filesystem::path directory_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::unique_ptr<Terminal> terminal_;
};

}  // namespace quillet::e2e
