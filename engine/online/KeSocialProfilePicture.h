#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <vector>

// One picture a social network or game service delivered for a user: the
// owner's id and id type name, the URL it came from and its pixels (4 bytes
// per pixel, rows of width pixels; the byte count is the array's size, which
// a download need not make agree with width and height). Value type.
struct KeSocialProfilePicture
{
    KeStringT<char> m_ownerId;
    KeStringT<char> m_ownerIdTypeName;
    KeStringT<char> m_url;
    uint32_t m_uWidth = 0;
    uint32_t m_uHeight = 0;
    std::vector<uint8_t> m_pixels;
};
