#pragma once

#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// Everyone the game knows about, in four lists: the local player ("my
// profile", always exactly one, id "0" until a service names us), friends,
// other players met in world rankings, and the AI drivers (rebuilt from the AI
// driver list by every constructor, never saved). Owned by the save root.
//
// This is the part the records need: construction, the lookups and the
// updates. The social queues, pictures and the ProfilesChunk come with the
// profile lists' own work; until then the root writes the profiles pointer
// null and a load keeps my profile and the AI drivers as constructed.
//
// Game thread; another thread that reads the lists holds GetMutex().
class GameSaveDataProfiles
{
public:
    enum ProfileType : uint32_t
    {
        PROFILE_PLAYER = 0,
        PROFILE_FRIEND = 1,
        PROFILE_OTHER = 2,
        PROFILE_AI_DRIVER = 3,
        PROFILE_NONE = 4,
    };
    static const uint32_t k_LIST_COUNT = 4;

    GameSaveDataProfiles();

    Profile* GetProfilePtr(const ProfileId& id, ProfileType* outType) const;
    Profile* GetProfile(const ProfileId& id) const { return GetProfilePtr(id, nullptr); }
    ProfileType GetProfileType(const ProfileId& id) const;
    Profile& GetMyProfile() { return m_lists[PROFILE_PLAYER].front().second; }
    const Profile& GetMyProfile() const { return m_lists[PROFILE_PLAYER].front().second; }

    void CreateOrUpdateProfile(ProfileType list, const ProfileId& id, const KeStringT<char>& name,
                               const KeStringT<char>& url, uint32_t fromSave);
    void UpdateProfile(Profile& profile, const ProfileId& id, const KeStringT<char>& name,
                       const KeStringT<char>& url, uint32_t fromSave, uint32_t isNew, ProfileType list);
    void UpdateMyProfile(const ProfileId& id, const KeStringT<char>& name, const KeStringT<char>& url,
                         uint32_t fromSave);
    // Social user fields: id, name, picture URL, id type name.
    void UpdateMyProfileFromSocialUser(const KeStringT<char>& id, const KeStringT<char>& name,
                                       const KeStringT<char>& url, const KeStringT<char>& typeName);
    void RemoveProfile(const ProfileId& id);
    // Per frame; the social queues are not built yet, so there is nothing to merge.
    void Update() {}

    uint32_t GetListCount(ProfileType list) const { return uint32_t(m_lists[list].size()); }
    const Profile& GetListProfile(ProfileType list, uint32_t i) const { return m_lists[list][i].second; }

    std::recursive_mutex& GetMutex() { return m_mutex; }

private:
    bool IsMine(const Profile& profile) const { return &profile == &GetMyProfile(); }

    // Sorted by key (the hash of the id text the profile was added with);
    // a new entry goes in front of equal keys.
    std::vector<std::pair<uint32_t, Profile>> m_lists[k_LIST_COUNT];
    std::recursive_mutex m_mutex;
};
