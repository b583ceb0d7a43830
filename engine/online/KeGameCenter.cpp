/*
 * Answers sign-in, user, friends and picture requests from the platform account in the profile
 * file. Connect posts its answer to the main queue, and so does RequestFriends once connected,
 * while RequestUser and RequestProfilePictures answer before they return. Connect has to succeed
 * before the other requests deliver data, and pictures also need an earlier friends answer.
 * Picture results go to the social manager, not to this class's listener.
 */
#include "engine/online/KeGameCenter.h"

#include "engine/online/KeOnlineLog.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "engine/online/KeOnlineProfile.h"
#include "engine/online/KeSocialManager.h"

KeGameCenter* g_pKeGameCenter = nullptr;
std::recursive_mutex KeGameCenter::ms_safeMutex;
const char* const KeGameCenter::k_NOT_CONNECTED = "Game cetner not connected or authenticated";

namespace
{
// Reads the file anew on each call, so an edit to it shows in the next request. A failed load is
// only logged; callers decide by m_bPresent.
KeOnlineProfile::Account LoadPlatformAccount()
{
    KeOnlineProfile profile;
    std::string error;
    if (!profile.Load(KeOnlineProfile::GetPath(), error))
        KeOnlineLog("%s", error.c_str());
    return profile.m_platform;
}

// Scales a picture to size x size by nearest texel (premultiplied BGRA stays so).
void Scale(KeSocialProfilePicture& picture, unsigned int size)
{
    std::vector<uint8_t> out(size_t(size) * size * 4);
    for (unsigned int y = 0; y < size; ++y)
        for (unsigned int x = 0; x < size; ++x)
        {
            // Rounds down, so the source index stays below the picture's side: going from width 2
            // to size 4, x = 0, 1, 2, 3 reads texels 0, 0, 1, 1.
            const size_t sx = size_t(x) * picture.m_uWidth / size, sy = size_t(y) * picture.m_uHeight / size;
            for (int c = 0; c < 4; ++c)
                out[(size_t(y) * size + x) * 4 + c] = picture.m_pixels[(sy * picture.m_uWidth + sx) * 4 + c];
        }
    picture.m_uWidth = picture.m_uHeight = size;
    picture.m_pixels = std::move(out);
}
}  // namespace

void KeGameCenter::Open(const KeGameCenterParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pKeGameCenter)
    {
        g_pKeGameCenter = new KeGameCenter(params);
        KeOnlineLog("GameCenter available = %s", g_pKeGameCenter->GetIsSupported() ? "YES" : "NO");
    }
}

void KeGameCenter::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeGameCenter;
    g_pKeGameCenter = nullptr;
}

bool KeGameCenter::GetIsSupported() const
{
    return LoadPlatformAccount().m_bPresent;
}

void KeGameCenter::Connect()
{
    // Without a platform player the listener gets no answer at all; with one, any login setting
    // other than "ok" is reported as a failed sign-in.
    const KeOnlineProfile::Account account = LoadPlatformAccount();
    if (!account.m_bPresent)
        return;
    KeGameCenter* self = this;
    KeOnlineMainQueue::Post([self, ok = account.m_login == "ok"] {
        std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
        // The service may have been closed while the answer was queued. self is compared with the
        // global under the lock before it is used, so a late answer is dropped.
        if (g_pKeGameCenter != self)
            return;
        self->m_bConnected = ok;
        self->OnSignInResult(ok ? 1u : 0u);
    });
}

void KeGameCenter::RequestUser() const
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!m_pListener)
        return;
    if (!m_bConnected)
    {
        m_pListener->OnRequestUserFailure(k_NOT_CONNECTED);
        return;
    }
    KeSocialUser user = LoadPlatformAccount().m_user;
    // The listener gets a user without a picture address; pictures are asked for by id through
    // RequestProfilePictures.
    user.m_pictureUrl = "";
    user.m_idTypeName = "iOS";
    m_pListener->OnRequestUserSuccess(user);
}

void KeGameCenter::RequestFriends() const
{
    if (!m_bConnected)
    {
        if (m_pListener)
            m_pListener->OnRequestFriendsFailure(k_NOT_CONNECTED);
        return;
    }
    const KeGameCenter* self = this;
    // The old list goes at once, so until the posted answer runs no friend can be found by id.
    m_friends.clear();
    KeOnlineMainQueue::Post([self, account = LoadPlatformAccount()] {
        std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
        if (g_pKeGameCenter != self)
            return;
        self->m_friends = account.m_friends;
        self->m_bHaveFriends = true;
        // The addresses are blanked in this copy only. m_friends keeps them, because
        // RequestProfilePictures loads pictures from there.
        std::vector<KeSocialUser> users = account.m_friends;
        for (KeSocialUser& u : users)
        {
            u.m_pictureUrl = "";
            u.m_idTypeName = "iOS";
        }
        if (self->m_pListener)
            self->m_pListener->OnRequestFriendsSuccess(users);
    });
}

void KeGameCenter::RequestProfilePictures(const std::vector<KeStringT<char>>& ids, unsigned int size) const
{
    // A refused request reports nothing for any id. The upper bound on size also limits the buffer
    // that Scale allocates.
    if (!m_bHaveFriends || !m_bConnected || size == 0 || size > KeSocialManager::k_MAX_PICTURE_SIDE)
        return;
    const KeOnlineProfile::Account account = LoadPlatformAccount();
    for (const KeStringT<char>& id : ids)
    {
        const KeSocialUser* player = nullptr;
        if (account.m_user.m_id == id)
            player = &account.m_user;
        // The local player wins over a friend with the same id, and among friends the first match
        // is kept.
        for (const KeSocialUser& f : m_friends)
            if (!player && f.m_id == id)
                player = &f;
        // Taken per id, so the manager is looked up again for each picture and cannot be closed by
        // another thread while its callback runs.
        std::lock_guard<std::recursive_mutex> lock(KeSocialManager::ms_safeMutex);
        if (!g_pKeSocialManager)
            continue;
        if (!player)
        {
            g_pKeSocialManager->OnSocialServiceRequestProfilePictureFailure(id, "iOS", "Failed to find player for picture");
            continue;
        }
        KeSocialProfilePicture picture;
        picture.m_ownerId = id;
        picture.m_ownerIdTypeName = "iOS";
        std::string reason;
        if (!KeSocialManager::LoadPicture(player->m_pictureUrl.GetText() ? player->m_pictureUrl.GetText() : "", picture,
                                          reason))
        {
            g_pKeSocialManager->OnSocialServiceRequestProfilePictureFailure(id, "iOS", "Failed to download picture");
            continue;
        }
        Scale(picture, size);
        picture.m_url = "";
        g_pKeSocialManager->OnSocialServiceRequestProfilePictureSuccess(picture);
    }
}
