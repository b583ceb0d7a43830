#pragma once

#include "engine/online/KeSocialUser.h"

#include <string>
#include <vector>

// This machine's stand-in for the social network's and the platform game
// service's accounts: the data folder's "online-profile.txt", one setting a
// line ("key value", '#' starts a comment):
//   social-id, social-name, social-picture    the player on the social network
//   social-friend ID NAME...                  one friend (the name is the rest of the line)
//   social-friend-picture ID ADDRESS          a friend's picture (a file or an http(s) address)
//   social-login ok | cancelled | error TEXT  what a login answers
//   platform-id, platform-alias, platform-photo, platform-friend, platform-friend-photo,
//   platform-login ok | error TEXT            the same for the platform game service
// Lines are at most 1024 bytes and the file 64 KiB; anything else is refused.
struct KeOnlineProfile
{
    struct Account
    {
        KeSocialUser m_user;
        std::vector<KeSocialUser> m_friends;
        std::string m_login = "ok";  // "ok", "cancelled" or "error"
        std::string m_loginError;
        bool m_bPresent = false;
    };
    Account m_social;
    Account m_platform;

    // false with a reason when the text is not a profile.
    bool Parse(const std::string& text, std::string& outError);
    // The file at path (a missing file is an empty profile: nobody signs in).
    bool Load(const std::string& path, std::string& outError);

    static const size_t k_MAX_BYTES = 64 * 1024;
    static const size_t k_MAX_LINE = 1024;

    // Where the services read it; set by the application before they open.
    static void SetPath(const std::string& path);
    static std::string GetPath();
};
