// keonline: signs a data folder in through its profile file and runs the
// game's online logic on it: synchronise, world rankings, ghost download,
// the inactive loop on a simulated clock, and a dump of the shared table.
#include "engine/online/KeGameCenter.h"
#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeNotificationManager.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "engine/online/KeSocialManager.h"
#include "engine/resource/KeFileManager.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/online/GameNotificationManager.h"
#include "game/online/GameOnlineSetup.h"
#include "game/online/GameServiceListeners.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStage.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Runs one command per process, each a straight line of request, wait, print. main parses the
// options, opens the game's tables and then OpenAll's managers, runs the command and closes
// everything in reverse. Answers arrive through a main queue that only moves when Pump drains it,
// so each command makes its request and then spins in PumpUntil until a condition on the shared
// managers holds or the wait runs out. Commands that need the player's own ids call SignIn first.
// The table dump is the exception: it talks to the store directly and opens no manager.
const char* k_USAGE =
    "usage: keonline [--data-dir DIR] [--leaderboard-server file:PATH|URL] [--game-tables BUILD_DIR] COMMAND\n"
    "  sync                 sign in from DIR/online-profile.txt, fetch the player's and friends' rows,\n"
    "                       merge them (beaten messages), upload what is newer, save\n"
    "  rankings R N         store the world table of rally R (short name), stage N (1 = first)\n"
    "  ghost R N --from ID  download ID's ghost of that stage (ID: an id of the social kind, or KIND:ID)\n"
    "  inactive SECONDS     run the inactive loop on a simulated clock (250 ms steps): the hourly\n"
    "                       synchronisation and one notification per 900 s\n"
    "  table dump           every row of the shared table, every column\n"
    "BUILD_DIR (default: the folder keonline is in) holds the game's packs; the tables must be the game's.\n"
    "URL is a hosted table server (http:// or https://, scripts/online-server.sh); its application id and\n"
    "client key come from KV2_LEADERBOARD_APP_ID and KV2_LEADERBOARD_CLIENT_KEY. Without the option:\n"
    "KV2_LEADERBOARD_SERVER, else DIR/leaderboard.db.\n"
    "Example, from the build folder: keonline --data-dir /tmp/kv2 rankings glacier 1\n";

// Limit for one PumpUntil call, not for a whole command: a sync waits up to three times in a row,
// so it can take about three minutes to give up.
std::chrono::seconds k_WAIT(60);

// These three have static storage because OpenAll hands their addresses to the managers and the
// save data services, which use them until CloseAll.
GameSocialListener g_social;
GameCenterListener g_gameCenter;
GameOnlineLink g_link;

// Usable only between OpenAll and CloseAll: it dereferences the save data manager without a test.
GameSaveData& Data()
{
    return *g_pGameSaveDataManager->GetSaveData();
}

// One loop of the game thread: answers, the save data, the listeners.
void Pump()
{
    // The queue is drained first so that answers delivered now are seen by the save data and the
    // listeners in this same loop. The zero steps let them work without any game time passing.
    KeOnlineMainQueue::Drain();
    g_pGameSaveDataManager->Update(0.0f);
    g_social.Update(0.0f);
    g_gameCenter.Update(0.0f);
}

// Pumps before it tests, so a condition that already holds still gets one loop. Returns false when
// k_WAIT has passed. The deadline uses the steady clock, so the fixed time set by the inactive
// command does not shorten or stretch it.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + k_WAIT;
    while (std::chrono::steady_clock::now() < end)
    {
        Pump();
        if (done())
            return true;
        // Sleeps for at most about 20 ms between loops, so waiting for an answer does not keep a
        // core busy.
        KeOnlineMainQueue::Wait(std::chrono::milliseconds(20));
    }
    return false;
}

bool Idle()
{
    return g_pKeLeaderboardManager->IsIdle();
}

// An unset variable and an empty one both come back as an empty string, so callers cannot tell
// them apart.
std::string Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Returns 0 before any manager is opened when the online setup refuses the folder or server. The
// local save is loaded before the game's managers open and before the link and listeners are
// attached, so online answers find the player's data in place.
int OpenAll(const std::string& dataDir, const std::string& server)
{
    std::string error;
    if (!GameOnlineSetup(dataDir, server, error))
    {
        std::fprintf(stderr, "keonline: %s\n", error.c_str());
        return 0;
    }
    KeLeaderboardParams params;
    params.m_name = "Master";
    params.m_clientKey = Setting("KV2_LEADERBOARD_CLIENT_KEY").c_str();
    params.m_applicationId = Setting("KV2_LEADERBOARD_APP_ID").c_str();
    KeLeaderboardManager::Open(params);
    KeSocialManager::Open(KeSocialParams());
    KeNotificationManager::Open(KeNotificationsParams());
    KeGameCenter::Open(KeGameCenterParams());
    GameSaveDataManager::Open();
    g_pGameSaveDataManager->LoadLocalData(nullptr);
    GameNotificationManager::Open();
    GameLeaderboardManager::Open();
    GameSaveDataServices::Get().m_pOnline = &g_link;
    g_pKeSocialManager->AddListener(&g_social);
    g_pKeGameCenter->m_pListener = &g_gameCenter;
    return 1;
}

void CloseAll()
{
    // main calls CloseAll even when OpenAll stopped early, and then there is no save data manager
    // to save from.
    if (g_pGameSaveDataManager)
    {
        g_pGameSaveDataManager->RequestSave();
        // The main loop has ended by now, so this one update is what gives the save request its
        // turn before the manager closes.
        g_pGameSaveDataManager->Update(0.0f);
    }
    // The link is taken away before the managers go, then they close in the exact reverse of the
    // order in OpenAll.
    GameSaveDataServices::Get().m_pOnline = nullptr;
    GameLeaderboardManager::Close();
    GameNotificationManager::Close();
    GameSaveDataManager::Close();
    KeGameCenter::Close();
    KeNotificationManager::Close();
    KeSocialManager::Close();
    KeLeaderboardManager::Close();
}

// Signs in as the game does at start and waits until the player's ids and
// friends are in the save data; false when nobody can sign in.
bool SignIn()
{
    g_pKeSocialManager->Login();
    if (g_pKeGameCenter->GetIsSupported())
        g_pKeGameCenter->Connect();
    // An empty queue alone proves nothing, as it is also empty before the first answer arrives. So
    // the wait also asks for the player's own id and for the queue of friends' profiles to have
    // been worked off.
    const bool ok = PumpUntil([] {
        const Profile& me = Data().GetProfiles()->GetMyProfile();
        return me.HasId() && KeOnlineMainQueue::GetPendingCount() == 0 &&
               Data().GetProfiles()->GetQueue(GameSaveDataProfiles::PROFILE_FRIEND).m_users.empty();
    });
    // Friends arrive after the player: give their answers a few more loops.
    for (int i = 0; i < 20; ++i)
    {
        Pump();
        KeOnlineMainQueue::Wait(std::chrono::milliseconds(10));
    }
    if (!ok)
        std::fprintf(stderr, "keonline: nobody signed in (see %s)\n", KeOnlineProfile::GetPath().c_str());
    return ok;
}

// Rows are printed in the board's own order, so the rank is just the index plus one. A row whose
// profile is unknown or has no name shows "?".
void PrintStageBoard(const char* title, const GameSaveDataLeaderboard& board)
{
    std::printf("%s (%u rows)\n", title, board.GetCount());
    for (uint32_t i = 0; i < board.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& e = board.GetRow(i);
        const ProfileIdType* type = ProfileIdType::GetIdType(e.m_uIdTypeHash);
        const Profile* p = Data().GetProfiles()->GetProfile(ProfileId(type, e.m_id));
        std::printf("  %2u. %-10s %-24s %-16s %8.2f s  coins %u  car %u  stamp %llu\n", i + 1,
                    type->GetName().GetText(), e.m_id.GetText(), p && p->m_name.GetText() ? p->m_name.GetText() : "?",
                    e.m_fTime, e.m_uCoins, e.m_uCarIndex, (unsigned long long)e.m_uUpdateTime);
    }
}

// Gives the rally in two forms: outIndex is its position in the game's tables, which the world
// rankings request takes, and the returned pointer is its save data, found by hash. On an unknown
// name it prints the reason, returns null and leaves outIndex alone. The match is exact, including
// case.
GameSaveDataRally* FindRally(const std::string& shortName, uint32_t& outIndex)
{
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    for (uint32_t i = 0; i < rallies.size(); ++i)
        if (rallies[i].m_shortName == shortName)
        {
            outIndex = i;
            return Data().GetProgress()->GetRallyDataFromShortNameHash(rallies[i].GetShortNameHash());
        }
    std::fprintf(stderr, "keonline: no rally with the short name \"%s\"\n", shortName.c_str());
    return nullptr;
}

int CommandSync()
{
    if (!SignIn())
        return 1;
    // Counted after sign-in, so the list at the end starts with the first message added by this
    // synchronisation: with 4 messages before and 6 after, indices 4 and 5 are printed.
    const uint32_t messagesBefore = uint32_t(Data().GetProgress()->GetMessages().GetMessages().size());
    g_pGameLeaderboardManager->SynchroniseOnlineLeaderboardScores();
    // Still idle straight after the request means that no fetch was started. The waits below then
    // return after one loop each.
    if (Idle())
        std::printf("no fetch due (the last one is under 60 s old)\n");
    // The merge chains the upload: idle twice over.
    if (!PumpUntil([] { return Idle(); }) || !PumpUntil([] { return Idle(); }))
    {
        std::fprintf(stderr, "keonline: the table did not answer\n");
        return 1;
    }
    for (const auto& r : Data().GetProgress()->GetRallies())
        for (uint32_t s = 0; s < r.second->GetStageCount(); ++s)
        {
            const GameSaveDataStage& stage = *r.second->GetStage(s);
            // Boards with fewer than two rows are left out, as there is nobody to compare with.
            // Stages are numbered from 1 in the title, so s = 0 of glacier prints as "glacier1".
            if (stage.m_friends.GetCount() > 1)
                PrintStageBoard(("friends of " + r.second->GetDef().m_shortName + std::to_string(s + 1)).c_str(),
                                stage.m_friends);
        }
    const std::vector<GameSaveDataMessages::Message> messages = Data().GetProgress()->GetMessages().GetMessages();
    for (size_t i = messagesBefore; i < messages.size(); ++i)
    {
        uint32_t picture = 0;
        std::printf("message: %s\n",
                    KeString16ToUTF8(Data().GetProgress()->GetMessages().BuildText(messages[i], picture)).c_str());
    }
    return 0;
}

// Needs no sign-in, as it only reads the world table. Returns 2 for a bad rally or stage and 1
// when the request is refused or times out.
int CommandRankings(const std::string& rallyName, uint32_t stageNumber)
{
    uint32_t index = 0;
    GameSaveDataRally* rally = FindRally(rallyName, index);
    // The stage number is 1-based and unsigned, so 0 must be stopped here: 0 - 1 would wrap to
    // 4294967295. Text that is not a number also arrives as 0 from strtoul.
    if (!rally || stageNumber == 0 || stageNumber > rally->GetStageCount())
    {
        std::fprintf(stderr, "keonline: no stage %u in that rally\n", stageNumber);
        return 2;
    }
    if (!g_pGameLeaderboardManager->GetWorldRankingsForStage(index, stageNumber - 1, 250, 0) ||
        !PumpUntil([] { return Idle(); }))
        return 1;
    // One more loop after the manager goes idle, so that work queued by the last answer is done
    // before the board is read.
    Pump();
    PrintStageBoard("world", rally->GetStage(stageNumber - 1)->m_world);
    return 0;
}

int CommandGhost(const std::string& rallyName, uint32_t stageNumber, const std::string& from)
{
    if (!SignIn())
        return 1;
    // The friends' table gives the listed time the ghost is checked against.
    g_pGameLeaderboardManager->SynchroniseOnlineLeaderboardScores();
    // The results of both waits are ignored on purpose of the flow below: without a table answer
    // the listed time is simply reported as "none" if no board has the row.
    PumpUntil([] { return Idle(); });
    PumpUntil([] { return Idle(); });
    uint32_t index = 0;
    GameSaveDataRally* rally = FindRally(rallyName, index);
    if (!rally || stageNumber == 0 || stageNumber > rally->GetStageCount())
        return 2;
    // Only the first colon splits the text: "KIND:12:3" gives the kind KIND and the id "12:3",
    // while plain "123" is taken whole as an id of the default social kind.
    const size_t colon = from.find(':');
    const ProfileId id(colon == std::string::npos ? &ProfileIdType::FACEBOOK
                                                  : ProfileIdType::GetIdType(KeStringT<char>(from.substr(0, colon).c_str())),
                       KeStringT<char>(colon == std::string::npos ? from.c_str() : from.substr(colon + 1).c_str()));
    GameSaveDataStage& stage = *rally->GetStage(stageNumber - 1);
    // The friends' board is asked first and the world board only when it has no row for this id.
    // Null means that neither lists the player.
    const GameSaveDataLeaderboard::Entry* listed = stage.m_friends.GetEntry(id, nullptr);
    if (!listed)
        listed = stage.m_world.GetEntry(id, nullptr);
    const auto startedAt = std::chrono::steady_clock::now();
    g_pGameLeaderboardManager->RequestDownloadGhost(std::vector<ProfileId>{id}, rally->GetDef().GetNameHash(),
                                                    stageNumber - 1);
    // A negative candidate index marks the end of the download attempt, whether it worked or not.
    // The owner test below decides the outcome, so a timeout here needs no test of its own.
    PumpUntil([] { return g_pGameLeaderboardManager->m_ghostCandidateIndex < 0; });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    if (!(stage.m_downloadedOwner == id))
    {
        std::printf("no ghost of %s accepted (listed time %s)\n", from.c_str(),
                    listed ? std::to_string(listed->m_fTime).c_str() : "none");
        return 1;
    }
    GameSaveDataGhost ghost;
    ProfileId owner;
    stage.CopyUsedGhostData(ghost, owner);
    std::printf("ghost of %s accepted in %.3f s: %zu frames, %.2f s run, listed %.2f s\n", from.c_str(), seconds,
                ghost.m_frames.size(), ghost.m_fTimes[0], listed ? listed->m_fTime : 0.0f);
    return 0;
}

int CommandInactive(double seconds)
{
    if (!SignIn())
        return 1;
    // Makes the game's check for an inactive app answer yes for the rest of the run, since this
    // tool has no window to put in the background.
    GameLeaderboardManager::ms_isAppInactive = [] { return true; };
    KeNotificationManager::SetSink([](const KeNotificationManager::Notification& n) {
        std::printf("  shown: %s [%s]\n", n.m_body.c_str(), n.m_action.c_str());
    });
    g_pGameNotificationManager->OnAppSetInactive();
    // A quarter is exact in binary, so t adds up without rounding and the comparison of fmod with
    // 0.0 below is reliable: 3600 steps give exactly 900.
    const float step = 0.25f;
    const uint64_t start = GameSaveDataServices::Get().GetTimeNow();
    double t = 0.0;
    size_t scheduled = 0;
    while (t < seconds)
    {
        // Time moves before the update, so the first step runs at 0.25 s. The save data's clock
        // gets whole seconds: it stays at start for 0.25 to 0.75 and becomes start + 1 at 1.0.
        t += step;
        // The simulated clock moves the save data's time with it.
        GameSaveDataServices::Get().SetFixedTime(start + uint64_t(t));
        g_pGameNotificationManager->Update(step);
        // The simulated clock stands still while the real answers are awaited, so a slow server
        // does not shift the schedule. The second wait covers an upload that follows the merge.
        if (!Idle())
        {
            std::printf("%.0f s: synchronise\n", t);
            PumpUntil([] { return Idle(); });
            PumpUntil([] { return Idle(); });
        }
        Pump();
        // A change in the number of ids reveals a new notification. The test on multiples of 900 s
        // (900, 1800 and so on) also reports one when the number has stayed the same.
        if (g_pGameNotificationManager->m_scheduledIds.size() != scheduled ||
            (std::fmod(t, 900.0) == 0.0 && !g_pGameNotificationManager->m_scheduledIds.empty()))
        {
            scheduled = g_pGameNotificationManager->m_scheduledIds.size();
            std::printf("%.0f s: notification %d scheduled\n", t, g_pGameNotificationManager->m_scheduledIds.back());
            // The system shows it a second later.
            g_pKeNotificationManager->Update();
        }
    }
    KeNotificationManager::SetSink(nullptr);
    return 0;
}

// main runs this before it opens the file manager or the game's tables, so it works without the
// game's packs. It passes the same two keys that OpenAll uses.
int CommandTableDump(const std::string& dataDir, const std::string& server)
{
    std::string error;
    auto store = GameOnlineCreateStore(dataDir, server, error);
    if (!store)
    {
        std::fprintf(stderr, "keonline: %s\n", error.c_str());
        return 1;
    }
    store->SetApplicationKeys(Setting("KV2_LEADERBOARD_APP_ID"), Setting("KV2_LEADERBOARD_CLIENT_KEY"));
    KeStoreQuery query;
    query.m_table = "Master";
    std::vector<KeStoreRow> rows;
    if (!store->Find(query, rows, error))
    {
        std::fprintf(stderr, "keonline: %s\n", error.c_str());
        return 1;
    }
    std::printf("%zu rows in Master\n", rows.size());
    for (const KeStoreRow& row : rows)
    {
        std::printf("row %s\n", row.m_objectId.c_str());
        // Text and numbers are printed as stored, with nine digits so that a float can be read
        // back exactly. In the remaining kind the text names a file, which is fetched to learn its
        // size; a failed fetch only marks that column and the dump goes on.
        for (const auto& c : row.m_columns)
        {
            if (c.second.m_eKind == KeStoreValue::KIND_TEXT)
                std::printf("  \"%s\" = \"%s\"\n", c.first.c_str(), c.second.m_text.c_str());
            else if (c.second.m_eKind == KeStoreValue::KIND_NUMBER)
                std::printf("  \"%s\" = %.9g\n", c.first.c_str(), c.second.m_dNumber);
            else
            {
                std::vector<uint8_t> bytes;
                std::string fileError;
                const bool ok = store->FetchFile(c.second.m_text, bytes, fileError);
                std::printf("  \"%s\" = file of %zu bytes%s\n", c.first.c_str(), bytes.size(), ok ? "" : " (unreadable)");
            }
        }
    }
    return 0;
}

std::string ExeDir(const char* argv0)
{
    char buffer[4096];
    // readlink does not end the text with a zero, so the string is built from the returned length.
    // If the link cannot be read, argv[0] is used instead. "/opt/kv/keonline" gives "/opt/kv", and
    // a path without a slash gives ".".
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string path = n > 0 ? std::string(buffer, size_t(n)) : std::string(argv0);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
}  // namespace

int main(int argc, char** argv)
{
    std::string dataDir, server = std::getenv("KV2_LEADERBOARD_SERVER") ? std::getenv("KV2_LEADERBOARD_SERVER") : "";
    std::string buildDir = ExeDir(argv[0]);
    int i = 1;
    // Options must come before the command: the first argument that is not a known option with a
    // value ends the loop and is taken as the command. A trailing "--data-dir" without its value
    // is therefore reported as an unknown command.
    for (; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
        {
            std::printf("%s", k_USAGE);
            return 0;
        }
        if (i + 1 < argc && !std::strcmp(argv[i], "--data-dir"))
            dataDir = argv[++i];
        else if (i + 1 < argc && !std::strcmp(argv[i], "--leaderboard-server"))
            server = argv[++i];
        else if (i + 1 < argc && !std::strcmp(argv[i], "--game-tables"))
            buildDir = argv[++i];
        else
            break;
    }
    if (i >= argc)
    {
        std::fprintf(stderr, "%s", k_USAGE);
        return 2;
    }
    const std::string command = argv[i++];
    if (command == "table")
    {
        if (i >= argc || std::strcmp(argv[i], "dump") != 0)
        {
            std::fprintf(stderr, "%s", k_USAGE);
            return 2;
        }
        return CommandTableDump(dataDir, server);
    }
    // Checked before the packs are opened, so a mistyped command fails at once.
    if (command != "sync" && command != "rankings" && command != "ghost" && command != "inactive")
    {
        std::fprintf(stderr, "keonline: unknown command \"%s\"\n%s", command.c_str(), k_USAGE);
        return 2;
    }
    KeFileManager::Open(KeFileManagerParams());
    // Must come before OpenAll, which loads the local save.
    if (!dataDir.empty())
        g_pFileManager->GetPlatform().SetDocumentsPath(dataDir.c_str());
    if (!OpenGameTablesForTool(buildDir, "keonline"))
        return 1;
    // Stays 2 when OpenAll fails or when a command lacks arguments; otherwise the command sets it.
    int result = 2;
    if (OpenAll(dataDir, server))
    {
        // i now stands on the first argument after the command, so each branch checks that enough
        // follow: "ghost glacier 1 --from 123" needs four, hence i + 3.
        if (command == "sync")
            result = CommandSync();
        else if (command == "rankings" && i + 1 < argc)
            result = CommandRankings(argv[i], uint32_t(std::strtoul(argv[i + 1], nullptr, 10)));
        else if (command == "ghost" && i + 3 < argc && !std::strcmp(argv[i + 2], "--from"))
            result = CommandGhost(argv[i], uint32_t(std::strtoul(argv[i + 1], nullptr, 10)), argv[i + 3]);
        else if (command == "inactive" && i < argc)
            result = CommandInactive(std::strtod(argv[i], nullptr));
        else
            std::fprintf(stderr, "%s", k_USAGE);
    }
    // Runs on success and failure alike, and before the file manager closes, as it requests the
    // last save.
    CloseAll();
    CloseGameTablesForTool();
    KeFileManager::Close();
    return result;
}
