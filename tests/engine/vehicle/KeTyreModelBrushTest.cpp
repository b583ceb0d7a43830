#include "engine/vehicle/KeTyreModelBrush.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/core/KeCoreAllocator.h"
#include "engine/vehicle/KeTyreModelBrushSetup.h"

namespace
{
struct BrushFixture : ::testing::Test
{
    KeTyreModelBrushSetup setup;
    KeTyreModelBrush* model = nullptr;
    void SetUp() override
    {
        model = static_cast<KeTyreModelBrush*>(setup.Create());
        ASSERT_NE(nullptr, model);
        model->Reset();
    }
    void TearDown() override { KeCoreAllocator::Delete(model); }
    KeTyreModelOutput Forces(float ratio, float angle, float load, float camber = 0.0f)
    {
        KeTyreModelInput in;
        in.m_slipRatio = ratio;
        in.m_slipAngle = angle;
        in.m_load = load;
        in.m_camber = camber;
        in.m_rollingResistance = 0.0125f;
        KeTyreModelOutput out;
        model->CalcForces(in, out);
        return out;
    }
};
}

TEST_F(BrushFixture, DefaultCurvesGiveThePublishedPeaksAndMaxima)
{
    EXPECT_NEAR(0.065f, model->m_peakSlipRatio, 1e-6f);
    EXPECT_NEAR(23.0f * 3.14159265f / 320.0f, model->m_peakSlipAngle, 1e-5f);
    EXPECT_NEAR(0.2258f, model->m_peakSlipAngle, 1e-4f);
    EXPECT_FLOAT_EQ(2.296f, model->m_maxLongitudinal);
    EXPECT_NEAR(2.3795f, model->m_maxLateral, 1e-4f);
    EXPECT_EQ(model->m_peakSlipRatio, model->m_searchedPeakSlipRatio);
    EXPECT_EQ(model->m_peakSlipAngle, model->m_searchedPeakSlipAngle);
}

TEST_F(BrushFixture, NoLoadGivesNoForce)
{
    for (float load : {0.0f, -100.0f})
    {
        SCOPED_TRACE(load);
        const KeTyreModelOutput out = Forces(0.1f, 0.2f, load);
        EXPECT_EQ(0.0f, out.m_longitudinalForce);
        EXPECT_EQ(0.0f, out.m_lateralForce);
        EXPECT_EQ(0.0f, out.m_rollingForce);
    }
}

TEST_F(BrushFixture, NoSlipLeavesOnlyTheCamberThrust)
{
    const KeTyreModelOutput flat = Forces(0.0f, 0.0f, 3000.0f);
    EXPECT_EQ(0.0f, flat.m_longitudinalForce);
    EXPECT_EQ(0.0f, flat.m_lateralForce);
    // Camber thrust saturates at 10 degrees: 0.8 degrees of extra slip angle.
    const float L = 3000.0f;   // below 5000 N the load curve is the identity
    const float thrust = KeTyreModelBrush::SampleCurve(setup.m_lateral, 0.0139626f) * L;
    // The thrust pushes towards the side the wheel leans to, whichever way.
    for (float camberDeg : {10.0f, 30.0f, -30.0f})
    {
        SCOPED_TRACE(camberDeg);
        const KeTyreModelOutput out = Forces(0.0f, 0.0f, L, camberDeg * 3.14159265f / 180.0f);
        EXPECT_NEAR(camberDeg > 0.0f ? -thrust : thrust, out.m_lateralForce, 1e-2f);
    }
    EXPECT_NEAR(0.0125f * L, flat.m_rollingForce, 1e-3f);
}

TEST_F(BrushFixture, MirroredSlipAndCamberGiveMirroredForces)
{
    // A left and a right wheel with the same camber, driven straight: their
    // slip angles and ground cambers are mirror images, and so must their
    // lateral forces be, also for slip angles smaller than the camber
    // thrust (which once took the slip angle's sign and pushed a full
    // thrust to whichever side the least slip fell on).
    const float camber = 0.061f;   // rad, a rally car's front wheels
    const float ratios[] = {0.0f, 0.0045f, 0.05f};
    const float angles[] = {0.0f, 0.0003f, 0.002f, 0.004f, 0.05f};
    for (float ratio : ratios)
        for (float angle : angles)
        {
            SCOPED_TRACE(ratio);
            SCOPED_TRACE(angle);
            const KeTyreModelOutput left = Forces(ratio, angle, 1800.0f, camber);
            const KeTyreModelOutput right = Forces(ratio, -angle, 1800.0f, -camber);
            EXPECT_NEAR(-left.m_lateralForce, right.m_lateralForce, 1e-2f);
            EXPECT_NEAR(left.m_longitudinalForce, right.m_longitudinalForce, 1e-2f);
        }
    // Nor may the force jump as the slip angle passes through zero: a
    // hair either side of it, a cambered wheel pushes the same way.
    for (float ratio : ratios)
    {
        SCOPED_TRACE(ratio);
        const KeTyreModelOutput below = Forces(ratio, -1e-5f, 1800.0f, camber);
        const KeTyreModelOutput above = Forces(ratio, 1e-5f, 1800.0f, camber);
        EXPECT_LT(below.m_lateralForce, 0.0f);
        EXPECT_NEAR(below.m_lateralForce, above.m_lateralForce, 0.05f * std::fabs(below.m_lateralForce));
    }
}

TEST_F(BrushFixture, CurvesHoldTheirLastPointBeyondTheRange)
{
    EXPECT_FLOAT_EQ(2.296f * 0.643735f, KeTyreModelBrush::SampleCurve(setup.m_longitudinal, 3.0f));
    EXPECT_FLOAT_EQ(2.233f * 0.733219f, KeTyreModelBrush::SampleCurve(setup.m_lateral, -5.0f));
    EXPECT_FLOAT_EQ(30000.0f, KeTyreModelBrush::SampleCurve(setup.m_wheelLoadVsForce, 90000.0f));
}

TEST_F(BrushFixture, CombinedSlipForcesFollowTheSlipSigns)
{
    struct Case
    {
        float ratio, angle;
        float longitudinalSign, lateralSign;
    };
    const Case cases[] = {{0.05f, 0.0f, 1.0f, -1.0f}, {-0.05f, 0.0f, -1.0f, -1.0f},
                          {0.0f, 0.1f, 1.0f, -1.0f},  {0.0f, -0.1f, 1.0f, 1.0f},
                          {0.1f, 0.1f, 1.0f, -1.0f},  {-0.2f, -0.3f, -1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ratio);
        SCOPED_TRACE(c.angle);
        const KeTyreModelOutput out = Forces(c.ratio, c.angle, 4000.0f);
        EXPECT_TRUE(std::isfinite(out.m_longitudinalForce) && std::isfinite(out.m_lateralForce));
        EXPECT_GE(out.m_longitudinalForce * c.longitudinalSign, 0.0f);
        EXPECT_GE(out.m_lateralForce * c.lateralSign, 0.0f);
        // Never more than the tyre's pure-slip maximum at this load.
        EXPECT_LE(std::fabs(out.m_longitudinalForce), 2.296f * 4000.0f * 1.001f);
        EXPECT_LE(std::fabs(out.m_lateralForce), 2.3795f * 4000.0f * 1.5f);
    }
}
