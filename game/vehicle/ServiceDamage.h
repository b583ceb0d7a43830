#pragma once

#include <cstdint>

// The car's damage service as far as the save data needs it: the fifteen
// damage types and the name hashes under which their values are stored.
class ServiceDamage
{
public:
    static const uint32_t k_TYPE_COUNT = 15;

    // The stored name hash of damage type i (0 for i out of range).
    static uint32_t GetDamageTypeHash(uint32_t i);
    // The type of a stored hash; k_TYPE_COUNT (15) for a hash that is no damage type.
    static uint32_t GetDamageTypeFromHash(uint32_t hash);
};
