/*
 * Keeps the known people in lists by category (local player, friends, others, AI drivers), keyed
 * by the hash of the id text, and decides whose picture must be fetched. Social users are queued
 * under m_mutex; Update merges each queue into the lists and, for friends, asks the services for
 * pictures outside that lock, and UpdateProfilePictureUrl later settles a profile's pending flag.
 * Saving writes the pictures first and then the profiles that refer to them, while restoring
 * applies the profiles first, because that creates the picture entries to fill. During a load, row
 * owners are looked up through a small cache that works only between BeginLoadLookups and
 * EndLoadLookups.
 */
#include "game/savedata/GameSaveDataProfiles.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataProfilePictures.h"
#include "game/savedata/GameSaveDataServices.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

// Builds the starting state: a placeholder local player, then one AI driver profile for each table
// entry, with the driver's name serving as both id text and display name. AI drivers are not
// saved, so this is where they come from.
GameSaveDataProfiles::GameSaveDataProfiles() : m_pPictures(new GameSaveDataProfilePictures())
{
    // Must come before any lookup, since GetProfilePtr takes front() of this list as my profile.
    // Key 0 keeps it in front: GetProfilePtr answers hash 0 with my profile, so an entry inserted
    // later has a non-zero key and sorts behind.
    m_lists[PROFILE_PLAYER].emplace_back(0u, Profile());
    UpdateMyProfile(ProfileId(ProfileIdType::GetIdType(KeStringT<char>("None")), KeStringT<char>("0")),
                    KeStringT<char>("Local Player"), KeStringT<char>("http://localhost/profile.png"), 0);
    const auto& drivers = GameSaveDataServices::Get().m_tables.m_aiDrivers;
    m_lists[PROFILE_AI_DRIVER].reserve(drivers.size());
    for (const SaveDataAIDriverDef& driver : drivers)
    {
        const KeStringT<char> name(driver.m_name.c_str());
        const ProfileId id(&ProfileIdType::AI_DRIVER, name);
        // UpdateProfile gives AI drivers the default picture, so the table's picture id has to be
        // set after it. The pointer is used at once because the next insert may move the entries.
        if (Profile* profile = CreateOrUpdateProfile(PROFILE_AI_DRIVER, id, name, KeStringT<char>(""), 0))
            profile->m_uPictureId = driver.m_uPictureId;
    }
}

GameSaveDataProfiles::~GameSaveDataProfiles() = default;

// Finds a profile by id, trying me first, then friends, others and AI drivers, so the earlier list
// wins. Returns null, with outType PROFILE_NONE, when nobody matches. The pointer goes into a
// vector and holds only until that list gains or loses an entry.
Profile* GameSaveDataProfiles::GetProfilePtr(const ProfileId& id, ProfileType* outType) const
{
    if (outType)
        *outType = PROFILE_NONE;
    const uint32_t h = id.m_id.GetHash();
    const Profile& mine = m_lists[PROFILE_PLAYER].front().second;
    const ProfileId& myId = mine.GetProfileId(ProfileIdType::GetIdType(id.m_pType->GetHash())->GetHash());
    // Only the text hashes are compared: an id "0" of a kind I do not hold is me.
    if (h == 0 || myId.m_id.GetHash() == h)
    {
        if (outType)
            *outType = PROFILE_PLAYER;
        return const_cast<Profile*>(&mine);
    }
    for (uint32_t list = PROFILE_FRIEND; list <= PROFILE_AI_DRIVER; ++list)
    {
        const auto& entries = m_lists[list];
        auto it = std::lower_bound(entries.begin(), entries.end(), h,
                                   [](const std::pair<uint32_t, Profile>& e, uint32_t key) { return e.first < key; });
        // Different ids can share a key, such as the same text under two kinds, so the whole run
        // of equal keys is walked and HasId decides.
        for (; it != entries.end() && it->first == h; ++it)
        {
            if (it->second.HasId(id))
            {
                if (outType)
                    *outType = ProfileType(list);
                return const_cast<Profile*>(&it->second);
            }
        }
    }
    return nullptr;
}

// Packs kind hash, length, first and last byte into one number for a quick compare. Kind
// 0x11223344 with text "1234" gives 0x1122334400043134: length 4, then 0x31 and 0x34. "1994" gives
// the same key, so a match still needs the bytes compared. The length must stay below 65536 or it
// would run into the kind hash.
uint64_t GameSaveDataProfiles::RowOwnerKey(uint32_t typeHash, const char* text, uint32_t length)
{
    const uint8_t first = length ? uint8_t(text[0]) : 0;
    const uint8_t last = length ? uint8_t(text[length - 1]) : 0;
    return (uint64_t(typeHash) << 32) | (uint64_t(length) << 16) | (uint64_t(first) << 8) | last;
}

const Profile* GameSaveDataProfiles::GetRowOwner(const ProfileId& id) const
{
    RowId* rowId = nullptr;
    return GetRowOwner(id, rowId);
}

// Finds a row's owner, remembering up to k_MAX_ROW_OWNERS answers during a load. An owner that was
// not found is remembered as null too, so it is not searched for again. The cached pointers go
// into the profile lists, so no profile may be added or removed until EndLoadLookups. outRowId is
// null whenever the answer is not held in the cache.
const Profile* GameSaveDataProfiles::GetRowOwner(const ProfileId& id, RowId*& outRowId) const
{
    outRowId = nullptr;
    const uint32_t length = id.m_id.GetLength();
    const char* text = id.m_id.GetData();
    // Outside a load, or when the text is null or does not fit m_text, the lookup goes straight to
    // the lists and nothing is remembered.
    if (!m_bLoadLookups || !text || length > sizeof(RowOwner::m_text))
        return GetProfilePtr(id, nullptr);
    // Compared by their bytes, not hashed: a row's text is a view of the file,
    // whose hash is not worked out yet.
    const uint64_t key = RowOwnerKey(id.m_pType->GetHash(), text, length);
    for (RowOwner& owner : m_rowOwners)
    {
        // Equal keys imply equal lengths, so comparing length bytes covers both texts in full.
        if (owner.m_uKey == key && std::memcmp(owner.m_text, text, length) == 0)
        {
            outRowId = &owner.m_rowId;
            return owner.m_pProfile;
        }
    }
    const Profile* profile = GetProfilePtr(id, nullptr);
    // Once the cache is full, further owners are still found, but through GetProfilePtr each time
    // and without a row id. Growing the vector instead would move the entries that earlier
    // outRowId pointers refer to.
    if (m_rowOwners.size() < k_MAX_ROW_OWNERS)
    {
        // The list was reserved at its full size: an owner's place, and so
        // outRowId, holds until EndLoadLookups.
        RowOwner owner{key, profile, RowId{RowId::UNKNOWN, 0, 0, 0, nullptr}, {}};
        // The bytes are copied without a terminator; a text that fills m_text has none, and its
        // length is known only from the key.
        std::memcpy(owner.m_text, text, length);
        m_rowOwners.push_back(owner);
        outRowId = &m_rowOwners.back().m_rowId;
    }
    return profile;
}

void GameSaveDataProfiles::BeginLoadLookups()
{
    m_rowOwners.clear();
    m_rowOwners.reserve(k_MAX_ROW_OWNERS);
    m_bLoadLookups = true;
}

// Ends the cached lookups and makes every outRowId handed out since BeginLoadLookups invalid. The
// swap with an empty vector gives the memory back, which clear() would not do.
void GameSaveDataProfiles::EndLoadLookups()
{
    m_bLoadLookups = false;
    std::vector<RowOwner>().swap(m_rowOwners);
}

GameSaveDataProfiles::ProfileType GameSaveDataProfiles::GetProfileType(const ProfileId& id) const
{
    ProfileType type = PROFILE_NONE;
    GetProfilePtr(id, &type);
    return type;
}

// Updates the profile with this id or inserts a new one in hash order. A match in another list is
// updated where it is, apart from the two friend rules below. Returns null for an invalid list or
// when a friend is offered as an "other".
Profile* GameSaveDataProfiles::CreateOrUpdateProfile(ProfileType list, const ProfileId& id,
                                                     const KeStringT<char>& name, const KeStringT<char>& url,
                                                     uint32_t fromSave)
{
    if (list >= PROFILE_NONE)
        return nullptr;
    ProfileType found = PROFILE_NONE;
    Profile* profile = GetProfilePtr(id, &found);
    // Someone known only as an "other" becomes a friend: the old entry is removed and the lookup
    // repeated, so that the code below sees no profile and creates a fresh one, with its own
    // picture, in the friend list.
    if (list == PROFILE_FRIEND && found == PROFILE_OTHER)
    {
        RemoveProfile(id);
        profile = GetProfilePtr(id, &found);
    }
    // A friend is never demoted: the entry stays as it is and the caller gets null.
    if (list == PROFILE_OTHER && found == PROFILE_FRIEND)
        return nullptr;
    if (!profile)
    {
        Profile fresh;
        UpdateProfile(fresh, id, name, url, fromSave, 1, list);
        // The key has to be the hash of the id text, the same value GetProfilePtr searches by, and
        // the insert has to keep the order its binary search relies on.
        const uint32_t key = id.m_id.GetHash();
        auto& entries = m_lists[list];
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const std::pair<uint32_t, Profile>& e, uint32_t k) { return e.first < k; });
        return &entries.insert(it, std::make_pair(key, std::move(fresh)))->second;
    }
    UpdateProfile(*profile, id, name, url, fromSave, 0, list);
    return profile;
}

// Writes id, name and picture state into a profile. isNew is 1 only for a profile not yet in a
// list, and fromSave is 1 while restoring; together with the url they decide whether a picture is
// still to be fetched.
void GameSaveDataProfiles::UpdateProfile(Profile& profile, const ProfileId& id, const KeStringT<char>& name,
                                         const KeStringT<char>& url, uint32_t fromSave, uint32_t isNew,
                                         ProfileType list)
{
    const bool mine = IsMine(profile);
    uint32_t changed = 0;
    // My picture is always marked as changed. A known profile is marked when its url differs; a
    // new one when it comes from the services, or from a save without a url. A new profile saved
    // with a url counts as settled.
    if (mine)
        changed = 1;
    else if (!isNew)
        changed = profile.m_pictureUrl != url ? 1u : 0u;
    else
        changed = fromSave == 0 ? 1u : (url.IsEmpty() ? 1u : 0u);
    profile.SetId(id);
    if ((mine && list == PROFILE_PLAYER) || (!mine && list != PROFILE_PLAYER))
        profile.m_name = name;
    // Others and AI drivers get the default picture and never a pending fetch, so no picture entry
    // is created for them.
    if (list == PROFILE_OTHER || list == PROFILE_AI_DRIVER)
    {
        changed = 0;
        profile.m_uPictureId = Profile::k_DEFAULT_PICTURE;
    }
    else if (mine)
    {
        const ProfileId& facebook = profile.GetProfileId(ProfileIdType::FACEBOOK);
        profile.m_uPictureId = m_pPictures->Insert(facebook.IsSet() ? facebook : id, 1)->m_uTextureId;
    }
    else if (isNew)
        profile.m_uPictureId = m_pPictures->Insert(id, 0)->m_uTextureId;
    profile.m_uPicturePending = changed;
    // While a fetch is pending, the url of anyone but me is left empty. If a friend goes from "a"
    // to "b", "" is stored, so another "b" still differs and is asked for again; once
    // UpdateProfilePictureUrl has stored "b", the next "b" changes nothing. A save made in between
    // holds no url, and the restored profile is pending again.
    profile.m_pictureUrl = (mine || changed == 0) ? url : KeStringT<char>("");
    profile.m_uUpdated = 1;
}

void GameSaveDataProfiles::UpdateMyProfile(const ProfileId& id, const KeStringT<char>& name,
                                           const KeStringT<char>& url, uint32_t fromSave)
{
    UpdateProfile(GetMyProfile(), id, name, url, fromSave, 0, PROFILE_PLAYER);
    const ProfileId& facebook = GetMyProfile().GetProfileId(ProfileIdType::FACEBOOK);
    if (facebook.IsSet())
        GetMyProfile().m_uPictureId = m_pPictures->Insert(facebook, 1)->m_uTextureId;
    GetMyProfile().m_name = name;
    RemoveProfile(id);
}

void GameSaveDataProfiles::UpdateMyProfileFromSocialUser(const KeStringT<char>& id, const KeStringT<char>& name,
                                                         const KeStringT<char>& url,
                                                         const KeStringT<char>& typeName)
{
    UpdateMyProfile(ProfileId(ProfileIdType::GetIdType(typeName), id), name, url, 0);
}

// Removes by text hash alone, so entries of any kind with the same text go together. The player
// list is not touched, which keeps my profile in place. Pointers into a changed list become
// invalid.
void GameSaveDataProfiles::RemoveProfile(const ProfileId& id)
{
    const uint32_t h = id.m_id.GetHash();
    for (uint32_t list = PROFILE_FRIEND; list <= PROFILE_AI_DRIVER; ++list)
    {
        auto& entries = m_lists[list];
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [h](const std::pair<uint32_t, Profile>& e) { return e.first == h; }),
                      entries.end());
    }
}

void GameSaveDataProfiles::UpdateMyProfileFromSocialUser(const KeSocialUser& user)
{
    UpdateMyProfileFromSocialUser(user.m_id, user.m_name, user.m_pictureUrl, user.m_idTypeName);
}

void GameSaveDataProfiles::CreateOrUpdateProfileFromSocialUser(ProfileType list, const KeSocialUser& user)
{
    CreateOrUpdateProfile(list, ProfileId(ProfileIdType::GetIdType(user.m_idTypeName), user.m_id), user.m_name,
                          user.m_pictureUrl, 0);
}

// Finds a friend whose id, read as decimal digits and wrapped to 64 bits, prints as the given id.
// A friend "18446744073709551617" (2^64 + 1) is found under "1". Reading stops at the first
// non-digit, and a text without leading digits counts as "0". The first match in list order wins.
Profile* GameSaveDataProfiles::GetOldBadU64CastProfile(const ProfileId& id) const
{
    const uint32_t kind = id.m_pType->GetHash();
    for (const auto& entry : m_lists[PROFILE_FRIEND])
    {
        if (!entry.second.HasIdType(kind))
            continue;
        const char* text = entry.second.GetProfileId(kind).m_id.GetText();
        unsigned long long value = 0;
        for (; text && *text >= '0' && *text <= '9'; ++text)
            value = value * 10u + unsigned(*text - '0');  // wraps modulo 2^64 as the old cast did
        char printed[32];
        std::snprintf(printed, sizeof(printed), "%llu", value);
        if (id.m_id == printed)
            return const_cast<Profile*>(&entry.second);
    }
    return nullptr;
}

// Appends to ioIds without clearing it, friends first and my id last. A friend without an id of
// this type still adds an entry, so the count is always friends plus one.
void GameSaveDataProfiles::GetFriendsAndPlayerProfileIdsAsStrings(const ProfileIdType& type,
                                                                 std::vector<KeStringT<char>>& ioIds) const
{
    for (const auto& entry : m_lists[PROFILE_FRIEND])
        ioIds.push_back(entry.second.GetProfileId(type).m_id);
    ioIds.push_back(GetMyProfile().GetProfileId(type).m_id);
}

void GameSaveDataProfiles::QueueUpdateProfiles(ProfileType list, const std::vector<KeSocialUser>& users)
{
    if (list >= PROFILE_NONE)
        return;
    AddUsersToQueue(m_queues[list], users);
}

// Any thread may queue here, as the mutex guards the queue. A user queued twice, by id and kind
// name, keeps the first position but takes the newer data. The pending flag is set even for an
// empty list, so UpdateQueue still runs and asks for my own picture when the queue is the
// friends'.
void GameSaveDataProfiles::AddUsersToQueue(SocialUserQueue& queue, const std::vector<KeSocialUser>& users)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const KeSocialUser& user : users)
    {
        auto it = std::find_if(queue.m_users.begin(), queue.m_users.end(), [&user](const KeSocialUser& queued) {
            return queued.m_id == user.m_id && queued.m_idTypeName == user.m_idTypeName;
        });
        if (it != queue.m_users.end())
            *it = user;
        else
            queue.m_users.push_back(user);
    }
    queue.m_uPending = 1;
}

// Closes the cycle UpdateProfile opened: it stores the url and clears the pending flag. It takes
// the mutex because picture callbacks arrive here from outside the game's update. An unknown id is
// ignored.
void GameSaveDataProfiles::UpdateProfilePictureUrl(const ProfileId& id, const KeStringT<char>& url)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (Profile* profile = GetProfilePtr(id, nullptr))
    {
        profile->m_pictureUrl = url;
        profile->m_uPicturePending = 0;
    }
}

// Only the friend queue asks for pictures and synchronises scores; the other queues just report
// updated scores.
void GameSaveDataProfiles::Update()
{
    for (uint32_t list = 0; list < k_LIST_COUNT; ++list)
    {
        const uint32_t friends = list == PROFILE_FRIEND ? 1u : 0u;
        UpdateQueue(ProfileType(list), m_queues[list], friends, friends);
    }
}

// Works in three steps: merge the queue and gather the requests under the lock, call the services
// without it, then clear the pending flag under it again.
void GameSaveDataProfiles::UpdateQueue(ProfileType list, SocialUserQueue& queue, uint32_t requestPictures,
                                       uint32_t syncScores)
{
    GameSaveDataServices& services = GameSaveDataServices::Get();
    GameSaveDataServices::PictureRequest social, gameService;
    uint32_t merged = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Both tests matter. Users queued while the services are being called stay in m_users,
        // although the flag is cleared at the end, and are picked up by the next Update because
        // the queue is not empty.
        if (!queue.m_uPending && queue.m_users.empty())
            return;
        const Profile& mine = GetMyProfile();
        const ProfileIdType* myKind = mine.GetIdType();
        const KeStringT<char>& myId = mine.GetProfileId(*myKind).m_id;
        const uint32_t room = uint32_t(queue.m_users.size()) + 1;
        social.m_ids.reserve(room);
        social.m_urls.reserve(room);
        social.m_typeNames.reserve(room);
        gameService.m_ids.reserve(room);
        // My own entry comes first in both requests. The social request's ids, urls and type names
        // are parallel arrays, so each push to one needs a push to the others.
        social.m_ids.push_back(myId.GetText() ? myId.GetText() : "");
        social.m_urls.push_back(mine.m_pictureUrl.GetText() ? mine.m_pictureUrl.GetText() : "");
        social.m_typeNames.push_back(myKind->GetName().GetText());
        gameService.m_ids.push_back(myId.GetText() ? myId.GetText() : "");
        const uint32_t platform = ProfileIdType::IOS.GetHash();
        for (const KeSocialUser& user : queue.m_users)
        {
            CreateOrUpdateProfileFromSocialUser(list, user);
            const char* id = user.m_id.GetText() ? user.m_id.GetText() : "";
            // Users of the iOS kind go to the game service's request whether or not a picture is
            // pending. The rest go to the social request, and only when the merge just above left
            // their picture pending.
            if (user.m_idTypeName.GetHash() == platform)
            {
                gameService.m_ids.push_back(id);
                continue;
            }
            const Profile* profile = GetProfile(ProfileId(ProfileIdType::GetIdType(user.m_idTypeName), user.m_id));
            if (profile && profile->m_uPicturePending)
            {
                social.m_ids.push_back(id);
                social.m_urls.push_back(user.m_pictureUrl.GetText() ? user.m_pictureUrl.GetText() : "");
                social.m_typeNames.push_back(user.m_idTypeName.GetText() ? user.m_idTypeName.GetText() : "");
            }
        }
        merged = uint32_t(queue.m_users.size());
        queue.m_users.clear();
    }
    // Outside the lock: a picture download runs on this thread and its
    // callback takes the profiles mutex again.
    if (syncScores && merged)
        services.SynchroniseOnlineLeaderboardScores();
    if (requestPictures)
    {
        social.m_uSize = k_PICTURE_SIZE;
        services.RequestProfilePictures(social);
        if (services.m_uGameServiceSupported)
        {
            gameService.m_uSize = k_PICTURE_SIZE;
            gameService.m_uGameService = 1;
            services.RequestProfilePictures(gameService);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        queue.m_uPending = 0;
    }
    if (!syncScores)
        services.OnUpdatedScores();
}

// Writes one fixed-size header: name at 0, url at 8, updated flag at 16, list at 20, id count at
// 24, filler at 28, id records at 32. RestoreChunks reads these same offsets, so both must change
// together.
void GameSaveDataProfiles::StoreProfileHeaderChunk(KeSaveDataChunkBuilder& builder, const Profile& profile,
                                                   uint32_t list, uint32_t index) const
{
    builder.PointerTo("name%u", index);
    builder.PointerTo("url%u", index);
    builder.AddCpu4(profile.m_uUpdated);
    builder.AddCpu4(list);
    builder.AddCpu4(uint32_t(profile.m_ids.size()));
    builder.AddCpu4(0);
    builder.PointerTo("ids%u", index);
}

// Writes what the header's labels point to, so index must be the one given to
// StoreProfileHeaderChunk. Texts end with a zero byte, and an empty one is just that byte.
void GameSaveDataProfiles::StoreProfileDataChunk(KeSaveDataChunkBuilder& builder, const Profile& profile,
                                                 uint32_t index) const
{
    const auto text = [&builder](const KeStringT<char>& s) {
        if (s.GetLength())
            builder.AddCpuRawBytes(s.GetText(), s.GetLength());
        builder.AddCpu1(0);
    };
    builder.MarkCpu("name%u", index);
    text(profile.m_name);
    builder.MarkCpu("url%u", index);
    text(profile.m_pictureUrl);
    builder.MarkCpu("ids%u", index);
    uint32_t k = 0;
    for (const auto& id : profile.m_ids)
    {
        builder.PointerTo("id%u_%u", index, k++);
        builder.AddCpu4(id.first);
        builder.AddCpu4(0);
    }
    // A second pass, so that the id records lie side by side for the reader to step through, with
    // the texts after them. Restarting k at 0 pairs each text with its record's label.
    k = 0;
    for (const auto& id : profile.m_ids)
    {
        builder.MarkCpu("id%u_%u", index, k++);
        text(id.second.m_id);
    }
}

void GameSaveDataProfiles::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    // Other threads change profiles (picture addresses) under this lock while
    // the game thread saves; the pictures' own lock comes after it.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pPictures->StoreChunks(builder);
    std::vector<std::pair<const Profile*, uint32_t>> written;
    // My profile must be written first: RestoreChunks takes entry 0 as the local player, whatever
    // its list number says.
    written.push_back({&GetMyProfile(), PROFILE_PLAYER});
    for (uint32_t list : {uint32_t(PROFILE_FRIEND), uint32_t(PROFILE_OTHER)})
    {
        for (const auto& entry : m_lists[list])
            written.push_back({&entry.second, list});
    }
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.PointerToChunk(GameSaveDataProfilePictures::k_TYPE_ID, GameSaveDataProfilePictures::k_TYPE_ID);
    builder.PointerTo("headers");
    builder.AddCpu4(uint32_t(written.size()));
    builder.AddCpu4(0);
    builder.AlignCpu(4);
    builder.MarkCpu("headers");
    // All headers come before any data, because the reader finds header i at a fixed stride from
    // the first.
    for (uint32_t i = 0; i < written.size(); ++i)
        StoreProfileHeaderChunk(builder, *written[i].first, written[i].second, i);
    for (uint32_t i = 0; i < written.size(); ++i)
        StoreProfileDataChunk(builder, *written[i].first, i);
    builder.EndChunk();
}

// Reads and checks every profile before changing any, so a damaged profile chunk returns false
// with the lists untouched. Only then are the profiles applied and the pictures restored.
bool GameSaveDataProfiles::RestoreChunks(uint16_t version, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(24))
        return false;
    GameSaveDataChunk pictures = chunk.Reference(0, GameSaveDataProfilePictures::k_TYPE_ID);
    const uint32_t count = chunk.U32(16);
    uint32_t headers = 0;
    bool isNull = true;
    // The table size is worked out in 64 bits so that a huge count cannot wrap to a small one, and
    // it is checked before count is used to allocate. A null pointer is accepted only with a count
    // of 0.
    if (!chunk.Pointer(8, uint64_t(count) * k_HEADER_SIZE, headers, isNull))
        return false;
    if (isNull && count)
    {
        chunk.Refuse("profile headers missing");
        return false;
    }
    // Texts are views into the file's bytes, which outlive this call: the
    // profiles copy what they keep.
    struct Stored
    {
        KeStringT<char> m_name, m_url;
        uint32_t m_uList;
        std::vector<ProfileId> m_ids;
    };
    std::vector<Stored> stored(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t at = headers + i * k_HEADER_SIZE;
        Stored& s = stored[i];
        chunk.TextView(at, s.m_name);
        chunk.TextView(at + 8, s.m_url);
        s.m_uList = chunk.U32(at + 20);
        const uint32_t idCount = chunk.U32(at + 24);
        uint32_t records = 0;
        bool recordsNull = true;
        chunk.Pointer(at + 32, uint64_t(idCount) * k_ID_RECORD_SIZE, records, recordsNull);
        if (recordsNull && idCount)
            chunk.Refuse("id records missing");
        // The Failed() test in the loop condition stops the reading after a refused record table
        // or a bad record; the check after the loop then rejects the whole chunk.
        for (uint32_t k = 0; k < idCount && !chunk.Failed(); ++k)
        {
            const uint32_t record = records + k * k_ID_RECORD_SIZE;
            uint32_t textAt = 0;
            bool textNull = true;
            chunk.Pointer(record, 0, textAt, textNull);
            // An id without a text is skipped. A profile left with no ids is not restored at all,
            // since the profiles are applied id by id.
            if (textNull)
                continue;
            KeStringT<char> text;
            chunk.TextViewAt(textAt, text);
            s.m_ids.emplace_back(ProfileIdType::GetIdType(chunk.U32(record + 8)), std::move(text));
        }
        if (chunk.Failed())
            return false;
    }
    // With a count of 0 the loop above never tested for failure, so it is tested here.
    if (chunk.Failed())
        return false;
    // Has to run before the pictures are restored: applying a profile inserts its picture entry,
    // and stored picture data is taken only by entries that exist.
    for (uint32_t i = 0; i < count; ++i)
    {
        const Stored& s = stored[i];
        for (const ProfileId& id : s.m_ids)
        {
            if (i == 0)
                UpdateMyProfile(id, s.m_name, s.m_url, 1);
            else
            {
                // Unknown list numbers fall back to AI drivers. A player number beyond entry 0
                // becomes a friend, so a save cannot add a second local player.
                uint32_t list = s.m_uList > PROFILE_AI_DRIVER ? uint32_t(PROFILE_AI_DRIVER) : s.m_uList;
                if (list == PROFILE_PLAYER)
                    list = PROFILE_FRIEND;
                CreateOrUpdateProfile(ProfileType(list), id, s.m_name, s.m_url, 1);
            }
        }
    }
    // A refused picture chunk (named in the report by its reader) leaves the
    // pictures empty; the profiles themselves read cleanly and stay.
    return pictures.IsNull() || m_pPictures->RestoreChunks(version, pictures);
}
