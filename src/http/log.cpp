/*
 * Writes log lines to standard error. Each line is built whole with its local-time prefix, then
 * written under one mutex, so lines from logLine on different threads do not interleave.
 */
#include "http/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace quillet::http {

namespace {

std::mutex logLock;

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is retried, and a short write resumes at the first
        // unwritten byte. Any other error or a zero-byte write gives up.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

std::string formatLogPrefix(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

void logLine(std::string_view message) {
    std::string line = formatLogPrefix(std::time(nullptr));
    line += message;
    if (message.empty() || message.back() != '\n') line += '\n';
    std::lock_guard lock(logLock);
    writeAll(STDERR_FILENO, line);
}

void logFatal(std::string_view message) {
    logLine(message);
    // _Exit ends the process without running atexit handlers or static destructors.
    std::_Exit(1);
}

}  // namespace quillet::http
