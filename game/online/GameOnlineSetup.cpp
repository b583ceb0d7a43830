#include "game/online/GameOnlineSetup.h"

#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeOnlineProfile.h"

bool GameOnlineSetup(const std::string& dataDir, const std::string& server, std::string& outError)
{
    const std::string dir = dataDir.empty() ? std::string(".") : dataDir;
    KeOnlineProfile::SetPath(dir + "/online-profile.txt");
    std::string table = dir + "/leaderboard.db";
    if (!server.empty())
    {
        if (server.rfind("http://", 0) == 0 || server.rfind("https://", 0) == 0)
        {
            KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
            outError = "this build has no client for a hosted leaderboard server; use file:PATH";
            return false;
        }
        table = server.rfind("file:", 0) == 0 ? server.substr(5) : server;
    }
    const std::string credentials = dir + "/online-user.txt";
    KeLeaderboardManagerPlatform::SetStoreFactory(
        [table, credentials] { return KeCreateSqliteObjectStore(table, credentials); });
    return true;
}
