#pragma once

#include "engine/online/KeSocialUser.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class GameSaveDataChunk;
class GameSaveDataProfilePictures;
class KeSaveDataChunkBuilder;

// Everyone the game knows about, in four lists: the local player ("my
// profile", always exactly one, id "0" until a service names us), friends,
// other players met in world rankings, and the AI drivers (rebuilt from the AI
// driver list by every constructor, never saved). Owned by the save root,
// together with the picture store of these people.
//
// The online services report users from their callbacks on any thread; they
// only queue them here (QueueUpdateProfiles, under the profiles mutex), and
// the game thread merges the queues once a frame (Update), asks for the
// pictures that changed and tells the leaderboard logic.
//
// Threads: QueueUpdateProfiles and UpdateProfilePictureUrl from any thread;
// everything else on the game thread. Another thread that reads the lists
// holds GetMutex(). Lock order: the save manager's ms_safeMutex, then the
// profiles mutex, then the picture store's.
class GameSaveDataProfiles
{
public:
    static constexpr uint32_t k_TYPE_ID = 0x20A4C04Cu;  // "ProfilesChunk", also its name
    static constexpr uint32_t k_HEADER_SIZE = 40;
    static constexpr uint32_t k_ID_RECORD_SIZE = 16;
    static constexpr uint32_t k_PICTURE_SIZE = 64;  // pixels asked of the services

    enum ProfileType : uint32_t
    {
        PROFILE_PLAYER = 0,
        PROFILE_FRIEND = 1,
        PROFILE_OTHER = 2,
        PROFILE_AI_DRIVER = 3,
        PROFILE_NONE = 4,
    };
    static constexpr uint32_t k_LIST_COUNT = 4;

    // Users reported since the last merge; pending once anything was queued.
    struct SocialUserQueue
    {
        std::vector<KeSocialUser> m_users;
        uint32_t m_uPending = 0;
    };

    GameSaveDataProfiles();
    ~GameSaveDataProfiles();

    Profile* GetProfilePtr(const ProfileId& id, ProfileType* outType) const;
    Profile* GetProfile(const ProfileId& id) const { return GetProfilePtr(id, nullptr); }
    ProfileType GetProfileType(const ProfileId& id) const;
    // GetProfile for the ids a load's leaderboard rows name. Between
    // BeginLoadLookups and EndLoadLookups each answer is remembered: a save
    // names the same few players on every board, and nothing changes the
    // lists while it is read. Whoever begins must end before the lists change
    // again (a remembered answer points into them). Game thread only.
    const Profile* GetRowOwner(const ProfileId& id) const;
    // What a leaderboard made of a row's id once its owner was known (the id
    // the row keeps, a view of a shared text, and its kind), which depends on
    // nothing else: remembered beside the owner for the rest of the load.
    struct RowId
    {
        enum State : uint32_t
        {
            UNKNOWN = 0,  // not made yet, or not as a shared text
            SHARED = 1,   // m_pText is the shared text the row views
            NO_ROW = 2,   // the owner has no id of the row's kind: no row
        };
        State m_eState;
        uint32_t m_uLength;
        uint32_t m_uHash;
        uint32_t m_uTypeHash;
        const char* m_pText;
    };
    // As GetRowOwner; outRowId is the owner's remembered row id, null when
    // nothing is remembered for this id (no load, or too many owners).
    const Profile* GetRowOwner(const ProfileId& id, RowId*& outRowId) const;
    void BeginLoadLookups();
    void EndLoadLookups();
    Profile& GetMyProfile() { return m_lists[PROFILE_PLAYER].front().second; }
    const Profile& GetMyProfile() const { return m_lists[PROFILE_PLAYER].front().second; }
    // The friend whose id of the same kind, read as a 64-bit decimal number
    // and printed again, gives the id's text (ids an older release stored
    // through such a cast); null when none.
    Profile* GetOldBadU64CastProfile(const ProfileId& id) const;
    // Appends the id text of that kind of every friend ("0" when a friend has
    // none), then mine.
    void GetFriendsAndPlayerProfileIdsAsStrings(const ProfileIdType& type, std::vector<KeStringT<char>>& ioIds) const;

    // The profile made or updated; null (nothing changed) for PROFILE_NONE and
    // for a friend named as another player.
    Profile* CreateOrUpdateProfile(ProfileType list, const ProfileId& id, const KeStringT<char>& name,
                                   const KeStringT<char>& url, uint32_t fromSave);
    void UpdateProfile(Profile& profile, const ProfileId& id, const KeStringT<char>& name,
                       const KeStringT<char>& url, uint32_t fromSave, uint32_t isNew, ProfileType list);
    void UpdateMyProfile(const ProfileId& id, const KeStringT<char>& name, const KeStringT<char>& url,
                         uint32_t fromSave);
    void UpdateMyProfileFromSocialUser(const KeSocialUser& user);
    // Social user fields: id, name, picture URL, id type name.
    void UpdateMyProfileFromSocialUser(const KeStringT<char>& id, const KeStringT<char>& name,
                                       const KeStringT<char>& url, const KeStringT<char>& typeName);
    void CreateOrUpdateProfileFromSocialUser(ProfileType list, const KeSocialUser& user);
    // Removes every friend, other player and AI driver whose key is the hash
    // of the id text, whatever ids it holds; never my profile.
    void RemoveProfile(const ProfileId& id);

    // Any thread: queues users of a list for the next merge.
    void QueueUpdateProfiles(ProfileType list, const std::vector<KeSocialUser>& users);
    // Any thread: the same user (id text and id type name) queued again
    // replaces the queued one.
    void AddUsersToQueue(SocialUserQueue& queue, const std::vector<KeSocialUser>& users);
    // Any thread: the picture of url arrived for id.
    void UpdateProfilePictureUrl(const ProfileId& id, const KeStringT<char>& url);
    // Per frame: merges every list's queue (only the friends' merge asks for
    // pictures and score synchronisation).
    void Update();
    void UpdateQueue(ProfileType list, SocialUserQueue& queue, uint32_t requestPictures, uint32_t syncScores);

    // The picture store's chunk, then the ProfilesChunk.
    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // false when the chunk (or its picture chunk) is refused; the lists are
    // then as constructed.
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    uint32_t GetListCount(ProfileType list) const { return uint32_t(m_lists[list].size()); }
    const Profile& GetListProfile(ProfileType list, uint32_t i) const { return m_lists[list][i].second; }
    GameSaveDataProfilePictures& GetPictures() { return *m_pPictures; }
    const GameSaveDataProfilePictures& GetPictures() const { return *m_pPictures; }
    SocialUserQueue& GetQueue(ProfileType list) { return m_queues[list]; }

    std::recursive_mutex& GetMutex() { return m_mutex; }

private:
    bool IsMine(const Profile& profile) const { return &profile == &GetMyProfile(); }
    void StoreProfileHeaderChunk(KeSaveDataChunkBuilder& builder, const Profile& profile, uint32_t list,
                                 uint32_t index) const;
    void StoreProfileDataChunk(KeSaveDataChunkBuilder& builder, const Profile& profile, uint32_t index) const;

    // One remembered GetRowOwner answer; ids longer than m_text are looked up every time.
    struct RowOwner
    {
        // Kind hash, length and the text's first and last bytes (RowOwnerKey):
        // one comparison turns away almost every other owner before the text
        // is compared.
        uint64_t m_uKey;
        const Profile* m_pProfile;
        RowId m_rowId;
        char m_text[32];
    };
    static uint64_t RowOwnerKey(uint32_t typeHash, const char* text, uint32_t length);
    static constexpr uint32_t k_MAX_ROW_OWNERS = 64;

    std::unique_ptr<GameSaveDataProfilePictures> m_pPictures;
    // Sorted by key (the hash of the id text the profile was added with);
    // a new entry goes in front of equal keys.
    std::vector<std::pair<uint32_t, Profile>> m_lists[k_LIST_COUNT];
    SocialUserQueue m_queues[k_LIST_COUNT];
    mutable std::recursive_mutex m_mutex;
    // Reserved (k_MAX_ROW_OWNERS) only between BeginLoadLookups and EndLoadLookups.
    mutable std::vector<RowOwner> m_rowOwners;
    bool m_bLoadLookups = false;
};
