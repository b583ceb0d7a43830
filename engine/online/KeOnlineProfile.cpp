/*
 * Turns the text of an account profile into two accounts, one per key prefix, line by line. Load
 * reads the file in bounded chunks and hands the text to Parse, which resets the object first,
 * stops at the first bad line with a numbered reason, and keeps what earlier lines had set. The
 * path is process-wide state behind a mutex; callers fetch it with GetPath and pass it to Load
 * themselves.
 */
#include "engine/online/KeOnlineProfile.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace
{
std::mutex g_pathMutex;
std::string g_path;

std::string Trim(const std::string& s)
{
    // The carriage return is in the set because getline strips only the newline, so files with
    // CRLF line ends parse too. For "  id 7 \r" a is 2 and b is 5, giving "id 7".
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits "first rest of line".
void Split(const std::string& s, std::string& first, std::string& rest)
{
    // "42 Ann Lee" gives "42" and "Ann Lee"; without a blank the whole text is first and rest is
    // empty. The text must come in trimmed, or a leading blank makes first empty.
    const size_t space = s.find_first_of(" \t");
    first = space == std::string::npos ? s : s.substr(0, space);
    rest = space == std::string::npos ? std::string() : Trim(s.substr(space));
}
}  // namespace

void KeOnlineProfile::SetPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_path = path;
}

std::string KeOnlineProfile::GetPath()
{
    // The copy is made under the lock, so a later SetPath cannot change it under the caller.
    std::lock_guard<std::mutex> lock(g_pathMutex);
    return g_path;
}

bool KeOnlineProfile::Parse(const std::string& text, std::string& outError)
{
    *this = KeOnlineProfile();
    if (text.size() > k_MAX_BYTES)
    {
        outError = "the profile is larger than 64 KiB";
        return false;
    }
    // Values pass through c_str() below, so a zero byte would silently cut one short.
    if (text.find('\0') != std::string::npos)
    {
        outError = "the profile holds a zero byte";
        return false;
    }
    std::istringstream in(text);
    std::string line;
    unsigned int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        if (line.size() > k_MAX_LINE)
        {
            outError = "line " + std::to_string(number) + " is longer than 1024 bytes";
            return false;
        }
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::string key, value;
        Split(line, key, value);
        const bool social = key.rfind("social-", 0) == 0;
        const bool platform = key.rfind("platform-", 0) == 0;
        if (!social && !platform)
        {
            outError = "line " + std::to_string(number) + ": unknown setting \"" + key + "\"";
            return false;
        }
        Account& account = social ? m_social : m_platform;
        // 7 and 9 are the prefix lengths, so "platform-photo" becomes "photo" and both kinds share
        // the branches below.
        const std::string what = key.substr(social ? 7 : 9);
        account.m_user.m_idTypeName = social ? "Facebook" : "iOS";
        // Any line of a kind makes the account: one without an id or a name
        // still signs in, and its answers carry the placeholders.
        account.m_bPresent = true;
        if (what == "id")
            account.m_user.m_id = value.c_str();
        else if (what == "name" || what == "alias")
            account.m_user.m_name = value.c_str();
        else if (what == "picture" || what == "photo")
            account.m_user.m_pictureUrl = value.c_str();
        else if (what == "friend")
        {
            std::string id, name;
            Split(value, id, name);
            if (id.empty())
            {
                outError = "line " + std::to_string(number) + ": a friend needs an id";
                return false;
            }
            KeSocialUser user;
            user.m_id = id.c_str();
            user.m_name = name.c_str();
            user.m_idTypeName = social ? "Facebook" : "iOS";
            account.m_friends.push_back(user);
        }
        else if (what == "friend-picture" || what == "friend-photo")
        {
            std::string id, address;
            Split(value, id, address);
            // Only friends listed on earlier lines are found; an unknown id is ignored without an
            // error.
            for (KeSocialUser& f : account.m_friends)
                if (f.m_id == id.c_str())
                    f.m_pictureUrl = address.c_str();
        }
        else if (what == "login")
        {
            std::string outcome, reason;
            Split(value, outcome, reason);
            if (outcome != "ok" && outcome != "cancelled" && outcome != "error")
            {
                outError = "line " + std::to_string(number) + ": a login is ok, cancelled or error";
                return false;
            }
            account.m_login = outcome;
            account.m_loginError = reason;
        }
        else
        {
            outError = "line " + std::to_string(number) + ": unknown setting \"" + key + "\"";
            return false;
        }
    }
    return true;
}

bool KeOnlineProfile::Load(const std::string& path, std::string& outError)
{
    *this = KeOnlineProfile();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true;
    std::string text;
    char buffer[4096];
    // The last short chunk makes read fail but leaves gcount above zero: 5000 bytes arrive as
    // 4096, then 904, then the loop ends.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
    {
        text.append(buffer, size_t(in.gcount()));
        if (text.size() > k_MAX_BYTES)
        {
            outError = "the profile is larger than 64 KiB";
            return false;
        }
    }
    if (!Parse(text, outError))
    {
        outError = path + ": " + outError;
        return false;
    }
    return true;
}
