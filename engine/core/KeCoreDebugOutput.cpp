/*
 * Formats a message on the calling thread's stack, then flushes so it appears without waiting for
 * more output.
 */
#include "engine/core/KeCoreDebugOutput.h"

#include <cstdarg>
#include <cstdio>

void __DebugOutputString(const char* format, ...)
{
    char buffer[40960];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    std::fputs(buffer, stdout);
    std::fflush(stdout);
}
