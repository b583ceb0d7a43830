/*
 * Checks how a light resource turns its type, parameters and cone into bounds, into shader
 * registers and into a loadable chunk. The tests set a light up through its setters or load one
 * from a written pack, then read the result back through getters or through the constant tables of
 * a KeRenderContext. Those tables keep a stamp per register, which lets the tests prove that a
 * register was not written as well as what it holds. No state passes from one test to the next:
 * they make their own lights, contexts, writers and databases.
 */
#include "engine/render/KeModelResourceLight.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
KeVector4 V(float x, float y, float z, float w)
{
    return KeVector4(x, y, z, w);
}

// The expected value comes first. The tolerance is absolute and applies to x, y, z and w
// separately, so a large radius is held to the same 1e-5 as a unit direction.
void ExpectVector(const KeVector4& expected, const KeVector4& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}
} // namespace

// Bounds are a sphere, centre in xyz and radius in w. Directional and ambient lights have no
// position to bound, so theirs stays all zero.
TEST(KeModelResourceLightTest, BoundsFollowTypeReachAndCone)
{
    const float halfCone = 0.5f;
    // With a range of 10 in x, a y of 0.5 lengthens the reach by 2, giving 12; the second point
    // case shows that a y of 0 adds nothing.
    const float reachSpot = 10.0f + 2.0f;
    // The spot sphere is centred halfway along the reach, at z = 6. Here s is about 5.75, so the
    // radius is sqrt(2 * 33.1 + 36), about 10.11: the distance from that centre to a corner of a
    // box with half-width s and depth 12.
    const float s = reachSpot * std::sin(halfCone);
    const struct
    {
        eKeLightType type;
        KeVector4 parameters;
        float coneAngle;
        KeVector4 bounds;
    } cases[] = {
        {eKeLightType_Point, V(10.0f, 0.5f, 0.0f, 0.0f), 0.7f, V(0.0f, 0.0f, 0.0f, 12.0f)},
        {eKeLightType_Point, V(10.0f, 0.0f, 0.0f, 0.0f), 0.7f, V(0.0f, 0.0f, 0.0f, 10.0f)},
        {eKeLightType_Spot, V(10.0f, 0.5f, 0.0f, 0.0f), 2.0f * halfCone,
         V(0.0f, 0.0f, 6.0f, std::sqrt(2.0f * s * s + 36.0f))},
        {eKeLightType_Directional, V(10.0f, 0.5f, 0.0f, 0.0f), 0.7f, V(0.0f, 0.0f, 0.0f, 0.0f)},
        {eKeLightType_Ambient, V(10.0f, 0.5f, 0.0f, 0.0f), 0.7f, V(0.0f, 0.0f, 0.0f, 0.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.type));
        KeModelResourceLight light;
        light.SetTypeValue(c.type);
        light.SetParameters(c.parameters);
        light.SetConeAngle(c.coneAngle);
        // Bounds are read only after this call, once type, parameters and cone angle are all in
        // place.
        light.UpdateAABB();
        ExpectVector(c.bounds, light.GetBounds());
    }
}

TEST(KeModelResourceLightTest, ConstructionAndSetTypeGiveTheDocumentedParameters)
{
    KeRenderContext context;
    KeModelResourceLight light;
    EXPECT_EQ(0u, light.GetRefCount());
    EXPECT_EQ(eKeLightType_Directional, light.GetType());
    ExpectVector(V(1.0f, 1.0f, 1.0f, 0.0f), light.GetColour());
    ExpectVector(V(1.0f, 1.0f, 0.0f, 0.0f), light.GetParameters());
    EXPECT_FLOAT_EQ(0.3f, light.GetIntensity());
    EXPECT_FLOAT_EQ(0.707f, light.GetConeAngle());

    light.SetParameters(V(5.0f, 6.0f, 7.0f, 8.0f));
    // Changing to a point light keeps x and y, here 5 and 6, and overwrites z and w with -2 and 1.
    // Spot gives the same result.
    light.RenderThreadSetType(context, eKeLightType_Point);
    ExpectVector(V(5.0f, 6.0f, -2.0f, 1.0f), light.GetParameters());
    light.RenderThreadSetType(context, eKeLightType_Spot);
    ExpectVector(V(5.0f, 6.0f, -2.0f, 1.0f), light.GetParameters());
    // Directional replaces all four parameters with 1, which differs from the (1, 1, 0, 0) a newly
    // constructed directional light starts with.
    light.RenderThreadSetType(context, eKeLightType_Directional);
    ExpectVector(V(1.0f, 1.0f, 1.0f, 1.0f), light.GetParameters());
}

TEST(KeModelResourceLightTest, UploadsLandInTheSlotRegistersInOrder)
{
    KeRenderContext context;
    // With a current stamp of 5, a register that still reports stamp 0 has not been written.
    context.m_pixelConstants.SetCurrentStamp(5);
    context.m_vertexConstants.SetCurrentStamp(5);
    KeModelResourceLight light;
    light.SetTypeValue(eKeLightType_Point);
    light.SetColour(V(1.0f, 0.5f, 0.25f, 9.0f));
    light.SetIntensity(2.0f);
    light.SetParameters(V(10.0f, 0.5f, -2.0f, 1.0f));
    light.SetFlag(1);
    KeMatrix4 matrix = KeMatrix4Identity;
    // A z row of length 3 shows that the direction is normalised before upload: (0, 0, 3) arrives
    // as (0, 0, 1).
    matrix.ZAxis() = V(0.0f, 0.0f, 3.0f, 0.0f);
    matrix.Pos() = V(4.0f, 5.0f, 6.0f, 1.0f);
    light.RenderThreadSet(context, 2, matrix);

    // Direction, position, colour, parameters. The colour is scaled by the intensity, (1, 0.5,
    // 0.25) * 2 = (2, 1, 0.5), and its w comes from the flag, so the 9 set above is dropped.
    const KeVector4 expected[4] = {V(0.0f, 0.0f, 1.0f, 1.0f), V(4.0f, 5.0f, 6.0f, 1.0f), V(2.0f, 1.0f, 0.5f, 1.0f),
                                   V(10.0f, 0.5f, -2.0f, 1.0f)};
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // Four registers per slot: slot 2 fills pixel registers 10 to 13 and vertex registers 170
        // to 173.
        ExpectVector(expected[i], context.m_pixelConstants.GetConstant(2 + 4 * 2 + i));
        ExpectVector(expected[i], context.m_vertexConstants.GetConstant(162 + 4 * 2 + i));
    }
    // Slots around it are untouched.
    EXPECT_EQ(0u, context.m_pixelConstants.GetStamp(9));
    // Register 9 is the last of slot 1 and 14 the first of slot 3.
    EXPECT_EQ(0u, context.m_pixelConstants.GetStamp(14));

    // Without the flag the colour's w is 0; a zero z row stays zero.
    light.SetFlag(0);
    matrix.ZAxis() = V(0.0f, 0.0f, 0.0f, 0.0f);
    light.RenderThreadSet(context, 0, matrix);
    ExpectVector(V(0.0f, 0.0f, 0.0f, 1.0f), context.m_pixelConstants.GetConstant(2));
    EXPECT_EQ(0.0f, context.m_pixelConstants.GetConstant(4).w);

    // The ambient colour has its own register just below slot 0 in both tables, and its w is
    // passed through unchanged.
    KeModelResourceLight::RenderThreadSetAmbient(context, V(0.1f, 0.2f, 0.3f, 0.4f));
    ExpectVector(V(0.1f, 0.2f, 0.3f, 0.4f), context.m_pixelConstants.GetConstant(1));
    ExpectVector(V(0.1f, 0.2f, 0.3f, 0.4f), context.m_vertexConstants.GetConstant(161));
}

TEST(KeModelResourceLightTest, AmbientLightsAndSlotsPastFourUploadNothing)
{
    KeRenderContext context;
    context.m_pixelConstants.SetCurrentStamp(7);
    context.m_vertexConstants.SetCurrentStamp(7);
    KeModelResourceLight ambient;
    ambient.SetTypeValue(eKeLightType_Ambient);
    ambient.SetColour(V(1.0f, 1.0f, 1.0f, 1.0f));
    ambient.RenderThreadSet(context, 0, KeMatrix4Identity);
    KeModelResourceLight point;
    point.SetTypeValue(eKeLightType_Point);
    // Slots run from 0 to 3, so 4 is the first one refused; its registers would begin at pixel
    // register 18.
    point.RenderThreadSet(context, 4, KeMatrix4Identity);
    for (uint32_t r = 0; r < KeRenderGlobalConstants::k_registerCount; ++r)
    {
        EXPECT_EQ(0u, context.m_pixelConstants.GetStamp(r)) << r;
        EXPECT_EQ(0u, context.m_vertexConstants.GetStamp(r)) << r;
    }
}

TEST(KeModelResourceLightTest, ChunkLoadsInPlaceAndBadTypesAreRefused)
{
    KeModelResourceLight::ChunkDesc desc;
    desc.m_pName = "test.light.lamp";
    desc.m_type = eKeLightType_Point;
    desc.m_colour = V(1.0f, 0.8f, 0.5f, 0.0f);
    desc.m_parameters = V(10.0f, 0.5f, -2.0f, 1.0f);
    desc.m_intensity = 2.5f;
    desc.m_coneAngle = 0.9f;
    desc.m_flag = 1;
    KeResourceChunkWriter writer;
    ASSERT_EQ(1u, KeModelResourceLight::WriteChunk(writer, desc));

    // The type word sits at payload byte 80, payload at byte 32 of the pack.
    std::vector<uint8_t> bad = writer.GetCpu();
    // The rest of the pack stays valid, so the refusal can come only from the type word.
    const uint32_t badType = 4;
    std::memcpy(&bad[32 + KeModelResourceLight::k_typeOffset], &badType, 4);
    KeRenderShaderTestDatabase refused(0);
    refused.InstallModelHandlers();
    EXPECT_EQ(0u, refused.Load(bad));
    EXPECT_EQ(nullptr, refused.Find<KeModelResourceLight>("test.light.lamp"));

    KeRenderShaderTestDatabase database(0);
    database.InstallModelHandlers();
    ASSERT_EQ(1u, database.Load(writer.GetCpu())) << database.LastError();
    const KeModelResourceLight* light = database.Find<KeModelResourceLight>("test.light.lamp");
    ASSERT_NE(nullptr, light);
    // A light living inside its loaded chunk carries this marker in place of the count of 0 that a
    // constructed light starts with.
    EXPECT_EQ(KeModelResourceLight::k_notCounted, light->GetRefCount());
    EXPECT_EQ(eKeLightType_Point, light->GetType());
    ExpectVector(desc.m_colour, light->GetColour());
    ExpectVector(desc.m_parameters, light->GetParameters());
    // The test puts no bounds in the description; the radius follows from the parameters, 10 + 2 =
    // 12.
    ExpectVector(V(0.0f, 0.0f, 0.0f, 12.0f), light->GetBounds());
    EXPECT_FLOAT_EQ(2.5f, light->GetIntensity());
    EXPECT_FLOAT_EQ(0.9f, light->GetConeAngle());
    EXPECT_EQ(1u, light->GetFlag());
}
