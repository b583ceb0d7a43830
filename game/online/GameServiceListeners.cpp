/*
 * Carries results from the online services into the save data, and the save data's requests back
 * out. The service callbacks latch sign-in and sign-out words or queue users; the Update of each
 * sign-in listener swaps those words back to idle and applies what they held. GameOnlineLink works
 * the other way, handing a request to the matching service manager and dropping it when that
 * manager is absent. The main shared lock is GameSaveDataManager::ms_safeMutex, and where the
 * picture mutex is needed too, it is taken second.
 */
#include "game/online/GameServiceListeners.h"

#include "engine/online/KeKamcord.h"
#include "engine/online/KeNotificationManager.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProfilePictures.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"

std::function<void()> GameServiceListenerState::ms_onSignOut;

namespace
{
GameSaveData* SaveData()
{
    return g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
}

void QueueFriends(const std::vector<KeSocialUser>& friends)
{
    // Taken before the save data is looked up and held until the friends are queued, so both
    // happen in one locked step.
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataManager::ms_safeMutex);
    if (GameSaveData* data = SaveData())
        data->GetProfiles()->QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND, friends);
}

void ValidateAchievements()
{
    if (GameSaveData* data = SaveData())
        data->GetProgress()->GetAchievements().ValidateExistingAchievements();
}
}  // namespace

void GameServiceListenerState::ResetLeaderboardTimes(const char* kind)
{
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataManager::ms_safeMutex);
    GameSaveData* data = SaveData();
    if (!data)
        return;
    // The upload and download times are keyed by the hash of the id type, so kind must be the
    // type's exact name; the listeners here pass "Facebook", "iOS" and "Google".
    const uint32_t hash = ProfileIdType::GetIdType(KeStringT<char>(kind))->GetHash();
    data->GetProgress()->m_lastUploadTimes[hash] = 0;
    data->GetProgress()->m_lastDownloadTimes[hash] = 0;
}

// ---- Social network -----------------------------------------------------------------

void GameSocialListener::OnSessionOpenSuccess(const KeStringT<char>&)
{
    // The user request goes out straight from the callback, while the first-login grant waits for
    // Update by way of the latched word.
    if (g_pKeSocialManager)
        g_pKeSocialManager->RequestUser();
    m_uSignInState.store(SIGN_IN_OK);
}

void GameSocialListener::OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends)
{
    QueueFriends(friends);
}

void GameSocialListener::OnRequestUserSuccess(const KeSocialUser& user)
{
    // The lock comes before the manager test, so the pointer is tested and used under the same
    // lock.
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataManager::ms_safeMutex);
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->QueueUpdateOurFacebookProfile(user);
}

void GameSocialListener::OnSessionRequestProfilePictureSuccess(const KeSocialProfilePicture& picture)
{
    const ProfileId id(ProfileIdType::GetIdType(picture.m_ownerIdTypeName), picture.m_ownerId);
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataManager::ms_safeMutex);
    GameSaveData* data = SaveData();
    if (!data)
        return;
    data->GetProfiles()->UpdateProfilePictureUrl(id, picture.m_url);
    // Nested inside the save-data lock. Code that needs both must take them in this order, or two
    // threads can deadlock.
    std::lock_guard<std::recursive_mutex> pictureLock(GameSaveDataProfilePictures::GetMutex());
    data->GetProfiles()->GetPictures().ThreadUpdateProfilePictureData(id, picture);
}

void GameSocialListener::Update(float)
{
    // The exchange also consumes a failed sign-in, which has no further effect here.
    const uint32_t state = m_uSignInState.exchange(SIGN_IN_NONE);
    if (state == SIGN_IN_OK)
    {
        std::lock_guard<std::recursive_mutex> lock(GameSaveDataManager::ms_safeMutex);
        GameSaveData* data = SaveData();
        // The first-login bit makes the grant a one-time one: it is set together with the refill
        // bit (0x10 | 0x200 = 0x210), so later sign-ins skip this block.
        if (data && !(data->GetProgress()->m_uFlags & k_FLAG_FIRST_LOGIN))
        {
            data->GetProgress()->m_uFlags |= k_FLAG_FIRST_LOGIN | k_FLAG_FREE_REFILL;
            data->GetProgress()->TestFreeRefillTank();
            // Asks for a save so that the first-login bit is written out with the refill. The
            // manager cannot be null here, because data was obtained through it.
            g_pGameSaveDataManager->RequestSave();
        }
    }
    // Handled after the sign-in, so when both words are latched for one Update the sign-out takes
    // effect last.
    if (m_uSignedOut.exchange(0))
    {
        ResetLeaderboardTimes("Facebook");
        // Calling an empty std::function throws, so an unset handler is skipped.
        if (ms_onSignOut)
            ms_onSignOut();
    }
}

// ---- Platform game service ---------------------------------------------------------------

void GameCenterListener::OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) const
{
    QueueFriends(friends);
}

void GameCenterListener::OnRequestUserSuccess(const KeSocialUser& user) const
{
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->QueueUpdateOurPlatformProfile(user);
}

void GameCenterListener::Update(float)
{
    // The state is cleared whatever it held; a failed sign-in is consumed and ignored.
    if (m_uSignInState.exchange(SIGN_IN_NONE) == SIGN_IN_OK)
    {
        if (g_pKeGameCenter)
            g_pKeGameCenter->RequestUser();
        ValidateAchievements();
    }
    if (m_uSignedOut.exchange(0))
    {
        ResetLeaderboardTimes("iOS");
        if (ms_onSignOut)
            ms_onSignOut();
    }
}

// ---- The other platform's game service ---------------------------------------------------

void GooglePlayListener::OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) const
{
    QueueFriends(friends);
}

void GooglePlayListener::OnRequestUserSuccess(const KeSocialUser& user) const
{
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->QueueUpdateOurPlatformProfile(user);
}

void GooglePlayListener::Update(float)
{
    const uint32_t state = m_uSignInState.exchange(SIGN_IN_NONE);
    // Any reported result, failure included, clears the signed-out bit; only a successful one goes
    // on to request the user and validate achievements.
    if (state != SIGN_IN_NONE)
    {
        if (GameSaveData* data = SaveData())
            data->GetProgress()->m_uFlags &= ~k_FLAG_SIGNED_OUT;
        if (state == SIGN_IN_OK)
        {
            if (g_pKeGooglePlay)
                g_pKeGooglePlay->RequestUser();
            ValidateAchievements();
        }
    }
    if (m_uSignedOut.exchange(0))
    {
        // The bit stays set in the progress flags until a later sign-in result clears it above.
        if (GameSaveData* data = SaveData())
            data->GetProgress()->m_uFlags |= k_FLAG_SIGNED_OUT;
        ResetLeaderboardTimes("Google");
        if (ms_onSignOut)
            ms_onSignOut();
    }
}

void ChartBoostListener::OnCompletedVideo()
{
    // Applied at once instead of being latched for an Update, so the lock has to cover both the
    // flag and the refill test.
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataManager::ms_safeMutex);
    if (GameSaveData* data = SaveData())
    {
        data->GetProgress()->m_uFlags |= k_FLAG_VIDEO_REFILL;
        data->GetProgress()->TestFreeRefillTank();
    }
}

// ---- Save data's requests -------------------------------------------------------------------

void GameOnlineLink::SynchroniseOnlineLeaderboardScores()
{
    if (g_pGameLeaderboardManager)
        g_pGameLeaderboardManager->SynchroniseOnlineLeaderboardScores();
}

void GameOnlineLink::OnUpdatedScores()
{
    if (g_pGameLeaderboardManager)
        g_pGameLeaderboardManager->OnUpdatedScores();
}

void GameOnlineLink::RequestFriends(const char* service)
{
    // A std::string must not be built from a null pointer, so null becomes an empty name, which
    // matches none of the services.
    const std::string kind = service ? service : "";
    // When the named service has no manager, its own test fails and the other names do not match,
    // so the request ends without effect.
    if (kind == "Facebook" && g_pKeSocialManager)
        g_pKeSocialManager->RequestFriends();
    else if (kind == "Google" && g_pKeGooglePlay)
        g_pKeGooglePlay->RequestFriends();
    else if (kind == "iOS" && g_pKeGameCenter)
        g_pKeGameCenter->RequestFriends();
}

void GameOnlineLink::RequestProfilePictures(const GameSaveDataPictureRequest& request)
{
    std::vector<KeStringT<char>> ids, types, urls;
    for (const std::string& s : request.m_ids)
        ids.emplace_back(s.c_str());
    // The game service needs only the ids and the size, so this branch returns before the type
    // names and addresses are converted.
    if (request.m_uGameService)
    {
        if (g_pKeGameCenter)
            g_pKeGameCenter->RequestProfilePictures(ids, request.m_uSize);
        return;
    }
    for (const std::string& s : request.m_typeNames)
        types.emplace_back(s.c_str());
    for (const std::string& s : request.m_urls)
        urls.emplace_back(s.c_str());
    if (g_pKeSocialManager)
        g_pKeSocialManager->RequestProfilePictures(ids, types, urls, request.m_uSize);
}

void GameOnlineLink::SetNotificationsSwitch(uint32_t on)
{
    // A switch set while there is no manager is not remembered here; the caller has to set it
    // again once one exists.
    if (g_pKeNotificationManager)
        g_pKeNotificationManager->m_enabled = on;
}

void GameOnlineLink::SetVideoSharingSwitch(uint32_t on)
{
    if (g_pKeKamcord)
        g_pKeKamcord->m_uEnabled = on;
}
