/*
 * Runs the online half of the game in one test process, on top of the save that the base fixture
 * opens. SetUp goes from the save to the engine services and then to the game managers that use
 * them, and TearDown closes these in reverse. Our own traffic uses the store made by the
 * registered factory, while ServerRow writes to the same table directly under another user's
 * credentials, so a test can meet rows it did not upload itself. Results come in when
 * KeOnlineMainQueue is drained, so a test asks for a synchronisation, calls WaitIdle, and only
 * then looks at the save.
 */
#pragma once

#include "../savedata/SaveDataTestContext.h"
#include "../../engine/online/KeTestServer.h"

#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeNotificationManager.h"
#include "engine/online/KeObjectStoreServer.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/online/GameNotificationManager.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "engine/core/KeNameHash.h"

#include <chrono>

// A save with the player (Facebook "me") and two friends (one Cyrillic), the
// leaderboard service on a SQLite table in the test's folder (or, with
// m_pServer set before SetUp, on the hosted test server: this installation
// through its second server, other installations' rows through the first),
// and the game's two managers open. Helpers name what they build.
class OnlineGameTestContext : public SaveDataTestContext
{
protected:
    void SetUp() override
    {
        SaveDataTestContext::SetUp();
        // Must come before the first use of Profiles(), which reaches the save through
        // g_pGameSaveDataManager without checking it.
        OpenManager();
        GameSaveDataProfiles& profiles = Profiles();
        profiles.UpdateMyProfile(Me(), "Me", "", 0);
        profiles.CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_FRIEND, Ann(), "Ann", "", 0);
        profiles.CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_FRIEND, Boris(), "Борис", "", 0);
        // Registered before the leaderboard manager opens. Our store uses server 1 and ServerRow
        // uses server 0, so on the hosted server a friend's row has to cross from one to the
        // other.
        KeLeaderboardManagerPlatform::SetStoreFactory([this] { return MakeStore("me-user.txt", 1); });
        KeLeaderboardParams params;
        // m_table is read here, so a derived fixture that wants its own table sets it before
        // calling this SetUp.
        params.m_name = m_table.c_str();
        if (m_pServer)
        {
            params.m_clientKey = m_pServer->ClientKey().c_str();
            params.m_applicationId = m_pServer->ApplicationId().c_str();
        }
        KeLeaderboardManager::Open(params);
        KeNotificationManager::Open(KeNotificationsParams());
        GameNotificationManager::Open();
        GameLeaderboardManager::Open();
        // The hook reads m_bInactive at each call, so a test can flip the flag in the middle of a
        // run.
        GameLeaderboardManager::ms_isAppInactive = [this] { return m_bInactive; };
    }
    void TearDown() override
    {
        // The game managers close before the engine services beneath them. The queue is cleared
        // after that, so a callback still waiting in it cannot run in a later test.
        GameLeaderboardManager::Close();
        GameNotificationManager::Close();
        KeNotificationManager::Close();
        KeLeaderboardManager::Close();
        KeOnlineMainQueue::Clear();
        // This factory and the inactivity hook are static and capture this fixture, so both must
        // be dropped before it is destroyed.
        KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
        GameLeaderboardManager::ms_isAppInactive = nullptr;
        SaveDataTestContext::TearDown();
    }

    static ProfileId Me() { return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("me")); }
    static ProfileId Ann() { return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("ann")); }
    static ProfileId Boris() { return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("boris")); }

    GameSaveData& Data() { return *g_pGameSaveDataManager->GetSaveData(); }
    GameSaveDataProfiles& Profiles() { return *Data().GetProfiles(); }
    GameSaveDataRally& Pinewood() { return *Data().GetProgress()->GetRallyDataFromShortNameHash(KeNameHash("pinewood")); }
    GameSaveDataStage& Stage0() { return *Pinewood().GetStage(0); }
    GameLeaderboardManager& Manager() { return *g_pGameLeaderboardManager; }

    static LeaderboardScore Score(const char* name, uint32_t type, float time)
    {
        LeaderboardScore s;
        s.m_id = ScoreId(name, type);
        s.SetFloat(time);
        return s;
    }
    // Stores the raw 32-bit word without going through SetFloat, and fixes the score type at 1.
    static LeaderboardScore Packed(const char* name, uint32_t value)
    {
        LeaderboardScore s;
        s.m_id = ScoreId(name, 1);
        s.m_uValue = value;
        return s;
    }
    static UserLeaderboardData Row(const ProfileId& id, std::vector<LeaderboardScore> scores)
    {
        UserLeaderboardData row;
        row.m_idType = id.m_pType->GetName().GetText();
        row.m_userId = id.m_id.GetText();
        row.m_scores = std::move(scores);
        return row;
    }
    // A ghost of three frames whose recorded run took seconds.
    static GameSaveDataGhost Ghost(float seconds)
    {
        // The frames sit at 0, 1 and 2 s and at x = 0, 10 and 20 whatever seconds is. The run's
        // length is carried by times[0] alone.
        std::vector<GhostFrame> frames;
        for (unsigned int i = 0; i < 3; ++i)
            frames.push_back(ServiceRecordGhost::EncodeFrame(
                float(i), KeMatrix4::Translation(KeVector4(10.0f * i, 1, 2, 1)), uint16_t(i == 0)));
        const float times[4] = {seconds, 1.0f, 2.0f, 3.0f};
        GameSaveDataGhost ghost;
        ghost.StoreData(frames, 0xC0FFEE01u, times, VehicleSetup());
        return ghost;
    }
    // A store signed in as the installation whose credentials file is user.
    std::unique_ptr<KeObjectStore> MakeStore(const std::string& user, size_t server) const
    {
        // Without a hosted server the index is ignored: both sides open the same table.db and
        // differ just in their credentials file.
        if (!m_pServer)
            return KeCreateSqliteObjectStore(Path("table.db"), Path(user));
        auto store = KeCreateServerObjectStore(m_pServer->Url(server), Path(user));
        store->SetApplicationKeys(m_pServer->ApplicationId(), m_pServer->ClientKey());
        return store;
    }
    // Writes a row of the table as another installation would.
    void ServerRow(const ProfileId& id, const char* scoreName, float time, const std::vector<uint8_t>& attachment)
    {
        // The credentials name follows the id, such as "user-ann", so a test can act as the same
        // installation again by passing that name to MakeStore.
        auto store = MakeStore(std::string("user-") + id.m_id.GetText(), 0);
        std::string error;
        KeStoreRow row;
        // An id of a kind other than Facebook goes into the googleId column.
        row.m_columns[std::string(id.m_pType->GetName().GetText()) == "Facebook" ? "facebookId" : "googleId"] =
            KeStoreValue::Text(id.m_id.GetText());
        row.m_columns[scoreName] = KeStoreValue::Number(double(time));
        if (!attachment.empty())
        {
            // The file is saved first because the row's "_a" column needs the file id that
            // SaveFile returns.
            std::string fileId;
            // A failed ASSERT leaves this helper but not the test that called it, which runs on
            // without the row.
            ASSERT_TRUE(store->SaveFile(std::string(scoreName) + "_a", attachment, fileId, error)) << error;
            row.m_columns[std::string(scoreName) + "_a"] = KeStoreValue::File(fileId);
        }
        ASSERT_TRUE(store->SaveRow(m_table, row, error)) << error;
    }
    bool WaitIdle()
    {
        // Gives false if the service is still busy after 20 s. The service can be idle between a
        // merge and the upload it chains, so a test that needs that upload waits twice.
        return KeOnlineMainQueue::DrainUntil([] { return g_pKeLeaderboardManager->IsIdle(); }, std::chrono::seconds(20));
    }

    bool m_bInactive = false;
    // Null selects the SQLite table. The fixture does not delete the server.
    KeTestServer* m_pServer = nullptr;
    std::string m_table = "Master";
};
