#pragma once

#include "engine/online/KeObjectStore.h"

#include <memory>
#include <string>

// Where this installation's online state lives, set before the services
// open: the profile file ("online-profile.txt") and the leaderboard store.
// server is the --leaderboard-server option or the KV2_LEADERBOARD_SERVER
// setting:
//   empty          the data folder's own table file "leaderboard.db";
//   file:PATH      (or a plain path) a table file several installations share;
//   http(s)://...  a hosted table server; the application id and client key
//                  come with the leaderboard service's parameters.
// The installation's user lives in "online-user.txt" for table files and in
// "online-server-user.txt" for servers, both owner-only. false with a reason
// when the location cannot be used (the services then fail every request).
bool GameOnlineSetup(const std::string& dataDir, const std::string& server, std::string& outError);

// The store GameOnlineSetup gives the leaderboard service, for tools that
// read the table themselves; nullptr with a reason when the location cannot
// be used. A server store still needs SetApplicationKeys.
std::unique_ptr<KeObjectStore> GameOnlineCreateStore(const std::string& dataDir, const std::string& server,
                                                     std::string& outError);
