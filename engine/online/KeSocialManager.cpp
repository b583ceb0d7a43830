/*
 * Answers sign-in, player and friend requests from the social account in the profile file, which
 * Login, RequestUser and RequestFriends read afresh. They load it on the calling thread, capture
 * it in a work item and post that to the main queue; the item runs on the draining thread and fans
 * the outcome out to the listeners. Pictures skip the queue: they are read, decoded and reported
 * before the request returns. Open makes the single instance and Close deletes it, both under the
 * mutex that posted work also takes.
 */
#include "engine/online/KeSocialManager.h"

#include "engine/online/KeOnlineLog.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "engine/online/KeObjectStoreServer.h"

#include <png.h>

#include <algorithm>
#include <fstream>

KeSocialManager* g_pKeSocialManager = nullptr;
std::recursive_mutex KeSocialManager::ms_safeMutex;

namespace
{
// Answers are delivered later, and only while the same service instance lives.
void PostToService(KeSocialManager* service, std::function<void(KeSocialManager&)> work)
{
    KeOnlineMainQueue::Post([service, work] {
        // Held while work runs, so Open or Close on another thread waits until the answer has been
        // delivered.
        std::lock_guard<std::recursive_mutex> lock(KeSocialManager::ms_safeMutex);
        // The captured pointer may be stale after Close, so it is compared with the live instance
        // before anything is read through it; a mismatch drops the answer.
        if (g_pKeSocialManager == service && service)
            work(*service);
    });
}
}  // namespace

void KeSocialManager::Open(const KeSocialParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    // A second Open keeps the running instance and its first parameters.
    if (!g_pKeSocialManager)
        g_pKeSocialManager = new KeSocialManager(params);
}

void KeSocialManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pKeSocialManager;
    // Work still in the queue fails its instance check once this is null, and a repeated Close
    // deletes nothing.
    g_pKeSocialManager = nullptr;
}

void KeSocialManager::RemoveListener(KeSocialListener* listener)
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
    {
        if (m_listeners[i] == listener)
        {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B. Only the first match goes; a listener added twice needs two removals.
            m_listeners[i] = m_listeners.back();
            m_listeners.pop_back();
            return;
        }
    }
}

template <typename F>
void KeSocialManager::FanOut(F f)
{
    // Indexing with the size read anew each turn lets a callback add a listener, which could
    // invalidate iterators; the new one is called in the same round.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        f(*m_listeners[i]);
}

KeOnlineProfile::Account KeSocialManager::LoadAccount() const
{
    KeOnlineProfile profile;
    std::string error;
    // A bad profile is only logged, and the lines before the error still count. A missing file is
    // no error and leaves m_bPresent false.
    if (!profile.Load(KeOnlineProfile::GetPath(), error))
        KeOnlineLog("%s", error.c_str());
    return profile.m_social;
}

void KeSocialManager::Login()
{
    const KeOnlineProfile::Account account = LoadAccount();
    PostToService(this, [account](KeSocialManager& s) {
        if (account.m_login == "cancelled")
            s.OnSocialServiceOpenSessionFailure("Facebook", "Cancelled");
        else if (account.m_login == "error" || !account.m_bPresent)
            s.OnSocialServiceOpenSessionFailure(
                "Facebook", account.m_bPresent ? account.m_loginError.c_str() : "no social account in the profile");
        else
        {
            // Set before the fan-out, so a listener asking IsLoggedIn in its callback gets true.
            s.m_bLoggedIn = true;
            s.OnSocialServiceOpenSessionSuccess("Facebook");
        }
    });
}

void KeSocialManager::Logout()
{
    // Takes effect at once, not through the queue: user and friend requests still waiting will
    // find the flag cleared and answer with a failure.
    m_bLoggedIn = false;
    m_bPublish = false;
}

void KeSocialManager::RequestPublishPermissions()
{
    PostToService(this, [](KeSocialManager& s) {
        s.m_bPublish = s.m_bLoggedIn;
        KeOnlineLog("Reauthorized with publish permissions.");
    });
}

void KeSocialManager::RequestUser()
{
    const KeOnlineProfile::Account account = LoadAccount();
    PostToService(this, [account](KeSocialManager& s) {
        // Tested at delivery rather than when the request was made, so the answer reflects a
        // Logout in between.
        if (!s.m_bLoggedIn)
        {
            s.OnSocialServiceRequestUserFailure("");
            return;
        }
        KeSocialUser user = account.m_user;
        if (user.m_id.IsEmpty())
            user.m_id = "id-unknown";
        if (user.m_name.IsEmpty())
            user.m_name = "name-unknown";
        user.m_idTypeName = "Facebook";
        s.OnSocialServiceRequestUserSuccess(user);
    });
}

void KeSocialManager::RequestFriends()
{
    const KeOnlineProfile::Account account = LoadAccount();
    PostToService(this, [account](KeSocialManager& s) {
        if (!s.m_bLoggedIn)
        {
            s.OnSocialServiceRequestFriendsFailure("not logged in");
            return;
        }
        std::vector<KeSocialUser> friends = account.m_friends;
        // Only names need a placeholder here, because the profile refuses a friend without an id.
        for (KeSocialUser& f : friends)
            if (f.m_name.IsEmpty())
                f.m_name = "name-unknown";
        s.OnSocialServiceRequestFriendsSuccess(friends);
    });
}

void KeSocialManager::RequestProfilePictures(const std::vector<KeStringT<char>>& ids,
                                             const std::vector<KeStringT<char>>& idTypes,
                                             const std::vector<KeStringT<char>>& urls, unsigned int)
{
    const size_t count = std::min({ids.size(), idTypes.size(), urls.size()});
    for (size_t i = 0; i < count; ++i)
    {
        KeSocialProfilePicture picture;
        // The owner and address are filled in first because LoadPicture adds only the size and
        // pixels.
        picture.m_ownerId = ids[i];
        picture.m_ownerIdTypeName = idTypes[i];
        picture.m_url = urls[i];
        std::string reason;
        if (LoadPicture(urls[i].GetText() ? urls[i].GetText() : "", picture, reason))
            OnSocialServiceRequestProfilePictureSuccess(picture);
        else
            OnSocialServiceRequestProfilePictureFailure(ids[i], idTypes[i], reason.c_str());
    }
}

void KeSocialManager::PostFeed(const KeSocialFeed& feed)
{
    // GetText may return null, which a %s must not be given.
    KeOnlineLog("share: %s | %s | %s | %s", feed.m_link.GetText() ? feed.m_link.GetText() : "",
                feed.m_title.GetText() ? feed.m_title.GetText() : "",
                feed.m_description.GetText() ? feed.m_description.GetText() : "",
                feed.m_imageUrl.GetText() ? feed.m_imageUrl.GetText() : "");
}

bool KeSocialManager::LoadPicture(const std::string& address, KeSocialProfilePicture& ioPicture,
                                  std::string& outReason)
{
    outReason.clear();
    if (address.empty())
        return false;
    // The prefix match is case-sensitive; an address with neither prefix is opened as a file path.
    if (address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0)
    {
        // A failed download (no answer, not 200, nothing in it) has no reason
        // to give: the caller goes on to the next picture.
        KeHttpRequest request;
        request.m_method = "GET";
        request.m_url = address;
        // The transport enforces the limit, so an oversized download ends as a failed Send with an
        // empty reason, while an oversized file gets one below.
        request.m_uMaxReplyBytes = k_MAX_PICTURE_BYTES;
        KeHttpReply reply;
        std::string error;
        if (!KeCreateCurlTransport()->Send(request, reply, error) || reply.m_lStatus != 200 || reply.m_body.empty())
            return false;
        return DecodePicture(std::vector<uint8_t>(reply.m_body.begin(), reply.m_body.end()), ioPicture, outReason);
    }
    std::ifstream in(address, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes;
    char buffer[65536];
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
    {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        // Checked after each chunk, so memory passes the limit by at most one 64 KiB buffer.
        if (bytes.size() > k_MAX_PICTURE_BYTES)
        {
            outReason = "picture file too large";
            return false;
        }
    }
    if (bytes.empty())
        return false;
    return DecodePicture(bytes, ioPicture, outReason);
}

bool KeSocialManager::DecodePicture(const std::vector<uint8_t>& bytes, KeSocialProfilePicture& ioPicture,
                                    std::string& outReason)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    {
        outReason = "not a PNG picture";
        return false;
    }
    // Begin has read only the header, so the side limit holds before the pixel buffer is sized:
    // 1024 x 1024 x 4 is 4 MiB at most.
    if (image.width == 0 || image.height == 0 || image.width > k_MAX_PICTURE_SIDE || image.height > k_MAX_PICTURE_SIDE)
    {
        png_image_free(&image);
        outReason = "picture size refused";
        return false;
    }
    // Set after begin, which fills in the file's own format; libpng then converts grey or palette
    // pictures to four 8-bit channels.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint8_t> pixels(size_t(image.width) * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    {
        png_image_free(&image);
        outReason = "damaged PNG picture";
        return false;
    }
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        const unsigned a = pixels[i + 3];
        // Adding 127 rounds to nearest: 200 at alpha 128 is 25727 / 255 = 100. Alpha 255 keeps the
        // value, alpha 0 gives 0, and the alpha byte itself stays.
        for (size_t c = 0; c < 3; ++c)
            pixels[i + c] = uint8_t((pixels[i + c] * a + 127) / 255);
    }
    // Written only after a full decode, so a failure leaves the caller's size and pixels as they
    // were.
    ioPicture.m_uWidth = image.width;
    ioPicture.m_uHeight = image.height;
    ioPicture.m_pixels = std::move(pixels);
    return true;
}

void KeSocialManager::OnSocialServiceOpenSessionSuccess(const KeStringT<char>& typeName)
{
    FanOut([&](KeSocialListener& l) { l.OnSessionOpenSuccess(typeName); });
}

void KeSocialManager::OnSocialServiceOpenSessionFailure(const KeStringT<char>& typeName, const KeStringT<char>& reason)
{
    FanOut([&](KeSocialListener& l) { l.OnSessionOpenFailure(typeName, reason); });
}

void KeSocialManager::OnSocialServiceRequestFriendsSuccess(const std::vector<KeSocialUser>& friends)
{
    FanOut([&](KeSocialListener& l) { l.OnRequestFriendsSuccess(friends); });
}

void KeSocialManager::OnSocialServiceRequestFriendsFailure(const KeStringT<char>& reason)
{
    FanOut([&](KeSocialListener& l) { l.OnRequestFriendsFailure(reason); });
}

void KeSocialManager::OnSocialServiceRequestUserSuccess(const KeSocialUser& user)
{
    FanOut([&](KeSocialListener& l) { l.OnRequestUserSuccess(user); });
}

void KeSocialManager::OnSocialServiceRequestUserFailure(const KeStringT<char>& reason)
{
    FanOut([&](KeSocialListener& l) { l.OnRequestUserFailure(reason); });
}

void KeSocialManager::OnSocialServiceRequestProfilePictureSuccess(const KeSocialProfilePicture& picture)
{
    FanOut([&](KeSocialListener& l) { l.OnSessionRequestProfilePictureSuccess(picture); });
}

// The id and type name are passed along so that a listener can tell which request failed.
void KeSocialManager::OnSocialServiceRequestProfilePictureFailure(const KeStringT<char>& id,
                                                                  const KeStringT<char>& typeName,
                                                                  const KeStringT<char>& reason)
{
    FanOut([&](KeSocialListener& l) { l.OnSessionRequestProfilePictureFailure(id, typeName, reason); });
}
