/*
 * Formats a message and hands it to the installed sink or standard error, one caller at a time.
 */
#include "engine/online/KeOnlineLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
std::mutex g_logMutex;
std::function<void(const std::string&)> g_logSink;
}  // namespace

void KeOnlineLog(const char* format, ...)
{
    // Longer messages are cut at 2047 characters.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // Held during the sink call, so a sink must not log itself.
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logSink)
        g_logSink(buffer);
    else
        std::fprintf(stderr, "online: %s\n", buffer);
}

void KeOnlineLogSetSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logSink = std::move(sink);
}
