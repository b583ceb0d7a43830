/*
 * Checks the contact points that Build makes between two flat faces. Shapes are placed in the
 * world first, since Build is handed no matrices; it then fills onA and onB as matching pairs,
 * writes a normal pointing from B towards A and returns the number of pairs. The poses are chosen
 * so that the overlap can be worked out by hand. A sphere, a triangle without vertices, a null
 * shape and faces apart must give zero.
 */
#include "engine/collision/KeCollisionFaceContact.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionShapeTriangle.h"
#include "engine/core/KeMatrix4.h"

namespace
{
// Yaw turns about Y and roll about Z. The callers here use at most one of them, so the order of
// the product does not show in the results.
KeMatrix4 Pose(float x, float y, float z, float yawRad = 0.0f, float rollRad = 0.0f)
{
    const float cy = std::cos(yawRad), sy = std::sin(yawRad), cr = std::cos(rollRad), sr = std::sin(rollRad);
    const KeMatrix4 yaw({cy, 0, -sy, 0}, {0, 1, 0, 0}, {sy, 0, cy, 0}, {0, 0, 0, 1});
    const KeMatrix4 roll({cr, sr, 0, 0}, {-sr, cr, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    KeMatrix4 m = roll * yaw;
    // The position is set after the product, so neither rotation moves it.
    m.r[3] = KeVector4(x, y, z, 1.0f);
    return m;
}

// Makes a cube that the caller owns. The pose is applied here because Build sees only the shape.
std::unique_ptr<KeCollisionShapeBox> Box(const KeMatrix4& pose, float half = 0.5f)
{
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create({half, half, half, 0.0f}));
    box->UpdateWorldTransform(pose);
    return box;
}
}

TEST(KeCollisionFaceContactTest, FacesPressedTogetherTouchAtTheCornersOfTheirOverlap)
{
    // Box A (unit) over box B (unit, or a 4 m wide floor), A sunk 0.01 m
    // unless the case says otherwise.
    struct Case
    {
        const char* name;
        KeMatrix4 poseA;
        float halfB;
        unsigned int points;
        float depthMin, depthMax;   // m
        float spanX;                // m, the extent of the points along X
        KeVector4 epaNormal = {0, 1, 0, 0};
        float epaDepth = 0.01f;     // m
    };
    const float s45 = std::sqrt(0.5f);
    // A's underside at 0.99 - 0.5 = 0.49 lies 0.01 below B's top at 0.5. Turned on a floor, A's
    // whole face counts and spans its diagonal, 1.414; on a box of its size the two squares cut
    // each other to eight corners, 1.0 wide. Tipped by 0.1 rad, one lower edge sits near y =
    // 1.9925, under the floor's 2.0, and the other near 2.092, so two points remain.
    const Case cases[] = {
        {"squarely stacked", Pose(0, 0.99f, 0), 0.5f, 4, 0.01f, 0.01f, 1.0f},
        {"half off the lower box", Pose(0.5f, 0.99f, 0), 0.5f, 4, 0.01f, 0.01f, 0.5f},
        {"turned 45 degrees on a floor", Pose(0, 2.49f, 0, 0.785398f), 2.0f, 4, 0.01f, 0.01f, 2.0f * s45},
        {"turned 45 degrees on a box of its size", Pose(0, 0.99f, 0, 0.785398f), 0.5f, 8, 0.01f, 0.01f, 1.0f},
        {"tipped onto one edge", Pose(0, 2.49f + 0.5f * std::sin(0.1f), 0, 0.0f, 0.1f), 2.0f, 2, 0.0f, 0.02f, 0.0f},
        // EPA on a contact shallower than its tolerances can end on a slanted
        // face (seen in a resting stack); its normal would pick a side face
        // whose corners lie a whole box deep.
        {"0.15 mm deep, EPA's normal slanted", Pose(0, 0.99985f, 0), 0.5f, 4, 0.0001f, 0.0002f, 1.0f,
         {0.894427f, 0.447214f, 0, 0}, 0.000066f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto a = Box(c.poseA);
        auto b = Box(Pose(0, 0, 0), c.halfB);
        KeVector4 onA[KeCollisionFaceContact::k_maxPoints], onB[KeCollisionFaceContact::k_maxPoints], normal;
        const uint32_t count = KeCollisionFaceContact::Build(a.get(), b.get(), c.epaNormal, c.epaDepth, onA, onB, normal);
        ASSERT_EQ(c.points, count);
        EXPECT_NEAR(1.0f, normal.y, 1e-5f) << "from B towards A";
        float minX = 1e9f, maxX = -1e9f;
        for (uint32_t i = 0; i < count; ++i)
        {
            // The normal points towards A, so a sunk A gives a positive depth: 0.5 - 0.49 = 0.01.
            const float depth = normal.Dot3(onB[i] - onA[i]);
            EXPECT_GE(depth, c.depthMin - 1e-4f);
            EXPECT_LE(depth, c.depthMax + 1e-4f);
            EXPECT_NEAR(c.halfB, onB[i].y, 1e-4f) << "partner on B's top face";
            minX = std::fmin(minX, onA[i].x);
            maxX = std::fmax(maxX, onA[i].x);
        }
        // Zero marks the tipped case, whose extent is left unchecked.
        if (c.spanX > 0.0f)
        {
            EXPECT_NEAR(c.spanX, maxX - minX, 1e-3f);
        }
    }
}

TEST(KeCollisionFaceContactTest, ATriangleIsTheReferenceInEitherOrder)
{
    // Ground triangle at y = 0 facing up, counter-clockwise seen from above,
    // with the box's corner (2.25, 2.25) outside it: three corners and the two
    // points where the box's edges leave the triangle.
    const KeVector4 corners[3] = {{0, 0, 0, 1}, {0, 0, 4, 1}, {4, 0, 0, 1}};
    KeCollisionShapeTriangle triangle;
    triangle.SetVertices(corners, nullptr);
    triangle.UpdateWorldTransform(KeMatrix4());
    auto box = Box(Pose(1.75f, 0.49f, 1.75f));
    KeVector4 onA[KeCollisionFaceContact::k_maxPoints], onB[KeCollisionFaceContact::k_maxPoints], normal;

    const uint32_t count = KeCollisionFaceContact::Build(box.get(), &triangle, {0.3f, 0.954f, 0, 0}, 0.01f, onA, onB, normal);
    // The box covers 1.25 to 2.25 in X and Z, and the edge x + z = 4 cuts it at (2.25, 1.75) and
    // (1.75, 2.25).
    ASSERT_EQ(5u, count);
    EXPECT_NEAR(1.0f, normal.y, 1e-5f) << "the face normal, not the one handed in";
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_NEAR(-0.01f, onA[i].y, 1e-4f);
        EXPECT_NEAR(0.0f, onB[i].y, 1e-5f);
        EXPECT_LE(onA[i].x + onA[i].z, 4.0f + 1e-4f) << "inside the triangle";
    }

    KeVector4 swappedA[KeCollisionFaceContact::k_maxPoints], swappedB[KeCollisionFaceContact::k_maxPoints];
    ASSERT_EQ(count, KeCollisionFaceContact::Build(&triangle, box.get(), {0, -1, 0, 0}, 0.01f, swappedA, swappedB, normal));
    EXPECT_NEAR(-1.0f, normal.y, 1e-5f);
    // Swapping the shapes swaps the two lists and flips the normal, but the points keep their
    // order.
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(onA[i], swappedB[i]);
        EXPECT_EQ(onB[i], swappedA[i]);
    }
}

TEST(KeCollisionFaceContactTest, OtherShapesAndApartFacesGiveNoPoints)
{
    auto box = Box(Pose(0, 0.99f, 0));
    auto far = Box(Pose(0, 5.0f, 0));
    auto floor = Box(Pose(0, 0, 0));
    std::unique_ptr<KeCollisionShapeSphere> sphere(KeCollisionShapeSphere::Create(0.5f));
    sphere->UpdateWorldTransform(Pose(0, 0, 0));
    KeCollisionShapeTriangle empty;
    KeVector4 onA[KeCollisionFaceContact::k_maxPoints], onB[KeCollisionFaceContact::k_maxPoints], normal;
    const KeVector4 up(0, 1, 0, 0);
    EXPECT_EQ(0u, KeCollisionFaceContact::Build(box.get(), sphere.get(), up, 0.01f, onA, onB, normal));
    EXPECT_EQ(0u, KeCollisionFaceContact::Build(box.get(), &empty, up, 0.01f, onA, onB, normal));
    EXPECT_EQ(0u, KeCollisionFaceContact::Build(nullptr, floor.get(), up, 0.01f, onA, onB, normal));
    // The gap is 4.5 - 0.5 = 4 m, so the depth handed in must not make a contact by itself.
    EXPECT_EQ(0u, KeCollisionFaceContact::Build(far.get(), floor.get(), up, 0.01f, onA, onB, normal));
}
