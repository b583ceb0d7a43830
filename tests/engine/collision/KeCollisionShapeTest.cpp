/*
 * Pins down the figures that box, sphere and cylinder shapes give for world bounds, support points
 * and inertia, and how they register with the broad phase and cache their inverse transform. Each
 * test owns its shapes through unique_ptr and calls UpdateWorldTransform before it reads a world
 * box or an inverse that depends on placement.
 */
#include "engine/collision/KeCollisionShapeBox.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionShapeCylinder.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"

namespace
{
// Compares x, y and z only, so a wrong w passes unnoticed; where w matters it needs its own check.
void ExpectVec(const KeVector4& a, const KeVector4& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
}

TEST(KeCollisionShapeTest, NewShapeHasDefaults)
{
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 2, 3, 0)));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetCollisionType(), 1u);
    EXPECT_EQ(box->GetCollisionFlags(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(box->GetMaterial().m_friction, 0.85f);
    EXPECT_FLOAT_EQ(box->GetMaterial().m_restitution, 0.25f);
    EXPECT_EQ(box->GetSAPHandle(), KeCollisionShape::k_invalidHandle);
    EXPECT_TRUE(box->GetWorldTransform() == KeMatrix4());
    EXPECT_EQ(box->GetType(), (uint32_t)KeCollisionShape::TYPE_BOX);
}

TEST(KeCollisionShapeTest, RotatedBoxAndSphereBoxesUseAbsoluteMatrix)
{
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
    std::unique_ptr<KeCollisionShapeSphere> sphere(KeCollisionShapeSphere::Create(1.0f));
    KeMatrix4 m = KeMatrix4::RotationY(3.14159265f / 4.0f);
    m.r[3] = KeVector4(5, 6, 7, 1);
    box->UpdateWorldTransform(m);
    sphere->UpdateWorldTransform(m);
    // A 45 degree turn about Y gives x and z extents of |cos| + |sin| = 0.7071 + 0.7071 = 1.4142,
    // while y stays 1. The sphere is bounded as if it were a box with extents (1, 1, 1), so its
    // world box is wider than its radius.
    const float s2 = std::sqrt(2.0f);
    for (const KeCollisionShape* s : {(const KeCollisionShape*)box.get(), (const KeCollisionShape*)sphere.get()})
    {
        ExpectVec(s->GetWorldAABB().extents, KeVector4(s2, 1, s2, 0));
        ExpectVec(s->GetWorldAABB().centre, KeVector4(5, 6, 7, 0));
    }
}

TEST(KeCollisionShapeTest, SupportPointsFollowTheDirectionRules)
{
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 2, 3, 0)));
    std::unique_ptr<KeCollisionShapeSphere> sphere(KeCollisionShapeSphere::Create(2.0f));
    std::unique_ptr<KeCollisionShapeCylinder> cyl(
        KeCollisionShapeCylinder::Create(2.0f, 3.0f, KeCollisionShapeCylinder::AXIS_Y));
    // A zero component picks the positive side, so (0, -1, 0) on the box yields x = 1 and z = 3.
    // With no usable direction the sphere, and the cylinder's rim, fall back to +x. For (3, 0, 4)
    // the radial length is 5, giving 2 * 3/5 = 1.2 and 2 * 4/5 = 1.6.
    struct Case
    {
        const KeCollisionShapeConvex* shape;
        KeVector4 direction;
        KeVector4 expected;
    } cases[] = {
        {box.get(), KeVector4(0, -1, 0, 0), KeVector4(1, -2, 3, 0)},
        {sphere.get(), KeVector4(0, 0, 0, 0), KeVector4(2, 0, 0, 0)},
        {sphere.get(), KeVector4(0, 0, -5, 0), KeVector4(0, 0, -2, 0)},
        {cyl.get(), KeVector4(0, 5, 0, 0), KeVector4(2, 3, 0, 0)},
        {cyl.get(), KeVector4(0, -1, 0, 0), KeVector4(2, -3, 0, 0)},
        {cyl.get(), KeVector4(3, 0, 4, 0), KeVector4(1.2f, 3, 1.6f, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.direction.x << "," << c.direction.y << "," << c.direction.z);
        KeVector4 p;
        c.shape->GetLocalSupporVert(c.direction, p);
        ExpectVec(p, c.expected);
    }
}

TEST(KeCollisionShapeTest, InertiaRaisesThinBoxesAndThinCylinders)
{
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 0.1f, 1, 0)));
    KeVector4 inertia;
    box->GetLocalInertia(12.0f, inertia, KeVector4(1, 1, 1, 1));
    // The full sides are 2, 0.2 and 2, but the thin one counts as 0.5: 12/12 * (0.25 + 4) = 4.25,
    // where the real side would give 4.04.
    ExpectVec(inertia, KeVector4(4.25f, 8.0f, 4.25f, 0));
    EXPECT_EQ(inertia.w, 0.0f);

    std::unique_ptr<KeCollisionShapeCylinder> cyl(
        KeCollisionShapeCylinder::Create(0.1f, 1.0f, KeCollisionShapeCylinder::AXIS_Y));
    cyl->GetLocalInertia(2.0f, inertia, KeVector4(1, 1, 1, 1));
    // About its own axis the radius counts as 0.25 (squared 0.0625); the crosswise term below
    // still uses the real 0.1.
    EXPECT_FLOAT_EQ(inertia.y, 2.0f / 2.0f * 0.0625f);
    EXPECT_FLOAT_EQ(inertia.x, 2.0f / 12.0f * 4.0f + 2.0f / 4.0f * 0.01f);
}

TEST(KeCollisionShapeTest, AddSAPTwiceAddsOneBox)
{
    KeCollisionSweepAndPrune sap(nullptr, 16);
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
    box->AddSAP(sap, nullptr);
    const uint32_t handle = box->GetSAPHandle();
    box->AddSAP(sap, nullptr);
    EXPECT_EQ(box->GetSAPHandle(), handle);
    EXPECT_EQ(sap.GetObjectCount(), 1u);
    box->RemoveSAP(sap);
    box->RemoveSAP(sap);
    EXPECT_EQ(sap.GetObjectCount(), 0u);
}

TEST(KeCollisionShapeTest, InverseHandlesScaleAndIsRebuiltAfterMoves)
{
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
    // Uneven scale means that a transposed rotation would not pass as the inverse.
    KeMatrix4 m = KeMatrix4::RotationZ(0.3f) * KeMatrix4::Scale(2, 3, 4);
    m.r[3] = KeVector4(1, 2, 3, 1);
    box->UpdateWorldTransform(m);
    EXPECT_EQ(box->IsInverseStale(), 1u);
    const KeVector4 p(0.5f, -1.0f, 2.0f, 1.0f);
    // Asking for the inverse is what rebuilds it and clears the stale flag.
    ExpectVec(box->GetInverseWorldTransform().TransformPoint(m.TransformPoint(p)), p, 1e-4f);
    EXPECT_EQ(box->IsInverseStale(), 0u);
    box->UpdateWorldTransform(KeMatrix4());
    ExpectVec(box->GetInverseWorldTransform().TransformPoint(p), p);
}
