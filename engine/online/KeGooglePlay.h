#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>

// What KeGooglePlay::Open is given; a copy is kept for the life of the service.
struct KeGooglePlayParams
{
    unsigned int m_uReserved = 0;   // nothing the application fills
};

// The service singleton for the other platform's game service hook. On this platform the outside service is not
// reached: the singleton keeps the parameters it was opened with (keys included,
// never logged) so that the game can run and its calls have somewhere to go.
// Open and Close run on the game thread under ms_safeMutex.
class KeGooglePlay
{
public:
    // Creates the singleton with a copy of the parameters; a second Open does nothing.
    static void Open(const KeGooglePlayParams& params);
    // Destroys the singleton when it exists.
    static void Close();

    const KeGooglePlayParams& GetParams() const { return m_params; }

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeGooglePlay(const KeGooglePlayParams& params) : m_params(params) {}

    KeGooglePlayParams m_params;
};

extern KeGooglePlay* g_pKeGooglePlay;
