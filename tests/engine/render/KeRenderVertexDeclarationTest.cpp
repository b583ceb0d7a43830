/*
 * Checks vertex declarations, the lists of elements that say where each vertex attribute lies in a
 * stream. The first tests need no GL and cover the memory layout, the stride computed from the
 * elements, and the sharing of one element array between a packet and the declarations made from
 * it. Another sets a stream together with a declaration and asks GL which attributes are switched
 * on. The last one writes a declaration as a resource chunk, damages the bytes in several ways,
 * and loads each result through the resource database, which must accept only the undamaged one.
 */
#include "engine/render/KeRenderVertexDeclaration.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

TEST(KeRenderVertexDeclarationTest, ImageLayoutMatchesTheChunk)
{
    KeRenderVertexDeclaration declaration;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(&declaration);
    // The loader uses the chunk's bytes in place as the object, so sizes and offsets are part of
    // the file format. Offsets 32 and 40 are also the ones that the chunk test at the end
    // overwrites.
    EXPECT_EQ(sizeof(KeRenderVertexDeclaration), 56u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&declaration.m_name) - base, 8);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&declaration.m_elements) - base, 32);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&declaration.m_count) - base, 40);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&declaration.m_platform) - base, 48);
    KeRenderVertexDeclarationStream element;
    element.Create(1, 20, 2, 4, 3, 1);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(&element);
    EXPECT_EQ(sizeof(element), 16u);
    // The 16-bit fields are put together low byte first, which fixes the stored byte order as
    // little-endian. Bytes 12 to 15 follow the order of the last four arguments of Create.
    EXPECT_EQ(e[8] | (e[9] << 8), 1);
    EXPECT_EQ(e[10] | (e[11] << 8), 20);
    EXPECT_EQ(e[12], 2);
    EXPECT_EQ(e[13], 4);
    EXPECT_EQ(e[14], 3);
    EXPECT_EQ(e[15], 1);
}

TEST(KeRenderVertexDeclarationTest, StrideSumsTheElementsOfOneStream)
{
    // A bare context is enough, as nothing in this test talks to GL.
    KeRenderContext context;
    KeRenderVertexDeclarationPacket packet;
    ASSERT_EQ(packet.Create(6), 1u);
    EXPECT_EQ(packet.m_elements->GetRefCount(), 1u);
    KeRenderVertexDeclarationStream* e = packet.m_elements.Get();
    // The 48-byte debug track vertex on stream 0, plus one element of stream 1.
    e[0].Create(0, 0, 5, 4, 1, 0);
    e[1].Create(0, 16, 5, 3, 2, 0);
    e[2].Create(0, 28, 5, 2, 4, 0);
    e[3].Create(0, 36, 5, 2, 4, 1);
    e[4].Create(0, 44, 2, 4, 3, 0);
    e[5].Create(1, 0, 3, 2, 4, 2);

    KeRenderVertexDeclaration declaration;
    declaration.RenderThreadCreate(context, &packet);
    EXPECT_EQ(declaration.GetElementCount(), 6u);
    // The packet's array is shared, not copied.
    EXPECT_EQ(declaration.GetElements(), e);
    EXPECT_EQ(packet.m_elements->GetRefCount(), 2u);
    EXPECT_EQ(declaration.RenderThreadGetStride(context, 0), 48u);
    EXPECT_EQ(declaration.RenderThreadGetStride(context, 1), 4u);
    // A stream that no element names has a stride of zero, which is not treated as an error.
    EXPECT_EQ(declaration.RenderThreadGetStride(context, 2), 0u);

    // Bytes per component, indexed by the type code. Code 7 has no size, and the chunk test below
    // expects the loader to refuse it.
    const uint32_t sizes[8] = {1, 2, 1, 2, 4, 4, 4, 0};
    for (uint32_t type = 0; type < 8; ++type)
    {
        SCOPED_TRACE(type);
        // Element 0 is rewritten inside the shared array, so the declaration sees it at once and
        // must work the stride out anew on each call. The other elements of stream 0 take 48 - 16
        // = 32 bytes, so type 5 gives 3 * 4 + 32 = 44.
        e[0].Create(0, 0, uint8_t(type), 3, 1, 0);
        EXPECT_EQ(declaration.GetStride(0), 3 * sizes[type] + 32u);
    }

    // The array outlives the packet while the declaration holds it.
    packet.m_elements = nullptr;
    EXPECT_EQ(declaration.GetElements()[5].m_stream, 1u);

    KeRenderVertexDeclarationPacket empty;
    EXPECT_EQ(empty.Create(0), 1u);
    // Creating again replaces the previous elements, and an empty packet is valid input that
    // leaves a declaration with no elements.
    declaration.RenderThreadCreate(context, &empty);
    EXPECT_EQ(declaration.GetElementCount(), 0u);
    EXPECT_EQ(declaration.GetStride(0), 0u);
}

TEST(KeRenderVertexDeclarationTest, TablesBuildTheirElementsInOrder)
{
    KeRenderContext context;
    // The columns are stream, offset, component type, component count, usage and usage index.
    const KeRenderVertexDeclaration::Element table[] = {
        {0, 0, 5, 4, 1, 0}, {0, 16, 2, 4, 3, 0}, {0, 20, 5, 2, 4, 1}, {1, 0, 3, 2, 4, 2}};
    const KeCoreRefPtr<KeRenderVertexDeclaration> declaration =
        KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, table, 4);
    ASSERT_TRUE(declaration);
    ASSERT_EQ(declaration->GetElementCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const KeRenderVertexDeclarationStream& e = declaration->GetElements()[i];
        EXPECT_EQ(e.m_stream, table[i].m_stream);
        EXPECT_EQ(e.m_offset, table[i].m_offset);
        EXPECT_EQ(e.m_type, table[i].m_type);
        EXPECT_EQ(e.m_count, table[i].m_count);
        EXPECT_EQ(e.m_usage, table[i].m_usage);
        EXPECT_EQ(e.m_usageIndex, table[i].m_usageIndex);
    }
    // Position, colour and one UV pair: the 28-byte vertex of stream 0.
    EXPECT_EQ(declaration->GetStride(0), 28u);
    EXPECT_EQ(declaration->GetStride(1), 4u);

    const KeCoreRefPtr<KeRenderVertexDeclaration> empty =
        KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, nullptr, 0);
    // An empty table still gives a real object, so callers can tell it from a failed creation.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetElementCount(), 0u);
}

TEST(KeRenderVertexDeclarationTest, OnlyStreamZeroElementsBecomeEnabledAttributes)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderContext& context = scope.manager().GetContext();
    KeCoreRefPtr<KeRenderVertexStream> stream(KeCoreAllocator::New<KeRenderVertexStream>());
    KeRenderVertexStreamPacket streamPacket{4, 16, 0, 0};
    ASSERT_EQ(stream->RenderThreadCreate(context, &streamPacket), 1u);

    // Asks GL itself and not the context's cached attribute flags, which could be wrong in the
    // same way as the code under test.
    auto enabled = [](uint32_t index) {
        GLint value = -1;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        return value;
    };
    struct Case
    {
        // An attribute's index is the position of its element in the whole array. With streams 0,
        // 1, 0 the third element stays attribute 2, and attribute 1 is left off instead of being
        // filled by the next element.
        uint16_t m_streams[3];
        GLint m_enabled[4];
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1, 0}},
        {{0, 1, 0}, {1, 0, 1, 0}},
        {{1, 1, 1}, {0, 0, 0, 0}}, // a stream-1 layout leaves every attribute off
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.m_streams[0] << c.m_streams[1] << c.m_streams[2]);
        KeRenderVertexDeclarationPacket packet;
        ASSERT_EQ(packet.Create(3), 1u);
        for (uint16_t i = 0; i < 3; ++i)
            packet.m_elements.Get()[i].Create(c.m_streams[i], uint16_t(4 * i), 4, 1, 1, 0);
        KeRenderVertexDeclaration declaration;
        declaration.RenderThreadCreate(context, &packet);
        // A fourth attribute left on from before must go off.
        glEnableVertexAttribArray(3);
        // The cached flag is set together with GL's own state. If the cache said off, the engine
        // could take the attribute as already disabled and leave it on.
        context.m_platform.m_vertexAttributes[3] = 1;
        stream->RenderThreadSet(context, 0, &declaration, 0);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(enabled(i), c.m_enabled[i]) << "attribute " << i;
        // Setting the stream as stream 1 binds nothing at all.
        context.m_platform.m_boundArrayBuffer = KeRenderContext_Platform::k_none;
        stream->RenderThreadSet(context, 1, &declaration, 0);
        EXPECT_EQ(context.m_platform.m_boundArrayBuffer, KeRenderContext_Platform::k_none);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace
{
// The spline ribbon's layout: position, colour, texture coordinate.
std::vector<uint8_t> RibbonDeclarationPack(const char* name,
                                           const std::function<void(std::vector<uint8_t>& cpu)>& corrupt = nullptr)
{
    KeRenderVertexDeclarationStream elements[3];
    elements[0].Create(0, 0, 5, 4, 1, 0);
    elements[1].Create(0, 16, 2, 4, 3, 0);
    elements[2].Create(0, 20, 5, 2, 4, 0);
    KeResourceChunkWriter writer;
    // This helper returns a value, so it can use only the non-fatal checks; the fatal ones return
    // from the function without a value.
    EXPECT_EQ(KeRenderVertexDeclaration::WriteChunk(writer, name, elements, 3), 1u);
    std::vector<uint8_t> cpu = writer.GetCpu();
    if (corrupt)
        corrupt(cpu);
    return cpu;
}

uint32_t ReadU32(const std::vector<uint8_t>& cpu, uint32_t offset)
{
    // Copied byte by byte because the offset need not be aligned for a 32-bit read.
    uint32_t value = 0;
    std::memcpy(&value, cpu.data() + offset, 4);
    return value;
}

void WriteU32(std::vector<uint8_t>& cpu, uint32_t offset, uint32_t value)
{
    std::memcpy(cpu.data() + offset, &value, 4);
}

// Payload offsets of the element array: the declaration's array slot holds it
// before relocation.
uint32_t ArrayOffset(const std::vector<uint8_t>& cpu)
{
    // The payload starts 32 bytes into the chunk data and the array slot sits 32 bytes into the
    // payload. The slot's value counts from the payload start, so 32 is added again to get an
    // index into the whole buffer.
    return 32 + ReadU32(cpu, 32 + 32);
}
} // namespace

TEST(KeRenderVertexDeclarationTest, ChunksLoadThroughTheDatabaseAndCorruptOnesAreRefused)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeResourceDatabase database;
    KeRenderResourceRegistration::InstallHandlers(database);

    struct Case
    {
        const char* m_name;
        // Each case damages one rule. The type byte of the second element is at 16 + 12 from the
        // array start, a count of 1000 would need 16000 bytes, and an array offset of 8 would
        // place the elements on top of the declaration.
        std::function<void(std::vector<uint8_t>&)> m_corrupt;
        uint32_t m_loads;
    };
    const Case cases[] = {
        {"sound", nullptr, 1},
        {"component type 7", [](std::vector<uint8_t>& c) { c[ArrayOffset(c) + 16 + 12] = 7; }, 0},
        {"elements counted", [](std::vector<uint8_t>& c) { WriteU32(c, ArrayOffset(c), 0); }, 0},
        {"count past the payload", [](std::vector<uint8_t>& c) { WriteU32(c, 32 + 40, 1000); }, 0},
        {"array inside the object", [](std::vector<uint8_t>& c) { WriteU32(c, 32 + 32, 8); }, 0},
        {"declaration counted", [](std::vector<uint8_t>& c) { WriteU32(c, 32, 1); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // Damaged chunks use another name than the sound one, so a lookup cannot be satisfied by
        // an earlier successful load.
        const std::string name = std::string("geometry.vertexdecl.") + (c.m_loads ? "ribbon" : "bad");
        // The database uses these bytes in place, so they have to outlive the registration. They
        // are freed at the end of each round.
        KeRenderGeometryTestBytes cpu(RibbonDeclarationPack(name.c_str(), c.m_corrupt));
        char error[256] = {};
        const uint32_t accepted =
            database.RegisterData(cpu.data(), cpu.size(), nullptr, 0, nullptr, 0xFFFFFFFFu, error, sizeof(error));
        EXPECT_EQ(accepted, c.m_loads) << error;
        KeCoreRefPtr<KeRenderVertexDeclaration> found =
            database.FindResourceByName<KeRenderVertexDeclaration>(name.c_str());
        // A refused chunk must not leave anything behind that can be found by name.
        EXPECT_EQ(found != nullptr, c.m_loads != 0);
        if (found)
        {
            // This count marks an object that lives in loaded bytes. It stays the same even while
            // the pointer above holds the object, so releasing that pointer never tries to free
            // it.
            EXPECT_EQ(found->GetRefCount(), 0xFFFFFFFFu);
            EXPECT_EQ(found->GetElementCount(), 3u);
            EXPECT_EQ(found->GetStride(0), 28u);
            EXPECT_EQ(found->GetElements()[1].m_type, 2u);
            EXPECT_EQ(found->GetElements()[2].m_usage, 4u);
        }
        // Runs whatever the registration queued before the bytes are unregistered and freed.
        scope.manager().Flush();
        if (accepted)
        {
            database.UnregisterData(cpu.data(), cpu.size(), nullptr, 0);
            scope.manager().Flush();
            EXPECT_EQ(database.FindResourceByName<KeRenderVertexDeclaration>(name.c_str()), nullptr);
        }
    }
    KeRenderResourceRegistration::RemoveHandlers(database);
}
