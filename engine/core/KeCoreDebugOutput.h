#pragma once

// Debug print to standard output. The message is formatted printf-style (the C
// library's rules) into a 40960-byte buffer, cut at its end when longer, and the
// result is written as it stands (it is never read as a format again).
// Any thread may call it.
void __DebugOutputString(const char* format, ...) __attribute__((format(printf, 1, 2)));
