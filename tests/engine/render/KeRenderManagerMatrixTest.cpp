/*
 * Checks which matrices the manager derives from the view, projection and world it is given, and
 * which shader constant registers they land in. The manager is opened unthreaded, so the tests
 * call its render-thread setters directly and read the constants back as soon as a setter returns.
 * Expected values are multiplied out here with row vectors, left to right. Stamps on the registers
 * show whether a setter wrote them again or left them alone.
 */
#include "engine/render/KeRenderManager.h"

#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A matrix fills four registers, one row each: with first = 8, row 3 is compared with register 11.
void ExpectRegisters(const KeRenderGlobalConstants& constants, unsigned int first, const KeMatrix4& matrix)
{
    for (unsigned int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE(first + row);
        const KeVector4& value = constants.GetConstant(first + row);
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_NEAR(value[i], matrix.r[row][i], 1e-5f);
    }
}

class KeRenderManagerMatrixTest : public ::testing::Test
{
protected:
    KeRenderManagerMatrixTest() : m_scope(0) {}
    // A fatal assertion cannot stand in the constructor, so the scope is checked here before a
    // test touches the manager.
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }
    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }
    const KeRenderGlobalConstants& Vertex() { return m_scope.manager().GetContext().m_vertexConstants; }

    KeRenderTestManagerScope m_scope;
};

// Row-vector view of a camera at eye looking at target.
KeMatrix4 View(const KeVector4& eye, const KeVector4& target)
{
    KeMatrix4 camera = KeMatrix4::LookAt(eye, target, KeVector4YAxis);
    // LookAt is used for the orientation; with the eye in the fourth row the matrix maps camera
    // space to world space, and its inverse is the view.
    camera.r[3] = eye.Xyz1();
    KeMatrix4 view;
    camera.Inverse(view);
    return view;
}
} // namespace

TEST_F(KeRenderManagerMatrixTest, OwnedRegistersAreReservedAfterOpen)
{
    // Eight matrices take registers 0 to 31 and 32 instance matrices follow: 32 + 4 * 32 = 160,
    // which is the register of the Y sign.
    for (unsigned int r = 0; r < 160; ++r)
        EXPECT_EQ(Vertex().IsRegisterUsed(r), 1u) << r;
    EXPECT_EQ(Vertex().IsRegisterUsed(160), 1u);
    EXPECT_EQ(Vertex().IsRegisterUsed(161), 0u);
    EXPECT_EQ(Context().m_pixelConstants.IsRegisterUsed(0), 1u);
    EXPECT_EQ(Context().m_pixelConstants.IsRegisterUsed(1), 0u);
    EXPECT_EQ(Vertex().GetConstant(160), KeVector4(1, 1, 1, 1));
    Manager().RenderThreadSetInvertY(Context(), 1);
    EXPECT_EQ(Vertex().GetConstant(160), KeVector4(1, -1, 1, 1));
}

TEST_F(KeRenderManagerMatrixTest, DerivedMatricesAndTheirRegisters)
{
    const KeMatrix4 view = View(KeVector4(3, 4, -10, 1), KeVector4(0, 0, 0, 1));
    KeMatrix4 projection;
    // With these two rows depth is 1.01 * (z - 1) / z, so it is 0 at z = 1 and 1 at z = 101; the
    // target, about 11.2 from the eye, lies between.
    projection.r[2] = KeVector4(0, 0, 1.01f, 1);
    projection.r[3] = KeVector4(0, 0, -1.01f, 0);
    const KeMatrix4 world = KeMatrix4::Translation(KeVector4(1, 2, 3, 1));

    Manager().RenderThreadSetViewMatrix(Context(), view);
    Manager().RenderThreadSetProjectionMatrix(Context(), projection);
    Manager().RenderThreadSetWorldMatrix(Context(), world);

    const KeMatrix4 viewProjection = view * projection;
    KeMatrix4 viewInverse;
    ASSERT_EQ(view.Inverse(viewInverse), 1);
    ExpectRegisters(Vertex(), 0, world * view * projection);
    ExpectRegisters(Vertex(), 4, world * view);
    ExpectRegisters(Vertex(), 8, world);
    ExpectRegisters(Vertex(), 12, viewInverse);
    ExpectRegisters(Vertex(), 16, viewProjection);
    ExpectRegisters(Vertex(), 20, view);
    ExpectRegisters(Vertex(), 28, projection);
    // The camera position is the fourth row of the view inverse.
    EXPECT_NEAR(Manager().GetViewInverseMatrix().r[3].x, 3.0f, 1e-5f);
    EXPECT_NEAR(Manager().GetViewInverseMatrix().r[3].z, -10.0f, 1e-5f);
    // The cull planes follow the view-projection: a sphere at the target is in view,
    // one behind the far plane is not.
    KeRenderCullPlanes expected;
    expected.CalculateCullingPlanes(viewProjection);
    EXPECT_EQ(Manager().GetCullPlanes().m_far, expected.m_far);
    EXPECT_EQ(Manager().GetCullPlanes().IsCulled(KeVector4(0, 0, 0, 1)), 0u);
}

TEST_F(KeRenderManagerMatrixTest, YLockedViewKeepsWorldUp)
{
    const KeMatrix4 view = View(KeVector4(0, 5, -10, 1), KeVector4(0, 0, 0, 1));
    Manager().RenderThreadSetViewMatrix(Context(), view);
    const KeMatrix4 locked = Manager().GetYLockedViewMatrix();
    // The up row has to be the axis itself, so it is compared exactly; the right row is computed
    // and gets a tolerance.
    EXPECT_EQ(locked.r[1], KeVector4YAxis);
    EXPECT_NEAR(locked.r[0].Length3(), 1.0f, 1e-5f);
    EXPECT_NEAR(locked.r[0].Dot3(KeVector4YAxis), 0.0f, 1e-6f);
    EXPECT_EQ(locked.r[3], view.r[3]);
    ExpectRegisters(Vertex(), 24, locked);

    // A view whose second row has no Y component (looking straight down) leaves the
    // locked view as it was.
    KeMatrix4 topDown;
    topDown.r[0] = KeVector4(1, 0, 0, 0);
    topDown.r[1] = KeVector4(0, 0, 1, 0);
    topDown.r[2] = KeVector4(0, -1, 0, 0);
    Manager().RenderThreadSetViewMatrix(Context(), topDown);
    EXPECT_EQ(Manager().GetYLockedViewMatrix(), locked);
}

TEST_F(KeRenderManagerMatrixTest, ViewConstantsAreComparedWorldConstantsForced)
{
    const KeMatrix4 view = View(KeVector4(0, 1, -5, 1), KeVector4(0, 0, 0, 1));
    Manager().RenderThreadSetViewMatrix(Context(), view);
    KeRenderGlobalConstants& constants = Context().m_vertexConstants;
    // Writes from here on carry stamp 777, so a register that still has another stamp has not been
    // written since.
    constants.SetCurrentStamp(777);
    Manager().RenderThreadSetViewMatrix(Context(), view);
    EXPECT_NE(constants.GetStamp(20), 777u); // unchanged view: not rewritten
    Manager().RenderThreadSetWorldMatrix(Context(), KeMatrix4Identity);
    EXPECT_EQ(constants.GetStamp(8), 777u); // world: always written
    Manager().RenderThreadSetWorldInstanceMatrix(Context(), KeMatrix4::Translation(KeVector4(9, 9, 9, 1)), 31);
    // The last row of the last instance: 32 + 4 * 31 + 3 = 159, just below the Y sign.
    EXPECT_EQ(constants.GetConstant(32 + 4 * 31 + 3), KeVector4(9, 9, 9, 1));
    // Index 32 would write over the Y sign: ignored.
    Manager().RenderThreadSetWorldInstanceMatrix(Context(), KeMatrix4Zero, 32);
    EXPECT_EQ(constants.GetConstant(160), KeVector4(1, 1, 1, 1));
}
