// Runs a command (a real client such as curl) to its end, with a time limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillet::e2e {

struct ProcessOutcome {
    int status = -1;  // the exit status; 128 + the signal when one ended it
    std::string out;
    std::string err;
};

// Runs `command` (its first element is looked up in PATH) with `input` on
// its standard input, killing it when it runs past `limit`.
ProcessOutcome runProcess(std::vector<std::string> const& command, std::string const& input = "",
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

// The exit status as runProcess and ServerProcess report it.
int statusFromWait(int waitStatus);

}  // namespace quillet::e2e
