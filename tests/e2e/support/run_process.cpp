/*
 * Runs a command in a child process with its standard input fed from a file and its standard
 * output and error written to files, all in a fresh temporary directory. The program path and argv
 * are built before the fork, so the child only redirects descriptors and calls execve. The parent
 * polls for the exit until the deadline, kills the child when it runs over, then reads the
 * captured files and removes the directory.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace quillet::e2e {

namespace {

// The file a command name refers to, found in PATH before the fork: the
// child of a threaded process should only call exec itself.
std::string resolveCommand(std::string const& name) {
    // A name with a slash is used as it stands, as exec itself would.
    if (name.find('/') != std::string::npos) return name;
    // With PATH unset, the search falls back to "/usr/bin:/bin".
    std::stringstream path(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    for (std::string folder; std::getline(path, folder, ':');) {
        auto candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // When no folder holds an executable file of that name, the bare name goes to execve, which
    // then fails, and the child exits with 127.
    return name;
}

std::string readFile(std::filesystem::path const& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int statusFromWait(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    // For example, a child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

ProcessOutcome runProcess(std::vector<std::string> const& command, std::string const& input,
                          std::chrono::milliseconds limit) {
    char folderTemplate[] = "/tmp/quillet-run-XXXXXX";
    std::filesystem::path folder = ::mkdtemp(folderTemplate);
    auto inFile = folder / "in", outFile = folder / "out", errFile = folder / "err";
    std::ofstream(inFile, std::ios::binary) << input;

    std::string program = resolveCommand(command.at(0));
    std::vector<char*> argv;
    // argv points into the strings of `command`, which outlive the execve; the cast is needed only
    // because execve takes non-const pointers.
    for (auto const& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // O_CLOEXEC keeps these descriptors out of the exec'd program; dup2 onto 0, 1 and 2 gives
    // copies without that flag.
    int in = ::open(inFile.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(program.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);

    ProcessOutcome outcome;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int waitStatus = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so this polls every 5 ms.
    while (::waitpid(pid, &waitStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << command.at(0) << " ran past its time limit";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.status = statusFromWait(waitStatus);
    outcome.out = readFile(outFile);
    outcome.err = readFile(errFile);
    std::filesystem::remove_all(folder);
    return outcome;
}

}  // namespace quillet::e2e
