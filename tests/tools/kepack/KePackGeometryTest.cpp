/*
 * Checks how text descriptions of vertex layouts, vertex data and index data turn into pack chunks
 * and raw buffer bytes. The fixture writes three good sources into the geo directory; a test adds
 * its own pack.txt, calls Build and then reads geo.cpu and geo.gpu directly, loads the result
 * through a database, or checks the error message. The last test skips the files and calls the
 * vertex text parser itself.
 */
#include "tools/kepack/KePackGeometry.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tools/kepack/KePackBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

namespace
{
class KePackGeometryTest : public ::testing::Test
{
protected:
    KePackGeometryTest()
    {
        char pattern[] = "/tmp/kepackgeomXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(m_root + "/geo");
        std::filesystem::create_directories(m_root + "/out");
        // The second element starts at byte 16 and takes 4 bytes, which gives the stride of 20
        // expected after loading.
        Put("ribbon.txt", "# position, colour\nelement 0 0 5 4 1\nelement 0 16 2 4 3 0\n");
        // Four plain numbers at 4 bytes each and four b-suffixed bytes make 20 bytes a line,
        // matching stride=20.
        Put("quad.txt", "0 -1 0 1  0b 255b 0b 255b\n1 -1 0 1  0b 255b 0b 255b\n");
        Put("strip.txt", "0 1 2 3\n");
    }
    ~KePackGeometryTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    void Put(const std::string& file, const std::string& text)
    {
        std::ofstream(m_root + "/geo/" + file, std::ios::binary) << text;
    }
    uint32_t Build(std::string& error) { return KePackBuilder::Build(m_root + "/geo", m_root + "/out", error); }
    std::vector<uint8_t> Read(const char* extension)
    {
        std::ifstream in(m_root + "/out/geo" + extension, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string m_root;
};

// Type id of each data chunk, in stream order.
std::vector<uint32_t> ChunkTypes(const std::vector<uint8_t>& cpu)
{
    std::vector<uint32_t> types;
    size_t offset = 0;
    while (offset + sizeof(KeResourceChunkHeader) <= cpu.size())
    {
        KeResourceChunkHeader h;
        std::memcpy(&h, cpu.data() + offset, sizeof(h));
        // A zero step ends the walk; following it would loop on the same header for ever.
        if (h.m_next == 0)
            break;
        if (h.m_typeId != KeResourceChunkFormat::k_RelocationChunkTypeId)
            types.push_back(h.m_typeId);
        offset += h.m_next;
    }
    return types;
}
} // namespace

TEST_F(KePackGeometryTest, WritesDeclarationAndStreamChunksFromTheirSources)
{
    Put("pack.txt", "vertexdecl   ribbon ribbon.txt\n"
                    "vertexstream quad   quad.txt  stride=20\n"
                    "indexstream  strip  strip.txt bits=8 dynamic=1\n");
    std::string error;
    ASSERT_EQ(Build(error), 1u) << error;
    const std::vector<uint8_t> cpu = Read(".cpu");
    const std::vector<uint8_t> gpu = Read(".gpu");
    EXPECT_EQ(ChunkTypes(cpu), (std::vector<uint32_t>{KeNameHash("KeRenderVertexDeclaration"),
                                                      KeNameHash("KeRenderVertexStream"),
                                                      KeNameHash("KeRenderIndexStream")}));
    // Two 20-byte vertices, then the four 8-bit indices at the next 16-byte step.
    ASSERT_EQ(gpu.size(), 64u);
    float x = 0.0f;
    // Byte 20 is where the second vertex starts, and its first number is 1. Byte 17, checked next,
    // is the second suffixed value of the first vertex, 255b.
    std::memcpy(&x, gpu.data() + 20, 4);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(gpu[17], 255);
    EXPECT_EQ(std::vector<uint8_t>(gpu.begin() + 48, gpu.begin() + 52), (std::vector<uint8_t>{0, 1, 2, 3}));

    // The stream images carry their counts and point at their own packets and .gpu bytes.
    auto payloadWord = [&](uint32_t chunk, uint32_t offset) {
        size_t at = 0;
        // Each data chunk is paired with a relocation chunk, so two headers are stepped over per
        // data chunk: chunk 2 lies after four of them. The offset then counts from the end of the
        // header.
        for (uint32_t i = 0; i < 2 * chunk; ++i)
        {
            KeResourceChunkHeader h;
            std::memcpy(&h, cpu.data() + at, sizeof(h));
            at += h.m_next;
        }
        uint32_t value = 0;
        std::memcpy(&value, cpu.data() + at + sizeof(KeResourceChunkHeader) + offset, 4);
        return value;
    };
    EXPECT_EQ(payloadWord(1, 8), 2u);   // vertex count
    EXPECT_EQ(payloadWord(1, 12), 20u); // stride
    EXPECT_EQ(payloadWord(1, 16), 0u);  // static
    EXPECT_EQ(payloadWord(1, 48), 0xFFFFFFFFu);
    EXPECT_EQ(payloadWord(2, 8), 4u);   // index count
    EXPECT_EQ(payloadWord(2, 12), 2u);  // 8-bit
    EXPECT_EQ(payloadWord(2, 16), 1u);  // dynamic
}

TEST_F(KePackGeometryTest, DeclarationLoadsUnderItsPackName)
{
    Put("pack.txt", "vertexdecl ribbon ribbon.txt\n");
    std::string error;
    ASSERT_EQ(Build(error), 1u) << error;
    const std::vector<uint8_t> cpu = Read(".cpu");
    // The database is handed this block itself, so it is allocated with 16-byte alignment, lives
    // until after UnregisterData and must be freed with the matching aligned delete.
    uint8_t* bytes = static_cast<uint8_t*>(::operator new(cpu.size(), std::align_val_t(16)));
    std::memcpy(bytes, cpu.data(), cpu.size());
    KeResourceDatabase database;
    KeRenderResourceRegistration::InstallHandlers(database);
    char text[256] = {};
    EXPECT_EQ(database.RegisterData(bytes, uint32_t(cpu.size()), nullptr, 0, nullptr, 0xFFFFFFFFu, text, sizeof(text)),
              1u)
        << text;
    {
        // The inner scope drops this reference before the data is unregistered and its memory
        // freed.
        KeCoreRefPtr<KeRenderVertexDeclaration> declaration =
            database.FindResourceByName<KeRenderVertexDeclaration>("geo.vertexdecl.ribbon");
        ASSERT_TRUE(declaration);
        EXPECT_EQ(declaration->GetElementCount(), 2u);
        EXPECT_EQ(declaration->GetStride(0), 20u);
        EXPECT_EQ(declaration->GetElements()[1].m_type, 2u);
    }
    database.UnregisterData(bytes, uint32_t(cpu.size()), nullptr, 0);
    KeRenderResourceRegistration::RemoveHandlers(database);
    ::operator delete(bytes, std::align_val_t(16));
}

TEST_F(KePackGeometryTest, BadSourcesAreErrorsThatNameTheLine)
{
    struct Case
    {
        const char* m_manifest;
        const char* m_file;
        const char* m_text;
        const char* m_expect;
    };
    // Some values miss by little: quad.txt holds 40 bytes, which stride=24 does not divide, and
    // 256 is one more than a byte or an 8-bit index can hold.
    const Case cases[] = {
        {"vertexdecl d bad.txt\n", "bad.txt", "element 0 0 7 4 1\n", "bad.txt:1:"},
        {"vertexdecl d bad.txt\n", "bad.txt", "\nelement 0 0 5 0 1\n", "bad.txt:2:"},
        {"vertexdecl d bad.txt\n", "bad.txt", "elem 0 0 5 4 1\n", "bad.txt:1:"},
        {"vertexdecl d bad.txt\n", "bad.txt", "# nothing\n", "lists no element"},
        {"vertexstream v quad.txt\n", "", "", "stride="},
        {"vertexstream v quad.txt stride=24\n", "", "", "not a whole number"},
        {"vertexstream v bad.txt stride=4\n", "bad.txt", "1.0 256b\n", "not a byte"},
        {"vertexstream v bad.txt stride=4\n", "bad.txt", "1.0 x\n", "not a number"},
        {"vertexstream v quad.txt stride=20 dynamic=2\n", "", "", "dynamic="},
        {"indexstream i bad.txt\n", "bad.txt", "0 70000\n", "not a 16-bit index"},
        {"indexstream i bad.txt bits=8\n", "bad.txt", "0 256\n", "not a 8-bit index"},
        {"indexstream i strip.txt bits=32\n", "", "", "bits="},
        {"indexstream i missing.txt\n", "", "", "cannot read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_manifest);
        Put("pack.txt", std::string("binary n ribbon.txt\n") + c.m_manifest);
        // An empty file name means the case relies on a source the constructor wrote, or on one
        // that does not exist.
        if (*c.m_file)
            Put(c.m_file, c.m_text);
        std::string error;
        EXPECT_EQ(Build(error), 0u);
        EXPECT_NE(error.find(c.m_expect), std::string::npos) << error;
        // An expected text with ".txt:" already names the line of the source file; the other
        // messages must also point at the manifest line.
        if (std::strstr(c.m_expect, ".txt:") == nullptr)
        {
            EXPECT_NE(error.find("pack.txt:2:"), std::string::npos) << error;
        }
        EXPECT_FALSE(std::filesystem::exists(m_root + "/out/geo.cpu"));
    }
}

TEST(KePackGeometryVertexTextTest, NumbersBecomeFloatsAndSuffixedOnesBytes)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // The comment runs to the end of its line, so its two 9s add nothing. In 0x10b the final b is
    // the byte suffix and not a hex digit, so the value is 16. Two floats and two bytes make 10.
    ASSERT_EQ(KePackGeometry::ParseVertexText("0.5 -2 # comment 9 9\n7b 0x10b", bytes, error), 1u) << error;
    ASSERT_EQ(bytes.size(), 10u);
    float a = 0.0f, b = 0.0f;
    std::memcpy(&a, bytes.data(), 4);
    std::memcpy(&b, bytes.data() + 4, 4);
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, -2.0f);
    EXPECT_EQ(bytes[8], 7);
    EXPECT_EQ(bytes[9], 16);
}
