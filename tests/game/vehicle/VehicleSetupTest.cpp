/*
 * Pins the tuning parameters of a vehicle setup: their hashes, saved flags and default values.
 * Hashes identify parameters in stored data and indices address them in memory, so the tests check
 * the mapping both ways. The last test joins the parts by restoring stored pairs over a car's own
 * setup.
 */
#include "game/vehicle/VehicleSetup.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Copies the bytes instead of comparing floats, since 0.0f == -0.0f holds although their bits
// differ.
uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
}  // namespace

TEST(VehicleSetupTest, EveryParameterHashFindsItsIndex)
{
    // The round trip also proves the hashes distinct: if two indices shared one, the lookup could
    // return only one of them and the other would fail.
    for (uint32_t i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, VehicleSetup::GetParamIdFromHash(VehicleSetup::GetParamHash(i)));
    }
    EXPECT_EQ(0xFFFFFFFFu, VehicleSetup::GetParamIdFromHash(0x12345678u));
    EXPECT_EQ(0u, VehicleSetup::GetParamHash(25));
    EXPECT_FALSE(VehicleSetup::GetSavesParam(25));
}

TEST(VehicleSetupTest, StoredIdentifiersAndSavedFlagsAreFixed)
{
    // These hashes are written into save files and ghosts: a change here
    // loses every stored setup.
    const struct
    {
        uint32_t m_index;
        uint32_t m_hash;
        bool m_saved;
    } k_CASES[] = {
        {0, 0xb272ee8bu, false}, {3, 0x1d489ad0u, false}, {6, 0x58627c7bu, true},  {7, 0xd335fb04u, false},
        {12, 0xab85afe0u, false}, {14, 0x4c10d912u, false}, {17, 0xf2bcf7b7u, true}, {24, 0x81e182c6u, true},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_index);
        EXPECT_EQ(c.m_hash, VehicleSetup::GetParamHash(c.m_index));
        EXPECT_EQ(c.m_saved, VehicleSetup::GetSavesParam(c.m_index));
    }
}

TEST(VehicleSetupTest, DefaultIsWhiteWithBuiltInTuning)
{
    const VehicleSetup setup;
    EXPECT_EQ(0xFFFFFFFFu, setup.m_uColour);
    EXPECT_EQ(0u, Bits(setup.m_fDistance));
    // The springs are compared as stored 32-bit words, so a change in the last bit fails.
    EXPECT_EQ(0x472b05b5u, setup.m_uParams[VehicleSetup::k_FRONT_SPRING]);
    EXPECT_EQ(0x4708d15eu, setup.m_uParams[VehicleSetup::k_REAR_SPRING]);
    EXPECT_EQ(1000.0f, setup.GetParamF32(VehicleSetup::k_MASS));
    EXPECT_EQ(0.588f, setup.GetParamF32(VehicleSetup::k_COM_RATIO));
    EXPECT_EQ(-3.5f, setup.GetParamF32(VehicleSetup::k_FRONT_CAMBER));
    EXPECT_EQ(2400.0f, setup.GetParamF32(VehicleSetup::k_REAR_REBOUND));
}

TEST(VehicleSetupTest, StoredMassChangesNothingWhileStoredFinalDriveIsTaken)
{
    // The save data's restore rule: a stored value is taken only for a known
    // hash whose saved flag is 1.
    VehicleSetup carDefault;
    // Differs from both the built-in 1000 and the stored 1, so the final check can tell which
    // value survived.
    carDefault.SetParamF32(VehicleSetup::k_MASS, 1234.0f);
    VehicleSetup restored = carDefault;
    const struct
    {
        uint32_t m_hash;
        float m_value;
    } k_STORED[] = {{VehicleSetup::GetParamHash(VehicleSetup::k_MASS), 1.0f},
                    {VehicleSetup::GetParamHash(VehicleSetup::k_FINAL_DRIVE), 3.3f},
                    {0xDEADBEEFu, 9.0f}};
    // Mass has a known hash but no saved flag, so 1.0 is dropped; final drive passes both tests
    // and becomes 3.3; the last hash finds no index.
    for (const auto& s : k_STORED)
    {
        const uint32_t id = VehicleSetup::GetParamIdFromHash(s.m_hash);
        // The index is tested first so that an invalid one never reaches GetSavesParam.
        if (id != VehicleSetup::k_INVALID_PARAM && VehicleSetup::GetSavesParam(id))
            restored.SetParamF32(id, s.m_value);
    }
    EXPECT_EQ(1234.0f, restored.GetParamF32(VehicleSetup::k_MASS));
    EXPECT_EQ(3.3f, restored.GetParamF32(VehicleSetup::k_FINAL_DRIVE));
}
