/*
 * Starts the server binary in a child process with a fresh temporary working directory, standard
 * input from /dev/null, standard error in a file, and standard output either in a file or on a raw
 * pseudo-terminal drained by a thread. When the test takes the default arguments, the constructor
 * picks a free port and polls the loopback address until the server accepts or ends. The exit
 * status is cached in status_, so that waitForExit, interrupt and the destructor reap the PID only
 * once. The destructor interrupts the server before it tears down the terminal, because the
 * terminal's reader thread ends only when the server's end of the terminal closes.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/run_process.h"

extern char** environ;

namespace quillet::e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(std::filesystem::path const& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process environment with the test's changes applied.
std::vector<std::string> environmentWith(ServerOptions const& options) {
    // A map keeps one entry per name, so the test's changes replace inherited values, and the
    // entries come out sorted by name.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Entries without '=' are dropped.
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (auto const& [name, value] : options.environment) {
        if (value) variables[name] = *value;
        else variables.erase(name);
    }
    std::vector<std::string> entries;
    for (auto const& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace

// Standard output on a pseudo-terminal in raw mode (so line feeds arrive as
// sent), drained by a thread of its own so the server never blocks on it.
struct ServerProcess::Terminal {
    int controller = -1;
    int device = -1;
    std::thread reader;
    mutable std::mutex lock;
    std::string received;

    Terminal() {
        // posix_openpt, grantpt, unlockpt and ptsname give the controller and open its device end,
        // which becomes the server's standard output.
        controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(controller);
        ::unlockpt(controller);
        device = ::open(::ptsname(controller), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw mode turns off output processing, so a "\n" written by the server is not turned into
        // "\r\n".
        termios mode{};
        ::tcgetattr(device, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(device, TCSANOW, &mode);
    }
    // This must run after the fork: closing the parent's copy of the device leaves the server
    // holding the only one, so the read fails once the server's end closes, and the thread
    // returns.
    void startReading() {
        ::close(device);
        device = -1;
        reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                ssize_t got = ::read(controller, buffer, sizeof buffer);
                if (got <= 0) return;  // EIO once the server's end is closed
                std::lock_guard hold(lock);
                received.append(buffer, static_cast<std::size_t>(got));
            }
        });
    }
    std::string text() const {
        std::lock_guard hold(lock);
        return received;
    }
    // The join returns only after the server's end of the terminal has closed, which is why
    // ServerProcess interrupts the server first.
    ~Terminal() {
        if (reader.joinable()) reader.join();
        if (device >= 0) ::close(device);
        ::close(controller);
    }
};

// QUILLET_BINARY is a macro supplied by the build.
std::string serverBinary() { return QUILLET_BINARY; }

bool acceptsOn(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

int freePort() {
    // A dual-stack socket with IPV6_V6ONLY off, bound to port 0 on the wildcard address, lets the
    // kernel pick a port that is free for both IPv4 and IPv6. Once the socket is closed, the port
    // is free again, so another process could take it before the server binds it.
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin6_port);
}

// For example, startupLine(8080, "https") gives "quillet Server is listening on port 8080 using
// https\n".
std::string startupLine(long long port, std::string_view scheme) {
    return "quillet Server is listening on port " + std::to_string(port) + " using " +
           std::string(scheme) + "\n";
}

ServerProcess::ServerProcess(ServerOptions options) {
    char folderTemplate[] = "/tmp/quillet-e2e-XXXXXX";
    directory_ = ::mkdtemp(folderTemplate);
    bool canWait = options.waitUntilListening;
    if (options.arguments.empty()) {
        port_ = freePort();
        options.arguments = {"-port", std::to_string(port_)};
    } else {
        // With explicit arguments, port_ stays 0, so there is no port to poll.
        canWait = false;  // the test knows its own port and waits itself
    }
    if (options.terminal) terminal_ = std::make_unique<Terminal>();

    std::string binary = serverBinary();
    // programName sets only argv[0]; the file that is executed is always the binary.
    std::string programName = options.programName.empty() ? binary : options.programName;
    std::vector<char*> argv{programName.data()};
    for (auto& argument : options.arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto environment = environmentWith(options);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // With a terminal, the pty device is standard output, and no stdout file is created.
    int out = terminal_ ? terminal_->device
                        : ::open((directory_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open((directory_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::chdir(directory_.c_str());
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(err);
    if (terminal_) terminal_->startReading();
    else ::close(out);

    if (!canWait) return;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // Each round waits up to 20 ms for an exit, so a server that dies at start-up is reported with
    // its stderr instead of being polled for the whole 5 s.
    while (!acceptsOn(port_)) {
        if (waitForExit(std::chrono::milliseconds(20))) {
            ADD_FAILURE() << "the server ended before it accepted; stderr: " << stderrText();
            return;
        }
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the server did not accept within 5 s";
            return;
        }
    }
}

ServerProcess::~ServerProcess() {
    // interrupt has to come before terminal_.reset(), whose join would otherwise wait on a running
    // server.
    interrupt();
    terminal_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string ServerProcess::stdoutText() const {
    return terminal_ ? terminal_->text() : readFile(directory_ / "stdout");
}

std::string ServerProcess::stderrText() const { return readFile(directory_ / "stderr"); }

std::string ServerProcess::waitForStdout(std::function<bool(std::string const&)> const& done,
                                         std::chrono::milliseconds limit) const {
    auto deadline = Clock::now() + limit;
    std::string text = stdoutText();
    // The whole stdout text is read again every 5 ms until `done` accepts it.
    while (!done(text) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        text = stdoutText();
    }
    return text;
}

std::string ServerProcess::waitForStderr(std::function<bool(std::string const&)> const& done,
                                         std::chrono::milliseconds limit) const {
    auto deadline = Clock::now() + limit;
    std::string text = stderrText();
    while (!done(text) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        text = stderrText();
    }
    return text;
}

std::optional<int> ServerProcess::waitForExit(std::chrono::milliseconds limit) {
    // A cached status is returned without another waitpid, so a PID that has already been reaped
    // is never waited on again. Without a child, the result is nullopt.
    if (status_ || pid_ < 0) return status_;
    auto deadline = Clock::now() + limit;
    int waitStatus = 0;
    for (;;) {
        // waitpid returns 0 while the child runs, and the loop sleeps 2 ms between tries.
        if (::waitpid(pid_, &waitStatus, WNOHANG) == pid_) {
            status_ = statusFromWait(waitStatus);
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int ServerProcess::interrupt() {
    // A server that has already ended keeps its first status; with no child at all the result is
    // -1.
    if (status_ || pid_ < 0) return status_.value_or(-1);
    ::kill(pid_, SIGINT);
    if (auto status = waitForExit(std::chrono::seconds(2))) return *status;
    ADD_FAILURE() << "the server did not end within 2 s of SIGINT";
    ::kill(pid_, SIGKILL);
    int waitStatus = 0;
    ::waitpid(pid_, &waitStatus, 0);
    status_ = statusFromWait(waitStatus);
    return *status_;
}

}  // namespace quillet::e2e
