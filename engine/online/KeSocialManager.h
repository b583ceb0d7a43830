#pragma once

#include "engine/core/KeStringT.h"

#include <mutex>

// What KeSocialManager::Open is given; a copy is kept for the life of the service.
struct KeSocialParams
{
    KeStringT<char> m_applicationId;   // the social network's application id
};

// The service singleton for social-network login, friends, pictures and posts. On this platform the outside service is not
// reached: the singleton keeps the parameters it was opened with (keys included,
// never logged) so that the game can run and its calls have somewhere to go.
// Open and Close run on the game thread under ms_safeMutex.
class KeSocialManager
{
public:
    // Creates the singleton with a copy of the parameters; a second Open does nothing.
    static void Open(const KeSocialParams& params);
    // Destroys the singleton when it exists.
    static void Close();

    const KeSocialParams& GetParams() const { return m_params; }

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeSocialManager(const KeSocialParams& params) : m_params(params) {}

    KeSocialParams m_params;
};

extern KeSocialManager* g_pKeSocialManager;
