/*
 * Writes a small spline as a chunk, registers it and reads the result both as raw data and as an
 * evaluated curve. The fixture corrupts the pack on request, between writing and registering, so
 * that refusals by the writer and by the validation can be told apart.
 */
#include "engine/resource/KeResourceSpline.h"

#include "engine/core/KeNameHash.h"
#include "engine/core/KeSplineNURBS.h"
#include "engine/core/KeSplineResource.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

namespace
{
// Registering the type needs a handler; the spline is read straight from the pack, so there is
// nothing for it to do.
void NoOp(void*, uint32_t, void*, uint32_t, void*)
{
}

class KeResourceSplineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const uint32_t type = KeNameHash(KeResourceSpline::k_TypeName);
        m_database.AddRegisterHandler(type, &NoOp, 0, 1);
        m_database.AddValidateHandler(type, &KeResourceSpline::Validate);
    }

    // Writes a degree-1 spline over three points and registers it.
    uint32_t Register(const std::vector<float>& knots, const char* corrupt = nullptr)
    {
        KeResourceChunkWriter writer;
        const std::vector<KeVector4> points = {KeVector4(0, 0, 0, 0), KeVector4(1, 2, 3, 0), KeVector4(4, 0, 0, 1)};
        if (!KeResourceSpline::WriteChunk(writer, "pack.spline.line", points, knots, 1, 7))
        {
            // 2 stands for a refusal by the writer; otherwise the result is that of RegisterData,
            // 1 for accepted and 0 for refused.
            return 2;
        }
        m_pack.Assign(writer.GetCpu(), writer.GetGpu());
        if (corrupt)
        {
            // A thousand points cannot fit in a payload written for three.
            m_pack.Poke<uint32_t>(32 + 48, 1000);  // the point count
        }
        return m_database.RegisterData(m_pack.Cpu(), m_pack.CpuSize(), m_pack.Gpu(), m_pack.GpuSize(), nullptr, 500);
    }

    KeResourceTestPack m_pack;
    KeResourceDatabase m_database;
};
}  // namespace

TEST_F(KeResourceSplineTest, WrittenSplineReadsBackInPlace)
{
    ASSERT_EQ(1u, Register({0, 0, 0.5f, 1, 1}));
    KeCoreRefPtr<KeSplineResource> spline = m_database.FindResourceByName<KeSplineResource>("pack.spline.line");
    ASSERT_NE(nullptr, spline.Get());
    EXPECT_EQ(3u, spline->m_count);
    EXPECT_EQ(1u, spline->m_degree);
    EXPECT_EQ(7u, spline->m_flags);
    EXPECT_EQ(KeVector4(1, 2, 3, 0), spline->m_pPoints[1]);
    EXPECT_EQ(0.5f, spline->m_pKnots[2]);

    // The loaded curve evaluates as the stage set-up will use it: degree 1 with
    // knots 0 0 0.5 1 1 counts both ends of each span, so at u = 0.5 the middle
    // point's basis is 2.
    KeSplineNURBS curve;
    ASSERT_EQ(1u, curve.CreateFromResource(spline));
    KeVector4 point;
    curve.Evaluate(0.5f, point);
    EXPECT_EQ(KeVector4(2, 4, 6, 0), point);
}

TEST_F(KeResourceSplineTest, InconsistentSplinesAreRefused)
{
    // Three points of degree 1 need 3 + 1 + 1 = 5 knots and four are given. The two cases below
    // pass the writer and are stopped at registration.
    EXPECT_EQ(2u, Register({0, 0, 1, 1})) << "the writer wants count + degree + 1 knots";
    EXPECT_EQ(0u, Register({0, 0.6f, 0.5f, 1, 1})) << "decreasing knots";
    EXPECT_EQ(0u, Register({0, 0, 0.5f, 1, 1}, "count")) << "arrays past the payload";
}
