#pragma once

#include "engine/core/KeStringT.h"
#include "engine/online/KeSocialUser.h"

#include <mutex>
#include <vector>

// What KeGameCenter::Open is given; nothing on this platform.
struct KeGameCenterParams
{
    unsigned int m_uReserved = 0;
};

// The platform game service: sign-in, the local player, friends and photos.
// This platform has none: the player and friends come from the data folder's
// profile file (the "platform-" settings), and the service is supported only
// when the file names a platform player. Photos go through the social
// service's picture fan-out.
class KeGameCenter
{
public:
    class Listener
    {
    public:
        virtual void OnSignInResult(unsigned int signedIn) = 0;
        virtual void OnSignOut() = 0;
        virtual void OnRequestFriendsSuccess(const std::vector<KeSocialUser>& friends) const = 0;
        virtual void OnRequestFriendsFailure(const KeStringT<char>& reason) const = 0;
        virtual void OnRequestUserSuccess(const KeSocialUser& user) const = 0;
        virtual void OnRequestUserFailure(const KeStringT<char>& reason) const = 0;

    protected:
        ~Listener() = default;
    };

    static void Open(const KeGameCenterParams& params);
    static void Close();

    bool GetIsSupported() const;
    // Signs in: the answer reaches the listener on the game thread.
    void Connect();
    void Disconnect() {}
    bool GetIsConnected() const { return m_bConnected; }
    // Answers at once on the calling thread.
    void RequestUser() const;
    void RequestFriends() const;
    // Photos of the local player and friends of the last friends answer,
    // scaled to size x size.
    void RequestProfilePictures(const std::vector<KeStringT<char>>& ids, unsigned int size) const;

    void OnSignInResult(unsigned int signedIn) { if (m_pListener) m_pListener->OnSignInResult(signedIn); }

    KeGameCenterParams m_params;
    Listener* m_pListener = nullptr;

    static std::recursive_mutex ms_safeMutex;
    static const char* const k_NOT_CONNECTED;

private:
    explicit KeGameCenter(const KeGameCenterParams& params) : m_params(params) {}

    bool m_bConnected = false;
    mutable bool m_bHaveFriends = false;
    mutable std::vector<KeSocialUser> m_friends;
};

extern KeGameCenter* g_pKeGameCenter;
