#pragma once

struct KeCarSetup;

// The game's car. Every car the vehicle code builds gets its KeCarSetup filled by
// ms_SetupFunc, which the product setup installs once at start.
class Vehicle
{
public:
    typedef void (*SetupFunc)(KeCarSetup& ioSetup);

    static SetupFunc ms_SetupFunc;
};
