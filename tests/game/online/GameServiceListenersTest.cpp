#include "OnlineGameTestContext.h"

#include "engine/online/KeChartBoost.h"
#include "engine/online/KeKamcord.h"
#include "game/online/GameServiceListeners.h"
#include "game/savedata/GameSaveDataProfilePictures.h"

#include <mutex>

// The listeners only latch what the services report; the game thread's
// Update applies it to the save data.
class GameServiceListenersTest : public OnlineGameTestContext
{
protected:
    uint32_t Flags() { return Data().GetProgress()->m_uFlags; }
    // One game-thread loop: the listener, then the save manager's write.
    template <class L>
    void Loop(L& listener)
    {
        listener.Update(0.0f);
        g_pGameSaveDataManager->Update(0.0f);
    }
};

// The first social sign-in gives the first-login and free-refill flags and
// saves; later sign-ins neither set them again nor save, and a failed
// sign-in is consumed by the next Update without a trace.
TEST_F(GameServiceListenersTest, TheFirstSignInSetsItsFlagsOnceWithASaveAndAFailureIsConsumed)
{
    GameSocialListener social;
    const uint32_t before = Flags();
    ASSERT_EQ(0u, before & (GameSocialListener::k_FLAG_FIRST_LOGIN | GameSocialListener::k_FLAG_FREE_REFILL));

    social.OnSessionOpenFailure("Facebook", "Cancelled");
    const uint32_t saves = g_pGameSaveDataManager->GetSaveCount();
    Loop(social);
    EXPECT_EQ(before, Flags());
    EXPECT_EQ(saves, g_pGameSaveDataManager->GetSaveCount());
    EXPECT_EQ(GameServiceListenerState::SIGN_IN_NONE, social.m_uSignInState.load());

    social.OnSessionOpenSuccess("Facebook");
    Loop(social);
    EXPECT_EQ(GameSocialListener::k_FLAG_FIRST_LOGIN | GameSocialListener::k_FLAG_FREE_REFILL,
              Flags() & (GameSocialListener::k_FLAG_FIRST_LOGIN | GameSocialListener::k_FLAG_FREE_REFILL));
    EXPECT_EQ(saves + 1, g_pGameSaveDataManager->GetSaveCount());

    social.OnSessionOpenSuccess("Facebook");
    Loop(social);
    EXPECT_EQ(saves + 1, g_pGameSaveDataManager->GetSaveCount());
}

// A sign-out zeroes that kind's upload and download times, so the next
// synchronisation fetches and uploads at once, and tells the front end; the
// other kind keeps its times.
TEST_F(GameServiceListenersTest, ASignOutZeroesThatKindsLeaderboardTimes)
{
    GameSocialListener social;
    GameCenterListener platform;
    uint32_t told = 0;
    GameServiceListenerState::ms_onSignOut = [&told] { ++told; };
    GameSaveDataProgress& progress = *Data().GetProgress();
    const uint32_t facebook = ProfileIdType::FACEBOOK.GetHash();
    const uint32_t ios = ProfileIdType::IOS.GetHash();
    for (uint32_t kind : {facebook, ios})
        progress.m_lastUploadTimes[kind] = progress.m_lastDownloadTimes[kind] = 1700000000;

    social.OnSessionCloseSuccess("Facebook");
    Loop(social);
    EXPECT_EQ(0u, progress.m_lastUploadTimes[facebook]);
    EXPECT_EQ(0u, progress.m_lastDownloadTimes[facebook]);
    EXPECT_EQ(1700000000u, progress.m_lastUploadTimes[ios]);
    EXPECT_EQ(1u, told);

    platform.OnSignOut();
    Loop(platform);
    EXPECT_EQ(0u, progress.m_lastUploadTimes[ios]);
    EXPECT_EQ(0u, progress.m_lastDownloadTimes[ios]);
    EXPECT_EQ(2u, told);
    GameServiceListenerState::ms_onSignOut = nullptr;
}

// A delivered picture names its owner's kind by text. A kind this game does
// not know reads as NONE: the picture goes to that id, never to the friend of
// a known kind who has the same id text, whose picture stays as it was.
TEST_F(GameServiceListenersTest, APictureOfAnUnknownKindReadsNoneAndLeavesTheKnownKindsPicture)
{
    GameSocialListener social;
    GameSaveDataProfilePictures& pictures = Profiles().GetPictures();
    const ProfileId none(&ProfileIdType::NONE, KeStringT<char>("ann"));
    pictures.Insert(Ann(), 0);
    pictures.Insert(none, 0);

    KeSocialProfilePicture picture;
    picture.m_ownerId = KeStringT<char>("ann");
    picture.m_url = KeStringT<char>("https://pictures.example/ann.png");
    picture.m_uWidth = picture.m_uHeight = 4;
    picture.m_pixels.assign(4 * 4 * 4, 0x80);
    for (const char* kind : {"Myspace", ""})
    {
        SCOPED_TRACE(kind);
        picture.m_ownerIdTypeName = KeStringT<char>(kind);
        social.OnSessionRequestProfilePictureSuccess(picture);
        std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
        EXPECT_EQ(0u, pictures.GetPicture(Ann())->m_uWidth) << "Facebook's Ann keeps her picture";
        EXPECT_EQ(4u, pictures.GetPicture(none)->m_uWidth);
        pictures.GetPicture(none)->m_uWidth = 0;
    }
    picture.m_ownerIdTypeName = KeStringT<char>("Facebook");
    social.OnSessionRequestProfilePictureSuccess(picture);
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
    EXPECT_EQ(4u, pictures.GetPicture(Ann())->m_uWidth) << "the known kind's own delivery still lands";
}

// The hooks of services this platform does not have: nothing calls back (no
// video refill appears), and the video-sharing option reaches the video
// service's word.
TEST_F(GameServiceListenersTest, StubServicesKeepTheirWordsAndNeverCallBack)
{
    KeChartBoost::Open(KeChartBoostParams());
    KeKamcord::Open(KeKamcordParams());
    ChartBoostListener adverts;
    g_pKeChartBoost->m_pListener = &adverts;
    const uint32_t flags = Flags();
    for (int i = 0; i < 3; ++i)
        KeOnlineMainQueue::Drain();
    EXPECT_EQ(flags, Flags()) << "no video was watched";

    GameOnlineLink link;
    for (uint32_t on : {0u, 1u, 0u})
    {
        link.SetVideoSharingSwitch(on);
        EXPECT_EQ(on, g_pKeKamcord->m_uEnabled);
    }
    KeKamcord::Close();
    KeChartBoost::Close();
}
