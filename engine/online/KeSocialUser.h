#pragma once

#include "engine/core/KeStringT.h"

// One user as a social network or game service reports it. Value type.
struct KeSocialUser
{
    KeStringT<char> m_id;
    KeStringT<char> m_name;
    KeStringT<char> m_pictureUrl;
    KeStringT<char> m_idTypeName;  // a ProfileIdType name: "Facebook", "Google", "iOS"
};
