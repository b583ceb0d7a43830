/*
 * Chooses from one address string where the leaderboard store lives and registers a factory that
 * builds it later. GameOnlineSetup sets the profile path, refuses unusable addresses and installs
 * the factory, which calls GameOnlineCreateStore to pick a server or table-file store.
 */
#include "game/online/GameOnlineSetup.h"

#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeObjectStoreServer.h"
#include "engine/online/KeOnlineProfile.h"

namespace
{
bool IsServerAddress(const std::string& server)
{
    return server.rfind("http://", 0) == 0 || server.rfind("https://", 0) == 0;
}
}  // namespace

std::unique_ptr<KeObjectStore> GameOnlineCreateStore(const std::string& dataDir, const std::string& server,
                                                     std::string& outError)
{
    const std::string dir = dataDir.empty() ? std::string(".") : dataDir;
    // The user on a server is not the user of a table file: each has its own file.
    if (IsServerAddress(server))
        return KeCreateServerObjectStore(server, dir + "/online-server-user.txt");
    if (server.find("://") != std::string::npos)
    {
        outError = "a leaderboard server address starts with http:// or https://";
        return nullptr;
    }
    std::string table = dir + "/leaderboard.db";
    if (!server.empty())
        table = server.rfind("file:", 0) == 0 ? server.substr(5) : server;
    return KeCreateSqliteObjectStore(table, dir + "/online-user.txt");
}

bool GameOnlineSetup(const std::string& dataDir, const std::string& server, std::string& outError)
{
    const std::string dir = dataDir.empty() ? std::string(".") : dataDir;
    KeOnlineProfile::SetPath(dir + "/online-profile.txt");
    if (!IsServerAddress(server) && server.find("://") != std::string::npos)
    {
        // Clears any factory from an earlier call, so a refused address cannot leave the previous
        // location in use.
        KeLeaderboardManagerPlatform::SetStoreFactory(nullptr);
        outError = "a leaderboard server address starts with http:// or https://";
        return false;
    }
    // Captured by value because the factory can run after the caller's strings are gone. Its local
    // error goes unread: the address form that sets it was refused above.
    KeLeaderboardManagerPlatform::SetStoreFactory([dataDir, server] {
        std::string error;
        return GameOnlineCreateStore(dataDir, server, error);
    });
    return true;
}
