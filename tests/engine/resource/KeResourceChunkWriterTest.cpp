/*
 * Checks the bytes KeResourceChunkWriter produces before a database has relocated them. Objects
 * are written between BeginObject and EndChunk, KeResourceTestPack exposes the result, and Peek
 * reads words at fixed offsets. A data chunk is a 32-byte header plus payload and is followed by
 * its relocation chunk, so the first object's name block sits at pack offset 32 + 8. EndChunk
 * returns 1 on success, or 0 with a text in GetError.
 */
#include "engine/resource/KeResourceChunkWriter.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

using namespace KeResourceChunkFormat;

TEST(KeResourceChunkWriterTest, WritesPaddedDataAndRelocationPairs)
{
    KeResourceChunkWriter writer;
    const uint8_t bytes[300] = {7};
    ASSERT_EQ(1u, KeResourceBinary::WriteChunk(writer, "Pack.Binary.File.WAV", bytes, sizeof(bytes)));
    ASSERT_EQ(1u, KeResourceBinary::WriteChunk(writer, "pack.binary.other", bytes, 1));
    KeResourceTestPack pack(writer);

    uint32_t offset = 0;
    uint32_t chunks = 0;
    while (offset < pack.CpuSize())
    {
        const KeResourceChunkHeader data = pack.Peek<KeResourceChunkHeader>(offset);
        EXPECT_EQ(KeNameHash("KeResourceBinary"), data.m_typeId);
        EXPECT_EQ(0u, data.m_next % 128) << "chunks are padded to 128 bytes";
        // m_next counts the 32-byte header as well as the payload, so for the 300-byte file it
        // must be at least 384.
        EXPECT_LE(data.m_payloadSize + 32, data.m_next);
        EXPECT_EQ(0u, data.m_fixedUp);
        EXPECT_EQ(0xFFFFFFFFu, pack.Peek<uint32_t>(offset + 32)) << "objects in data are never counted";
        const KeResourceChunkHeader reloc = pack.Peek<KeResourceChunkHeader>(offset + data.m_next);
        EXPECT_EQ(k_RelocationChunkTypeId, reloc.m_typeId);
        EXPECT_EQ(0u, reloc.m_next % 128);
        EXPECT_EQ(2u, pack.Peek<uint32_t>(offset + data.m_next + 32)) << "name text and data pointer";
        offset += data.m_next + reloc.m_next;
        ++chunks;
    }
    // Landing exactly on the end shows that both m_next values of a pair cover their padding; a
    // wrong one would leave the walk short of the end or past it.
    EXPECT_EQ(pack.CpuSize(), offset);
    EXPECT_EQ(2u, chunks);
    // The name is stored in lower case with its hash precomputed.
    const uint32_t nameText = pack.Peek<uint32_t>(32 + 8);
    EXPECT_STREQ("pack.binary.file.wav", reinterpret_cast<const char*>(pack.Cpu() + 32 + nameText));
    EXPECT_EQ(KeNameHash("pack.binary.file.wav"), pack.Peek<uint32_t>(32 + 16));
}

TEST(KeResourceChunkWriterTest, RefusesReferenceToAnObjectNotWrittenYet)
{
    KeResourceChunkWriter writer;
    writer.BeginObject(0x1234, 0, "referrer");
    writer.PutReference(writer.Alloc(8, 8), 0x1234, KeNameHash("target"));
    EXPECT_EQ(0u, writer.EndChunk());
    EXPECT_FALSE(writer.GetError().empty());

    KeResourceChunkWriter ordered;
    ordered.BeginObject(0x1234, 0, "Target");
    ordered.EndChunk();
    ordered.BeginObject(0x1234, 0, "referrer");
    // The earlier chunk was named "Target", yet a hash taken from "target" finds it.
    ordered.PutReference(ordered.Alloc(8, 8), 0x1234, KeNameHash("target"));
    EXPECT_EQ(1u, ordered.EndChunk());
}

TEST(KeResourceChunkWriterTest, LiteralHashNameIsStoredAsBareHash)
{
    KeResourceChunkWriter writer;
    writer.BeginObject(0x1234, 0, "0x9BF2D443");
    writer.EndChunk();
    KeResourceTestPack pack(writer);
    EXPECT_EQ(0u, pack.Peek<uint64_t>(32 + 8)) << "no text";
    EXPECT_EQ(0x9bf2d443u, pack.Peek<uint32_t>(32 + 16));
    uint32_t hash = 0;
    // Seven digits after 0x are one short of the eight accepted above, and the g below is no hex
    // digit; both give 0.
    EXPECT_EQ(0u, KeResourceChunkWriter::ParseLiteralHash("0x9bf2d44", hash));
    EXPECT_EQ(0u, KeResourceChunkWriter::ParseLiteralHash("0x9bf2d44g", hash));
}
