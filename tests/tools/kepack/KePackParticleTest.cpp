/*
 * Checks that a particle effect written as text becomes a binary chunk, and that a faulty text
 * becomes an error and leaves the writer empty. AddParticle reads the text from a stream and
 * appends to a KeResourceChunkWriter; the first test then steps over the chunk header and compares
 * fields at fixed byte offsets with the numbers in the text. Those offsets follow the stored
 * layout of the emitter definition, so a change of layout has to be made here as well.
 */
#include "tools/kepack/KePackParticle.h"

#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{
// Every range and colour, as the effects pack's sources give them.
std::string CompleteSource()
{
    return "material fx.material.smoke\n"
           "spawnrate \"Spawn Rate\" 10 20\noffsetx \"Offset X\" -1 1\noffsety \"Offset Y\" 0 0\n"
           "offsetz \"Offset Z\" 0 0\nvelocityx \"Velocity X\" 0 0\nvelocityy \"Velocity Y\" 1 2\n"
           "velocityz \"Velocity Z\" 0 0\nsize \"Size\" 0.5 1\naspect \"Aspect\" 1 1\n"
           "rotation \"Rotation\" 0 3 invert\ninherit \"Inherit\" 0 0\nemittime \"Emit Time\" 0 0\n"
           "life \"Life\" 1 2\ngrowth \"Growth\" 0 0\nspin \"Spin\" 0 0\ndrag \"Drag\" 0 0\n"
           "vacc \"Vertical\" 0 0\n"
           "colour \"Colour\" 1 1 1 1 1 1 1 1\ncolourfade \"Fade\" 0 0 0 0.5 0 0 0 0.5\n"
           "sheet 4 2 8 death\nselflit\n";
}

// The payload of the first chunk the writer holds.
const uint8_t* FirstPayload(const KeResourceChunkWriter& writer, KeResourceChunkHeader& outHeader)
{
    // Copied instead of cast, because a byte buffer promises no alignment for the header type. The
    // writer must already hold a chunk, and the returned pointer is good only while the writer's
    // bytes stay where they are.
    std::memcpy(&outHeader, writer.GetCpu().data(), sizeof(outHeader));
    return writer.GetCpu().data() + sizeof(outHeader);
}
} // namespace

TEST(KePackParticleTest, CompleteSourceWritesTheDefinitionChunk)
{
    KeResourceChunkWriter writer;
    // The source names a material that this writer does not hold, so its folded name hash is
    // declared as an external reference before the particle is added.
    writer.AllowExternalReference(KeNameHashFolded("fx.material.smoke"));
    std::istringstream in(CompleteSource());
    std::string error;
    ASSERT_EQ(KePackParticle::AddParticle(writer, in, "dust.particle.txt", "fx.particle.dust", error), 1u) << error;
    KeResourceChunkHeader header;
    const uint8_t* payload = FirstPayload(writer, header);
    EXPECT_EQ(header.m_typeId, KeNameHash(KeParticleEmitterDef::k_TypeName));
    // Stops the test before the reads below, which go as far as the four bytes at 0x22C.
    ASSERT_GE(writer.GetCpu().size(), sizeof(header) + KeParticleEmitterDef::k_imageSize);
    auto f32 = [payload](uint32_t at) {
        float v;
        std::memcpy(&v, payload + at, 4);
        return v;
    };
    auto u32 = [payload](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, payload + at, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 0xFFFFFFFFu);
    EXPECT_EQ(f32(0x028), 10.0f);   // spawn rate min
    EXPECT_EQ(f32(0x02C), 20.0f);   // spawn rate max
    EXPECT_EQ(f32(0x040), -1.0f);   // offset X min
    EXPECT_EQ(u32(0x108), 1u);      // rotation invert
    EXPECT_EQ(f32(0x17C), 2.0f);    // life max
    // A colour range is four floats of minimum, then four of maximum. Alpha is the fourth float,
    // 12 bytes in, and colourfade gives it 0.5.
    EXPECT_EQ(f32(0x1A8 + 12), 0.5f); // colour fade min alpha
    EXPECT_EQ(f32(0x170), 1.0f);    // container multiplier left at 1
    EXPECT_EQ(u32(0x218), 4u);
    EXPECT_EQ(u32(0x21C), 2u);
    // The third sheet number is stored as a float, unlike the 4 and 2 before it, which are
    // integers.
    EXPECT_EQ(f32(0x220), 8.0f);
    EXPECT_EQ(u32(0x224), 1u);
    EXPECT_EQ(u32(0x228), 1u);
    EXPECT_EQ(u32(0x22C), 0u);
    // The display names travel as texts of the chunk.
    const std::string bytes(writer.GetCpu().begin(), writer.GetCpu().end());
    EXPECT_NE(bytes.find("Spawn Rate"), std::string::npos);
    EXPECT_NE(bytes.find("Vertical"), std::string::npos);
}

TEST(KePackParticleTest, MalformedSourcesAreErrorsWithFileAndLine)
{
    struct Case
    {
        const char* m_what;
        std::string m_source;
        const char* m_where;
    };
    const std::string good = CompleteSource();
    const Case cases[] = {
        {"unknown statement", good + "wobble 3\n", "p.txt:23: unknown or malformed statement \"wobble\""},
        {"range given twice", good + "life \"Life\" 1 2\n", "p.txt:23: \"life\" is given twice"},
        {"range without a maximum", "spawnrate \"Rate\" 1\n", "p.txt:1: expected: spawnrate"},
        {"not a number", "size \"Size\" 1 big\n", "p.txt:1: expected: size"},
        {"infinite", "drag \"Drag\" 0 inf\n", "p.txt:1: expected: drag"},
        {"NaN colour", "colour \"C\" 1 1 1 1 1 nan 1 1\n", "p.txt:1: expected: colour"},
        {"sheet width 0", "sheet 0 2 8\n", "p.txt:1: expected: sheet"},
        {"sheet height 11", "sheet 4 11 8\n", "p.txt:1: expected: sheet"},
        {"unterminated name", "life \"Life 1 2\n", "p.txt:1: unterminated"},
        {"a range missing", "spawnrate \"Rate\" 1 2\n", "the range \"aspect\" is missing"},
    };
    // The one-line sources lack nearly every range, yet most expect the error of their own line,
    // so a bad statement has to be reported before missing ranges are. Only the last case, whose
    // single line is well formed, gets as far as the missing range, and that message carries no
    // line number.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        KeResourceChunkWriter writer;
        std::istringstream in(c.m_source);
        std::string error;
        EXPECT_EQ(KePackParticle::AddParticle(writer, in, "p.txt", "fx.particle.bad", error), 0u);
        EXPECT_NE(error.find(c.m_where), std::string::npos) << error;
        // A rejected source must leave no partial chunk behind.
        EXPECT_EQ(writer.GetChunkCount(), 0u);
    }
}
