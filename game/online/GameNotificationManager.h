#pragma once

#include "engine/core/KeStringT.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <mutex>
#include <vector>

// One beaten time waiting to be notified: the friend, the rally's short-name
// hash and the stage id (0 for a championship).
struct TimeBeatenInfo
{
    ProfileId m_friend;
    uint32_t m_uRally = 0;
    uint32_t m_uStage = 0;
};

// While the application is inactive: synchronises the leaderboards every
// 3600 s and turns the newest beaten time into one local notification every
// 900 s (at most four scheduled, the oldest cancelled first). Game thread;
// the merge adds beaten times under ms_safeMutex and m_mutex.
class GameNotificationManager
{
public:
    static void Open();
    static void Close();

    void Update(float dt);
    void OnAppSetInactive();
    void OnAppSetActive();
    void AddTimeBeatenNotification(const ProfileId& friendId, uint32_t rally, uint32_t stage);
    void CheckFuelNotification(float dt);
    void CheckTimeBeatenNotification(float dt);
    void GetTimeBeatenNotificationText(const TimeBeatenInfo& info, KeStringT<unsigned short>& outText) const;

    static const uint32_t k_ACTION_TEXT = 0x3A55F127u;
    static const uint32_t k_MAX_SCHEDULED = 4;

    std::recursive_mutex m_mutex;
    uint32_t m_lastFuel;
    int32_t m_fuelNotificationId;
    float m_syncTimer;
    float m_timeBeatenTimer;
    std::vector<TimeBeatenInfo> m_pendingTimeBeaten;  // a stack: the newest is last
    std::vector<int32_t> m_scheduledIds;              // oldest first

    static std::recursive_mutex ms_safeMutex;

private:
    GameNotificationManager();
    ~GameNotificationManager();
};

extern GameNotificationManager* g_pGameNotificationManager;
