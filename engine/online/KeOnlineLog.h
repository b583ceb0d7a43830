#pragma once

#include <functional>
#include <string>

// The online services' platform log: one line per call, to standard error
// with the service's prefix, or to a sink a tool or test installs. Lines never
// carry keys, passwords or tokens: callers pass only ids, names and errors.
void KeOnlineLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Replaces the destination (an empty function restores standard error).
void KeOnlineLogSetSink(std::function<void(const std::string&)> sink);
