/*
 * Keeps the single event tracker and hands each event straight to its platform half. The object
 * exists only between Open and Close, so TrackEvent has to fall between them.
 */
#include "engine/app/KeEventTracker.h"

#include "engine/app/KeAnalyticEvent.h"

KeEventTracker* g_pKeEventTracker = nullptr;
std::recursive_mutex KeEventTracker::ms_safeMutex;

void KeEventTracker::Open(const KeEventTrackerParams&)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (g_pKeEventTracker)
        return;
    g_pKeEventTracker = new KeEventTracker();
    g_pKeEventTracker->m_platform.Open();
}

void KeEventTracker::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    // Deleting null does nothing, so an extra Close has no effect.
    delete g_pKeEventTracker;
    g_pKeEventTracker = nullptr;
}

void KeEventTracker::TrackEvent(const KeAnalyticEvent& event)
{
    m_platform.TrackEvent(event);
}
