#include "game/vehicle/VehicleGhost.h"

#include "game/vehicle/ServiceRecordGhost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A ghost driving along +z at 10 m/s, a frame every 0.5 s, turning slowly;
// frame resetAt (if any) is a respot 40 m further on.
GameSaveDataGhost MakeGhost(unsigned int count, unsigned int resetAt = 0)
{
    GameSaveDataGhost ghost;
    for (unsigned int i = 0; i < count; ++i)
    {
        const float t = 0.5f * float(i);
        const float yaw = 0.05f * float(i);
        const float jump = resetAt && i >= resetAt ? 40.0f : 0.0f;
        const KeMatrix4 m(KeVector4(std::cos(yaw), 0, -std::sin(yaw), 0), KeVector4(0, 1, 0, 0),
                          KeVector4(std::sin(yaw), 0, std::cos(yaw), 0), KeVector4(0.0f, 0.0f, 5.0f * i + jump, 1));
        ghost.m_frames.push_back(ServiceRecordGhost::EncodeFrame(t, m, uint16_t(i == 0 || i == resetAt)));
    }
    ghost.m_uCarHash = 7;
    return ghost;
}
}  // namespace

TEST(VehicleGhostTest, FramesChosenByPlayTime)
{
    VehicleGhost playback;
    const GameSaveDataGhost ghost = MakeGhost(10, 6);
    ASSERT_EQ(1u, playback.OnRestart(&ghost));
    // Not playing: time stands still.
    playback.OnPostIntegrate(1.0f, nullptr);
    EXPECT_EQ(0.0f, playback.m_fPlayTime);
    EXPECT_EQ(0u, playback.m_uPrevFrame);
    EXPECT_EQ(0u, playback.m_uNextFrame);
    EXPECT_EQ(0.0f, playback.m_fBlend);
    playback.m_bPlaying = 1;
    const struct
    {
        float time;
        uint32_t prev, next;
        float blend, z;
    } k_CASES[] = {
        {0.25f, 0, 1, 0.5f, 2.5f},   // between the first two frames
        {1.0f, 1, 2, 1.0f, 10.0f},   // exactly on a frame
        {2.75f, 5, 6, 1.0f, 70.0f},  // the respot's frame is jumped to
        {3.25f, 6, 7, 0.5f, 72.5f},
        {60.0f, 9, 9, 1.0f, 85.0f},  // after the last frame: held
    };
    float at = 0.0f;
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.time);
        playback.OnPostIntegrate(c.time - at, nullptr);
        at = c.time;
        EXPECT_EQ(c.prev, playback.m_uPrevFrame);
        EXPECT_EQ(c.next, playback.m_uNextFrame);
        EXPECT_NEAR(c.blend, playback.m_fBlend, 1e-5f);
        EXPECT_NEAR(c.z, playback.m_mTransform.r[3].z, 0.05f);
        EXPECT_NEAR(0.0f, playback.m_mTransform.r[3].x, 0.05f);
    }
    // The rotation is a unit blend of the recorded ones.
    EXPECT_NEAR(1.0f, playback.m_mTransform.r[2].Length3(), 1e-3f);
    EXPECT_NEAR(std::sin(0.45f), playback.m_mTransform.r[2].x, 2e-3f);
}

TEST(VehicleGhostTest, FadesByDistanceToThePlayer)
{
    VehicleGhost playback;
    const GameSaveDataGhost ghost = MakeGhost(4);
    ASSERT_EQ(1u, playback.OnRestart(&ghost));
    playback.m_bPlaying = 1;
    const struct
    {
        float distance, alpha, shadow;
    } k_CASES[] = {{0.05f, 0.0f, 0.0f}, {0.55f, 0.0f, 0.5f}, {6.0f, 0.0f, 1.0f},
                   {9.0f, 0.075f, 1.0f}, {12.0f, 0.15f, 1.0f}, {50.0f, 0.15f, 1.0f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.distance);
        const KeVector4 player(c.distance, 0.0f, 0.0f, 1.0f);
        playback.OnPostIntegrate(0.0f, &player);
        EXPECT_NEAR(c.alpha, playback.m_fAlpha, 1e-5f);
        EXPECT_NEAR(c.shadow, playback.m_fShadowAlpha, 1e-5f);
        EXPECT_EQ(c.alpha > 0.0f ? 1u : 0u, playback.GetShown());
    }
    playback.OnPostIntegrate(0.0f, nullptr);
    EXPECT_EQ(0.0f, playback.m_fAlpha) << "no player: not drawn";
}

TEST(VehicleGhostTest, RefusedOrEmptyGhostsPlayNothing)
{
    VehicleGhost playback;
    GameSaveDataGhost bad = MakeGhost(5);
    bad.m_frames[3].m_time = 0x3400;   // 0.25 s: back in time
    EXPECT_EQ(0u, playback.OnRestart(&bad));
    EXPECT_TRUE(playback.GetGhostData().m_frames.empty());
    EXPECT_EQ(0u, playback.OnRestart(nullptr));
    playback.m_bPlaying = 1;
    const KeVector4 player(0, 0, 0, 1);
    for (unsigned int i = 0; i < 100; ++i)
        playback.OnPostIntegrate(0.5f, &player);
    EXPECT_EQ(0u, playback.GetShown());
    // One frame: shown in place, time does not run.
    const GameSaveDataGhost one = MakeGhost(1);
    ASSERT_EQ(1u, playback.OnRestart(&one));
    playback.m_bPlaying = 1;
    playback.OnPostIntegrate(3.0f, nullptr);
    EXPECT_EQ(0.0f, playback.m_fPlayTime);
}

TEST(VehicleGhostTest, TintKeepsHueRaisesLightnessAndPremultipliesAlpha)
{
    const struct
    {
        uint32_t colour, texel;  // red in the low byte, alpha on top
    } k_CASES[] = {
        {0xFF000000u, 0xFF7F7F7Fu},  // black is lifted to mid grey
        {0xFFFFFFFFu, 0xFFFFFFFFu},  // white stays white
        {0xFF400000u, 0xFFFF0000u},  // a dark blue becomes full blue
        {0x00FFFFFFu, 0x00000000u},  // invisible: nothing drawn
        {0x800000FFu, 0x80000080u},  // half-opaque red
    };
    for (const auto& c : k_CASES)
        EXPECT_EQ(c.texel, VehicleGhost::GetTexelColour(c.colour)) << std::hex << c.colour;
}

// Which car's model a ghost asks for: the car table's record of the ghost's
// car id, the table's first car for an id it does not know, none without
// cars. (No resource manager: the packs in the database are all there is.)
TEST(VehicleGhostTest, TheGhostsCarComesFromTheCarTable)
{
    GameSaveDataGhost ghost = MakeGhost(4);
    VehicleGhost playback;
    EXPECT_EQ(1u, playback.OnRestart(&ghost));
    EXPECT_EQ(nullptr, playback.GetLoadedCar()) << "no car table";

    VehicleDatabase::Open();
    for (unsigned int id : {5u, 7u})
    {
        VehicleDatabase::Car car;
        car.m_uId = id;
        car.m_fileName = "nowhere";
        g_pVehicleDatabase->m_cars.Add(car);
    }
    const struct
    {
        uint32_t carHash;
        unsigned int index;
    } cases[] = {{7, 1}, {5, 0}, {99, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.carHash);
        ghost.m_uCarHash = c.carHash;
        ASSERT_EQ(1u, playback.OnRestart(&ghost));
        EXPECT_EQ(&g_pVehicleDatabase->m_cars[c.index], playback.GetLoadedCar());
        EXPECT_EQ(nullptr, playback.GetLoadingCar());
        EXPECT_EQ(nullptr, playback.GetEntity()) << "the pack is nowhere";
    }
    // An empty ghost asks for no car and keeps the one it has.
    EXPECT_EQ(0u, playback.OnRestart(nullptr));
    EXPECT_EQ(&g_pVehicleDatabase->m_cars[0], playback.GetLoadedCar());
    playback.Destroy();
    EXPECT_EQ(nullptr, playback.GetLoadedCar());
    VehicleDatabase::Close();
}
