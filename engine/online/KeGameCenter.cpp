#include "engine/online/KeGameCenter.h"

KeGameCenter* g_pKeGameCenter = nullptr;
std::recursive_mutex KeGameCenter::ms_safeMutex;

void KeGameCenter::Open(const KeGameCenterParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeGameCenter)
        g_pKeGameCenter = new KeGameCenter(params);
}

void KeGameCenter::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeGameCenter;
    g_pKeGameCenter = nullptr;
}
