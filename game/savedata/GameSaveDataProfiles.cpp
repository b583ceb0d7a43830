#include "game/savedata/GameSaveDataProfiles.h"

#include "game/savedata/GameSaveDataServices.h"

#include <algorithm>

GameSaveDataProfiles::GameSaveDataProfiles()
{
    m_lists[PROFILE_PLAYER].emplace_back(0u, Profile());
    UpdateMyProfile(ProfileId(ProfileIdType::GetIdType(KeStringT<char>("None")), KeStringT<char>("0")),
                    KeStringT<char>("Local Player"), KeStringT<char>("http://localhost/profile.png"), 0);
    for (const SaveDataAIDriverDef& driver : GameSaveDataServices::Get().m_tables.m_aiDrivers)
    {
        const KeStringT<char> name(driver.m_name.c_str());
        const ProfileId id(&ProfileIdType::AI_DRIVER, name);
        CreateOrUpdateProfile(PROFILE_AI_DRIVER, id, name, KeStringT<char>(""), 0);
        if (Profile* profile = GetProfile(id))
            profile->m_uPictureId = driver.m_uPictureId;
    }
}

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

GameSaveDataProfiles::ProfileType GameSaveDataProfiles::GetProfileType(const ProfileId& id) const
{
    ProfileType type = PROFILE_NONE;
    GetProfilePtr(id, &type);
    return type;
}

void GameSaveDataProfiles::CreateOrUpdateProfile(ProfileType list, const ProfileId& id, const KeStringT<char>& name,
                                                 const KeStringT<char>& url, uint32_t fromSave)
{
    if (list >= PROFILE_NONE)
        return;
    ProfileType found = PROFILE_NONE;
    GetProfilePtr(id, &found);
    if (list == PROFILE_FRIEND && found == PROFILE_OTHER)
        RemoveProfile(id);
    if (list == PROFILE_OTHER && found == PROFILE_FRIEND)
        return;
    Profile* profile = GetProfilePtr(id, &found);
    if (!profile)
    {
        Profile fresh;
        UpdateProfile(fresh, id, name, url, fromSave, 1, list);
        const uint32_t key = id.m_id.GetHash();
        auto& entries = m_lists[list];
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const std::pair<uint32_t, Profile>& e, uint32_t k) { return e.first < k; });
        entries.insert(it, std::make_pair(key, fresh));
        return;
    }
    UpdateProfile(*profile, id, name, url, fromSave, 0, list);
}

void GameSaveDataProfiles::UpdateProfile(Profile& profile, const ProfileId& id, const KeStringT<char>& name,
                                         const KeStringT<char>& url, uint32_t fromSave, uint32_t isNew,
                                         ProfileType list)
{
    const bool mine = IsMine(profile);
    uint32_t changed = 0;
    if (mine)
        changed = 1;
    else if (!isNew)
        changed = profile.m_pictureUrl != url ? 1u : 0u;
    else
        changed = fromSave == 0 ? 1u : (url.IsEmpty() ? 1u : 0u);
    profile.SetId(id);
    if ((mine && list == PROFILE_PLAYER) || (!mine && list != PROFILE_PLAYER))
        profile.m_name = name;
    if (list == PROFILE_OTHER || list == PROFILE_AI_DRIVER)
    {
        changed = 0;
        profile.m_uPictureId = Profile::k_DEFAULT_PICTURE;
    }
    profile.m_uPicturePending = changed;
    profile.m_pictureUrl = (mine || changed == 0) ? url : KeStringT<char>("");
    profile.m_uUpdated = 1;
}

void GameSaveDataProfiles::UpdateMyProfile(const ProfileId& id, const KeStringT<char>& name,
                                           const KeStringT<char>& url, uint32_t fromSave)
{
    UpdateProfile(GetMyProfile(), id, name, url, fromSave, 0, PROFILE_PLAYER);
    GetMyProfile().m_name = name;
    RemoveProfile(id);
}

void GameSaveDataProfiles::UpdateMyProfileFromSocialUser(const KeStringT<char>& id, const KeStringT<char>& name,
                                                         const KeStringT<char>& url,
                                                         const KeStringT<char>& typeName)
{
    UpdateMyProfile(ProfileId(ProfileIdType::GetIdType(typeName), id), name, url, 0);
}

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
