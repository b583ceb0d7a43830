#pragma once

#include "engine/core/KeStringT.h"

#include "engine/online/KeSocialUser.h"

#include <mutex>
#include <vector>

// What KeGooglePlay::Open is given; a copy is kept for the life of the service.
struct KeGooglePlayParams
{
    unsigned int m_uReserved = 0;   // nothing the application fills
};

// The service singleton for the other platform's game service hook. On this platform the outside service is not
// reached: the singleton keeps the parameters it was opened with (keys included,
// never logged) so that the game can run and its calls have somewhere to go.
// Open and Close run on the game thread under ms_safeMutex.
class KeGooglePlay
{
public:
    // Creates the singleton with a copy of the parameters; a second Open does nothing.
    static void Open(const KeGooglePlayParams& params);
    // Destroys the singleton when it exists.
    static void Close();

    const KeGooglePlayParams& GetParams() const { return m_params; }

    // The same slots as the platform game service's listener; never called here.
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
    // That service does not exist on this platform: both return at once.
    void RequestFriends() const {}
    void RequestUser() const {}

    Listener* m_pListener = nullptr;

    static std::recursive_mutex ms_safeMutex;

private:
    explicit KeGooglePlay(const KeGooglePlayParams& params) : m_params(params) {}

    KeGooglePlayParams m_params;
};

extern KeGooglePlay* g_pKeGooglePlay;
