#pragma once

#include <cstdio>

// Where the race flow tells what happens (load phases, intro, countdown, go,
// progress, co-driver calls, finish, results, quit), each line prefixed with
// the game frame it happened in. Null output: silent (the default; the
// program prints to standard output). Game thread.
class RaceReport
{
public:
    // printf-style line "frame N: ..." to the output; nothing without one.
    static void Print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    static FILE* ms_pOutput;
    // The game frame being run, counted by Game::Update.
    static unsigned int ms_uFrame;
};
