/*
 * Checks raw height lookups on a grid that is written as a chunk, registered in a database and
 * found again by name. The fixture keeps the pack memory and the database alive while a test reads
 * the map, and computes the expected height from a sample with the same two bounds.
 */
#include "engine/resource/KeResourceHeightMap.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

namespace
{
class KeResourceHeightMapTest : public ::testing::Test
{
protected:
    // A width x height grid whose sample (x, y) is x + 16 y, except the given corners.
    KeResourceHeightMap* Make(uint16_t width, uint16_t height)
    {
        std::vector<uint8_t> samples(size_t(width) * height);
        for (uint32_t i = 0; i < samples.size(); ++i)
        {
            samples[i] = uint8_t((i % width) + 16 * (i / width));
        }
        // A 0 x 0 grid has no samples, and back() on an empty vector is undefined.
        if (!samples.empty())
        {
            samples[0] = 0;
            samples.back() = 255;
        }
        KeResourceChunkWriter writer;
        KeResourceHeightMap::WriteChunk(writer, "test.heightmap.grid", KeVector4(0, -10.0f, 0, 0),
                                        KeVector4(0, 40.0f, 0, 0), samples.data(), width, height);
        m_pack.Assign(writer.GetCpu(), writer.GetGpu());
        const uint32_t type = KeNameHash(KeResourceHeightMap::k_TypeName);
        m_database.AddRegisterHandler(type, &KeResourceHeightMap::RegisterResource, 0, 1);
        m_database.AddValidateHandler(type, &KeResourceHeightMap::Validate);
        m_database.RegisterData(m_pack.Cpu(), m_pack.CpuSize(), m_pack.Gpu(), m_pack.GpuSize(), nullptr, 500);
        return m_database.FindResourceByName<KeResourceHeightMap>("test.heightmap.grid").Get();
    }

    static float Expected(uint8_t sample)
    {
        const float v = float(sample) / 255.0f;
        // Compared without tolerance: sample 0 gives v = 0 and so -10, sample 255 gives v = 1 and
        // so 40.
        return 40.0f * v + -10.0f * (1.0f - v);
    }

    // Declared before the database, so it is destroyed after it: the database was given pointers
    // into this memory.
    KeResourceTestPack m_pack;
    KeResourceDatabase m_database;
};
}  // namespace

TEST_F(KeResourceHeightMapTest, SamplesAreClampedToTheGrid)
{
    KeResourceHeightMap* map = Make(4, 4);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(4u, map->GetWidth());
    struct Case
    {
        int32_t m_x, m_y;
        uint8_t m_sample;
    };
    // Each axis clamps by itself: (-5, 1000) becomes (0, 3) with sample 0 + 16 * 3 = 48, and
    // (1000, -3) becomes (3, 0) with sample 3.
    const Case cases[] = {{-5, 1000, 48}, {2, 1, 18}, {1000, -3, 3}, {1, 2, 33}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_x << "," << c.m_y);
        EXPECT_EQ(Expected(c.m_sample), map->GetRawValue(c.m_x, c.m_y));
    }
}

TEST_F(KeResourceHeightMapTest, ExtremeSamplesGiveTheBoundsExactly)
{
    KeResourceHeightMap* map = Make(4, 4);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(-10.0f, map->GetRawValue(0, 0));
    EXPECT_EQ(40.0f, map->GetRawValue(3, 3));
}

TEST_F(KeResourceHeightMapTest, EmptyGridReadsTheLowerBound)
{
    KeResourceHeightMap* map = Make(0, 0);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(-10.0f, map->GetRawValue(5, 5));
}
