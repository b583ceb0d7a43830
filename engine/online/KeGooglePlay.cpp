/*
 * Open and Close take the same mutex, so two threads opening at once still create one instance;
 * Close does nothing harmful when none exists.
 */
#include "engine/online/KeGooglePlay.h"

KeGooglePlay* g_pKeGooglePlay = nullptr;
std::recursive_mutex KeGooglePlay::ms_safeMutex;

void KeGooglePlay::Open(const KeGooglePlayParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeGooglePlay)
        g_pKeGooglePlay = new KeGooglePlay(params);
}

void KeGooglePlay::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeGooglePlay;
    g_pKeGooglePlay = nullptr;
}
