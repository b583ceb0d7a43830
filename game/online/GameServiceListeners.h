#pragma once

#include "engine/online/KeChartBoost.h"
#include "engine/online/KeGameCenter.h"
#include "engine/online/KeGooglePlay.h"
#include "engine/online/KeSocialManager.h"
#include "game/savedata/GameSaveDataServices.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The game's listeners on the outside services. Callbacks only latch a word
// or queue data into the save data under its locks; Update (game thread)
// applies what was latched. The words are exchanged atomically, so a sign-in
// reported while Update runs is kept for the next Update, never lost.
class GameServiceListenerState
{
public:
    enum : uint32_t
    {
        SIGN_IN_NONE = 0,
        SIGN_IN_FAILED = 1,
        SIGN_IN_OK = 2,
    };
    std::atomic<uint32_t> m_uSignInState{SIGN_IN_NONE};
    std::atomic<uint32_t> m_uSignedOut{0};
    // Told when a sign-out was applied (the front end refreshes its header); may be empty.
    static std::function<void()> ms_onSignOut;

protected:
    // Zeroes both leaderboard times of the kind, so its next sync fetches and uploads at once.
    static void ResetLeaderboardTimes(const char* kind);
};

class GameSocialListener final : public KeSocialListener, public GameServiceListenerState
{
public:
    void Update(float dt);

    void OnSessionCloseSuccess(const KeStringT<char>&) override { m_uSignedOut.store(1); }
    void OnSessionOpenSuccess(const KeStringT<char>&) override;
    void OnSessionOpenFailure(const KeStringT<char>&, const KeStringT<char>&) override { m_uSignInState.store(SIGN_IN_FAILED); }
    void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) override;
    void OnRequestFriendsFailure(const KeStringT<char>&) override {}
    void OnRequestUserSuccess(const KeSocialUser& user) override;
    void OnRequestUserFailure(const KeStringT<char>&) override {}
    void OnSessionRequestProfilePictureSuccess(const KeSocialProfilePicture& picture) override;
    void OnSessionRequestProfilePictureFailure(const KeStringT<char>&, const KeStringT<char>&,
                                               const KeStringT<char>&) override {}

    static const uint32_t k_FLAG_FIRST_LOGIN = 0x10u;
    static const uint32_t k_FLAG_FREE_REFILL = 0x200u;
};

class GameCenterListener final : public KeGameCenter::Listener, public GameServiceListenerState
{
public:
    void Update(float dt);
    void OnSignInResult(unsigned int signedIn) override { m_uSignInState.store(signedIn ? SIGN_IN_OK : SIGN_IN_FAILED); }
    void OnSignOut() override { m_uSignedOut.store(1); }
    void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) const override;
    void OnRequestFriendsFailure(const KeStringT<char>&) const override {}
    void OnRequestUserSuccess(const KeSocialUser& user) const override;
    void OnRequestUserFailure(const KeStringT<char>&) const override {}
};

class GooglePlayListener final : public KeGooglePlay::Listener, public GameServiceListenerState
{
public:
    void Update(float dt);
    void OnSignInResult(unsigned int signedIn) override { m_uSignInState.store(signedIn ? SIGN_IN_OK : SIGN_IN_FAILED); }
    void OnSignOut() override { m_uSignedOut.store(1); }
    void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) const override;
    void OnRequestFriendsFailure(const KeStringT<char>&) const override {}
    void OnRequestUserSuccess(const KeSocialUser& user) const override;
    void OnRequestUserFailure(const KeStringT<char>&) const override {}

    static const uint32_t k_FLAG_SIGNED_OUT = 0x2000u;
};

class ChartBoostListener final : public KeChartBoost::Listener
{
public:
    void OnCompletedVideo() override;
    static const uint32_t k_FLAG_VIDEO_REFILL = 0x4000u;
};

// Hands the save data's online requests to the services (friends, pictures,
// synchronisation, score refreshes, the notification and video switches).
class GameOnlineLink final : public GameSaveDataOnlineLink
{
public:
    void SynchroniseOnlineLeaderboardScores() override;
    void OnUpdatedScores() override;
    void RequestFriends(const char* service) override;
    void RequestProfilePictures(const GameSaveDataPictureRequest& request) override;
    void SetNotificationsSwitch(uint32_t on) override;
    void SetVideoSharingSwitch(uint32_t on) override;
};
