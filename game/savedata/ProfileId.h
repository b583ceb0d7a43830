#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// How the whole game names players. A ProfileIdType is the kind of an id
// (social network, game services, AI driver); kinds are always compared by the
// hash of their name, never by address (PC and GOOGLE share a name and so are
// one kind). A ProfileId is one id of one kind; a Profile is one person with a
// display name, a picture and at most one id per kind. Value types without
// locks: their owners guard them (the profile lists, the leaderboards).
class ProfileIdType
{
public:
    explicit ProfileIdType(const char* name);

    // The KeNameHash of the name. Kinds are compared for every leaderboard
    // row a load reads, so it is worked out once, with the kind.
    uint32_t GetHash() const { return m_uHash; }
    const KeStringT<char>& GetName() const { return m_name; }

    // The first kind of the lookup table (FACEBOOK, GOOGLE, IOS, AI_DRIVER)
    // whose hash equals that of text (null or empty text hashes to
    // 0xFFFFFFFF); NONE when none does.
    static const ProfileIdType* GetIdType(const KeStringT<char>& text);
    static const ProfileIdType* GetIdType(uint32_t hash);

    static const ProfileIdType NONE;
    static const ProfileIdType FACEBOOK;
    static const ProfileIdType GOOGLE;
    static const ProfileIdType IOS;
    static const ProfileIdType PC;
    static const ProfileIdType AI_DRIVER;
    // The kind of this platform's own game service.
    static const ProfileIdType* const PLATFORM;

private:
    KeStringT<char> m_name;
    uint32_t m_uHash;
};

class ProfileId
{
public:
    // (NONE, "0"). Every record starts with such ids and most keep them, so
    // the text is a view of a constant (not owned, never written): a copy or a
    // change makes an owned text of its own.
    ProfileId() : m_pType(&ProfileIdType::NONE)
    {
        static char s_zero[2] = {'0', 0};
        m_id.m_pData = s_zero;
        m_id.m_uLength = 1;
    }
    ProfileId(const ProfileIdType* type, const KeStringT<char>& id) : m_pType(type ? type : &ProfileIdType::NONE), m_id(id) {}
    ProfileId(const ProfileIdType* type, KeStringT<char>&& id)
        : m_pType(type ? type : &ProfileIdType::NONE), m_id(std::move(id))
    {
    }

    // Equal kinds by hash and equal texts (a null text never equals an empty one).
    bool operator==(const ProfileId& other) const;
    bool operator!=(const ProfileId& other) const { return !(*this == other); }
    // Differs from ZERO.
    bool IsSet() const { return !(*this == ZERO); }

    const ProfileIdType* m_pType;
    KeStringT<char> m_id;

    // (NONE, "0"): the local player in leaderboards, no id elsewhere.
    static const ProfileId ZERO;
};

class Profile
{
public:
    static constexpr uint32_t k_DEFAULT_PICTURE = 0x460633FDu;

    Profile() : m_uPictureId(k_DEFAULT_PICTURE), m_uUpdated(0), m_uPicturePending(0) {}

    // Replaces the id of the same kind, or adds it.
    void SetId(const ProfileId& id);
    bool HasIdType(uint32_t typeHash) const { return m_ids.count(typeHash) != 0; }
    bool HasIdType(const ProfileIdType& type) const { return HasIdType(type.GetHash()); }
    // The stored id of that kind, else ProfileId::ZERO.
    const ProfileId& GetProfileId(uint32_t typeHash) const;
    const ProfileId& GetProfileId(const ProfileIdType& type) const { return GetProfileId(type.GetHash()); }
    bool HasId(const ProfileId& id) const;
    // FACEBOOK when that id is set, else IOS when set, else NONE.
    const ProfileIdType* GetIdType() const;
    bool HasId() const;
    // Appends FACEBOOK, then IOS, for each id that is set (no clearing first).
    void GetIdTypes(std::vector<const ProfileIdType*>& ioTypes) const;
    void GetProfileIds(std::vector<ProfileId>& ioIds) const;

    KeStringT<char> m_name;
    KeStringT<char> m_pictureUrl;
    uint32_t m_uPictureId;
    uint32_t m_uUpdated;
    uint32_t m_uPicturePending;
    std::map<uint32_t, ProfileId> m_ids;  // by kind hash
};
