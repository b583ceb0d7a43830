/*
 * Creates and destroys the single global instance under one recursive mutex; parameters passed to
 * Open while it exists are ignored.
 */
#include "engine/online/KeKamcord.h"

KeKamcord* g_pKeKamcord = nullptr;
std::recursive_mutex KeKamcord::ms_safeMutex;

void KeKamcord::Open(const KeKamcordParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeKamcord)
        g_pKeKamcord = new KeKamcord(params);
}

void KeKamcord::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeKamcord;
    g_pKeKamcord = nullptr;
}
