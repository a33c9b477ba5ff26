/*
 * Builds and logs the line for a handler that threw. logHandlerFailure runs while the exception is
 * being handled and reads its dynamic type and message. formatPanicLog joins these with the peer
 * address and the request line.
 */
#include "http/handler_failure.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "http/log.h"

namespace quillet::http {

namespace {

std::string demangle(char const* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    // A nonzero status or a null result means the name could not be demangled, so the raw mangled
    // name is shown.
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

}  // namespace

std::string formatPanicLog(std::string_view remoteAddress, std::string_view message,
                           std::string_view failureType, ReceivedRequest const& request) {
    std::string trace = "failure of type ";
    trace += failureType;
    trace += "\nwhile serving ";
    trace += request.method;
    trace += ' ';
    trace += request.target;
    trace += " HTTP/" + std::to_string(request.versionMajor) + "." +
             std::to_string(request.versionMinor) + "\n";
    // Cutting one byte short and adding a line feed keeps the trace at exactly panicTraceLimit
    // bytes, still ending its line: 65,600 bytes become 65,535 plus LF.
    if (trace.size() > panicTraceLimit) {
        trace.resize(panicTraceLimit - 1);
        trace += '\n';
    }
    std::string line = "http: panic serving ";
    line += remoteAddress;
    line += ": ";
    line += message;
    line += '\n';
    line += trace;
    return line;
}

void logHandlerFailure(std::string_view remoteAddress, ReceivedRequest const& request) {
    std::type_info const* type = abi::__cxa_current_exception_type();
    std::string typeName = type ? demangle(type->name()) : "unknown";
    std::string message;
    // Rethrowing the exception in flight lets the catch clauses reach what() when it derives from
    // std::exception.
    try {
        throw;
    } catch (std::exception const& failure) {
        message = failure.what();
    } catch (...) {
        message = "a failure that carries no message";
    }
    logLine(formatPanicLog(remoteAddress, message, typeName, request));
}

}  // namespace quillet::http
