#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>

// What KeKamcord::Open is given; a copy is kept for the life of the service.
struct KeKamcordParams
{
    KeStringT<char> m_text;   // a text
    KeStringT<char> m_developerKey;   // the video-sharing service's developer key
    KeStringT<char> m_displayName;   // display name
};

// The service singleton for the video-sharing hook. On this platform the outside service is not
// reached: the singleton keeps the parameters it was opened with (keys included,
// never logged) so that the game can run and its calls have somewhere to go.
// Open and Close run on the game thread under ms_safeMutex.
class KeKamcord
{
public:
    // Creates the singleton with a copy of the parameters; a second Open does nothing.
    static void Open(const KeKamcordParams& params);
    // Destroys the singleton when it exists.
    static void Close();

    const KeKamcordParams& GetParams() const { return m_params; }

    // The player's video-sharing option; nothing on this platform reads it.
    unsigned int m_uEnabled = 1;

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeKamcord(const KeKamcordParams& params) : m_params(params) {}

    KeKamcordParams m_params;
};

extern KeKamcord* g_pKeKamcord;
