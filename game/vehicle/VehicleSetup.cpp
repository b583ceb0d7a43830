#include "game/vehicle/VehicleSetup.h"

#include "engine/core/KeNameHash.h"

#include <cstring>

namespace
{
struct ParamInfo
{
    const char* m_name;
    bool m_isFloat;
    bool m_saved;
};

// Names are stored in save files as their hashes: never rename one.
const ParamInfo k_PARAMS[VehicleSetup::k_PARAM_COUNT] = {
    {"final_drive", true, true},      {"gear_1", true, true},          {"gear_2", true, true},
    {"gear_3", true, true},           {"gear_4", true, true},          {"gear_5", true, true},
    {"gear_6", true, true},           {"front_spring", true, true},    {"rear_spring", true, true},
    {"front_damper", true, true},     {"rear_damper", true, true},     {"front_antiroll", true, true},
    {"rear_antiroll", true, true},    {"front_camber", true, true},    {"rear_camber", true, true},
    {"ride_height", true, true},      {"brake_bias", true, true},      {"brake_power", true, true},
    {"diff_lock", true, true},        {"tyre_pressure", true, true},   {"steer_lock", true, true},
    {"turbo_boost", true, true},      {"livery", false, true},         {"engine_tier", false, false},
    {"top_speed_cap", true, false},
};

// Hashed once: save files are read parameter by parameter.
const uint32_t* ParamHashes()
{
    static const struct Table
    {
        uint32_t m_hashes[VehicleSetup::k_PARAM_COUNT];
        Table()
        {
            for (uint32_t i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
                m_hashes[i] = KeNameHash(k_PARAMS[i].m_name);
        }
    } s_table;
    return s_table.m_hashes;
}
}  // namespace

VehicleSetup::VehicleSetup() : m_uColour(0), m_fDistance(-1.0f)
{
    std::memset(m_uParams, 0, sizeof(m_uParams));
}

uint32_t VehicleSetup::GetParamHash(uint32_t i)
{
    return i < k_PARAM_COUNT ? ParamHashes()[i] : 0u;
}

uint32_t VehicleSetup::GetParamIdFromHash(uint32_t hash)
{
    for (uint32_t i = 0; i < k_PARAM_COUNT; ++i)
    {
        if (ParamHashes()[i] == hash)
            return i;
    }
    return k_INVALID_PARAM;
}

bool VehicleSetup::GetSavesParam(uint32_t i)
{
    return i < k_PARAM_COUNT && k_PARAMS[i].m_saved;
}

bool VehicleSetup::GetParamIsFloat(uint32_t i)
{
    return i < k_PARAM_COUNT && k_PARAMS[i].m_isFloat;
}

float VehicleSetup::GetParamF32(uint32_t i) const
{
    float value = 0.0f;
    if (i < k_PARAM_COUNT)
        std::memcpy(&value, &m_uParams[i], 4);
    return value;
}

void VehicleSetup::SetParamF32(uint32_t i, float value)
{
    if (i < k_PARAM_COUNT)
        std::memcpy(&m_uParams[i], &value, 4);
}

bool VehicleSetup::operator==(const VehicleSetup& other) const
{
    return m_uColour == other.m_uColour && std::memcmp(&m_fDistance, &other.m_fDistance, 4) == 0 &&
           std::memcmp(m_uParams, other.m_uParams, sizeof(m_uParams)) == 0;
}
