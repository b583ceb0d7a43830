#include "game/vehicle/VehicleCamera.h"

#include "engine/camera/KeCameraBonnet.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCameraSubject.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Logs the camera set's change calls: 0 and 1 as given, 2 for a reset.
class RecordingCallback final : public VehicleCamera::ChangeCallback
{
public:
    void OnCameraChange(unsigned int blendFinished) override { m_calls.push_back(blendFinished); }
    void OnCameraReset() override { m_calls.push_back(2); }
    std::vector<unsigned int> m_calls;
};

// A created camera set with a scene camera, the default type Chase and the
// product's supported types.
class VehicleCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (unsigned int i = 0; i < VehicleCamera::k_TYPE_COUNT; ++i)
        {
            m_supported[i] = VehicleCamera::ms_bSupported[i];
            VehicleCamera::ms_bSupported[i] = (i == 2 || i == 3 || i == 4) ? 1u : 0u;
        }
        m_cameras.SetDefaultType(VehicleCamera::TYPE_CHASE);
        m_cameras.SetChangeCallback(&m_callback);
        m_cameras.Create();
        // Create lets go of any scene camera: the owner gives it afterwards.
        m_cameras.SetSceneCamera(KeCoreRefPtr<KeSceneNodeCamera>(KeCoreAllocator::New<KeSceneNodeCamera>()));
        m_callback.m_calls.clear();
    }
    void TearDown() override
    {
        m_cameras.Destroy();
        for (unsigned int i = 0; i < VehicleCamera::k_TYPE_COUNT; ++i)
            VehicleCamera::ms_bSupported[i] = m_supported[i];
    }

    unsigned int m_supported[VehicleCamera::k_TYPE_COUNT];
    RecordingCallback m_callback;
    VehicleCamera m_cameras;
};
}  // namespace

TEST_F(VehicleCameraTest, CreateCutsToTheDefaultTypeAndTheCycleKeepsToSupportedTypes)
{
    EXPECT_EQ(VehicleCamera::TYPE_CHASE, m_cameras.GetCurrentType());
    EXPECT_EQ(VehicleCamera::TYPE_NONE, m_cameras.GetPreviousType());
    for (unsigned int t = 0; t < VehicleCamera::k_TYPE_COUNT; ++t)
        EXPECT_NE(nullptr, m_cameras.GetCamera(static_cast<VehicleCamera::eCameraType>(t))) << t;
    const VehicleCamera::eCameraType cycle[] = {VehicleCamera::TYPE_CHASE_FAR, VehicleCamera::TYPE_BONNET,
                                                VehicleCamera::TYPE_CHASE, VehicleCamera::TYPE_CHASE_FAR};
    for (VehicleCamera::eCameraType expected : cycle)
    {
        m_cameras.SetNextAvailableCamera(0.0f);
        EXPECT_EQ(expected, m_cameras.GetCurrentType());
    }
    // Each step of the cycle was a cut.
    EXPECT_EQ(std::vector<unsigned int>(4, 0u), m_callback.m_calls);
    // From the trackside camera the cycle starts over at the first supported type.
    VehicleCamera::ms_bSupported[9] = 1;
    m_cameras.SetNextAvailableCamera(0.0f);
    VehicleCamera::ms_bSupported[9] = 0;
    ASSERT_EQ(VehicleCamera::TYPE_TRACKSIDE, m_cameras.GetCurrentType());
    m_cameras.SetNextAvailableCamera(0.0f);
    EXPECT_EQ(VehicleCamera::TYPE_BONNET, m_cameras.GetCurrentType());
}

TEST_F(VehicleCameraTest, SwitchesThatAreRefused)
{
    // The type already current: nothing, no callback.
    m_cameras.SwitchTo(VehicleCamera::TYPE_CHASE, 1);
    m_cameras.SwitchTo(VehicleCamera::TYPE_DEFAULT, 1);
    EXPECT_TRUE(m_callback.m_calls.empty());
    // Forcing a type that is not current shows the default type and keeps the force.
    m_cameras.SwitchTo(VehicleCamera::TYPE_BONNET, 1);
    m_cameras.SetForceCameraType(VehicleCamera::TYPE_TOP_DOWN);
    EXPECT_EQ(VehicleCamera::TYPE_CHASE, m_cameras.GetCurrentType());
    EXPECT_EQ(VehicleCamera::TYPE_TOP_DOWN, m_cameras.GetForcedType());
    m_cameras.SwitchTo(VehicleCamera::TYPE_BONNET, 1);
    m_cameras.BlendTo(VehicleCamera::TYPE_BONNET, 1.0f, 0);
    m_cameras.SetNextAvailableCamera(0.0f);
    EXPECT_EQ(VehicleCamera::TYPE_CHASE, m_cameras.GetCurrentType());
    // The default type releases the force.
    m_cameras.SetForceCameraType(VehicleCamera::TYPE_DEFAULT);
    m_cameras.SwitchTo(VehicleCamera::TYPE_BONNET, 1);
    EXPECT_EQ(VehicleCamera::TYPE_BONNET, m_cameras.GetCurrentType());
}

TEST_F(VehicleCameraTest, ABlendReportsItsEndOnceAndStartsWithoutACut)
{
    m_cameras.BlendTo(VehicleCamera::TYPE_CHASE_FAR, 0.5f, 1);
    EXPECT_TRUE(m_callback.m_calls.empty());
    for (unsigned int step = 0; step < 60; ++step)
        m_cameras.OnPostIntegrate(1.0f / 60.0f);
    EXPECT_EQ(std::vector<unsigned int>{1u}, m_callback.m_calls);
    // A blend of no time is a cut.
    m_callback.m_calls.clear();
    m_cameras.BlendTo(VehicleCamera::TYPE_BONNET, 0.0f, 0);
    EXPECT_EQ(std::vector<unsigned int>{0u}, m_callback.m_calls);
}

TEST_F(VehicleCameraTest, FarDistancesOfTheGraphicsLevelAndCarCount)
{
    struct Case
    {
        unsigned int level;
        unsigned int cars;
        float far;
    };
    const Case cases[] = {{1, 2, 1000.0f}, {1, 3, 2000.0f}, {2, 1, 2000.0f}, {0, 1, 3000.0f}, {0, 6, 3000.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.cars);
        m_cameras.UpdateSettings(c.level, c.cars);
        for (VehicleCamera::eCameraType type : {VehicleCamera::TYPE_CHASE, VehicleCamera::TYPE_CHASE_FAR,
                                                VehicleCamera::TYPE_TRAILER, VehicleCamera::TYPE_BONNET,
                                                VehicleCamera::TYPE_WHEEL, VehicleCamera::TYPE_TRACKSIDE})
            EXPECT_EQ(c.far, m_cameras.GetFar(type)) << type;
    }
}

TEST_F(VehicleCameraTest, WheelCameraWithoutSubjectAndTheTypeTable)
{
    const KeCameraBonnet* wheel = static_cast<const KeCameraBonnet*>(m_cameras.GetCamera(VehicleCamera::TYPE_WHEEL));
    ASSERT_NE(nullptr, wheel);
    EXPECT_FLOAT_EQ(-1.7f, wheel->m_params.m_position.x);
    EXPECT_FLOAT_EQ(0.65f, wheel->m_params.m_position.y);
    EXPECT_NEAR(0.1f, wheel->m_params.m_position.z, 1e-6f);
    unsigned int radial = 9;
    EXPECT_EQ(1u, m_cameras.GetTypeHasBlur(VehicleCamera::TYPE_WHEEL, radial));
    EXPECT_EQ(1u, radial);
    EXPECT_EQ(0u, m_cameras.GetTypeHasBlur(VehicleCamera::TYPE_TRACKSIDE, radial));
    EXPECT_EQ(1u, m_cameras.GetTypeHasBlur(VehicleCamera::TYPE_DEFAULT, radial));
    EXPECT_EQ(0u, radial);
    EXPECT_EQ(0u, m_cameras.GetTypeShowsRacingLine(VehicleCamera::TYPE_TRACKSIDE));
    EXPECT_EQ(1u, m_cameras.GetTypeShowsNavIcons(VehicleCamera::TYPE_CHASE));
    EXPECT_EQ(0u, m_cameras.GetTypeShowsNavIcons(VehicleCamera::TYPE_NONE));
}

TEST(VehicleCameraPushOutTest, OverlappingContactsDoNotAddUp)
{
    struct Case
    {
        float first;
        float second;
        float expected;
    };
    const Case cases[] = {{0.3f, 0.2f, 0.3f}, {0.3f, -0.2f, 0.1f}, {-0.3f, -0.5f, -0.5f}, {0.0f, 0.2f, 0.2f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        KeVector4 sum(0.0f, 0.0f, 0.0f, 0.0f);
        VehicleCamera::MergePushOut(KeVector4(c.first, 0.0f, 0.0f, 0.0f), sum);
        VehicleCamera::MergePushOut(KeVector4(c.second, 0.0f, 0.0f, 0.0f), sum);
        EXPECT_NEAR(c.expected, sum.x, 1e-6f);
        EXPECT_EQ(0.0f, sum.y);
    }
}

namespace
{
// The player's car (the cameras' subject) at x = 0 and another car at x = 10
// on the shared flat ground (collision type 2, the surface at y = 0), the
// camera set's queries in that world.
class VehicleCameraSceneryTest : public VehicleCameraTest
{
protected:
    void SetUp() override
    {
        VehicleCameraTest::SetUp();
        ASSERT_EQ(1u, m_scene.Create(200.0f, 20.0f));
        ASSERT_EQ(1u, m_player.Create(m_car, m_scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 0.6f, 0, 1))));
        ASSERT_NE(nullptr, m_scene.AddCar(KeCarTestScene::PRESET_RALLY, 10.0f, 0.0f));
        m_subject = new VehicleCameraSubject(m_player);
        m_cameras.SetSubject(m_subject);
        m_cameras.AddToWorld(&m_scene.GetWorld());
    }
    void TearDown() override
    {
        VehicleCameraTest::TearDown();
        delete m_subject;
    }
    // The height (m) of the first hit of interest straight down from 20 m
    // above (x, z); -1 when nothing of interest is hit.
    float HitHeightBelow(float x, float z)
    {
        KeVector4 position, normal;
        if (!m_cameras.RayCast(KeVector4(x, 20.0f, z, 1.0f), KeVector4(0.0f, -40.0f, 0.0f, 0.0f), position, normal))
            return -1.0f;
        return position.y;
    }

    KeCarTestScene m_scene;
    VehicleDatabase::Car m_car = VehicleTest::MakeCar();
    Vehicle m_player;
    VehicleCameraSubject* m_subject = nullptr;
};
}  // namespace

// The ground always counts; the subject's own car (its body and its tyres)
// never does; another car only for the types that keep clear of cars (the
// intro camera, not the chase camera).
TEST_F(VehicleCameraSceneryTest, RaysSeeTheGroundAndOtherCarsOnlyForTheWideViews)
{
    struct Case
    {
        VehicleCamera::eCameraType type;
        float x;
        float z;
        unsigned int seesCar;
    };
    // Straight above the player's front left tyre (the car stands unturned at the origin).
    const KeVector4 tyre = m_player.GetCar()->m_wheels[0].m_pPhantom->GetWorldTransform().r[3];
    const Case cases[] = {
        {VehicleCamera::TYPE_CHASE, 0.0f, 0.0f, 0},    {VehicleCamera::TYPE_CHASE, 10.0f, 0.0f, 0},
        {VehicleCamera::TYPE_INTRO, 0.0f, 0.0f, 0},    {VehicleCamera::TYPE_INTRO, 10.0f, 0.0f, 1},
        {VehicleCamera::TYPE_BONNET, 10.0f, 0.0f, 0},  {VehicleCamera::TYPE_TOP_DOWN, 10.0f, 0.0f, 1},
        {VehicleCamera::TYPE_INTRO, tyre.x, tyre.z, 0}, {VehicleCamera::TYPE_TOP_DOWN, tyre.x, tyre.z, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " over x = " << c.x << ", z = " << c.z);
        m_cameras.SwitchTo(c.type, 1);
        ASSERT_EQ(c.type, m_cameras.GetTypeShowing());
        const float height = HitHeightBelow(c.x, c.z);
        if (c.seesCar)
            EXPECT_GT(height, 0.5f) << "the car's roof";
        else
            EXPECT_NEAR(0.0f, height, 0.01f) << "the ground under the car";
    }
    // Out of the world, nothing is hit.
    m_cameras.AddToWorld(nullptr);
    EXPECT_EQ(-1.0f, HitHeightBelow(30.0f, 30.0f));
}

// A sphere sunk into the ground is pushed up by its depth; one clear of
// everything is not pushed.
TEST_F(VehicleCameraSceneryTest, SpheresInTheGroundArePushedOutOfIt)
{
    KeVector4 push(9.0f, 9.0f, 9.0f, 0.0f);
    ASSERT_EQ(1u, m_cameras.SphereCheck(KeVector4(40.0f, 0.2f, 40.0f, 1.0f), 0.5f, push));
    EXPECT_NEAR(0.3f, push.y, 0.02f);
    EXPECT_NEAR(0.0f, push.x, 1e-4f);
    EXPECT_NEAR(0.0f, push.z, 1e-4f);
    EXPECT_EQ(0u, m_cameras.SphereCheck(KeVector4(40.0f, 3.0f, 40.0f, 1.0f), 0.5f, push));
    EXPECT_EQ(0.0f, push.x + push.y + push.z);
    m_cameras.AddToWorld(nullptr);
    EXPECT_EQ(0u, m_cameras.SphereCheck(KeVector4(40.0f, 0.2f, 40.0f, 1.0f), 0.5f, push));
}

namespace
{
float Length3(const KeVector4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The player's car standing on the fixed stage at a chosen distance along
// it, as the trackside camera's subject, with the draws seeded.
class VehicleCameraTracksideTest : public VehicleCameraTest
{
protected:
    void SetUp() override
    {
        VehicleCameraTest::SetUp();
        ASSERT_EQ(1u, m_stage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        m_cameras.SeedRandom(7);
    }
    void TearDown() override
    {
        VehicleCameraTest::TearDown();
        delete m_subject;
    }
    // Places the car distance metres along the stage and lets it settle.
    void PlaceCar(float distance)
    {
        ASSERT_EQ(1u, m_player.Create(m_car, m_stage.GetWorld(), m_stage.GetTransformAtDistance(distance, 1.0f, 0.0f)));
        m_player.SetTrack(&m_stage.GetSpline());
        Vehicle* cars[1] = {&m_player};
        for (unsigned int i = 0; i < 30; ++i)
            m_stage.Step(cars, 1);
        m_subject = new VehicleCameraSubject(m_player);
        m_cameras.SetSubject(m_subject);
        m_callback.m_calls.clear();
    }

    VehicleTestStage m_stage;
    VehicleDatabase::Car m_car = VehicleTest::MakeCar();
    Vehicle m_player;
    VehicleCameraSubject* m_subject = nullptr;
};
}  // namespace

// Wherever the car is on the stage, a trackside spot stands beside the road
// 25 to 75 m ahead of it, 1 to 4 m up; some searches find no spot at all.
TEST_F(VehicleCameraTracksideTest, SpotsStandBesideTheRoadAheadOfTheCar)
{
    const float positions[] = {80.0f, 200.0f, 330.0f, 450.0f};
    for (float at : positions)
    {
        SCOPED_TRACE(testing::Message() << "car at " << at << " m");
        PlaceCar(at);
        const float along = m_player.GetTracker().m_fDistanceAlong;
        // The frame down the track is the stage's centre line that far ahead
        // of the car; side 1 is the road's edge.
        KeMatrix4 centre, edge;
        ASSERT_EQ(1u, m_cameras.GetTransformDownTrack(centre, 40.0f, 0.0f));
        ASSERT_EQ(1u, m_cameras.GetTransformDownTrack(edge, 40.0f, 1.0f));
        const KeMatrix4 expected = m_stage.GetTransformAtDistance(along + 40.0f, 0.0f, 0.0f);
        EXPECT_LT(Length3(centre.r[3] - expected.r[3]), 0.5f);
        const float halfWidth = Length3(edge.r[3] - centre.r[3]);
        EXPECT_GT(halfWidth, 1.0f);

        const KeVector4 car = m_player.GetTracker().m_vPosition;
        unsigned int found = 0, missed = 0;
        for (unsigned int i = 0; i < 200; ++i)
        {
            KeVector4 spot(-1.0f, -1.0f, -1.0f, 1.0f);
            if (!m_cameras.OnFindNewPosition(spot, 0.0f))
            {
                ++missed;
                EXPECT_EQ(-1.0f, spot.x) << "a missed search leaves the position alone";
                continue;
            }
            ++found;
            // 25 to 75 m down the road: never beside the car, never beyond
            // the farthest spot's reach across and up.
            const float fromCar = Length3(spot - car);
            EXPECT_GT(fromCar, 20.0f);
            EXPECT_LT(fromCar, 75.0f + 4.5f * halfWidth + 4.0f);
        }
        EXPECT_GT(found, 150u);
        EXPECT_GT(missed, 5u);
        EXPECT_EQ(VehicleCamera::TYPE_TRACKSIDE, m_cameras.GetOtherCamera());
        m_cameras.SetSubject(nullptr);
        delete m_subject;
        m_subject = nullptr;
        m_player.Destroy();
    }
}

// Where no spot is found the trackside view cuts to another camera: never
// straight between the two overhead views, held 5 to 9 s for the in-car
// cameras and 3 s otherwise; a new spot cuts back to the trackside view.
TEST_F(VehicleCameraTracksideTest, TheOtherCameraAndWhenItSwitches)
{
    PlaceCar(200.0f);
    m_cameras.SwitchTo(VehicleCamera::TYPE_TRACKSIDE, 1);
    m_callback.m_calls.clear();
    unsigned int seen[VehicleCamera::k_TYPE_COUNT] = {};
    for (unsigned int i = 0; i < 300; ++i)
    {
        const VehicleCamera::eCameraType before = m_cameras.GetOtherCamera();
        const size_t calls = m_callback.m_calls.size();
        const float seconds = m_cameras.OnUseTrackSideOtherCamera();
        const VehicleCamera::eCameraType after = m_cameras.GetOtherCamera();
        SCOPED_TRACE(testing::Message() << "draw " << i << ": " << before << " -> " << after);
        ++seen[after];
        EXPECT_EQ(after, m_cameras.GetTypeShowing());
        const bool overheadJump = (before == VehicleCamera::TYPE_TOP_DOWN && after == VehicleCamera::TYPE_TOP_DOWN_CHASE) ||
                                  (before == VehicleCamera::TYPE_TOP_DOWN_CHASE && after == VehicleCamera::TYPE_TOP_DOWN);
        EXPECT_FALSE(overheadJump);
        if (after == before || after == VehicleCamera::TYPE_TOP_DOWN || after == VehicleCamera::TYPE_TOP_DOWN_CHASE)
        {
            EXPECT_EQ(3.0f, seconds);
        }
        else
        {
            EXPECT_GE(seconds, 5.0f);
            EXPECT_LE(seconds, 9.0f);
        }
        // A cut is reported exactly when the camera changed.
        EXPECT_EQ(after != before ? calls + 1 : calls, m_callback.m_calls.size());
        // Every so often a new spot takes the view back to the trackside camera.
        if (i % 7 == 6)
        {
            KeVector4 spot;
            const size_t cutCalls = m_callback.m_calls.size();
            if (m_cameras.OnFindNewPosition(spot, 0.0f))
            {
                EXPECT_EQ(VehicleCamera::TYPE_TRACKSIDE, m_cameras.GetOtherCamera());
                EXPECT_EQ(after != VehicleCamera::TYPE_TRACKSIDE ? cutCalls + 1 : cutCalls, m_callback.m_calls.size());
            }
        }
    }
    const VehicleCamera::eCameraType candidates[] = {VehicleCamera::TYPE_TOP_DOWN, VehicleCamera::TYPE_TOP_DOWN_CHASE,
                                                     VehicleCamera::TYPE_BONNET,   VehicleCamera::TYPE_CHASE,
                                                     VehicleCamera::TYPE_CHASE_FAR, VehicleCamera::TYPE_WHEEL};
    for (VehicleCamera::eCameraType t : candidates)
        EXPECT_GT(seen[t], 0u) << t;
    EXPECT_EQ(0u, seen[VehicleCamera::TYPE_INTRO] + seen[VehicleCamera::TYPE_DEBUG] + seen[VehicleCamera::TYPE_TRAILER]);
    // Without a subject there is nowhere to stand.
    m_cameras.SetSubject(nullptr);
    KeVector4 spot;
    EXPECT_EQ(0u, m_cameras.OnFindNewPosition(spot, 0.0f));
}

// A spot is spoiled by a listed car within 4 m, is too far beyond 75 m and
// shakes only for a listed car within 8 m above the speed threshold.
TEST_F(VehicleCameraTracksideTest, ValidFarAndShakeChecks)
{
    EXPECT_EQ(1u, m_cameras.OnGetIsCameraValid(KeVector4(0.0f, 0.0f, 0.0f, 1.0f))) << "without subject";
    EXPECT_EQ(0.0f, m_cameras.OnGetShakeIntensity(KeVector4(0.0f, 0.0f, 0.0f, 1.0f))) << "without subject";
    PlaceCar(200.0f);
    const KeVector4 spot(10.0f, 2.0f, 10.0f, 1.0f);
    EXPECT_EQ(1u, m_cameras.OnGetIsCameraValid(spot)) << "empty list";
    EXPECT_EQ(0.0f, m_cameras.OnGetShakeIntensity(spot)) << "empty list";
    struct Case
    {
        float offsetX;  // m from the spot
        float speedMph;
        unsigned int valid;
        float shake;
    };
    const Case cases[] = {
        {3.9f, 60.0f, 0, 0.0f},     {4.1f, 60.0f, 1, 0.0f},        {2.0f, 15001.0f, 0, 1.0f},
        {6.5f, 20000.0f, 1, 0.5f},  {8.5f, 20000.0f, 1, 0.0f},     {6.5f, 15000.0f, 1, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "car " << c.offsetX << " m away at " << c.speedMph << " mph");
        KeMatrix4 car = KeMatrix4::Translation(KeVector4(spot.x + c.offsetX, spot.y, spot.z, 1.0f));
        m_subject->m_carTransforms.assign(1, car);
        m_subject->m_carSpeedsMph.assign(1, c.speedMph);
        EXPECT_EQ(c.valid, m_cameras.OnGetIsCameraValid(spot));
        EXPECT_NEAR(c.shake, m_cameras.OnGetShakeIntensity(spot), 1e-5f);
    }
    const float distances[] = {0.0f, 75.0f, 75.5f};
    const unsigned int far[] = {0, 0, 1};
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(far[i], m_cameras.OnDistanceToFar(distances[i])) << distances[i];
}

// The checks see the race's cars through the subject's lists, which every
// camera update refills from the race order: a spot beside another car is
// refused until that car has moved on, and only a car above the speed
// threshold shakes the view.
TEST_F(VehicleCameraTracksideTest, TheChecksSeeTheCarsOfTheRaceOrder)
{
    PlaceCar(200.0f);
    Vehicle other;
    ASSERT_EQ(1u, other.Create(m_car, m_stage.GetWorld(), m_stage.GetTransformAtDistance(240.0f, 1.0f, 0.0f)));
    other.SetTrack(&m_stage.GetSpline());
    Vehicle* cars[2] = {&m_player, &other};
    for (unsigned int i = 0; i < 30; ++i)
        m_stage.Step(cars, 2);
    KeCoreArray<Vehicle*> order;
    order.Add(&other);
    order.Add(&m_player);
    m_player.SetRaceOrder(&order);
    m_cameras.SwitchTo(VehicleCamera::TYPE_TRACKSIDE, 1);
    m_cameras.OnPostIntegrate(1.0f / 60.0f);

    // Both cars, the leader first, the subject's own car among them.
    ASSERT_EQ(2u, m_subject->m_carTransforms.size());
    ASSERT_EQ(2u, m_subject->m_carSpeedsMph.size());
    EXPECT_EQ(0.0f, Length3(m_subject->m_carTransforms[0].r[3] - other.GetCar()->GetWorldTransform().r[3]));
    EXPECT_EQ(0.0f, Length3(m_subject->m_carTransforms[1].r[3] - m_player.GetCar()->GetWorldTransform().r[3]));
    EXPECT_LT(m_subject->m_carSpeedsMph[0], 1.0f) << "settled on the grid";

    const KeVector4 besideOther = other.GetCar()->GetWorldTransform().r[3] + KeVector4(0.0f, 2.5f, 0.0f, 0.0f);
    const KeVector4 clear = m_stage.GetTransformAtDistance(220.0f, 2.5f, 0.0f).r[3];
    EXPECT_EQ(0u, m_cameras.OnGetIsCameraValid(besideOther));
    EXPECT_EQ(1u, m_cameras.OnGetIsCameraValid(clear));

    // The other car drives on: the next update sees it there.
    other.ResetAtTransform(m_stage.GetTransformAtDistance(320.0f, 1.0f, 0.0f), 0.0f);
    m_cameras.OnPostIntegrate(1.0f / 60.0f);
    EXPECT_EQ(1u, m_cameras.OnGetIsCameraValid(besideOther));
    EXPECT_EQ(0u, m_cameras.OnGetIsCameraValid(other.GetCar()->GetWorldTransform().r[3]));

    // Passing 6.5 m from a spot: a fast rally car does not shake it, a car
    // above the threshold (15000 mph) shakes it by half.
    const KeMatrix4 at = other.GetCar()->GetWorldTransform();
    const KeVector4 spot = at.r[3] + at.r[0] * 6.5f;
    const KeVector4 forward = at.r[2];
    struct Case
    {
        float speedMph;
        float shake;
    };
    const Case cases[] = {{120.0f, 0.0f}, {16000.0f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.speedMph << " mph");
        other.GetCar()->m_velocity.m_linear = forward * (c.speedMph / 2.2367573f);
        m_cameras.OnPostIntegrate(0.0f);
        ASSERT_EQ(2u, m_subject->m_carSpeedsMph.size());
        EXPECT_NEAR(c.speedMph, m_subject->m_carSpeedsMph[0], c.speedMph * 1e-5f);
        EXPECT_NEAR(c.shake, m_cameras.OnGetShakeIntensity(spot), 1e-4f);
    }

    // Without a race order the lists empty, and nothing is refused.
    m_player.SetRaceOrder(nullptr);
    m_cameras.OnPostIntegrate(0.0f);
    EXPECT_TRUE(m_subject->m_carTransforms.empty());
    EXPECT_TRUE(m_subject->m_carSpeedsMph.empty());
    EXPECT_EQ(1u, m_cameras.OnGetIsCameraValid(other.GetCar()->GetWorldTransform().r[3]));
}

// At rest the chase camera films the car from straight behind with a
// 60-degree view, 2.3 m beyond its rear and a little above it; the far chase
// camera stands a metre further back.
TEST_F(VehicleCameraSceneryTest, TheChaseCamerasStandBehindTheCar)
{
    struct Case
    {
        VehicleCamera::eCameraType type;
        float beyondRear;  // m
    };
    const Case cases[] = {{VehicleCamera::TYPE_CHASE, 2.3f}, {VehicleCamera::TYPE_CHASE_FAR, 3.3f}};
    const KeVector4 car = m_player.GetCar()->GetWorldTransform().r[3];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        m_cameras.SwitchTo(c.type, 1);
        for (unsigned int i = 0; i < 30; ++i)
            m_cameras.OnPostIntegrate(1.0f / 60.0f);
        const KeCameraInfo& view = m_cameras.GetLastView();
        EXPECT_NEAR(60.0f, view.m_fFovDegs, 0.5f);
        // The car faces +z: the camera is behind it on its centre line.
        EXPECT_NEAR(car.x, view.m_position.x, 0.05f);
        EXPECT_NEAR(-(c.beyondRear + m_subject->GetRearZDist()), view.m_position.z - car.z, 0.3f);
        EXPECT_GT(view.m_position.y, car.y + 1.0f);
        EXPECT_LT(view.m_position.y, car.y + 2.5f);
    }
}
