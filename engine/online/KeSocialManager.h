#pragma once

#include "engine/core/KeStringT.h"
#include "engine/online/KeOnlineProfile.h"
#include "engine/online/KeSocialProfilePicture.h"
#include "engine/online/KeSocialUser.h"

#include <mutex>
#include <string>
#include <vector>

// What KeSocialManager::Open is given; a copy is kept for the life of the service.
struct KeSocialParams
{
    KeStringT<char> m_applicationId;  // the social network's application id
};

// A share post's content (the service reads link, title, description and image).
struct KeSocialFeed
{
    KeStringT<char> m_applicationId;
    KeStringT<char> m_userId;
    KeStringT<char> m_link;
    KeStringT<char> m_title;
    KeStringT<char> m_unused;
    KeStringT<char> m_description;
    KeStringT<char> m_imageUrl;
    unsigned int m_uFlag = 1;
};

class KeSocialListener
{
public:
    virtual void OnSessionCloseSuccess(const KeStringT<char>& idType) = 0;
    virtual void OnSessionOpenSuccess(const KeStringT<char>& idType) = 0;
    virtual void OnSessionOpenFailure(const KeStringT<char>& idType, const KeStringT<char>& reason) = 0;
    virtual void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) = 0;
    virtual void OnRequestFriendsFailure(const KeStringT<char>& reason) = 0;
    virtual void OnRequestUserSuccess(const KeSocialUser& user) = 0;
    virtual void OnRequestUserFailure(const KeStringT<char>& reason) = 0;
    virtual void OnSessionRequestProfilePictureSuccess(const KeSocialProfilePicture& picture) = 0;
    virtual void OnSessionRequestProfilePictureFailure(const KeStringT<char>& id, const KeStringT<char>& idType,
                                                       const KeStringT<char>& reason) = 0;

protected:
    ~KeSocialListener() = default;
};

// The social-network service. This platform has no social network: login,
// the player and friends come from the data folder's profile file
// (KeOnlineProfile); their answers arrive through KeOnlineMainQueue, so
// listeners hear them on the game thread. Pictures are files or addresses,
// read synchronously on the calling thread. Shares go to the log.
class KeSocialManager
{
public:
    static void Open(const KeSocialParams& params);
    static void Close();

    void AddListener(KeSocialListener* listener) { m_listeners.push_back(listener); }
    void RemoveListener(KeSocialListener* listener);

    void Login();
    void Logout();
    bool IsLoggedIn() const { return m_bLoggedIn; }
    bool HasPublishPermissions() const { return m_bLoggedIn && m_bPublish; }
    void RequestPublishPermissions();
    void RequestUser();
    void RequestFriends();
    // One answer per picture, in order, before the call returns; unequal
    // arrays are read to their common length.
    void RequestProfilePictures(const std::vector<KeStringT<char>>& ids, const std::vector<KeStringT<char>>& idTypes,
                                const std::vector<KeStringT<char>>& urls, unsigned int size);
    void PostFeed(const KeSocialFeed& feed);
    static bool GetIsSupported() { return true; }

    // Fan-outs (also used by the platform game service for its photos).
    void OnSocialServiceOpenSessionSuccess(const KeStringT<char>& typeName);
    void OnSocialServiceOpenSessionFailure(const KeStringT<char>& typeName, const KeStringT<char>& reason);
    void OnSocialServiceRequestFriendsSuccess(const std::vector<KeSocialUser>& friends);
    void OnSocialServiceRequestFriendsFailure(const KeStringT<char>& reason);
    void OnSocialServiceRequestUserSuccess(const KeSocialUser& user);
    void OnSocialServiceRequestUserFailure(const KeStringT<char>& reason);
    void OnSocialServiceRequestProfilePictureSuccess(const KeSocialProfilePicture& picture);
    void OnSocialServiceRequestProfilePictureFailure(const KeStringT<char>& id, const KeStringT<char>& typeName,
                                                     const KeStringT<char>& reason);

    const KeSocialParams& GetParams() const { return m_params; }

    // Largest picture side decoded; bigger pictures fail before any allocation.
    static const unsigned int k_MAX_PICTURE_SIDE = 1024;
    // Largest picture file or download read.
    static const size_t k_MAX_PICTURE_BYTES = 8u << 20;
    // Reads a picture (a file, or an http(s) address fetched at once on the
    // calling thread) into premultiplied BGRA rows, top row first; false with
    // a reason, empty for a file or download that brought nothing.
    static bool LoadPicture(const std::string& address, KeSocialProfilePicture& ioPicture, std::string& outReason);
    // Decodes PNG bytes the same way.
    static bool DecodePicture(const std::vector<uint8_t>& bytes, KeSocialProfilePicture& ioPicture,
                              std::string& outReason);

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeSocialManager(const KeSocialParams& params) : m_params(params) {}
    KeOnlineProfile::Account LoadAccount() const;
    template <typename F>
    void FanOut(F f);

    KeSocialParams m_params;
    std::vector<KeSocialListener*> m_listeners;
    bool m_bLoggedIn = false;
    bool m_bPublish = false;
};

extern KeSocialManager* g_pKeSocialManager;
