#include "engine/online/KeGooglePlay.h"

KeGooglePlay* g_pGooglePlay = nullptr;
std::recursive_mutex KeGooglePlay::ms_safeMutex;

void KeGooglePlay::Open(const KeGooglePlayParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pGooglePlay)
        g_pGooglePlay = new KeGooglePlay(params);
}

void KeGooglePlay::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pGooglePlay;
    g_pGooglePlay = nullptr;
}
