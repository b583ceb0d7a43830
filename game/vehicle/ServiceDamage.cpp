#include "game/vehicle/ServiceDamage.h"

namespace
{
// Stored in championship saves: never change a value.
const uint32_t k_HASHES[ServiceDamage::k_TYPE_COUNT] = {
    0x6F04AEA4u, 0x3657FFFAu, 0x70D88BB5u, 0xC9335C07u, 0xF0E328D8u, 0xD0756FC0u, 0x031FC2E6u, 0x031FC2F8u,
    0x0F1FD5C2u, 0x0F1FD5DCu, 0x3B9FB3D7u, 0x3B9FB3C9u, 0x2F9FA0FBu, 0x2F9FA0E5u, 0xF1F40D31u,
};
}  // namespace

uint32_t ServiceDamage::GetDamageTypeHash(uint32_t i)
{
    return i < k_TYPE_COUNT ? k_HASHES[i] : 0u;
}

uint32_t ServiceDamage::GetDamageTypeFromHash(uint32_t hash)
{
    for (uint32_t i = 0; i < k_TYPE_COUNT; ++i)
    {
        if (k_HASHES[i] == hash)
            return i;
    }
    return k_TYPE_COUNT;
}
