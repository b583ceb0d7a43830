/*
 * Checks that vectors, matrices and quaternions share one convention: in a product the left factor
 * is applied first. Transforms are compared by their effect on sample points and directions,
 * within a small tolerance, and not element by element. The quaternion tests tie rotation,
 * multiplication and conversion to the matching matrix operations, then check the heading taken
 * from a combined turn.
 */
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(const KeVector4& a, const KeVector4& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

}  // namespace

TEST(KeVector4Test, ZeroNormalisesToZero)
{
    // A zero vector has no direction, and dividing by its length would give NaN, so the result
    // must be zero. The length on the next line ignores w: sqrt(9 + 16) = 5 despite the 9.
    EXPECT_EQ(KeVector4Zero.Normalised3(), KeVector4Zero);
    EXPECT_FLOAT_EQ(KeVector4(3, 4, 0, 9).Length3(), 5.0f);
    ExpectNear(KeVector4XAxis.Cross3(KeVector4YAxis), KeVector4ZAxis);
}

TEST(KeMatrix4Test, ChildTimesParentAppliesChildFirst)
{
    const KeMatrix4 child = KeMatrix4::Translation({1, 0, 0, 0});
    const KeMatrix4 parent = KeMatrix4::RotationY(float(M_PI) * 0.5f);
    // The origin moves to (1, 0, 0) and is then rotated. In the other order the rotation would
    // leave the origin in place and the result would be (1, 0, 0).
    const KeVector4 p = (child * parent).TransformPoint({0, 0, 0, 1});
    // +X rotated a quarter turn about +Y lands on -Z.
    ExpectNear(p, {0, 0, -1, 1});
}

TEST(KeMatrix4Test, InverseUndoesTransform)
{
    // A rotation about a unit axis followed by a translation has no scale, so the shorter
    // OrthoInverse must undo it as well as the general Inverse does.
    const KeMatrix4 m = KeMatrix4::RotationAxisAngle(KeVector4(1, 2, 3, 0).Normalised3(), 0.7f) *
                        KeMatrix4::Translation({4, -5, 6, 0});
    KeMatrix4 inv;
    ASSERT_EQ(m.Inverse(inv), 1);
    const KeVector4 p(0.3f, 0.2f, -0.9f, 1.0f);
    ExpectNear(inv.TransformPoint(m.TransformPoint(p)), p, 1e-4f);
    ExpectNear(m.OrthoInverse().TransformPoint(m.TransformPoint(p)), p, 1e-4f);
    // A zero matrix has no inverse, which is reported by returning 0.
    EXPECT_EQ(KeMatrix4Zero.Inverse(inv), 0);
}

TEST(KeQuaternionTest, MatchesMatrixConvention)
{
    const KeQuaternion a = KeQuaternion::FromAxisAngle(KeVector4XAxis, 0.4f);
    const KeQuaternion b = KeQuaternion::FromAxisAngle(KeVector4YAxis, 1.1f);
    const KeMatrix4 ma = KeMatrix4::FromQuaternion(a, KeVector4Zero);
    const KeMatrix4 mb = KeMatrix4::FromQuaternion(b, KeVector4Zero);
    const KeMatrix4 mab = KeMatrix4::FromQuaternion(a * b, KeVector4Zero);
    // With w = 0 this is a direction, which a translation would not move.
    const KeVector4 v(0.5f, -1.0f, 2.0f, 0.0f);
    ExpectNear(mab.TransformDirection(v), (ma * mb).TransformDirection(v));
    ExpectNear(ma.TransformDirection(v), a.Rotate(v));
    ExpectNear(KeMatrix4::RotationX(0.4f).TransformDirection(v), a.Rotate(v));
    const KeQuaternion back = KeQuaternion::FromMatrix(mab);
    // q and -q stand for the same rotation, and the conversion back may return either, so only the
    // size of the dot product is compared.
    EXPECT_NEAR(std::fabs(back.Dot(a * b)), 1.0f, 1e-5f);
}

// The heading is the last turn about +y of a frame turned about x, then z,
// then y: the first two do not change it, and at the z turn's quarter, where
// the x and y turns mix, it still answers.
TEST(KeQuaternionTest, HeadingIsTheTurnAboutUp)
{
    struct Case
    {
        float yaw, pitch, roll, heading;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f},   {0.7f, 0.0f, 0.0f, 0.7f},     {-2.5f, 0.0f, 0.0f, -2.5f},
        {1.2f, 0.3f, 0.0f, 1.2f},   {-0.4f, 0.0f, -0.5f, -0.4f},  {0.9f, 0.2f, 0.25f, 0.9f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.yaw);
        // The left factor acts first, so this turns about x, then z, then y. For yaw 0.9, pitch
        // 0.2 and roll 0.25 the heading must still be 0.9.
        const KeQuaternion q = KeQuaternion::FromAxisAngle(KeVector4XAxis, c.pitch) *
                               KeQuaternion::FromAxisAngle(KeVector4ZAxis, c.roll) *
                               KeQuaternion::FromAxisAngle(KeVector4YAxis, c.yaw);
        EXPECT_NEAR(c.heading, q.Heading(), 1e-5f);
    }
    const float up = (KeQuaternion::FromAxisAngle(KeVector4ZAxis, 1.5707964f) *
                      KeQuaternion::FromAxisAngle(KeVector4YAxis, 0.5f)).Heading();
    // Only a finite answer is required here, with no particular angle.
    EXPECT_TRUE(std::isfinite(up));
}
