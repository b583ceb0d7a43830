/*
 * Tests the save data format from both ends: what the builder writes, byte by byte and on disk,
 * and what the reader accepts, looks up and refuses. A chunk is a 16-byte header and a payload,
 * followed by a relocation chunk that lists the pointer slots in that payload. The reader turns
 * those slots into addresses inside the caller's buffer, which is why the tests register copies of
 * the builder's data. The last tests follow a save through its temporary file, the rename and the
 * flushes to disk.
 */
#include "engine/resource/KeSaveDataChunkBuilder.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "tests/engine/resource/KeResourceTestDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t k_Rally = 0x11111111u;
constexpr uint32_t k_Main = 0xE8F23B8Fu;

// Reads through memcpy, so the offset need not be aligned, and takes the bytes in the order of the
// machine.
uint32_t U32(const uint8_t* data, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

// A child chunk and a main chunk pointing at it and at its own text.
void WriteSave(KeSaveDataChunkBuilder& b, uint32_t value)
{
    b.BeginChunk(k_Rally, KeNameHash("pinewood"));
    b.AddCpu4(value);
    b.EndChunk();
    b.BeginChunk(k_Main, k_Main);
    b.AddCpu2(40);
    b.AddCpu2(30);
    // Fills up the first 8 bytes, 2 + 2 + 4, so that the two pointers after it lie on 8-byte
    // boundaries, as in MainChunk.
    b.AddCpu4(0);
    b.PointerToChunk(k_Rally, KeNameHash("pinewood"));
    // Refers to a marker that is set further down; within a chunk the marker may follow its
    // pointer, as long as it exists when the chunk ends.
    b.PointerTo("text");
    b.MarkCpu("text");
    // Six bytes, so the terminating zero is stored and the text can be read in place as a C
    // string.
    b.AddCpuRawBytes("hello", 6);
    b.EndChunk();
}

// Mirrors the payload of the main chunk written by WriteSave: the pointers are at offsets 8 and
// 16, and the text itself starts at 24. The layout relies on 8-byte pointers and has to change
// together with WriteSave.
struct MainChunk
{
    uint16_t m_tag;
    uint16_t m_version;
    uint32_t m_reserved;
    const uint32_t* m_pRally;
    const char* m_pText;
};
}  // namespace

TEST(KeSaveDataChunkBuilderTest, ChunkWithoutPointersGetsA24ByteRelocationChunk)
{
    KeSaveDataChunkBuilder b;
    b.BeginChunk(7, 7);
    b.AddCpu4(1);
    EXPECT_EQ(1u, b.EndChunk());
    ASSERT_EQ(48u, b.GetDataSize());
    // The word at offset 8 of a header is the distance to the next chunk, so the relocation chunk
    // starts at 24 and its own distance is found at 24 + 8 = 32.
    EXPECT_EQ(24u, U32(b.GetData(), 8)) << "16-byte header + 4 bytes padded to 8";
    EXPECT_EQ(0x1821921Cu, U32(b.GetData(), 24));
    EXPECT_EQ(24u, U32(b.GetData(), 32));
    EXPECT_EQ(0u, U32(b.GetData(), 40)) << "count 0, then 4 bytes of padding";
}

TEST(KeSaveDataChunkBuilderTest, AlignWritesZerosOnlyWhenNeeded)
{
    KeSaveDataChunkBuilder b;
    b.AddCpu8(1);
    b.AlignCpu(8);
    EXPECT_EQ(8u, b.GetDataSize());
    b.AddCpu4(1);
    b.AddCpu1(1);
    b.AlignCpu(8);
    EXPECT_EQ(16u, b.GetDataSize()) << "position 13 pads 3 bytes";
    // An alignment of 0 is accepted and adds nothing.
    b.AlignCpu(0);
    EXPECT_EQ(16u, b.GetDataSize());
}

TEST(KeSaveDataChunkBuilderTest, PointersResolveToMarkersAndEarlierChunks)
{
    KeSaveDataChunkBuilder b;
    WriteSave(b, 42);
    b.BeginChunk(k_Main, 5);
    b.PointerToChunk(k_Rally, KeNameHash("later"));
    b.PointerTo("nowhere");
    // The chunk is written in spite of the reported error: registration below succeeds, and both
    // of its slots read as null.
    EXPECT_EQ(0u, b.EndChunk()) << "a pointer without its marker is reported";
    b.BeginChunk(k_Rally, KeNameHash("later"));
    // An empty chunk still counts as a chunk and is found by its name further down.
    b.EndChunk();
    // A copy, because the builder gives out its data as const while registration writes addresses
    // into the buffer. It has to stay alive as long as the file is read.
    std::vector<uint8_t> bytes(b.GetData(), b.GetData() + b.GetDataSize());

    KeSaveDataChunkFile file;
    ASSERT_EQ(1u, file.RegisterData(bytes.data(), uint32_t(bytes.size())));
    const MainChunk* main = file.GetChunkFromName<MainChunk>(k_Main, k_Main);
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(40u, main->m_tag);
    EXPECT_EQ(30u, main->m_version);
    ASSERT_NE(nullptr, main->m_pRally);
    EXPECT_EQ(42u, *main->m_pRally);
    EXPECT_EQ(file.GetChunkFromName<uint32_t>(k_Rally, KeNameHash("pinewood")), main->m_pRally);
    EXPECT_STREQ("hello", main->m_pText);

    const uint64_t* later = file.GetChunkFromName<uint64_t>(k_Main, 5);
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(0u, later[0]) << "a chunk written later reads back as null";
    EXPECT_EQ(0u, later[1]);
    EXPECT_NE(nullptr, file.GetChunkFromName<void>(k_Rally, KeNameHash("later")));
    EXPECT_EQ(nullptr, file.GetChunkFromName<void>(k_Rally, 1234));
}

// A name written twice: each reference takes the copy written before it, and
// a lookup after loading takes the newest.
TEST(KeSaveDataChunkBuilderTest, ReferencesTakeTheNewestEarlierChunkOfTheirName)
{
    KeSaveDataChunkBuilder b;
    const uint32_t name = KeNameHash("twice");
    for (uint32_t round = 0; round < 2; ++round)
    {
        b.BeginChunk(k_Rally, name);
        // The first copy holds 10 and the second 11. Chunk 100 is written between them and must
        // keep pointing at 10, while chunk 101 points at 11.
        b.AddCpu4(10 + round);
        b.EndChunk();
        b.BeginChunk(k_Main, 100 + round);
        b.PointerToChunk(k_Rally, name);
        b.EndChunk();
    }
    std::vector<uint8_t> bytes(b.GetData(), b.GetData() + b.GetDataSize());

    KeSaveDataChunkFile file;
    ASSERT_EQ(1u, file.RegisterData(bytes.data(), uint32_t(bytes.size())));
    const uint32_t* newest = file.GetChunkFromName<uint32_t>(k_Rally, name);
    ASSERT_NE(nullptr, newest);
    EXPECT_EQ(11u, *newest);
    for (uint32_t round = 0; round < 2; ++round)
    {
        // The payload is itself a pointer slot, so the lookup returns a pointer to a pointer and
        // the value is two steps away.
        const uint32_t* const* ref = file.GetChunkFromName<const uint32_t* const>(k_Main, 100 + round);
        ASSERT_NE(nullptr, ref);
        ASSERT_NE(nullptr, *ref);
        EXPECT_EQ(10u + round, **ref) << "reference in round " << round;
    }
}

// Readers look up every chunk by type and name and check every reference by
// its address: a few hundred chunks with running names under two types, each
// found again, and addresses that are not a payload start refused.
TEST(KeSaveDataChunkFileTest, FindsEveryChunkAndKnowsOnlyPayloadStarts)
{
    KeSaveDataChunkBuilder b;
    const uint32_t k_COUNT = 300;
    for (uint32_t i = 0; i < k_COUNT; ++i)
    {
        // Both types use the same running names: chunks 6 and 7 are both named 3, one as k_Main
        // and one as k_Rally. A lookup by name alone would mix them up.
        b.BeginChunk(i % 2 ? k_Rally : k_Main, i / 2);
        // Writes one to five words, so that payload sizes vary and some need padding.
        for (uint32_t word = 0; word <= i % 5; ++word)
            b.AddCpu4(i);
        b.EndChunk();
    }
    std::vector<uint8_t> bytes(b.GetData(), b.GetData() + b.GetDataSize());
    KeSaveDataChunkFile file;
    ASSERT_EQ(1u, file.RegisterData(bytes.data(), uint32_t(bytes.size())));

    std::vector<const uint8_t*> payloads;
    for (uint32_t i = 0; i < k_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        const uint32_t* payload = file.GetChunkFromName<uint32_t>(i % 2 ? k_Rally : k_Main, i / 2);
        ASSERT_NE(nullptr, payload);
        EXPECT_EQ(i, *payload);
        uint32_t type = 0, name = 0, size = 0;
        ASSERT_EQ(1u, file.GetChunkInfo(payload, type, name, size));
        EXPECT_EQ(i % 2 ? k_Rally : k_Main, type);
        EXPECT_EQ(i / 2, name);
        // Chunk 7 has 7 % 5 + 1 = 3 words, 12 bytes, and (12 + 7) / 8 * 8 gives 16.
        EXPECT_EQ(((i % 5 + 1) * 4 + 7) / 8 * 8, size) << "the words padded to 8 bytes";
        payloads.push_back(reinterpret_cast<const uint8_t*>(payload));
    }
    // Names run from 0 to 149, so 300 is free under either type.
    EXPECT_EQ(nullptr, file.GetChunkFromName<void>(k_Rally, k_COUNT));
    EXPECT_EQ(nullptr, file.GetChunkFromName<void>(0x22222222u, 0));

    // Steps back from the first payload to its header, adds the distance stored there to reach the
    // relocation chunk, and skips that header as well: 0 + 24 + 16 = 40 from the start of the
    // buffer.
    const uint8_t* relocation = payloads[0] - 16 + U32(payloads[0] - 16, 8) + 16;
    const uint8_t outside[4] = {};
    // Addresses near real payloads are the hard ones. Chunk 7 has 16 bytes of payload, so 8 bytes
    // in is still inside it and 8-byte aligned, and checking range and alignment would not be
    // enough to refuse it.
    const struct
    {
        const char* m_what;
        const uint8_t* m_pAddress;
    } refused[] = {
        {"null", nullptr},
        {"a chunk header", payloads[7] - 16},
        {"inside a payload", payloads[7] + 8},
        {"one byte in", payloads[7] + 1},
        {"a relocation chunk's payload", relocation},
        {"the buffer's first byte", bytes.data()},
        {"past the end", bytes.data() + bytes.size() + 16},
        {"another buffer", outside},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.m_what);
        // Filled with 7 beforehand to show that a refused address leaves the outputs untouched.
        uint32_t type = 7, name = 7, size = 7;
        EXPECT_EQ(0u, file.GetChunkInfo(r.m_pAddress, type, name, size));
        EXPECT_EQ(7u, type);
        EXPECT_EQ(7u, name);
        EXPECT_EQ(7u, size);
        EXPECT_EQ(0u, file.GetChunkSize(r.m_pAddress));
    }
}

TEST(KeSaveDataChunkFileTest, RejectsMalformedDataWithoutTouchingIt)
{
    KeSaveDataChunkBuilder b;
    WriteSave(b, 1);
    const std::vector<uint8_t> good(b.GetData(), b.GetData() + b.GetDataSize());
    // Follows the stored distances from chunk to chunk: the child's relocation chunk is at 24, the
    // main chunk at 48 and its relocation chunk at 96, since the 30 bytes of main payload are
    // padded to 32.
    const uint32_t reloc0 = U32(good.data(), 8);
    const uint32_t main = reloc0 + U32(good.data(), reloc0 + 8);
    const uint32_t mainReloc = main + U32(good.data(), main + 8);
    struct Case
    {
        const char* m_what;
        uint32_t m_offset;
        uint32_t m_value;
    };
    // Each case damages one word of a good file. A distance of 0 would never leave its chunk, 20
    // is no multiple of 8, and 0x7FFFFFF8 is a multiple of 8 but far past the end. In a relocation
    // chunk the count is at offset 16 and the first pair's slot at 20.
    const Case cases[] = {
        {"next 0", 8, 0},
        {"next unaligned", 8, 20},
        {"next past the end", 8, 0x7FFFFFF8u},
        {"relocation chunk missing", reloc0, 5},
        {"relocation next 0", reloc0 + 8, 0},
        {"relocation count too large", mainReloc + 16, 1000},
        {"slot outside the payload", mainReloc + 20, 4096},
        {"slot unaligned", mainReloc + 20, 4},
        {"local pointer past the payload", 0, 0},  // see below
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        std::vector<uint8_t> bytes = good;
        if (std::strcmp(c.m_what, "local pointer past the payload") == 0)
        {
            // The pair with the local kind is the pointer to "text": make its stored offset huge.
            const uint32_t pair = U32(bytes.data(), mainReloc + 24) == 0xFFFFFFFFu ? 20 : 28;
            const uint32_t slot = U32(bytes.data(), mainReloc + pair);
            const uint32_t huge = 0x10000;
            // Before registration the slot stores an offset, not an address. Slots count from the
            // start of the payload, hence the 16 for the header; 0x10000 is far beyond the 32
            // bytes there.
            std::memcpy(bytes.data() + main + 16 + slot, &huge, 4);
        }
        else
        {
            std::memcpy(bytes.data() + c.m_offset, &c.m_value, 4);
        }
        const std::vector<uint8_t> before = bytes;
        KeSaveDataChunkFile file;
        EXPECT_EQ(0u, file.RegisterData(bytes.data(), uint32_t(bytes.size())));
        // The buffer must come back unchanged, so the reader has to finish its checks before it
        // writes the first address.
        EXPECT_EQ(before, bytes);
        EXPECT_EQ(nullptr, file.GetChunkFromName<void>(k_Main, k_Main));
    }
    for (uint32_t size = 1; size < good.size(); ++size)
    {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + size);
        KeSaveDataChunkFile file;
        // Cutting at the start of the main chunk leaves the child and its relocation chunk
        // complete, which is a valid smaller file. At other lengths a chunk is cut short or lacks
        // its relocation chunk.
        EXPECT_EQ(size == main ? 1u : 0u, file.RegisterData(bytes.data(), size)) << "cut at " << size;
    }
}

// A chunk's relocation pairs name its pointer slots; a slot named twice would
// be fixed up twice. The builder lists them rising, but any order of distinct
// slots reads the same.
TEST(KeSaveDataChunkFileTest, RelocationSlotsReadInAnyOrderButOnlyOnce)
{
    KeSaveDataChunkBuilder b;
    WriteSave(b, 1);
    const std::vector<uint8_t> good(b.GetData(), b.GetData() + b.GetDataSize());
    const uint32_t reloc0 = U32(good.data(), 8);
    const uint32_t main = reloc0 + U32(good.data(), reloc0 + 8);
    const uint32_t mainReloc = main + U32(good.data(), main + 8);
    ASSERT_EQ(2u, U32(good.data(), mainReloc + 16));
    const uint32_t pair0 = mainReloc + 20, pair1 = mainReloc + 28;  // slot, kind
    const struct
    {
        const char* m_what;
        bool m_bSwap;  // else pair 0 is copied over pair 1
        uint32_t m_uRegistered;
    } cases[] = {
        {"pairs swapped", true, 1},
        {"one slot twice", false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        std::vector<uint8_t> bytes = good;
        // Pair 0 is saved first because the swap overwrites it. Without the swap, the copy below
        // puts it over pair 1, and the same slot is listed twice.
        uint8_t first[8];
        std::memcpy(first, bytes.data() + pair0, 8);
        if (c.m_bSwap)
            std::memcpy(bytes.data() + pair0, bytes.data() + pair1, 8);
        std::memcpy(bytes.data() + pair1, first, 8);
        const std::vector<uint8_t> before = bytes;
        KeSaveDataChunkFile file;
        ASSERT_EQ(c.m_uRegistered, file.RegisterData(bytes.data(), uint32_t(bytes.size())));
        if (!c.m_uRegistered)
        {
            // A refusal must leave no slot fixed up, not even the first of the two equal ones.
            EXPECT_EQ(before, bytes);
            continue;
        }
        const MainChunk* read = file.GetChunkFromName<MainChunk>(k_Main, k_Main);
        ASSERT_NE(nullptr, read);
        ASSERT_NE(nullptr, read->m_pRally);
        EXPECT_EQ(1u, *read->m_pRally);
        EXPECT_STREQ("hello", read->m_pText);
    }
}

namespace
{
class KeSaveDataChunkBuilderFileTest : public ::testing::Test
{
protected:
    // Reads the file under its final name, so a temporary file left behind does not show up here.
    std::string Saved() { return KeResourceTestDir::ReadFile(m_dir.Documents() + "/savedata.kr"); }
    std::string Bytes(const KeSaveDataChunkBuilder& b)
    {
        return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetDataSize());
    }
    KeResourceTestDir m_dir;
};
}  // namespace

TEST_F(KeSaveDataChunkBuilderFileTest, SaveRoundTripsThroughTempFile)
{
    KeSaveDataChunkBuilder older;
    WriteSave(older, 1);
    // Puts an older save in place, so the second save has to replace an existing file and not
    // merely create one.
    ASSERT_EQ(1u, older.SaveFile("savedata.kr"));
    KeSaveDataChunkBuilder b;
    WriteSave(b, 77);
    ASSERT_EQ(1u, b.SaveFile("savedata.kr"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Documents() + "/savedata.kr.temp")) << "renamed into place";
    EXPECT_FALSE(std::filesystem::exists(m_dir.Bundle() + "/savedata.kr")) << "no copy in the bundle";

    std::string loaded = Saved();
    // Compared before registration, which changes the slots in the loaded bytes.
    EXPECT_EQ(Bytes(b), loaded);
    KeSaveDataChunkFile file;
    ASSERT_EQ(1u, file.RegisterData(reinterpret_cast<uint8_t*>(loaded.data()), uint32_t(loaded.size())));
    EXPECT_EQ(77u, *file.GetChunkFromName<MainChunk>(k_Main, k_Main)->m_pRally);
}

TEST_F(KeSaveDataChunkBuilderFileTest, SaveStoppedBeforeTheRenameLeavesTheOldFile)
{
    KeSaveDataChunkBuilder older;
    WriteSave(older, 1);
    ASSERT_EQ(1u, older.SaveFile("savedata.kr"));
    KeSaveDataChunkBuilder b;
    WriteSave(b, 2);
    // These 13 bytes make the temporary file longer than the one the next save writes, so a tail
    // left over from it would show.
    b.AddCpuRawBytes("a longer file", 13);
    ASSERT_EQ(1u, b.WriteTempFile("savedata.kr"));  // the process dies here
    EXPECT_EQ(Bytes(older), Saved());
    EXPECT_EQ(Bytes(b), KeResourceTestDir::ReadFile(m_dir.Documents() + "/savedata.kr.temp"));

    // The next save rewrites the longer temporary file without keeping its tail.
    ASSERT_EQ(1u, older.SaveFile("savedata.kr"));
    EXPECT_EQ(Bytes(older), Saved());
}

TEST_F(KeSaveDataChunkBuilderFileTest, FailedWriteReportsAndKeepsTheOldFile)
{
    KeSaveDataChunkBuilder older;
    WriteSave(older, 1);
    ASSERT_EQ(1u, older.SaveFile("savedata.kr"));
    // A directory under the temporary name makes the write fail at its first step, before the good
    // file could be touched.
    std::filesystem::create_directories(m_dir.Documents() + "/savedata.kr.temp");  // cannot be opened as a file
    KeSaveDataChunkBuilder b;
    WriteSave(b, 2);
    EXPECT_EQ(0u, b.SaveFile("savedata.kr"));
    EXPECT_EQ(Bytes(older), Saved());
}

namespace
{
// Logs the durability calls in order, then makes them for real.
std::mutex g_callMutex;
std::vector<std::string> g_calls;

int RecordFsync(int descriptor)
{
    struct stat status;
    // fsync gets nothing but a descriptor, so fstat has to tell whether it belongs to the file or
    // to its directory.
    const bool directory = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
    {
        // The lock covers the log entry and is released before the real call, which may take long.
        std::lock_guard<std::mutex> lock(g_callMutex);
        g_calls.push_back(directory ? "fsync directory" : "fsync file");
    }
    return ::fsync(descriptor);
}

int RecordRename(const char* from, const char* to)
{
    {
        std::lock_guard<std::mutex> lock(g_callMutex);
        // Logs bare file names, because the temporary folder has a different path in each run.
        g_calls.push_back(std::string("rename ") + std::filesystem::path(from).filename().string() + " " +
                          std::filesystem::path(to).filename().string());
    }
    return ::rename(from, to);
}
}  // namespace

// A rename is only durable once the directory holding the new name is on the
// disk, and the file must be on the disk before it is renamed into place.
TEST_F(KeSaveDataChunkBuilderFileTest, SaveFlushesTheFileThenRenamesThenFlushesTheDirectory)
{
    // The table of calls is shared by the whole process, so the old one is kept to be put back.
    const KeFileManager_Platform::SystemCalls plain = KeFileManager_Platform::ms_calls;
    KeFileManager_Platform::ms_calls = {&RecordRename, &RecordFsync};
    g_calls.clear();
    KeSaveDataChunkBuilder b;
    WriteSave(b, 3);
    const uint32_t saved = b.SaveFile("savedata.kr");
    // Restored before the first assertion: a failing ASSERT returns from the test at once and
    // would leave the recorders installed for the tests after it.
    KeFileManager_Platform::ms_calls = plain;
    ASSERT_EQ(1u, saved);
    // The whole log is compared, so an additional flush or rename fails the test just as a missing
    // or misplaced one does.
    const std::vector<std::string> expected = {"fsync file", "rename savedata.kr.temp savedata.kr", "fsync directory"};
    EXPECT_EQ(expected, g_calls);
    EXPECT_EQ(Bytes(b), Saved());
}
