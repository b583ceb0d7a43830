// The car preview over headless GL (unthreaded: this thread stands in for the
// render thread) with the game's shaders; the car's pack is the one the build
// generates, loaded through the resource manager as the preview asks for it.
#include "game/frontend/FrontEndCarRender.h"

#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/vehicle/Vehicle.h"
#include "tests/game/frontend/FrontEndRenderTestSupport.h"

#include <cmath>
#include <memory>
#include <string>

namespace
{
constexpr float k_DEG = 0.017453292f;
constexpr float k_DT = 1.0f / 60.0f;

std::string Narrow(const KeStringT<unsigned short>& text)
{
    std::string out;
    for (unsigned int i = 0; i < text.GetLength(); ++i)
        out += char(text.GetText()[i]);
    return out;
}
}  // namespace

class FrontEndCarRenderTest : public FrontEndRenderTest
{
protected:
    void SetUp() override
    {
        FrontEndRenderTest::SetUp();
        m_hatch = PackCar("kesta_hatch", "Test Car");
        // The same car under another file: a pack that does not exist.
        m_unseen = m_hatch;
        m_unseen.m_fileName = "no_such_car";
        m_unseen.m_uId = KeNameHash("no_such_car");
        m_preview = std::make_unique<FrontEndCarRender>();
        m_preview->Create(512, 256);
        g_pRenderManager->Flush();
    }
    void CloseViews() override
    {
        if (m_preview)
            m_preview->Close();
        m_preview.reset();
        FrontEndRenderTest::CloseViews();
    }

    // Asks for the car and lets its pack finish loading.
    void Load(const VehicleDatabase::Car& car)
    {
        m_preview->LoadCar(car);
        FinishLoading();
    }
    // The hatch built, shown and settled at full alpha.
    void ShowHatch()
    {
        m_preview->SetEnabled(1);
        Load(m_hatch);
        Step(0.5f);
        ASSERT_NE(nullptr, m_preview->GetVehicle());
    }
    void Step(float seconds, float dt = k_DT)
    {
        for (float t = 0.0f; t < seconds - 1e-5f; t += dt)
        {
            m_preview->Update(dt);
            g_pRenderManager->Flush();
        }
    }
    float EyeDistanceFromCar() const
    {
        const KeVector4& eye = m_preview->GetCamera()->GetLocalTransform().r[3];
        const KeVector4 car = m_preview->GetVehicle()->GetWorldTransform().r[3];
        const float dx = eye.x - car.x;
        const float dz = eye.z - car.z;
        return std::sqrt(dx * dx + eye.y * eye.y + dz * dz);
    }

    std::unique_ptr<FrontEndCarRender> m_preview;
    VehicleDatabase::Car m_hatch;
    VehicleDatabase::Car m_unseen;
};

TEST_F(FrontEndCarRenderTest, ResetGivesTheDefaultAnglesAndTheFitDistanceKeepsItsMinimum)
{
    m_preview->m_fYaw = 3.0f;
    m_preview->m_fPitch = 0.5f;
    m_preview->StartTouch();
    m_preview->Reset();
    EXPECT_NEAR(156.94f * k_DEG, m_preview->GetYaw(), 1e-5f);
    EXPECT_NEAR(8.0f * k_DEG, m_preview->GetPitch(), 1e-5f) << "the lowest allowed pitch";
    EXPECT_EQ(0u, m_preview->GetIsTouching());
    EXPECT_EQ(0u, m_preview->GetIsCoasting());

    const float fit = 1.12f / std::tan(11.0f * k_DEG);  // metres per metre of radius
    const struct
    {
        float radius, distance;
    } k_CASES[] = {{0.0f, 14.5f}, {2.0f, 14.5f}, {2.5f, 14.5f}, {3.0f, 3.0f * fit}, {6.0f, 6.0f * fit}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.radius);
        EXPECT_NEAR(c.distance, FrontEndCarRender::GetFitDistance(c.radius), 1e-3f);
    }
}

TEST_F(FrontEndCarRenderTest, ABuiltCarFadesInAtFourPerSecondUnderItsOwnCamera)
{
    m_preview->SetEnabled(1);
    Load(m_hatch);
    const float k_ALPHAS[] = {0.4f, 0.8f, 1.0f, 1.0f};
    for (float alpha : k_ALPHAS)
    {
        m_preview->Update(0.1f);
        g_pRenderManager->Flush();
        EXPECT_NEAR(alpha, m_preview->GetDisplayAlpha(), 1e-5f);
    }
    ASSERT_NE(nullptr, m_preview->GetVehicle());
    EXPECT_EQ(0u, m_preview->GetIsLoadingCar());
    const KeSceneNodeCamera::Data& data = m_preview->GetCamera()->GetData();
    EXPECT_EQ(1.0f, data.m_fNear);
    EXPECT_EQ(100.0f, data.m_fFar);
    EXPECT_NEAR(FrontEndCarRender::GetFitDistance(m_preview->GetCarRadius()), EyeDistanceFromCar(), 0.05f);
    EXPECT_LT(std::fabs(m_preview->GetVehicle()->GetLinVelocity().Length3()), 0.5f) << "the car stands still";

    // Disabled, the car fades out and stays built.
    m_preview->SetEnabled(0);
    EXPECT_EQ(0.0f, m_preview->GetDisplayAlpha());
    Step(0.5f);
    EXPECT_NE(nullptr, m_preview->GetVehicle());
}

TEST_F(FrontEndCarRenderTest, ThePendingCarIsAskedForOnceAndTheShownCarCancelsIt)
{
    ShowHatch();
    const unsigned int loads = m_preview->GetLoadRequests();
    m_preview->LoadCar(m_unseen);
    m_preview->LoadCar(m_unseen);
    EXPECT_EQ(loads + 1, m_preview->GetLoadRequests()) << "the same pending car twice";
    EXPECT_EQ(&m_unseen, m_preview->GetPendingCar());
    EXPECT_EQ(1u, m_preview->GetIsLoadingCar());
    m_preview->LoadCar(m_hatch);
    EXPECT_EQ(nullptr, m_preview->GetPendingCar()) << "the shown car cancels the pending one";
    EXPECT_EQ(loads + 1, m_preview->GetLoadRequests());
    Step(0.2f);
    EXPECT_EQ(&m_hatch, m_preview->GetCar());
    EXPECT_NEAR(1.0f, m_preview->GetDisplayAlpha(), 1e-5f);
}

TEST_F(FrontEndCarRenderTest, ACarChangeFadesTheOldCarOutBeforeTheNewOneIsBuilt)
{
    ShowHatch();
    Load(m_unseen);
    const float k_ALPHAS[] = {0.6f, 0.2f};
    for (float alpha : k_ALPHAS)
    {
        m_preview->Update(0.1f);
        EXPECT_NEAR(alpha, m_preview->GetDisplayAlpha(), 1e-5f);
        EXPECT_EQ(&m_hatch, m_preview->GetCar()) << "the old car stays while it fades";
        EXPECT_NE(nullptr, m_preview->GetVehicle());
    }
    // Faded out: the old car goes and the new one (without a model here)
    // leaves the view loading.
    m_preview->Update(0.1f);
    EXPECT_EQ(nullptr, m_preview->GetVehicle());
    EXPECT_EQ(nullptr, m_preview->GetPendingCar());
    EXPECT_EQ(0.0f, m_preview->GetDisplayAlpha());
    EXPECT_EQ(1u, m_preview->GetIsLoadingCar());
}

TEST_F(FrontEndCarRenderTest, ASetupReachesTheCarOnlyWhenGivenAfterLoadCar)
{
    VehicleSetup red = m_hatch.m_defaultSetup;
    red.m_uColour = 0xFF0000FFu;
    const struct
    {
        const char* name;
        bool before;
        uint32_t colour;
    } k_CASES[] = {{"before LoadCar: lost", true, m_hatch.m_defaultSetup.m_uColour},
                   {"after LoadCar: kept for the car", false, red.m_uColour}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        m_preview->Close();
        m_preview = std::make_unique<FrontEndCarRender>();
        m_preview->Create(256, 256);
        m_preview->SetEnabled(1);
        if (c.before)
            m_preview->SetSetup(red);
        m_preview->LoadCar(m_hatch);
        if (!c.before)
            m_preview->SetSetup(red);
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        Step(0.1f);
        ASSERT_NE(nullptr, m_preview->GetVehicle());
        EXPECT_EQ(c.colour, m_preview->GetVehicle()->GetSetup().m_uColour);
    }
    // A built car with nothing pending takes a setup at once.
    VehicleSetup blue = red;
    blue.m_uColour = 0xFFFF0000u;
    m_preview->SetSetup(blue);
    EXPECT_EQ(blue.m_uColour, m_preview->GetVehicle()->GetSetup().m_uColour);
    EXPECT_EQ(0u, m_preview->GetSetupPending());
}

TEST_F(FrontEndCarRenderTest, TheReleaseSpeedComesFromTheLastTenthOfASecond)
{
    ShowHatch();
    const struct
    {
        const char* name;
        unsigned int frames;
        float dt;
        float yawSpeed;
    } k_CASES[] = {
        // 0.01 rad a frame every 0.03 s: the samples kept are at most 0.1 s
        // old (ages 0.03, 0.06 and 0.09 s), and the speed is the turn from
        // the oldest to the newest over the oldest one's age.
        {"a long drag", 30, 0.03f, 0.02f / 0.09f},
        {"a short drag", 2, 0.03f, 0.01f / 0.06f},
        // Fewer than two samples: no speed on that axis.
        {"one frame", 1, k_DT, 0.0f},
        // Every sample aged 0: no speed instead of a division by 0.
        {"only zero steps", 4, 0.0f, 0.0f},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        m_preview->Reset();
        m_preview->StartTouch();
        for (unsigned int i = 0; i < c.frames; ++i)
        {
            m_preview->m_fYaw += 0.01f;
            m_preview->Update(c.dt);
        }
        m_preview->StopTouch();
        EXPECT_EQ(1u, m_preview->GetIsCoasting());
        EXPECT_NEAR(c.yawSpeed, m_preview->GetYawSpeed(), 1e-3f);
        EXPECT_TRUE(std::isfinite(m_preview->GetPitchSpeed()));
        EXPECT_LE(m_preview->GetHistoryCount(), 8u) << "samples older than 0.1 s are dropped";
    }
}

TEST_F(FrontEndCarRenderTest, CoastingSlowsDownEndsWithTheYawAndWrapsOnlyWhileCoasting)
{
    ShowHatch();
    // A drag far round: yaw is left beyond pi while held.
    m_preview->StartTouch();
    for (unsigned int i = 0; i < 10; ++i)
    {
        m_preview->m_fYaw += 0.2f;
        m_preview->m_fPitch += 0.001f;
        m_preview->Update(k_DT);
    }
    EXPECT_GT(m_preview->GetYaw(), 3.2f) << "no wrap during a drag";
    m_preview->StopTouch();
    const float speed = m_preview->GetYawSpeed();
    ASSERT_GT(speed, 5.0f);
    m_preview->Update(k_DT);
    EXPECT_NEAR(speed - 20.0f * k_DT, m_preview->GetYawSpeed(), 1e-3f) << "20 rad/s^2";
    EXPECT_LE(m_preview->GetYaw(), 3.14159265f);
    EXPECT_GE(m_preview->GetYaw(), -3.14159265f);
    Step(2.0f);
    EXPECT_EQ(0u, m_preview->GetIsCoasting());
    EXPECT_EQ(0.0f, m_preview->GetYawSpeed());
    // The pitch speed was larger in relative terms but the turn ended with the yaw.
    const float yaw = m_preview->GetYaw();
    Step(0.2f);
    EXPECT_EQ(yaw, m_preview->GetYaw());
}

TEST_F(FrontEndCarRenderTest, TheSnapshotDrawsOncePublishesTheClassAndStops)
{
    const unsigned int k_CLASS = KeNameHash("CAR_CLASS_TEXT");
    m_preview->m_bSnapshot = 1;
    ShowHatch();
    ASSERT_EQ(1u, m_preview->GetIsEnabled());
    m_preview->OnRenderComplete(*m_preview->GetWindow());
    EXPECT_EQ(0u, m_preview->GetIsEnabled());
    EXPECT_EQ(0.0f, m_preview->GetDisplayAlpha());
    EXPECT_EQ(m_hatch.GetClass(m_preview->GetVehicle()->GetSetup()), Narrow(g_pKeUIManager->GetString(k_CLASS)));
    // A preview that is not a snapshot keeps drawing.
    m_preview->m_bSnapshot = 0;
    m_preview->SetEnabled(1);
    m_preview->OnRenderComplete(*m_preview->GetWindow());
    EXPECT_EQ(1u, m_preview->GetIsEnabled());
}

TEST_F(FrontEndCarRenderTest, ACarWithoutItsModelLeavesTheViewLoadingAndShowingNothing)
{
    m_preview->SetEnabled(1);
    Load(m_unseen);
    Step(0.5f);
    EXPECT_EQ(nullptr, m_preview->GetVehicle());
    EXPECT_EQ(nullptr, m_preview->GetCar());
    EXPECT_EQ(1u, m_preview->GetIsLoadingCar());
    EXPECT_EQ(0.0f, m_preview->GetDisplayAlpha());
}

TEST_F(FrontEndCarRenderTest, CloseTwiceFreesEverythingOnce)
{
    ShowHatch();
    m_preview->Close();
    EXPECT_EQ(nullptr, m_preview->GetVehicle());
    EXPECT_EQ(nullptr, m_preview->GetWindow());
    m_preview->Close();
    m_preview->Update(k_DT);
    m_preview->LoadCar(m_hatch);
    m_preview->Update(k_DT);
    EXPECT_EQ(nullptr, m_preview->GetVehicle()) << "a closed view builds nothing";
}
