/*
 * Keeps one global instance under a recursive mutex; Close nulls the pointer after deleting, so a
 * later Open can create a new one.
 */
#include "engine/online/KeChartBoost.h"

KeChartBoost* g_pKeChartBoost = nullptr;
std::recursive_mutex KeChartBoost::ms_safeMutex;

void KeChartBoost::Open(const KeChartBoostParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeChartBoost)
        g_pKeChartBoost = new KeChartBoost(params);
}

void KeChartBoost::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeChartBoost;
    g_pKeChartBoost = nullptr;
}
