#pragma once

#include "engine/app/linux/KeEventTracker_Platform.h"

#include <mutex>

class KeAnalyticEvent;

// Nothing the application fills.
struct KeEventTrackerParams
{
    unsigned int m_uReserved = 0;
};

// Sends analytics events and reports each start of the application. The singleton
// g_pKeEventTracker is created by Open and destroyed by Close (both under
// ms_safeMutex, game thread); TrackEvent takes no lock and is called from the game
// thread only. Delivery belongs to the platform half: the tracker neither queues nor
// retries and learns nothing about success.
class KeEventTracker
{
public:
    static void Open(const KeEventTrackerParams& params);
    static void Close();

    void TrackEvent(const KeAnalyticEvent& event);

    KeEventTracker_Platform m_platform;

    static std::recursive_mutex ms_safeMutex;

private:
    KeEventTracker() = default;
};

extern KeEventTracker* g_pKeEventTracker;
