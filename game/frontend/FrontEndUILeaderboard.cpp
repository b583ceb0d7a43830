// The leaderboard panel's rows, tables, requests, ghost choice and texts; its
// layout, drawing and touch are in FrontEndUILeaderboardDraw.cpp.
#include "game/frontend/FrontEndUILeaderboard.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIPanelRows.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/online/GameLeaderboardManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/VehicleDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Indexed by eTexture, so the order must match the enum. The assert below checks only the number
// of names; two swapped entries would still compile and show the wrong pictures.
const char* const FrontEndUILeaderboard::k_TEXTURE_NAMES[] = {
    "leaderboard_background", "leaderboard_tab",         "leaderboard_tab_down", "leaderboard_fresh",
    "leaderboard_id_google",  "leaderboard_id_ios",      "leaderboard_id_facebook", "ghost_download",
    "ghost_download_down",    "ghost_local",             "ghost_local_down",     "ghost_shown",
    "ghost_downloading",      "leaderboard_class",       "leaderboard_stripe",   "completed_diff_0",
    "completed_diff_1",       "completed_diff_2",        "completed_diff_3",
};
static_assert(sizeof(FrontEndUILeaderboard::k_TEXTURE_NAMES) / sizeof(char*) == FrontEndUILeaderboard::TEX_COUNT,
              "one name per texture");
// Indexed by eText, under the same rule: the order must match the enum, and the assert sees only
// the count.
const char* const FrontEndUILeaderboard::k_TEXT_NAMES[] = {
    "LB_SINGLE_ROW",     "LB_UNREADABLE_NAME", "LB_SIGN_IN_TITLE", "LB_SIGN_IN_GOOGLE",  "LB_SIGN_IN_IOS",
    "LB_SIGN_IN_OTHER",  "LB_FRIENDS",         "LB_WORLD",         "LB_TITLE_HEADER",
};
static_assert(sizeof(FrontEndUILeaderboard::k_TEXT_NAMES) / sizeof(char*) == FrontEndUILeaderboard::TEXT_COUNT,
              "one name per text");

namespace
{
uint64_t Now()
{
    return GameSaveDataServices::Get().GetTimeNow();
}

// Freshness of a time changed at stamp: 1 when brand new, 0.25 after a day, 0 older or without a stamp.
float Freshness(uint64_t stamp, uint64_t now)
{
    if (stamp == 0 || now > stamp + FrontEndUILeaderboard::k_FRESH_SECONDS)
        return 0.0f;
    // Falls in a straight line: half of k_FRESH_SECONDS gives 0.5 + 0.125 = 0.625. A stamp later
    // than now, as from a clock that differs, counts as brand new, and the test also keeps the
    // unsigned subtraction from wrapping.
    const float f = now > stamp ? float(now - stamp) / float(FrontEndUILeaderboard::k_FRESH_SECONDS) : 0.0f;
    return (1.0f - f) + f * 0.25f;
}

bool IsMine(const GameSaveData& save, const ProfileId& id)
{
    return save.GetProfiles()->GetProfileType(id) == GameSaveDataProfiles::PROFILE_PLAYER;
}

const char* ClassOfCar(unsigned int carIndex)
{
    return g_pVehicleDatabase ? g_pVehicleDatabase->GetClassFromIndex(carIndex) : nullptr;
}

// The current rally's definition, index and save data; null without them.
struct Current
{
    const SaveDataRallyDef* m_pRallyDef = nullptr;
    unsigned int m_rallyIndex = 0;
    unsigned int m_stageIndex = 0;
    GameSaveDataRally* m_pRally = nullptr;
    GameSaveDataStage* m_pStage = nullptr;
};

// The result can be partly filled. Without a save everything keeps its default; with a rally index
// beyond the table the indices are set but the pointers stay null. Callers therefore test the
// pointers they use. m_pRallyDef is set before m_pRally, so a non-null m_pRally implies a non-null
// m_pRallyDef.
Current GetCurrent()
{
    Current c;
    GameSaveData* save = CurrentSaveData();
    if (!save)
        return c;
    const auto& rallies = GameSaveDataServices::Get().m_tables.m_rallies;
    c.m_rallyIndex = save->GetProgress()->m_uLastRally;
    c.m_stageIndex = save->GetProgress()->m_uLastStage;
    if (c.m_rallyIndex >= rallies.size())
        return c;
    c.m_pRallyDef = &rallies[c.m_rallyIndex];
    c.m_pRally = save->GetCurrentRallyData();
    c.m_pStage = save->GetCurrentStageData();
    return c;
}
}  // namespace

// Each name is hashed on first use and kept in a static table, where 0 means not hashed yet. The
// table has no lock, so calls belong on one thread. An index out of range gives 0xFFFFFFFF.
unsigned int FrontEndUILeaderboard::TextureHash(eTexture texture)
{
    static unsigned int s_hashes[TEX_COUNT] = {};
    if (texture >= TEX_COUNT)
        return 0xFFFFFFFFu;
    if (!s_hashes[texture])
        s_hashes[texture] = KeNameHash(k_TEXTURE_NAMES[texture]);
    return s_hashes[texture];
}

// Caches in the same way as TextureHash, with a table of its own.
unsigned int FrontEndUILeaderboard::TextHash(eText text)
{
    static unsigned int s_hashes[TEXT_COUNT] = {};
    if (text >= TEXT_COUNT)
        return 0xFFFFFFFFu;
    if (!s_hashes[text])
        s_hashes[text] = KeNameHash(k_TEXT_NAMES[text]);
    return s_hashes[text];
}

FrontEndUILeaderboard::FrontEndUILeaderboard()
    : m_isChampionship(0), m_showWorld(0), m_requestWorldRankings(0), m_worldEnabled(0), m_showUntimedRows(0),
      m_tabAlign(64), m_allowGhosts(1), m_showTrophy(0), m_championshipPosition(-1), m_rallyDescIds{0, 0},
      m_allowShare(0), m_pListener(nullptr), m_numGhostRows(0), m_pressedItem(k_NONE), m_friendsTabPressed(0),
      m_worldTabPressed(0), m_rowHeight(50), m_posFont(0), m_highlight(1.0f, 0.15f, 0.05f, 0.75f), m_hasTitle(0),
      m_hasBorder(0), m_rallyFont(0xBFA41B0Cu), m_titleText(0), m_rowAlpha(0.25f), m_titleAlpha(0.5f),
      m_titleSize(63.0f), m_descSize(60.0f), m_noBackground(0), m_center(1), m_showDelta(0), m_tile(0.0f),
      m_backgroundAlpha(1.0f), m_descFlags{8, 8}, m_pFacebook(nullptr), m_pGooglePlus(nullptr),
      m_pPostFacebook(nullptr), m_pShareKamcord(nullptr), m_usedHeight(0.0f), m_tabSize{128.0f, 64.0f},
      m_timeWidth(90.0f), m_rowScale(1.0f), m_rowStep(50.0f), m_ghostPhase(0.0f), m_tabPhase(0.0f),
      m_socialShown(0), m_shareShown(0), m_descHeights{0.0f, 0.0f}
{
    m_uReceivesTouches = 1;
    m_uFocusable = 1;
}

FrontEndUILeaderboard::Items& FrontEndUILeaderboard::GetShownItems()
{
    return GetShowingWorld() ? m_worldItems : m_friendsItems;
}

const FrontEndUILeaderboard::Items& FrontEndUILeaderboard::GetShownItems() const
{
    return GetShowingWorld() ? m_worldItems : m_friendsItems;
}

unsigned int FrontEndUILeaderboard::GetShowingWorld() const
{
    // The world table counts as shown only once it has rows. Until then the friends table stands
    // in, although m_showWorld already holds the player's choice; code that asks for the shown
    // rows must use this and not m_showWorld.
    return m_showWorld && m_worldEnabled && m_worldItems.GetCount() > 0 ? 1u : 0u;
}

// Keeps a row's ids unique and ordered, which matters because AddItem, SetGhostState and
// ChooseGhost treat the first id specially. If the player has both id types, adding X of another
// service, then a FACEBOOK id F, then a platform id P gives [X], [F, X], [F, P, X].
void FrontEndUILeaderboard::InsertId(MenuItem& item, const ProfileId& id) const
{
    for (const ProfileId& have : item.m_ids)
    {
        if (have == id)
            return;
    }
    GameSaveData* save = CurrentSaveData();
    const Profile* mine = save ? &save->GetProfiles()->GetMyProfile() : nullptr;
    // Ids of the services the player uses come first: the social network's, then the platform's.
    if (mine && mine->HasIdType(ProfileIdType::FACEBOOK) && id.m_pType->GetHash() == ProfileIdType::FACEBOOK.GetHash())
    {
        item.m_ids.insert(item.m_ids.begin(), id);
        return;
    }
    if (mine && mine->HasIdType(*ProfileIdType::PLATFORM) &&
        id.m_pType->GetHash() == ProfileIdType::PLATFORM->GetHash())
    {
        auto at = item.m_ids.begin();
        if (mine->HasIdType(ProfileIdType::FACEBOOK))
        {
            // Steps over the leading FACEBOOK ids, so the platform's id lands directly behind
            // them.
            while (at != item.m_ids.end() && at->m_pType->GetHash() == ProfileIdType::FACEBOOK.GetHash())
                ++at;
        }
        item.m_ids.insert(at, id);
        return;
    }
    item.m_ids.push_back(id);
}

void FrontEndUILeaderboard::AddItem(const ProfileId& id, float time, unsigned long long timeStamp,
                                    unsigned int ghostFlag, const char* carClass)
{
    AddItem(id, time, timeStamp, ghostFlag, m_friendsItems, 0, carClass);
}

// Builds one row for a person, not for an id: it collects the linked ids, takes the best known
// name and picture, and decides whether the row belongs in the table. Without a save or a profile
// for the id, nothing is added.
void FrontEndUILeaderboard::AddItem(const ProfileId& id, float time, unsigned long long timeStamp,
                                    unsigned int ghostFlag, Items& items, unsigned int checkLinked,
                                    const char* carClass)
{
    GameSaveData* save = CurrentSaveData();
    if (!save)
        return;
    GameSaveDataProfiles& profiles = *save->GetProfiles();
    const Profile* profile = profiles.GetProfile(id);
    if (!profile)
        return;
    const uint64_t now = Now();
    const bool mine = IsMine(*save, id);
    // An id already held by a row adds no second one. The first row keeps its time and position,
    // and only its freshness can rise, so callers add rows from best to worst.
    for (unsigned int i = 0; i < items.GetCount(); ++i)
    {
        for (const ProfileId& listed : items[i].m_ids)
        {
            if (listed != id)
                continue;
            if (!mine)
                items[i].m_freshness = std::fmax(items[i].m_freshness, Freshness(timeStamp, now));
            return;
        }
    }
    MenuItem item;
    // Bad times from a save or the server are no time.
    item.m_time = std::isfinite(time) && time > 0.0f ? time : 0.0f;
    // The position is simply the order of adding. Ids merged into an earlier row use up no
    // position.
    item.m_position = items.GetCount() + 1;
    if (carClass && carClass[0])
        item.m_classLetter = static_cast<unsigned char>(carClass[0]);
    item.m_ghostSelectable = ghostFlag;
    if (ghostFlag)
        ++m_numGhostRows;
    item.m_freshness = Freshness(timeStamp, now);

    const Current current = GetCurrent();
    std::vector<ProfileId> linked;
    // Passed in as the row's own time and read back after the call; a result that is not finite
    // and positive is ignored, as is any result for untimed rows.
    float linkedTime = item.m_time;
    save->GetLinkedProfiles(linked, id, current.m_rallyIndex, m_showUntimedRows ? 0xFFFFFFFFu : current.m_stageIndex,
                            &items == &m_worldItems ? 1u : 0u, linkedTime, m_isChampionship);
    if (std::isfinite(linkedTime) && linkedTime > 0.0f && !m_showUntimedRows)
        item.m_time = linkedTime;
    // The row is the player's when either the id itself or one linked to it is.
    bool own = mine;
    for (const ProfileId& other : linked)
        own = own || IsMine(*save, other);
    if (own)
    {
        // The linked ids are replaced by the full set from the player's profile. Freshness is
        // zeroed because the player's own row is not marked as news.
        linked.clear();
        profiles.GetMyProfile().GetProfileIds(linked);
        item.m_freshness = 0.0f;
        item.m_isOwn = 1;
    }
    // InsertId drops duplicates, so it does not matter if the linked list repeats this id.
    InsertId(item, id);
    for (const ProfileId& other : linked)
        InsertId(item, other);

    // A first choice only; the profile found below replaces both fields.
    item.m_name = profile->m_name;
    item.m_pictureHash = profile->m_uPictureId;
    const Profile* known = nullptr;
    // The first id that belongs to the player or a friend supplies the name and picture, ahead of
    // the profiles of other ids. If there is none, the first id's profile is used.
    for (const ProfileId& listed : item.m_ids)
    {
        const GameSaveDataProfiles::ProfileType type = profiles.GetProfileType(listed);
        if (type == GameSaveDataProfiles::PROFILE_PLAYER || type == GameSaveDataProfiles::PROFILE_FRIEND)
        {
            known = profiles.GetProfile(listed);
            break;
        }
    }
    if (known)
    {
        if (&items == &m_worldItems)
            item.m_isKnownInWorld = 1;
    }
    else if (!item.m_ids.empty())
        known = profiles.GetProfile(item.m_ids.front());
    if (known)
    {
        item.m_name = known->m_name;
        item.m_pictureHash = known->m_uPictureId;
    }
    // Covers a ranking entry whose id is not the player's but is linked to one: the row has by now
    // taken on the player's ids, and adding it would list the player twice.
    if (checkLinked && !mine)
    {
        for (const ProfileId& listed : item.m_ids)
        {
            // The player's own row is placed by the world rebuild.
            if (IsMine(*save, listed))
                return;
        }
    }
    // A row without a time is dropped, unless it is the player's own or the panel shows untimed
    // rows.
    if (item.m_time != 0.0f || item.m_isOwn || m_showUntimedRows)
        items.Add(item);
}

// A row from plain values, without a profile. It goes to the friends table with no check for
// duplicates, and as it has no ids, SetGhostState gives it no ghost icon.
void FrontEndUILeaderboard::AddItem(const KeStringT<char>& name, float time, unsigned int pictureHash,
                                    unsigned int isOwn)
{
    MenuItem item;
    item.m_name = name;
    item.m_time = std::isfinite(time) && time > 0.0f ? time : 0.0f;
    item.m_pictureHash = pictureHash;
    item.m_isOwn = isOwn;
    item.m_position = m_friendsItems.GetCount() + 1;
    m_friendsItems.Add(item);
}

void FrontEndUILeaderboard::ClearItems()
{
    for (Items* items : {&m_friendsItems, &m_worldItems})
    {
        // Rows are reset while still counted, so their names and id lists are released here
        // whatever SetCount does with the slots.
        for (unsigned int i = 0; i < items->GetCount(); ++i)
            (*items)[i] = MenuItem();
        items->SetCount(0);
    }
    m_scrollBar.Reset();
    m_numGhostRows = 0;
    // A pressed row's index would otherwise point into the emptied table.
    m_pressedItem = k_NONE;
}

// Rebuilds the world table from the rankings already in the save data; asking the server is left
// to UpdateRequestWorldRankingTable. It merges the player's local time into the stored order: with
// 65 s against 60, 64 and 70, the rows become 60, 64, 65, 70 and the player is third. Without a
// rally, or a stage outside a championship, the old table stays.
void FrontEndUILeaderboard::RefreshWorldRankingTable()
{
    GameSaveData* save = CurrentSaveData();
    const Current current = GetCurrent();
    if (!save || !current.m_pRally)
        return;
    const GameSaveDataLeaderboard* board = nullptr;
    float ourTime = 0.0f;
    unsigned int ourCar = 0;
    unsigned int unlocked = 0;
    if (m_isChampionship)
    {
        board = &current.m_pRally->m_worldRanking;
        ourTime = current.m_pRally->m_fBestChampionshipTime;
        ourCar = current.m_pRally->m_uChampionshipCar;
    }
    else
    {
        if (!current.m_pStage)
            return;
        board = &current.m_pStage->m_world;
        ourTime = current.m_pStage->m_fBestTime;
        ourCar = current.m_pStage->m_uCarIndex;
    }
    // From here on 0 means that the player has no time, and then no own row is placed.
    if (!std::isfinite(ourTime) || ourTime < 0.0f)
        ourTime = 0.0f;
    if (current.m_pStage)
        unlocked = current.m_pRally->GetStageUnlocked(current.m_pStage->GetDef().m_uId);
    for (unsigned int i = 0; i < m_worldItems.GetCount(); ++i)
        m_worldItems[i] = MenuItem();
    m_worldItems.SetCount(0);

    std::vector<ProfileId> ours;
    save->GetProfiles()->GetMyProfile().GetProfileIds(ours);
    const ProfileId ourFirst = ours.empty() ? ProfileId::ZERO : ours.front();
    bool placed = false;
    // Adds the player's row from local data. The time stamp of 0 gives it no freshness.
    auto addOurs = [&](unsigned int ghostFlag) {
        AddItem(ourFirst, ourTime, 0, ghostFlag, m_worldItems, 0, ClassOfCar(ourCar));
        placed = !ours.empty();
    };
    for (unsigned int e = 0; e < board->GetCount(); ++e)
    {
        // Room for our row is kept until it is placed.
        const unsigned int limit = placed || ourTime == 0.0f ? k_WORLD_ROWS : k_WORLD_ROWS - 1;
        if (m_worldItems.GetCount() >= limit)
            break;
        const GameSaveDataLeaderboard::Entry& entry = board->GetRow(e);
        // The comparison is strict, so on equal times the stored entry stays ahead of the player.
        if (!placed && ourTime != 0.0f && ourTime < entry.m_fTime)
        {
            addOurs(unlocked);
            // The player's row may just have taken the last place, so the limit is tested again
            // before this entry is added.
            if (m_worldItems.GetCount() >= (placed ? k_WORLD_ROWS : k_WORLD_ROWS - 1))
                break;
        }
        const ProfileId id(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id);
        // The player's entries in the rankings are skipped, since the own row comes from the local
        // save and would otherwise appear twice.
        if (IsMine(*save, id))
            continue;
        // The ghost can be chosen only for an entry with a time on an unlocked stage. The 1 after
        // the table turns on checkLinked, which drops entries linked to the player.
        AddItem(id, entry.m_fTime, entry.m_uUpdateTime, entry.m_fTime > 0.0f && unlocked ? 1u : 0u, m_worldItems, 1,
                ClassOfCar(entry.m_uCarIndex));
    }
    // Reached when no entry handled above was slower than the player. The row then goes last, in
    // the place kept free for it.
    if (!placed && ourTime != 0.0f)
    {
        const unsigned int before = m_worldItems.GetCount();
        addOurs(1);
        // AddItem can refuse the row, so the count is compared first; otherwise the flag would
        // land on someone else's row. GetPositionText shows a flagged row as "+" instead of a
        // number.
        if (m_worldItems.GetCount() > before)
            m_worldItems[m_worldItems.GetCount() - 1].m_isOutsideList = 1;
    }
    // An update of zero length runs on the new rows before the listener is told and the list is
    // centred.
    OnUpdate(0.0f);
    if (m_pListener)
        m_pListener->OnSwitchBetweenWorldAndFriends();
    CenterOnHighlight();
}

// Works on a pending flag: m_requestWorldRankings stays set until the stored answer is recent
// enough or the manager accepts a request, so this can be called repeatedly and does nothing once
// the flag is clear.
void FrontEndUILeaderboard::UpdateRequestWorldRankingTable()
{
    if (!m_requestWorldRankings || !m_showWorld || !m_worldEnabled)
        return;
    const Current current = GetCurrent();
    if (!current.m_pRally)
        return;
    if (!m_isChampionship && !current.m_pStage)
        return;
    const uint64_t answered = m_isChampionship ? current.m_pRally->m_uWorldRankingTime : current.m_pStage->m_uWorldTime;
    const uint64_t now = Now();
    // The test answered < now comes before the subtraction because both are unsigned: an answer
    // stamped in the future would wrap to a huge age. Such an answer, like one stamped 0, leads to
    // a new request.
    if (answered != 0 && answered < now && now - answered < k_RANKINGS_FRESH_SECONDS)
    {
        m_requestWorldRankings = 0;
        return;
    }
    if (!g_pGameLeaderboardManager)
        return;
    const unsigned int accepted =
        m_isChampionship
            ? g_pGameLeaderboardManager->GetWorldRankingsForChampionship(current.m_rallyIndex, k_RANKINGS_ASKED, 0)
            : g_pGameLeaderboardManager->GetWorldRankingsForStage(current.m_rallyIndex, current.m_stageIndex,
                                                                  k_RANKINGS_ASKED, 0);
    // A refused request leaves the flag set, and the next call tries again.
    if (accepted)
        m_requestWorldRankings = 0;
}

// True only for the candidate the manager is on now, not for others in its list. Rally and stage
// must match as well, or a download started for another stage would mark this row.
bool FrontEndUILeaderboard::GetDownloadingThisProfileGhost(const ProfileId& id) const
{
    const GameLeaderboardManager* manager = g_pGameLeaderboardManager;
    // The negative test must come first, because the cast to size_t would turn -1 into a huge
    // index.
    if (!manager || manager->m_ghostCandidateIndex < 0 ||
        size_t(manager->m_ghostCandidateIndex) >= manager->m_ghostCandidates.size())
        return false;
    const Current current = GetCurrent();
    return current.m_pRallyDef && manager->m_ghostCandidates[size_t(manager->m_ghostCandidateIndex)] == id &&
           manager->m_ghostRallyId == current.m_pRallyDef->GetNameHash() &&
           manager->m_ghostStageIndex == current.m_stageIndex;
}

// 83.5 gives "1:23:500", and with sign and brackets "(+1:23:500)". Milliseconds are cut, not
// rounded. Zero is printed as no time even when a sign is asked for.
void FrontEndUILeaderboard::InternalFormatTime(KeStringT<unsigned short>& out, float time, unsigned int withSign,
                                               unsigned int inBrackets)
{
    const char* open = inBrackets ? "(" : "";
    const char* close = inBrackets ? ")" : "";
    const float magnitude = std::fabs(time);
    // The limit of 6000000 seconds below keeps the minutes to five digits, which fits easily here.
    char text[64];
    // Only real, countable times are printed; anything else reads as no time.
    if (time == 0.0f || !std::isfinite(time) || (!withSign && time < 0.0f) || magnitude >= 60.0f * 100000.0f)
        std::snprintf(text, sizeof(text), "%s- : - - : - - -%s", open, close);
    else
    {
        const unsigned int minutes = unsigned(std::floor(magnitude / 60.0f));
        const float rest = magnitude - 60.0f * float(minutes);
        const unsigned int seconds = std::min(59u, unsigned(std::floor(rest)));
        const unsigned int milliseconds = std::min(999u, unsigned((rest - float(seconds)) * 1000.0f));
        std::snprintf(text, sizeof(text), "%s%s%u:%02u:%03u%s", open, withSign ? (time > 0.0f ? "+" : "-") : "",
                      minutes, seconds, milliseconds, close);
    }
    KeStringtoKeString16(text, out);
}

void FrontEndUILeaderboard::GetPositionText(const MenuItem& item, KeStringT<unsigned short>& out) const
{
    out.IntDeleteAll();
    // A rank says nothing in a table of one row, so the text stays empty.
    if (GetShownItems().GetCount() < 2)
        return;
    if (item.m_isOutsideList)
        out.Sprintf("+");
    else
        out.Sprintf("%u", item.m_position);
}

void FrontEndUILeaderboard::GetNameText(const MenuItem& item, KeStringT<unsigned short>& out) const
{
    out.IntDeleteAll();
    // Tests the chosen tab, not the shown table: while the world tab is chosen but still empty, a
    // lone friends row keeps its name instead of this message.
    if (!m_showWorld && GetShownItems().GetCount() == 1)
    {
        out = g_pKeUIManager ? g_pKeUIManager->GetString(TextHash(TEXT_SINGLE_ROW)) : KeStringT<unsigned short>();
        return;
    }
    // Display names are UTF-8 (social services, other alphabets).
    KeUTF8toKeString16(item.m_name.GetText() ? item.m_name.GetText() : "", out);
    const KeUIResourceFont* font = g_pKeUIManager ? g_pKeUIManager->GetFont(m_uFontHash) : nullptr;
    // The whole name is replaced when the font lacks any of its characters, so no row shows a name
    // with gaps. Without a font the name stays as converted.
    if (font && out.GetLength() && !font->GetContainsChars(out))
        out = g_pKeUIManager->GetString(TextHash(TEXT_UNREADABLE_NAME));
}

void FrontEndUILeaderboard::GetDeltaText(unsigned int row, KeStringT<unsigned short>& out) const
{
    out.IntDeleteAll();
    const Items& items = GetShownItems();
    // The gap is measured to the first row, not to the row above: 62 s against 60.5 s gives
    // "(+0:01:500)". Ties and rows without a time stay empty, as their time is not above the
    // first.
    if (row == 0 || row >= items.GetCount() || items[row].m_time <= items[0].m_time)
        return;
    InternalFormatTime(out, items[row].m_time - items[0].m_time, 1, 1);
}

unsigned int FrontEndUILeaderboard::GetOffersGhosts() const
{
    const Current current = GetCurrent();
    // All of these must hold: the stage allows ghosts, there is someone to compare with, some row
    // was added with a ghost, and the panel's owner permits it.
    return current.m_pStage && current.m_pStage->GetDef().GetGhostAllowed() && GetShownItems().GetCount() > 1 &&
                   m_numGhostRows && m_allowGhosts
               ? 1u
               : 0u;
}

// Looks up the save, stage and sign-in state once, so that a caller can pass the same result to
// SetGhostState for many rows. It holds plain pointers, so it should be fetched anew rather than
// stored.
FrontEndUILeaderboard::GhostFrame FrontEndUILeaderboard::GetGhostFrame() const
{
    GhostFrame frame;
    frame.m_pSave = CurrentSaveData();
    frame.m_pStage = GetCurrent().m_pStage;
    frame.m_signedIn = frame.m_pSave && frame.m_pSave->GetIsAnySaveSignedIn() ? 1u : 0u;
    return frame;
}

// Chooses the icon by priority: the ghost now shown, then the local icon when signed out, then
// local or download depending on whose row it is. A running download replaces the icon last.
// m_ghostActive tells whether the row's ghost can be used, apart from which icon it has.
void FrontEndUILeaderboard::SetGhostState(MenuItem& item, const GhostFrame& frame)
{
    GameSaveData* save = frame.m_pSave;
    // Cleared before the early return, so that a row without ids or stage loses an icon set
    // earlier.
    item.m_ghostIcon = 0;
    item.m_ghostActive = 0;
    if (!save || !frame.m_pStage || item.m_ids.empty())
        return;
    const GameSaveDataStage& stage = *frame.m_pStage;
    bool shown = false;
    bool held = false;
    // Any id of the row will do, because a ghost may be stored under a different service's id than
    // the first.
    for (const ProfileId& id : item.m_ids)
    {
        shown = shown || stage.GetCurrentGhostBelongsToProfileID(id);
        held = held || stage.GetHasGhostWithProfile(id);
    }
    if (shown)
    {
        item.m_ghostIcon = TextureHash(TEX_GHOST_SHOWN);
        item.m_ghostActive = 1;
    }
    else if (!frame.m_signedIn)
    {
        item.m_ghostIcon = TextureHash(item.m_ghostPressed ? TEX_GHOST_LOCAL_PRESSED : TEX_GHOST_LOCAL);
        // Signed out nothing can be downloaded, so only a ghost the stage already holds makes the
        // row active; the icon appears either way.
        item.m_ghostActive = held ? 1u : 0u;
    }
    else
    {
        const bool ours = IsMine(*save, item.m_ids.front());
        item.m_ghostIcon = TextureHash(ours ? (item.m_ghostPressed ? TEX_GHOST_LOCAL_PRESSED : TEX_GHOST_LOCAL)
                                            : (item.m_ghostPressed ? TEX_GHOST_DOWNLOAD_PRESSED : TEX_GHOST_DOWNLOAD));
        item.m_ghostActive = 1;
    }
    // Changes the icon only; m_ghostActive keeps the value from above.
    for (const ProfileId& id : item.m_ids)
    {
        if (GetDownloadingThisProfileGhost(id))
        {
            item.m_ghostIcon = TextureHash(TEX_GHOST_DOWNLOADING);
            break;
        }
    }
}

// Signed out, this switches between the player's ghost and the one downloaded earlier, without the
// network. Signed in, it asks the manager for the row's ghost.
void FrontEndUILeaderboard::ChooseGhost(MenuItem& item)
{
    GameSaveData* save = CurrentSaveData();
    const Current current = GetCurrent();
    if (!save || !current.m_pRally || !current.m_pStage || item.m_ids.empty())
        return;
    GameSaveDataStage& stage = *current.m_pStage;
    if (!save->GetIsAnySaveSignedIn())
    {
        if (IsMine(*save, item.m_ids.front()))
            stage.SetShowGhostToOurs();
        else
            stage.m_shownOwner = stage.m_downloadedOwner;
        return;
    }
    // A ghost already shown is not requested again. Otherwise the whole id list is passed on,
    // since the ghost may be filed under any of them.
    for (const ProfileId& id : item.m_ids)
    {
        if (stage.GetCurrentGhostBelongsToProfileID(id))
            return;
    }
    if (g_pGameLeaderboardManager)
        g_pGameLeaderboardManager->RequestDownloadGhost(item.m_ids, current.m_pRallyDef->GetNameHash(),
                                                        current.m_stageIndex);
}

// The friends table is open to everyone; the world table needs a signed-in save. Without one
// m_showWorld stays unchanged and a message asks the player to sign in.
void FrontEndUILeaderboard::SwitchTable(unsigned int world)
{
    if (!world)
    {
        m_showWorld = 0;
        CenterOnHighlight();
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(FrontEndUIPanelRows::k_CLICK_SOUND, 1.0f);
        if (m_pListener)
            m_pListener->OnSwitchBetweenWorldAndFriends();
        return;
    }
    GameSaveData* save = CurrentSaveData();
    if (save && save->GetIsAnySaveSignedIn())
    {
        m_showWorld = 1;
        // The rows already stored are shown at once by the refresh, while this flag makes
        // UpdateRequestWorldRankingTable ask for newer ones if they are too old.
        m_requestWorldRankings = 1;
        RefreshWorldRankingTable();
        // RefreshWorldRankingTable centres the list too, but it can return early without a rally
        // or stage. It also tells the listener, which is why this branch does not.
        CenterOnHighlight();
    }
    else if (g_pGlobalUI && g_pGlobalUI->GetModal())
    {
        // The message depends on the platform's sign-in service; a platform that is neither GOOGLE
        // nor IOS gets the general text.
        const unsigned int platform = ProfileIdType::PLATFORM->GetHash();
        const eText text = platform == ProfileIdType::GOOGLE.GetHash() ? TEXT_SIGN_IN_GOOGLE
                           : platform == ProfileIdType::IOS.GetHash() ? TEXT_SIGN_IN_IOS
                                                                      : TEXT_SIGN_IN_OTHER;
        g_pGlobalUI->GetModal()->Show(TextHash(TEXT_SIGN_IN_TITLE), TextHash(text), GlobalUIModalScreen::TYPE_OK, 0.0f,
                                      nullptr, nullptr, 0);
    }
    // The click is heard whether the table changed or the message appeared.
    if (g_pKeUIManager)
        g_pKeUIManager->TriggerAudio(FrontEndUIPanelRows::k_CLICK_SOUND, 1.0f);
}
