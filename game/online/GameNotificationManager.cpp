/*
 * Turns queued beaten times into local notifications and drives the periodic leaderboard
 * synchronisation, through one global instance made by Open and destroyed by Close.
 * AddTimeBeatenNotification fills the pending list; Update, fed with elapsed seconds, drains it
 * one entry per interval through CheckTimeBeatenNotification, which has
 * GetTimeBeatenNotificationText build the body from the save data. Another thread may add entries,
 * so adding and draining both hold m_mutex. Going inactive restarts the timers and empties both
 * lists, and coming back cancels whatever was scheduled.
 */
#include "game/online/GameNotificationManager.h"

#include "engine/online/KeNotificationManager.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/savedata/GameSaveDataMessages.h"

GameNotificationManager* g_pGameNotificationManager = nullptr;
std::recursive_mutex GameNotificationManager::ms_safeMutex;

namespace
{
GameSaveData* SaveData()
{
    // Null while there is no save-data manager, so callers test the result before using it.
    return g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
}

uint32_t CurrentFuel()
{
    GameSaveData* data = SaveData();
    return data ? data->GetProgress()->m_fuel.GetFuel() : 0;
}

void SetText(KeStringT<unsigned short>& out, const char* text)
{
    KeUTF8toKeString16(text, out);
}
}  // namespace

GameNotificationManager::GameNotificationManager()
    : m_lastFuel(0), m_fuelNotificationId(-1), m_syncTimer(0.0f), m_timeBeatenTimer(0.0f)
{
}

GameNotificationManager::~GameNotificationManager()
{
    // Cancelled before the ids are cleared, since the ids are what a single cancellation would
    // need.
    if (g_pKeNotificationManager)
        g_pKeNotificationManager->CancelAllNotifications();
    m_fuelNotificationId = -1;
    m_scheduledIds.clear();
    m_pendingTimeBeaten.clear();
}

void GameNotificationManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    // A second Open keeps the existing instance with its timers and lists.
    if (!g_pGameNotificationManager)
        g_pGameNotificationManager = new GameNotificationManager();
}

void GameNotificationManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pGameNotificationManager;
    g_pGameNotificationManager = nullptr;
}

void GameNotificationManager::Update(float dt)
{
    // Held for the whole step: AddTimeBeatenNotification can push from another thread, and a push
    // may move the vector's storage while it is being read here.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CheckFuelNotification(dt);
    m_syncTimer += dt;
    if (m_syncTimer >= 3600.0f)
    {
        // Set to zero rather than reduced by 3600, so any overshoot is dropped and one very large
        // dt gives one synchronisation, not several.
        m_syncTimer = 0.0f;
        if (g_pGameLeaderboardManager)
            g_pGameLeaderboardManager->SynchroniseOnlineLeaderboardScores();
    }
    CheckTimeBeatenNotification(dt);
}

void GameNotificationManager::CheckFuelNotification(float dt)
{
    // Fuel is unlimited: the tank always reads full, so no fuel notification is due.
    if (GameSaveData* data = SaveData())
        data->GetProgress()->m_fuel.Update(dt);
    m_lastFuel = CurrentFuel();
}

void GameNotificationManager::CheckTimeBeatenNotification(float dt)
{
    m_timeBeatenTimer += dt;
    if (m_timeBeatenTimer < 900.0f)
        return;
    // Restarted before the empty test, so a time queued just after an idle check waits the full
    // 900 s for the next one.
    m_timeBeatenTimer = 0.0f;
    if (m_pendingTimeBeaten.empty())
        return;
    // Makes room first: with four ids held, the front one goes and three remain, so the push at
    // the end brings the list back to four. An id of -1 was recorded without a notification
    // manager, so there is nothing to cancel for it.
    if (m_scheduledIds.size() >= k_MAX_SCHEDULED)
    {
        const int32_t oldest = m_scheduledIds.front();
        m_scheduledIds.erase(m_scheduledIds.begin());
        if (g_pKeNotificationManager && oldest != -1)
            g_pKeNotificationManager->CancelNotification(oldest);
    }
    const KeStringT<unsigned short> action = GameSaveDataServices::Get().GetString(k_ACTION_TEXT);
    // Copied before pop_back destroys the element. Three waiting entries go out newest to oldest,
    // one per interval.
    const TimeBeatenInfo info = m_pendingTimeBeaten.back();
    m_pendingTimeBeaten.pop_back();
    KeStringT<unsigned short> body;
    GetTimeBeatenNotificationText(info, body);
    int32_t id = -1;
    if (g_pKeNotificationManager)
        id = g_pKeNotificationManager->TriggerNotification(action, body, "time_notification",
                                                           "kesta_rally_notification");
    if (m_scheduledIds.size() < k_MAX_SCHEDULED)
        m_scheduledIds.push_back(id);
}

void GameNotificationManager::GetTimeBeatenNotificationText(const TimeBeatenInfo& info,
                                                            KeStringT<unsigned short>& outText) const
{
    // Emptied first, so a format that FormatTakes refuses leaves an empty text instead of the
    // caller's old one. The failed lookups below put their reason into the text itself, as there
    // is no return value.
    outText = KeStringT<unsigned short>();
    GameSaveData* data = SaveData();
    GameSaveDataRally* rally = data ? data->GetProgress()->GetRallyDataFromShortNameHash(info.m_uRally) : nullptr;
    if (!rally)
    {
        SetText(outText, "Invalid Zorav Id");
        return;
    }
    const Profile* profile = data->GetProfiles()->GetProfile(info.m_friend);
    if (!profile)
    {
        SetText(outText, "Invalid Profile Id");
        return;
    }
    // Names are UTF-8: decoded, so a Cyrillic name reads as itself.
    KeStringT<unsigned short> friendName, rallyName;
    KeUTF8toKeString16(profile->m_name.GetText() ? profile->m_name.GetText() : "", friendName);
    KeUTF8toKeString16(rally->GetDef().m_name.c_str(), rallyName);
    GameSaveDataServices& services = GameSaveDataServices::Get();
    // The stage id is looked up inside the rally found above, so it only has meaning together with
    // m_uRally.
    if (info.m_uStage != 0)
    {
        const GameSaveDataStage* stage = rally->GetStageData(info.m_uStage);
        if (!stage)
        {
            SetText(outText, "Invalid Stage Id");
            return;
        }
        KeStringT<unsigned short> stageName;
        KeUTF8toKeString16(stage->GetDef().m_name.c_str(), stageName);
        const KeStringT<unsigned short> format = services.GetString(GameSaveDataMessages::k_FORMAT_STAGE);
        // Sprintf trusts its format, and one with more placeholders than arguments would read past
        // them, so the placeholders are checked first. The arguments are in the fixed order
        // friend, stage, rally.
        if (GameSaveDataServices::FormatTakes(format, "sss"))
            outText.Sprintf(format.GetText(), friendName.GetText(), stageName.GetText(), rallyName.GetText());
        return;
    }
    const KeStringT<unsigned short> format = services.GetString(GameSaveDataMessages::k_FORMAT_RALLY);
    if (GameSaveDataServices::FormatTakes(format, "ss"))
        outText.Sprintf(format.GetText(), friendName.GetText(), rallyName.GetText());
}

void GameNotificationManager::OnAppSetInactive()
{
    m_lastFuel = CurrentFuel();
    // Both intervals count from this moment, so the first notification comes no sooner than 900 s
    // after going inactive.
    m_syncTimer = 0.0f;
    m_timeBeatenTimer = 0.0f;
    m_scheduledIds.clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Entries queued earlier are dropped; only times added from here on can become notifications.
    m_pendingTimeBeaten.clear();
}

void GameNotificationManager::OnAppSetActive()
{
    // Cancels everything rather than walking m_scheduledIds, which also covers ids that
    // OnAppSetInactive has already forgotten.
    if (g_pKeNotificationManager)
        g_pKeNotificationManager->CancelAllNotifications();
    m_fuelNotificationId = -1;
    m_scheduledIds.clear();
}

void GameNotificationManager::AddTimeBeatenNotification(const ProfileId& friendId, uint32_t rally, uint32_t stage)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // True only before the first entry, because clear and pop_back keep the capacity. The 32 is no
    // limit: a 33rd waiting entry makes the vector grow.
    if (m_pendingTimeBeaten.capacity() == 0)
        m_pendingTimeBeaten.reserve(32);
    m_pendingTimeBeaten.push_back({friendId, rally, stage});
}
