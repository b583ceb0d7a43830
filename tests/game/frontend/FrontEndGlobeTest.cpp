// The globe over headless GL (unthreaded) with the game's shaders, the front
// end's pack (globe, pins) and a physics world for the pins' collision boxes.
#include "engine/app/KeExposedVarsManager.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/frontend/FrontEndGlobe.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataRally.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/game/frontend/FrontEndGlobeTestWorld.h"

#include <cmath>
#include <memory>

namespace
{
// One degree in radians, pi / 180, so 16 * k_DEG is about 0.279.
constexpr float k_DEG = 0.017453292f;
// One frame at 60 Hz. The tests count time in these steps: 30 updates are half a second.
constexpr float k_DT = 1.0f / 60.0f;
constexpr unsigned int k_NONE = FrontEndGlobe::k_NONE;

// Finds an exposed variable by its path and gives a reference to its live value, so a write takes
// effect at once. The value is untyped, so the path must name a registered variable and T must be
// its real type; neither is checked here.
template <class T>
T& Exposed(const char* path)
{
    KeExposedVarsVariable* variable = KeExposedVarsManager::GetInstance()->FindVariable(path);
    return *static_cast<T*>(variable->m_pValue);
}

// The front end's test rallies placed on the pack's globe: pines (open) and
// dunes (open) on opposite sides of the seam at 180 degrees, ring (locked),
// gates a skill rally with no place on the globe, and school sharing dunes'
// place, so that one ray meets two pins.
class FrontEndGlobeTest : public FrontEndGlobeTestWorld
{
protected:
    // The base set-up runs first, because OpenWorld writes to the file manager and the track
    // database. The 0 asks for GL on this thread, so queued render work waits until a Flush.
    void SetUp() override
    {
        FrontEndTest::SetUp();
        OpenWorld(0);
    }
    // Takes things down in the order of their use: queued render work, the globe, the scene's last
    // windows, then the packs and managers. The managers are tested for null because this also
    // runs when OpenWorld stopped early at its ASSERT.
    void TearDown() override
    {
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        m_globe.reset();
        // The scene manager lets go of the last frame's windows at its next update.
        if (g_pKeSceneManager)
            g_pKeSceneManager->Update(0.0f);
        // The variable outlives the globe. Clearing it here, not in the test that sets it, keeps
        // it from reaching the next test even when that test ends early on a failed ASSERT.
        Exposed<bool>("Game/FrontEnd/Globe/Show All Icons") = false;
        CloseWorld();
        if (g_pKeUIManager)
            g_pKeUIManager->m_touches.RemoveAll();
        FrontEndTest::TearDown();
    }

    // Builds the globe from the save and the track database as they stand, so a test sets the last
    // rally, results and locators before calling this. It settles the scene before returning, so
    // pins, camera and collision boxes are in place for projections and ray casts.
    FrontEndGlobe& MakeGlobe()
    {
        m_globe = std::make_unique<FrontEndGlobe>();
        m_globe->Create(1024, 1024);
        m_globe->SetEnabled(1);
        Settle();
        return *m_globe;
    }
    // One scene update: cameras, entities and their collision boxes move.
    void Settle()
    {
        // A step of 0 seconds brings the transforms up to date without moving any time on.
        g_pKeSceneManager->Update(0.0f);
        g_pRenderManager->Flush();
    }
    // Where a location's pin stands, in the view's unit square.
    KeVector4 OnScreen(unsigned int rally) const
    {
        // Row 3 of a location's matrix is its position. The projected x and y are used without a
        // divide by w and run from -1 to 1, so the last line maps -1 to 0, 0 to 0.5 and 1 to 1. A
        // pin behind the globe gets a point too: nothing here tests whether it is hidden.
        const KeVector4& p = m_globe->GetLocation(rally).m_matrix.r[3];
        KeVector4 q;
        m_globe->GetCamera()->GetClipSpacePoint(KeVector4(p.x, p.y, p.z, 1.0f), q);
        // The view's square has y downwards, as the menus show the texture.
        if (m_globe->GetCamera()->GetData().m_uInvertY)
            q.y = -q.y;
        return KeVector4((q.x + 1.0f) * 0.5f, (q.y + 1.0f) * 0.5f, 0.0f, 0.0f);
    }
    // Tells whether one node of a pin is enabled. A missing entity or a node index out of range
    // gives 0xFFFFFFFF, which equals neither 0 nor 1, so a lost marker fails the test instead of
    // passing as hidden.
    static unsigned int NodeShown(const KeSceneNodeEntity* entity, unsigned int node)
    {
        return entity && node < entity->GetNodeCount() ? const_cast<KeSceneNodeEntity*>(entity)->GetNode(node).m_uEnabled
                                                       : 0xFFFFFFFFu;
    }
    // Uses the same value for a missing pin, so that "hidden" and "not there" stay apart.
    static unsigned int Shown(const KeCoreRefPtr<KeSceneNodeEntity>& entity)
    {
        return entity ? entity->IsEnabled() : 0xFFFFFFFFu;
    }
    // One held touch that moved (dx, dy) of the screen since its last report.
    static void HoldTouch(float dx, float dy)
    {
        // Replaces the touches instead of adding one, so the globe sees a single finger. The
        // previous position is the middle of the screen: HoldTouch(0.01f, 0) is a move from 0.5 to
        // 0.51. A drag over several frames calls this before each Update.
        g_pKeUIManager->m_touches.RemoveAll();
        KeUITouch touch;
        touch.m_uType = KeUITouch::eType_Held;
        touch.m_fPrevX = touch.m_fPrevY = 0.5f;
        touch.m_fX = 0.5f + dx;
        touch.m_fY = 0.5f + dy;
        g_pKeUIManager->m_touches.Add(touch);
    }

    // Reset in TearDown before CloseWorld, since its pins and globe are drawn from the packs
    // unloaded there.
    std::unique_ptr<FrontEndGlobe> m_globe;
};

TEST_F(FrontEndGlobeTest, PinsStandAtTheirPlacesPointingInAndShowByLockAndType)
{
    FrontEndGlobe& globe = MakeGlobe();
    ASSERT_NE(nullptr, globe.GetGlobeEntity()) << "the pack's globe";
    ASSERT_EQ(5u, globe.GetNumViewportSpaceItems()) << "a location for every rally, pin or not";
    // Rally 3 is left out because its globe locator is empty.
    for (unsigned int rally : {0u, 1u, 2u, 4u})
    {
        SCOPED_TRACE(rally);
        const KeMatrix4& m = globe.GetLocation(rally).m_matrix;
        EXPECT_NEAR(1.0f, m.r[3].Length3(), 1e-3f) << "on the globe's surface";
        // The globe is centred on the origin, so the negated position points from the pin to the
        // centre. Its dot product with a unit z axis is 1 only when the two point the same way.
        const KeVector4 inward = KeVector4(-m.r[3].x, -m.r[3].y, -m.r[3].z, 0.0f).Normalised3();
        EXPECT_NEAR(1.0f, m.r[2].Dot3(inward), 1e-5f) << "the pin's z axis points into the globe";
        EXPECT_NEAR(0.0f, m.r[0].Dot3(m.r[2]), 1e-5f);
    }
    EXPECT_EQ(nullptr, globe.GetLocation(3).m_pPin.Get()) << "no place on the globe, no pin";
    // Open rallies show the plain pin and hide the locked one; the locked rally does the opposite.
    const struct
    {
        unsigned int rally;
        unsigned int pin, locked;
    } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 0, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rally);
        EXPECT_EQ(c.pin, Shown(globe.GetLocation(c.rally).m_pPin));
        EXPECT_EQ(c.locked, Shown(globe.GetLocation(c.rally).m_pLockedPin));
    }
    // An inactive rally shows neither pin; pins of another type hide too.
    g_pTrackDatabase->GetRallyForEdit(0).m_active = 0;
    // UpdateCoins carries the changed flag over to the pins without building the globe again.
    globe.UpdateCoins();
    EXPECT_EQ(0u, Shown(globe.GetLocation(0).m_pPin));
    EXPECT_EQ(0u, Shown(globe.GetLocation(0).m_pLockedPin));
    // Rallies 1 and 2 are not skill rallies, so the pins they showed above, one plain and one
    // locked, both go.
    globe.SetType(FrontEndGlobe::TYPE_SKILL, 0);
    EXPECT_EQ(0u, Shown(globe.GetLocation(1).m_pPin));
    EXPECT_EQ(0u, Shown(globe.GetLocation(2).m_pLockedPin));
}

TEST_F(FrontEndGlobeTest, TheCurrentPinPulsesToItsTopScaleAndTheLastOneFinishesAndRestsInward)
{
    // Set before the globe is made, which takes its current rally from the save.
    Progress().SetLastRally(0);
    FrontEndGlobe& globe = MakeGlobe();
    ASSERT_EQ(0u, globe.GetCurrentRally());
    auto pin = [&globe](unsigned int rally) { return globe.GetLocation(rally).m_pPin->GetLocalTransform(); };
    // Half a cycle at one cycle a second: the top of the pulse, 0.1 outward.
    for (int i = 0; i < 30; ++i)
        globe.Update(k_DT);
    // The resting place to measure from: the pulse moves the pin's entity and leaves this matrix
    // alone. Its z axis points into the globe, so a negative distance along r[2] is outward.
    const KeMatrix4& rest0 = globe.GetLocation(0).m_matrix;
    EXPECT_NEAR(1.7f, pin(0).r[0].Length3(), 1e-3f);
    EXPECT_NEAR(1.7f, pin(0).r[1].Length3(), 1e-3f);
    EXPECT_NEAR(1.0f, pin(0).r[2].Length3(), 1e-5f) << "the axis into the globe keeps its length";
    EXPECT_NEAR(-0.1f, (pin(0).r[3] - rest0.r[3]).Dot3(rest0.r[2]), 1e-4f);
    // Another rally becomes current: the first finishes its cycle at twice
    // the speed and rests at normal scale, 0.1 inward.
    globe.BlendCameraToRally(1, 1.0f, 0.0f);
    // Rally 0 is half way through its cycle. The other half second at twice the speed takes 0.25
    // s, so these 60 frames leave it well at rest.
    for (int i = 0; i < 60; ++i)
        globe.Update(k_DT);
    EXPECT_FLOAT_EQ(0.0f, globe.GetLocation(0).m_fPulse);
    EXPECT_NEAR(1.0f, pin(0).r[0].Length3(), 1e-4f);
    EXPECT_NEAR(0.1f, (pin(0).r[3] - rest0.r[3]).Dot3(rest0.r[2]), 1e-4f);
    EXPECT_GT(globe.GetLocation(1).m_fPulse, 0.0f) << "the blend does not reset the pulse";
    // Unlike the blend, InitCamera clears the pulse and puts the pins back on their places, so
    // rally 0 also loses its 0.1 inward offset.
    globe.InitCamera(1);
    EXPECT_FLOAT_EQ(0.0f, globe.GetLocation(1).m_fPulse);
    for (float v : {pin(0).r[3].x - rest0.r[3].x, pin(0).r[3].y - rest0.r[3].y, pin(0).r[3].z - rest0.r[3].z})
        EXPECT_FLOAT_EQ(0.0f, v) << "every pin back at its place";
}

TEST_F(FrontEndGlobeTest, MarkersFollowTheSaveAndShowAllIconsForcesTheFirstThree)
{
    Progress().m_uLastGameType = 3;
    GameSaveDataRally* pines = Progress().GetRallyData(g_pTrackDatabase->GetRally(0).GetId());
    ASSERT_NE(nullptr, pines);
    // Positions count from 0: a best position of 1 is second place and lights the second trophy,
    // m_uTrophyMarkers[1].
    pines->m_uChampionshipUnlockPosition = 3;
    pines->m_uBestChampionshipPosition = 1;
    pines->m_fBestChampionshipTime = 300.0f;
    GameSaveDataChampionship* championship = Save().GetChampionship();
    championship->m_uStarted = 1;
    championship->m_uCurrentStage = 1;
    // The championship is tied to a rally by the hash of its short name. Only pines matches, so
    // dunes shows no progress marker below.
    championship->m_uRallyHash = g_pTrackDatabase->GetRally(0).GetShortNameHash();
    FrontEndGlobe& globe = MakeGlobe();
    // Reads the five markers in a fixed order from the plain pin, using the node indices kept in
    // the location.
    auto markers = [&globe](unsigned int rally) {
        const FrontEndGlobe::Location& l = globe.GetLocation(rally);
        const KeSceneNodeEntity* pin = l.m_pPin.Get();
        return std::vector<unsigned int>{NodeShown(pin, l.m_uNewMarker), NodeShown(pin, l.m_uProgressMarker),
                                         NodeShown(pin, l.m_uTrophyMarkers[0]), NodeShown(pin, l.m_uTrophyMarkers[1]),
                                         NodeShown(pin, l.m_uTrophyMarkers[2])};
    };
    // new, progress, trophies 1 to 3
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 0, 1, 0}), markers(0)) << "second place, championship under way";
    EXPECT_EQ((std::vector<unsigned int>{0, 0, 0, 0, 0}), markers(1));
    championship->m_uCurrentStage = 0;
    globe.UpdateCoins();
    EXPECT_EQ((std::vector<unsigned int>{0, 0, 0, 1, 0}), markers(0)) << "started with no stage posted is not under way";
    // The flag forces new, progress and the first trophy on, even for dunes, which has no results.
    // TearDown clears it again.
    Exposed<bool>("Game/FrontEnd/Globe/Show All Icons") = true;
    globe.UpdateCoins();
    EXPECT_EQ((std::vector<unsigned int>{1, 1, 1, 1, 0}), markers(0));
    EXPECT_EQ((std::vector<unsigned int>{1, 1, 1, 0, 0}), markers(1)) << "trophies 2 and 3 still follow the results";
}

TEST_F(FrontEndGlobeTest, APickTakesThePinUnderThePointSkippingTheExcludedRally)
{
    Progress().SetLastRally(1);
    FrontEndGlobe& globe = MakeGlobe();
    // Dunes and school share a place, so this one point lies over the pins of rallies 1 and 4.
    // Which of them the ray meets first is left open below.
    const KeVector4 dunes = OnScreen(1);
    ASSERT_GT(dunes.x, 0.0f);
    ASSERT_LT(dunes.x, 1.0f);
    const unsigned int first = globe.GetRallyRayCast(dunes, k_NONE);
    ASSERT_TRUE(first == 1u || first == 4u) << first;
    EXPECT_EQ(first == 1u ? 4u : 1u, globe.GetRallyRayCast(dunes, first)) << "the pin behind the excluded one";
    EXPECT_EQ(k_NONE, globe.GetRallyRayCast(KeVector4(0.02f, 0.02f, 0.0f, 0.0f), k_NONE)) << "empty sky";
    // Pines is picked only when its x falls inside the view. Otherwise the expression gives the
    // expected 0 and no ray is cast.
    EXPECT_EQ(0u, OnScreen(0).x >= 0.0f && OnScreen(0).x <= 1.0f ? globe.GetRallyRayCast(OnScreen(0), k_NONE) : 0u);
    // Only shapes with the pick flag count.
    for (unsigned int rally : {1u, 4u})
    {
        for (KeSceneNodeEntity* pin : {globe.GetLocation(rally).m_pPin.Get(), globe.GetLocation(rally).m_pLockedPin.Get()})
        {
            // A pin's boxes hang on its nodes, and a node may have none. The mask sets the other
            // flags and leaves out the pick flag alone, so the shapes still exist but no longer
            // count for a pick.
            for (unsigned int n = 0; n < pin->GetNodeCount(); ++n)
                if (KeCollisionObject* object = pin->GetNode(n).m_pCollision)
                    object->GetShape()->SetAllShapesCollisionFlags(~FrontEndGlobe::k_PICK_FLAG);
        }
    }
    // The same point hit a pin before, so the flag makes the difference.
    EXPECT_EQ(k_NONE, globe.GetRallyRayCast(dunes, k_NONE));
}

TEST_F(FrontEndGlobeTest, TheCameraStandsAboveThePinAndBlendsTheShortWayAfterItsDelay)
{
    Progress().SetLastRally(0);
    FrontEndGlobe& globe = MakeGlobe();
    const KeVector4& p = globe.GetLocation(0).m_matrix.r[3];
    // The yaw looks from the pin's side towards the centre, turned by 16 degrees. A pin at (0, 0,
    // -1) gives atan2(0, 1) = 0, so a yaw of about 0.279 rad. The pitch is the pin's latitude less
    // 14 degrees, about -0.244 rad on the equator.
    const float yaw0 = std::atan2(-p.x, -p.z) + 16.0f * k_DEG;
    EXPECT_NEAR(yaw0, globe.GetYaw(), 1e-5f);
    EXPECT_NEAR(std::asin(p.y / p.Length3()) - 14.0f * k_DEG, globe.GetPitch(), 1e-5f);
    const KeVector4& q = globe.GetLocation(1).m_matrix.r[3];
    const float yaw1 = std::atan2(-q.x, -q.z) + 16.0f * k_DEG;
    ASSERT_GT(std::fabs(yaw1 - yaw0), 3.14159265f) << "the two rallies lie across the seam";
    // A difference of 5 rad between the two angles leaves 6.283 - 5 = 1.283 rad the other way
    // round.
    const float shortWay = 6.2831853f - std::fabs(yaw1 - yaw0);

    globe.BlendCameraToRally(1, 1.0f, 0.5f);
    // 24 frames are 0.4 s, inside the delay of 0.5 s.
    for (int i = 0; i < 24; ++i)
        globe.Update(k_DT);
    EXPECT_NEAR(0.0f, std::remainder(globe.GetYaw() - yaw0, 6.2831853f), 1e-5f) << "still waiting out the delay";
    float turned = 0.0f;
    float last = globe.GetYaw();
    // Together with the 24 frames before, 94 frames are about 1.57 s, just past the 1.5 s of delay
    // and blend.
    for (int i = 0; i < 70; ++i)
    {
        globe.Update(k_DT);
        const float step = std::fabs(globe.GetYaw() - last);
        // A step across the seam reads as nearly a whole turn: 6.2 rad is folded to about 0.083.
        // Adding up the steps shows the way taken, which the final angle alone would not.
        turned += step > 3.14159265f ? 6.2831853f - step : step;
        last = globe.GetYaw();
    }
    EXPECT_NEAR(shortWay, turned, 1e-3f) << "across the seam, not round through zero";
    EXPECT_NEAR(yaw1, globe.GetYaw(), 1e-4f);
    EXPECT_FLOAT_EQ(0.0f, globe.GetBlendTimeLeft());
}

TEST_F(FrontEndGlobeTest, RalliesWithoutAPlaceKeepTheCameraOrUseThePinBoardsFrontView)
{
    Progress().SetLastRally(0);
    FrontEndGlobe& globe = MakeGlobe();
    const float yaw = globe.GetYaw();
    const float pitch = globe.GetPitch();
    // A stage rally without a locator stays on the globe and keeps the angles.
    g_pTrackDatabase->GetRallyForEdit(1).m_globeLocator = "";
    // The old globe goes first, because the assignment in MakeGlobe would build the new one while
    // the old still stood. The new one is built from the changed database and starts at rally 0's
    // angles, as the last rally is still 0.
    m_globe.reset();
    FrontEndGlobe& again = MakeGlobe();
    again.InitCamera(1);
    EXPECT_EQ(1u, again.GetShowingEarth());
    EXPECT_FLOAT_EQ(yaw, again.GetYaw());
    EXPECT_FLOAT_EQ(pitch, again.GetPitch());
    // A skill rally without one shows the pin board at its fixed front view.
    again.InitCamera(3);
    // Gates has only a skill locator. InitCamera may change the shown model for it, while the
    // blend below, to a rally with a place on the globe, may not.
    EXPECT_EQ(0u, again.GetShowingEarth());
    EXPECT_EQ(unsigned(FrontEndGlobe::TYPE_SKILL), again.GetShownType());
    EXPECT_FLOAT_EQ(FrontEndGlobe::k_PINBOARD_YAW, again.GetYaw());
    EXPECT_FLOAT_EQ(FrontEndGlobe::k_PINBOARD_PITCH, again.GetPitch());
    again.BlendCameraToRally(0, 1.0f, 0.0f);
    EXPECT_EQ(0u, again.GetShowingEarth()) << "a blend stays within the shown model";
}

TEST_F(FrontEndGlobeTest, ATouchTurnsOverFiveDegreesToCountAsADragAndCoastsToAStop)
{
    FrontEndGlobe& globe = MakeGlobe();
    globe.StartGlobeTouch();
    // 0.01 of the width x 5 = 0.05 rad (2.9 degrees) a frame.
    HoldTouch(0.01f, 0.0f);
    globe.Update(k_DT);
    EXPECT_EQ(0u, globe.m_bDragged) << "2.9 degrees is a tap";
    HoldTouch(0.01f, 0.0f);
    globe.Update(k_DT);
    EXPECT_EQ(1u, globe.m_bDragged);
    // With the two frames above this makes eight, more than the six that 0.1 s holds, so older
    // samples must have dropped out of the speed.
    for (int i = 0; i < 6; ++i)
    {
        HoldTouch(0.01f, 0.0f);
        globe.Update(k_DT);
    }
    // The finger is lifted before the stop, so that the updates below coast with no touch on the
    // globe.
    g_pKeUIManager->m_touches.RemoveAll();
    globe.StopGlobeTouch();
    // The samples of the last 0.1 s: six frames, five steps of 0.05 rad over
    // the oldest sample's age of 0.1 s.
    EXPECT_EQ(1u, globe.GetSpinning());
    // 5 x 0.05 = 0.25 rad over 0.1 s is 2.5 rad/s. The sign is negative because a drag to the
    // right lowers the yaw.
    EXPECT_NEAR(-2.5f, globe.GetYawSpeed(), 0.05f);
    int frames = 0;
    // The limit of 600 frames, ten seconds, makes a globe that never stops fail the test instead
    // of hanging it.
    while (globe.GetSpinning() && frames < 600)
    {
        globe.Update(k_DT);
        ++frames;
    }
    // 2.5 / 20 = 0.125 s, or 7.5 frames; the tolerance of one frame covers the rounding to whole
    // frames.
    EXPECT_NEAR(2.5f / 20.0f * 60.0f, float(frames), 1.0f) << "20 rad/s/s of deceleration";
    EXPECT_GE(globe.GetYaw(), -3.14159265f);
    EXPECT_LE(globe.GetYaw(), 3.14159265f);
}

TEST_F(FrontEndGlobeTest, AReleaseAfterIdleFramesCoastsNowhere)
{
    FrontEndGlobe& globe = MakeGlobe();
    const float yaw = globe.GetYaw();
    globe.StartGlobeTouch();
    // Frames of 0 seconds take samples that do not age. A speed worked out as distance over age
    // would divide by zero here and spoil the yaw checked at the end.
    for (int i = 0; i < 3; ++i)
        globe.Update(0.0f);
    globe.StopGlobeTouch();
    EXPECT_FLOAT_EQ(0.0f, globe.GetYawSpeed()) << "samples aged 0 give no speed";
    globe.Update(k_DT);
    EXPECT_EQ(0u, globe.GetSpinning());
    EXPECT_FLOAT_EQ(yaw, globe.GetYaw());
}

TEST_F(FrontEndGlobeTest, EachLightTaskAppliesTheValuesOfItsOwnFrame)
{
    FrontEndGlobe& globe = MakeGlobe();
    // The intensity is static and so shared with the other tests' globes. It is saved here and put
    // back at the end; the checks between are EXPECTs, which let the test go on to that line.
    float& intensity = FrontEndGlobe::ms_dirIntensity.m_value;
    const float saved = intensity;
    intensity = 0.6f;
    globe.Update(k_DT);
    // Changed while the frame's task waits in the queue: the task keeps its own.
    intensity = 0.2f;
    g_pRenderManager->Flush();
    // A task that read the variable when it ran, not when it was queued, would give 0.2 here.
    EXPECT_FLOAT_EQ(0.6f, globe.GetSpotLight()->GetLightResource()->GetIntensity());
    EXPECT_EQ(eKeLightType_Spot, globe.GetSpotLight()->GetLightResource()->GetType());
    globe.Update(k_DT);
    g_pRenderManager->Flush();
    EXPECT_FLOAT_EQ(0.2f, globe.GetSpotLight()->GetLightResource()->GetIntensity());
    intensity = saved;
}
}  // namespace
