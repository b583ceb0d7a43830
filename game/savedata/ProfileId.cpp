/*
 * Defines the known kinds of profile id and manages the ids a profile holds, one per kind. Kinds
 * are compared and stored by the hash of their name, so two objects with the same name count as
 * one kind. Lookups give NONE or ZERO instead of null when nothing matches.
 */
#include "game/savedata/ProfileId.h"

#include "engine/core/KeNameHash.h"

ProfileIdType::ProfileIdType(const char* name) : m_name(name), m_uHash(KeNameHash(name)) {}

const ProfileIdType ProfileIdType::NONE("None");
const ProfileIdType ProfileIdType::FACEBOOK("Facebook");
const ProfileIdType ProfileIdType::GOOGLE("Google");
const ProfileIdType ProfileIdType::IOS("iOS");
// Shares its name with GOOGLE and hence its hash, so GetIdType returns GOOGLE for it.
const ProfileIdType ProfileIdType::PC("Google");
const ProfileIdType ProfileIdType::AI_DRIVER("AiDriver");
const ProfileIdType* const ProfileIdType::PLATFORM = &ProfileIdType::IOS;

const ProfileId ProfileId::ZERO;

namespace
{
const ProfileIdType* const k_LOOKUP[] = {&ProfileIdType::FACEBOOK, &ProfileIdType::GOOGLE, &ProfileIdType::IOS,
                                         &ProfileIdType::AI_DRIVER};
}  // namespace

const ProfileIdType* ProfileIdType::GetIdType(const KeStringT<char>& text)
{
    const char* chars = text.GetText();
    return GetIdType(chars && chars[0] ? KeNameHash(chars) : 0xFFFFFFFFu);
}

const ProfileIdType* ProfileIdType::GetIdType(uint32_t hash)
{
    for (const ProfileIdType* type : k_LOOKUP)
    {
        if (type->GetHash() == hash)
            return type;
    }
    return &NONE;
}

bool ProfileId::operator==(const ProfileId& other) const
{
    return m_pType->GetHash() == other.m_pType->GetHash() && m_id == other.m_id;
}

void Profile::SetId(const ProfileId& id)
{
    m_ids[id.m_pType->GetHash()] = id;
}

const ProfileId& Profile::GetProfileId(uint32_t typeHash) const
{
    auto it = m_ids.find(typeHash);
    return it == m_ids.end() ? ProfileId::ZERO : it->second;
}

bool Profile::HasId(const ProfileId& id) const
{
    // For a kind the profile lacks, the comparison is with ProfileId::ZERO.
    return GetProfileId(id.m_pType->GetHash()) == id;
}

// Facebook wins over iOS when both are set. Other kinds aren't asked, so a profile with just a
// Google id reports NONE and HasId() is false.
const ProfileIdType* Profile::GetIdType() const
{
    if (GetProfileId(ProfileIdType::FACEBOOK).IsSet())
        return &ProfileIdType::FACEBOOK;
    if (GetProfileId(ProfileIdType::IOS).IsSet())
        return &ProfileIdType::IOS;
    return &ProfileIdType::NONE;
}

bool Profile::HasId() const
{
    return GetIdType()->GetHash() != ProfileIdType::NONE.GetHash();
}

// Appends in the order in which GetIdType prefers them, and leaves what the list already holds.
void Profile::GetIdTypes(std::vector<const ProfileIdType*>& ioTypes) const
{
    if (GetProfileId(ProfileIdType::FACEBOOK).IsSet())
        ioTypes.push_back(&ProfileIdType::FACEBOOK);
    if (GetProfileId(ProfileIdType::IOS).IsSet())
        ioTypes.push_back(&ProfileIdType::IOS);
}

void Profile::GetProfileIds(std::vector<ProfileId>& ioIds) const
{
    std::vector<const ProfileIdType*> types;
    types.reserve(2);
    GetIdTypes(types);
    for (const ProfileIdType* type : types)
        ioIds.push_back(GetProfileId(*type));
}
