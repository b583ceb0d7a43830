/*
 * Checks the debug vertex in two ways: its declaration table against a written-out layout, and the
 * conversion from track mesh vertices against the raw words in memory. The two belong together,
 * because the conversion test reads the converted vertices at the offsets that the layout test
 * pins down. A field moved in the struct therefore needs changes in the declaration and in both
 * tests.
 */
#include "game/trackgen/debug/DebugTrackVert.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Gives the fields that must not reach the output values from 96 to 99, so that a wrongly copied
// one shows up at once. The seed changes only the position and the track V, which tells the
// vertices of one array apart.
TrackMeshVertex MakeVertex(float seed)
{
    TrackMeshVertex v;
    v.m_vPosition = KeVector4(seed + 1.0f, seed + 2.0f, seed + 3.0f, 99.0f);
    v.m_vNormal = KeVector4(0.25f, 0.5f, 0.75f, 98.0f);
    v.m_fTerrainBlend = 0.125f;
    v.m_fAdditionBlend = 97.0f;
    v.m_fTrackU = 0.3f;
    v.m_fTrackV = seed * 0.5f;
    v.m_fTerrainU = 7.0f;
    v.m_fTerrainV = 8.0f;
    v.m_fRoadChangeBlend = 96.0f;
    return v;
}
}

TEST(DebugTrackVertTest, LayoutMatchesItsDeclarationWordForWord)
{
    struct Expected
    {
        unsigned short offset;
        unsigned char type;
        unsigned char count;
        unsigned char usage;
        unsigned char usageIndex;
    };
    const Expected k_expected[DebugTrackVert::k_declarationCount] = {
        {0, VertexDeclarationStreamInfo::k_TYPE_FLOAT, 4, VertexDeclarationStreamInfo::k_USAGE_POSITION, 0},
        {16, VertexDeclarationStreamInfo::k_TYPE_FLOAT, 3, VertexDeclarationStreamInfo::k_USAGE_NORMAL, 0},
        {28, VertexDeclarationStreamInfo::k_TYPE_FLOAT, 2, VertexDeclarationStreamInfo::k_USAGE_TEXCOORD, 0},
        {36, VertexDeclarationStreamInfo::k_TYPE_FLOAT, 2, VertexDeclarationStreamInfo::k_USAGE_TEXCOORD, 1},
        {44, VertexDeclarationStreamInfo::k_TYPE_UBYTE, 4, VertexDeclarationStreamInfo::k_USAGE_COLOUR, 0},
    };
    unsigned int end = 0;
    for (unsigned int i = 0; i < DebugTrackVert::k_declarationCount; ++i)
    {
        SCOPED_TRACE(i);
        const VertexDeclarationStreamInfo& element = DebugTrackVert::k_declaration[i];
        EXPECT_EQ(element.m_uStream, 0);
        EXPECT_EQ(element.m_uOffset, k_expected[i].offset);
        EXPECT_EQ(element.m_uType, k_expected[i].type);
        EXPECT_EQ(element.m_uCount, k_expected[i].count);
        EXPECT_EQ(element.m_uUsage, k_expected[i].usage);
        EXPECT_EQ(element.m_uUsageIndex, k_expected[i].usageIndex);
        // Elements follow each other without gaps or overlap.
        EXPECT_EQ(element.m_uOffset, end);
        // The running end goes 16, 28, 36, 44, 48, and the last value must equal the struct's
        // size, so no undeclared bytes trail behind.
        end = element.m_uOffset + element.GetSizeInBytes();
    }
    EXPECT_EQ(end, sizeof(DebugTrackVert));
}

TEST(DebugTrackVertTest, CopyVerticesConvertsEveryVertexByTheTable)
{
    KeCoreArray<TrackMeshVertex> in;
    for (unsigned int i = 0; i < 3; ++i)
        in.Add(MakeVertex(float(i) * 10.0f));
    // Six old vertices, more than the three to be copied: the copy must replace the contents and
    // shrink the array, not append.
    KeCoreArray<DebugTrackVert> out;
    out.Add(DebugTrackVert::FromMeshVertex(MakeVertex(-5.0f)));
    for (unsigned int i = 0; i < 5; ++i)
        out.Add(out[0]);

    ASSERT_EQ(DebugTrackVert::CopyVertices(in, out), 1u);
    ASSERT_EQ(out.GetCount(), 3u);
    for (unsigned int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const float seed = float(i) * 10.0f;
        // The 12 words as the stream sees them.
        float words[12];
        std::memcpy(words, &out[i], sizeof(words));
        // The terrain blend travels in the fourth position word. Track V comes out four times as
        // large: seed 10 goes in as 5 and comes out as 20. The values survive unrounded, so exact
        // comparison works.
        const float k_expectedWords[11] = {seed + 1.0f, seed + 2.0f, seed + 3.0f, 0.125f, 0.25f, 0.5f,
                                           0.75f,       0.3f,        seed * 2.0f, 7.0f,   8.0f};
        for (unsigned int w = 0; w < 11; ++w)
        {
            SCOPED_TRACE(w);
            EXPECT_EQ(words[w], k_expectedWords[w]);
        }
        // The twelfth word, at byte 11 * 4 = 44, is checked as bytes. Four bytes of 255 read as a
        // float are a NaN, which equals nothing, so the word loop stops at eleven.
        unsigned char colour[4];
        std::memcpy(colour, reinterpret_cast<const unsigned char*>(&out[i]) + 44, 4);
        for (unsigned char channel : colour)
            EXPECT_EQ(channel, 255);
    }

    // An empty input counts as success and still clears what the output held.
    KeCoreArray<TrackMeshVertex> empty;
    ASSERT_EQ(DebugTrackVert::CopyVertices(empty, out), 1u);
    EXPECT_EQ(out.GetCount(), 0u);
}
