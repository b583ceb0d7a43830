#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>

// What KeGameCenter::Open is given; a copy is kept for the life of the service.
struct KeGameCenterParams
{
    unsigned int m_uReserved = 0;   // nothing the application fills
};

// The service singleton for the platform game service (sign-in, player, friends). On this platform the outside service is not
// reached: the singleton keeps the parameters it was opened with (keys included,
// never logged) so that the game can run and its calls have somewhere to go.
// Open and Close run on the game thread under ms_safeMutex.
class KeGameCenter
{
public:
    // Creates the singleton with a copy of the parameters; a second Open does nothing.
    static void Open(const KeGameCenterParams& params);
    // Destroys the singleton when it exists.
    static void Close();

    const KeGameCenterParams& GetParams() const { return m_params; }

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeGameCenter(const KeGameCenterParams& params) : m_params(params) {}

    KeGameCenterParams m_params;
};

extern KeGameCenter* g_pKeGameCenter;
