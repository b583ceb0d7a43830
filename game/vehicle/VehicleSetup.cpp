/*
 * Keeps the table behind a car's tuning values: one row per parameter index with its stored hash,
 * its saved flag and its default. The constructor fills a setup from the rows, and the static
 * lookups read the same rows to turn an index into a hash and back, so the row order must match
 * eParam. Values go in and out as floats but are held as raw words, which lets two setups be
 * compared as memory.
 */
#include "game/vehicle/VehicleSetup.h"

#include <cstring>

namespace
{
struct ParamInfo
{
    uint32_t m_uHash;  // written into save and ghost data: never change one
    bool m_bSaved;
    float m_fDefault;
};

// The bits are copied with memcpy because reading the word through a float pointer would break the
// aliasing rules.
float FromBits(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The two spring defaults are given by their bits: they are the products of a
// tuning formula and must stay bit-identical for stored setups to compare equal.
const ParamInfo k_PARAMS[VehicleSetup::k_PARAM_COUNT] = {
    {0xb272ee8bu, false, 1000.0f}, {0x1d489ad2u, false, 1.3f},   {0x1d489ad3u, false, 1.7f},
    {0x1d489ad0u, false, 0.5f},    {0x81e17452u, false, 0.588f}, {0x0a27dc74u, false, 0.23f},
    {0x58627c7bu, true, 4.0f},     {0xd335fb04u, false, 0.5f},   {0x94e73626u, true, 30.0f},
    {0xb4a6482du, true, 30.0f},    {0x869df164u, true, 0.5f},    {0x56aa241fu, true, -3.5f},
    {0xab85afe0u, false, -2.5f},   {0x58761035u, true, -0.1f},   {0x4c10d912u, false, 0.1f},
    {0xa62c61a1u, true, 0.15f},    {0x13b4b2a5u, true, 0.15f},   {0xf2bcf7b7u, true, 0.0f},
    {0x368b209au, true, 22000.0f}, {0xe158795bu, true, 3500.0f}, {0xb32e8b52u, true, 4500.0f},
    {0x60ea9903u, true, 0.0f},     {0x803fc49eu, true, 16000.0f}, {0xb78b102fu, true, 2200.0f},
    {0x81e182c6u, true, 2400.0f},
};
const uint32_t k_FRONT_SPRING_BITS = 0x472b05b5u;  // 43781.707 N/m
const uint32_t k_REAR_SPRING_BITS = 0x4708d15eu;   // 35025.367 N/m
}  // namespace

VehicleSetup::VehicleSetup() : m_uColour(0xFFFFFFFFu), m_fDistance(0.0f)
{
    for (uint32_t i = 0; i < k_PARAM_COUNT; ++i)
        SetParamF32(i, k_PARAMS[i].m_fDefault);
    // Must follow the loop, which has just stored the table's 0.0f placeholders in these two slots
    // (rows 17 and 21).
    m_uParams[k_FRONT_SPRING] = k_FRONT_SPRING_BITS;
    m_uParams[k_REAR_SPRING] = k_REAR_SPRING_BITS;
}

uint32_t VehicleSetup::GetParamHash(uint32_t i)
{
    return i < k_PARAM_COUNT ? k_PARAMS[i].m_uHash : 0u;
}

uint32_t VehicleSetup::GetParamIdFromHash(uint32_t hash)
{
    for (uint32_t i = 0; i < k_PARAM_COUNT; ++i)
    {
        if (k_PARAMS[i].m_uHash == hash)
            return i;
    }
    return k_INVALID_PARAM;
}

bool VehicleSetup::GetSavesParam(uint32_t i)
{
    return i < k_PARAM_COUNT && k_PARAMS[i].m_bSaved;
}

float VehicleSetup::GetParamF32(uint32_t i) const
{
    return i < k_PARAM_COUNT ? FromBits(m_uParams[i]) : 0.0f;
}

void VehicleSetup::SetParamF32(uint32_t i, float value)
{
    if (i < k_PARAM_COUNT)
        std::memcpy(&m_uParams[i], &value, 4);
}

// Compares bits, not numbers: 0.0f and -0.0f count as different, and a NaN equals a NaN of the
// same bits.
bool VehicleSetup::operator==(const VehicleSetup& other) const
{
    return m_uColour == other.m_uColour && std::memcmp(&m_fDistance, &other.m_fDistance, 4) == 0 &&
           std::memcmp(m_uParams, other.m_uParams, sizeof(m_uParams)) == 0;
}
