#pragma once

#include <string>

// Where this installation's online state lives, set before the services
// open: the profile file ("online-profile.txt"), the credentials of its table
// user ("online-user.txt", owner-only) and the table itself. server is the
// --leaderboard-server option or the KV2_LEADERBOARD_SERVER setting: empty
// for the data folder's own "leaderboard.db", "file:PATH" (or a plain path)
// for a table file several installations share. false with a reason when the
// location cannot be used (the services then fail every request).
bool GameOnlineSetup(const std::string& dataDir, const std::string& server, std::string& outError);
