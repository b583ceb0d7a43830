// The model preview over headless GL with the front end's pack, whose
// carousel ring serves as the model turned.
#include "game/frontend/FrontEndModel.h"

#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "game/frontend/FrontEndCarosel.h"
#include "tests/game/frontend/FrontEndRenderTestSupport.h"

#include <cmath>
#include <memory>

namespace
{
// One path serves both the load in SetUp and the unload in CloseViews, which have to name the same
// pack.
const char* const k_FRONTEND_PACK = "data/database/frontend.res";
// The step of one update: 60 make a second, so the 120 updates of the release test last two
// seconds.
constexpr float k_DT = 1.0f / 60.0f;
}  // namespace

// Each test gets its own FrontEndModel, made in SetUp from the ring's definition in the pack.
// Model and definition depend on the loaded pack, so both are used between FinishLoading and the
// unload in CloseViews.
class FrontEndModelTest : public FrontEndRenderTest
{
protected:
    void SetUp() override
    {
        FrontEndRenderTest::SetUp();
        g_pKeResourceManager->LoadResource(KeStringT<char>(k_FRONTEND_PACK));
        FinishLoading();
        KeSceneNodeBase* def = KeSceneNodeImage::Find(
            g_pKeResourceManager->GetDatabase().FindResourceByHash(FrontEndCarosel::k_MODEL_HASH));
        // The type is checked before the static_cast below, which checks nothing itself. A failed
        // ASSERT leaves SetUp, and gtest then skips the test's body, so no test runs with a null
        // m_model.
        ASSERT_TRUE(def && def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI));
        m_definition = static_cast<KeSceneNodeDefEntity*>(def);
        m_model = std::make_unique<FrontEndModel>();
    }
    void CloseViews() override
    {
        // Tear-down runs against the order of SetUp: the model goes first, then the pack its
        // definition came from, then the base's views. reset does nothing when SetUp stopped
        // before making the model.
        m_model.reset();
        // The flag is static and outlives the model, so a test that sets it would otherwise turn
        // the models of later tests head on too.
        FrontEndModel::SetForceHeadOn(0);
        g_pRenderManager->Flush();
        g_pKeResourceManager->UnloadResource(KeStringT<char>(k_FRONTEND_PACK));
        FrontEndRenderTest::CloseViews();
    }
    // Shown, framed and spinning at turns per second.
    void Show(float turns)
    {
        m_model->Create(256, 256, m_definition, 0, 0.0f);
        m_model->InitCamera(m_definition, 0.0f, 0.0f, turns, 1.0f);
        m_model->SetEnabled(1);
        // Create leaves the new model pending; this first update makes it the one GetModel
        // returns.
        m_model->Update(k_DT);
        g_pRenderManager->Flush();
    }
    // A drag of frames updates, turning yaw and pitch by the given steps.
    void Drag(unsigned int frames, float yawStep, float pitchStep)
    {
        m_model->StartTouch();
        for (unsigned int i = 0; i < frames; ++i)
        {
            // The steps are written straight into the angles, and the Update that follows sees
            // them as the finger's movement of that frame.
            m_model->m_fYaw += yawStep;
            m_model->m_fPitch += pitchStep;
            m_model->Update(k_DT);
        }
        m_model->StopTouch();
    }

    KeSceneNodeDefEntity* m_definition = nullptr;
    std::unique_ptr<FrontEndModel> m_model;
};

TEST_F(FrontEndModelTest, TheTargetIsThePowerOfTwoSizeAndIsMadeOnlyWhenTheSizeChanges)
{
    // All rows run on one model, so creations is a running total. 100 x 60 rounds up to 128 x 64
    // and makes the first target; 120 x 40 and 128 x 64 round to the same size and keep it; 129
    // needs 256 and makes the second; the last row is held to k_MAX_SIDE on both sides and makes
    // the third.
    const struct
    {
        unsigned int width, height, w, h;
        unsigned int creations;
    } k_CASES[] = {{100, 60, 128, 64, 1},   {120, 40, 128, 64, 1},  {128, 64, 128, 64, 1},
                   {129, 64, 256, 64, 2},   {70000, 1u << 31, FrontEndModel::k_MAX_SIDE, FrontEndModel::k_MAX_SIDE, 3}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.width);
        m_model->Create(c.width, c.height, m_definition, 1, 0.0f);
        g_pRenderManager->Flush();
        ASSERT_NE(nullptr, m_model->GetTexture().Get());
        EXPECT_EQ(c.w, m_model->GetTexture()->GetWidth());
        EXPECT_EQ(c.h, m_model->GetTexture()->GetHeight());
        // The aspect follows the rounded target and not the size asked for: the first row gives
        // 128 / 64 = 2, where 100 / 60 would give 1.67.
        EXPECT_EQ(float(c.w) / float(c.h), m_model->GetCamera()->GetData().m_fAspect);
        EXPECT_EQ(c.creations, m_model->GetTextureCreations());
    }
    EXPECT_EQ(0u, FrontEndModel::RoundUpPowerOfTwo(0));
    EXPECT_EQ(1u, FrontEndModel::RoundUpPowerOfTwo(1));
}

// Screens size the target from their layout's picture, whose size a damaged
// layout makes anything: every float gives a side the target can have.
TEST(FrontEndModelSideTest, ALayoutsPictureSizeGivesASideTheTargetCanHave)
{
    // Fractions are cut off (200.7 gives 200), and the side is not rounded to a power of two here,
    // which is left to Create. NaN and floats beyond the range of unsigned have no defined
    // conversion in C++, so they must be caught before the cast.
    const struct
    {
        float pixels;
        unsigned int side;
    } k_CASES[] = {{std::nanf(""), 1},
                   {-INFINITY, 1},
                   {-1e30f, 1},
                   {-3.0f, 1},
                   {0.0f, 1},
                   {0.5f, 1},
                   {1.0f, 1},
                   {200.7f, 200},
                   {2047.9f, 2047},
                   {float(FrontEndModel::k_MAX_SIDE), FrontEndModel::k_MAX_SIDE},
                   {70000.0f, FrontEndModel::k_MAX_SIDE},
                   {1e30f, FrontEndModel::k_MAX_SIDE},
                   {INFINITY, FrontEndModel::k_MAX_SIDE}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.pixels);
        EXPECT_EQ(c.side, FrontEndModel::SideForPixels(c.pixels));
    }
}

TEST_F(FrontEndModelTest, ANewModelReplacesTheShownOneAtTheNextUpdateAndNoneKeepsIt)
{
    Show(0.0f);
    // Held here, so that the replaced instance can be looked at.
    KeCoreRefPtr<KeSceneNodeEntity> first(m_model->GetModel());
    ASSERT_NE(nullptr, first.Get());
    m_model->Create(256, 256, m_definition, 0, 10.0f);
    KeSceneNodeEntity* second = m_model->GetPendingModel();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(first.Get(), m_model->GetModel()) << "both in the scene until the next update";
    m_model->Update(k_DT);
    EXPECT_EQ(second, m_model->GetModel());
    // A null parent shows that the replaced instance has left the scene, while the reference held
    // above keeps it readable.
    EXPECT_EQ(nullptr, first->GetParent());
    // Without a definition nothing becomes pending, so the next update has nothing to swap in and
    // the second model stays.
    m_model->Create(256, 256, nullptr, 0, 0.0f);
    EXPECT_EQ(nullptr, m_model->GetPendingModel());
    m_model->Update(k_DT);
    EXPECT_EQ(second, m_model->GetModel());
}

TEST_F(FrontEndModelTest, AReleasedDragEasesBackToTheSpinAndPitchStaysWithin45Degrees)
{
    // The first row's end speed is its spin in radians: 0.25 turns a second x 2 pi = 1.5707963.
    const struct
    {
        const char* name;
        float turns;
        unsigned int frames;
        float spin;  // rad/s the yaw speed ends at
    } k_CASES[] = {{"spinning, a real drag", 0.25f, 10, 1.5707963f},
                   {"still, a real drag", 0.0f, 10, 0.0f},
                   // One sample: no drag speed, and a model with no spin stops at once.
                   {"still, one frame", 0.0f, 1, 0.0f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        Show(c.turns);
        // 0.05 rad a frame at 60 frames a second is a drag of 3 rad/s. Ten pitch steps of 0.2 add
        // 2 rad, far past 45 degrees (0.785), so the limit below is really put to the test.
        Drag(c.frames, 0.05f, 0.2f);
        if (c.frames < 2)
        {
            EXPECT_EQ(0.0f, m_model->GetYawSpeed());
            const float yaw = m_model->m_fYaw;
            m_model->Update(k_DT);
            EXPECT_EQ(yaw, m_model->m_fYaw) << "stays put";
            continue;
        }
        EXPECT_GT(m_model->GetYawSpeed(), 2.0f) << "coasts at the drag's speed";
        // Two seconds are enough for the speed to settle. In the spinning case they also add about
        // 3.14 rad to the drag's 0.5, so the yaw stays within pi below by being wrapped.
        for (unsigned int i = 0; i < 120; ++i)
            m_model->Update(k_DT);
        EXPECT_NEAR(c.spin, m_model->GetYawSpeed(), 1e-5f);
        EXPECT_LE(m_model->m_fPitch, FrontEndModel::k_PITCH_LIMIT) << "clamped once released";
        EXPECT_GE(m_model->m_fYaw, -3.1415927f);
        EXPECT_LE(m_model->m_fYaw, 3.1415927f);
    }
}

TEST_F(FrontEndModelTest, HeadOnShowsTheModelUntiltedFromItsFront)
{
    FrontEndModel::SetForceHeadOn(1);
    m_model->Create(256, 256, m_definition, 0, 30.0f);
    // The angles given here and to Create are not zero, so the checks below hold only when the
    // forced view overrides them.
    m_model->InitCamera(m_definition, 90.0f, 30.0f, 0.5f, 1.0f);
    m_model->Update(k_DT);
    const KeMatrix4& tilt = m_model->GetModel()->GetLocalTransform();
    EXPECT_NEAR(1.0f, tilt.r[0].x, 1e-6f) << "untilted";
    // Row 3 of the matrix is its translation. The eye must lie on the z axis, farther out than the
    // model's radius and so in front of it.
    const KeVector4& eye = m_model->GetCamera()->GetLocalTransform().r[3];
    EXPECT_NEAR(0.0f, eye.x, 1e-4f);
    EXPECT_NEAR(0.0f, eye.y, 1e-4f);
    EXPECT_GT(eye.z, m_model->GetRadius());
}
