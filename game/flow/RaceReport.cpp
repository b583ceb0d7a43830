#include "game/flow/RaceReport.h"

#include <cstdarg>

FILE* RaceReport::ms_pOutput = nullptr;
unsigned int RaceReport::ms_uFrame = 0;

void RaceReport::Print(const char* format, ...)
{
    if (!ms_pOutput)
        return;
    std::fprintf(ms_pOutput, "frame %u: ", ms_uFrame);
    va_list args;
    va_start(args, format);
    std::vfprintf(ms_pOutput, format, args);
    va_end(args);
    std::fputc('\n', ms_pOutput);
}
