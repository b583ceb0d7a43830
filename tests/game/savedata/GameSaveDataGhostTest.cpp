// A ghost's own chunk: what an attachment carries back, and the runs it refuses.
#include "SaveDataTestContext.h"

#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/vehicle/ServiceRecordGhost.h"

namespace
{
// Builds a small known ghost and passes it through both stored forms, the attachment and the chunk
// inside a save file. Reading must either replace the whole record or refuse and leave it alone,
// so the tests compare frames, times, car hash, uploaded flag and setup against a known record.
class GameSaveDataGhostTest : public SaveDataTestContext
{
protected:
    // Three frames a second apart along x, the first flagged as the start.
    static GameSaveDataGhost ThreeFrames(const VehicleSetup& setup)
    {
        std::vector<GhostFrame> frames;
        for (unsigned int i = 0; i < 3; ++i)
            frames.push_back(ServiceRecordGhost::EncodeFrame(
                float(i), KeMatrix4::Translation(KeVector4(10.0f * i, 1, 2, 1)), uint16_t(i == 0)));
        // The first time matches the last frame, at 2 seconds, and the other three rise below it.
        // Four different values show up any that are swapped or dropped.
        const float times[4] = {2.0f, 0.5f, 1.0f, 1.5f};
        GameSaveDataGhost ghost;
        ghost.StoreData(frames, 0xC0FFEE01u, times, setup);
        // Set to a nonzero value so that a reader which drops the flag is noticed.
        ghost.m_uUploaded = 1;
        return ghost;
    }
};
}  // namespace

TEST_F(GameSaveDataGhostTest, ThreeFramesRoundTrip)
{
    GameSaveData data;
    data.CreateNew();
    VehicleSetup setup = *data.GetGarage()->AccessSetup(0);
    // The xor always changes the parameter, so the setup read back cannot match by merely being
    // the new save's own.
    setup.m_uParams[6] ^= 0x5Au;
    const GameSaveDataGhost ghost = ThreeFrames(setup);
    std::vector<uint8_t> bytes;
    ghost.BuildAttachment(bytes);
    GameSaveDataGhost back;
    ASSERT_TRUE(back.ReadAttachment(bytes.data(), uint32_t(bytes.size()), nullptr));
    EXPECT_EQ(0xC0FFEE01u, back.m_uCarHash);
    EXPECT_EQ(0, std::memcmp(ghost.m_fTimes, back.m_fTimes, sizeof(ghost.m_fTimes)));
    EXPECT_EQ(1u, back.m_uUploaded);
    ASSERT_EQ(3u, back.m_frames.size());
    // Three frames of 16 bytes each make the 48.
    EXPECT_EQ(0, std::memcmp(ghost.m_frames.data(), back.m_frames.data(), 48));
    EXPECT_TRUE(back.m_setup == setup);
}

TEST_F(GameSaveDataGhostTest, DamagedFramesAreRefusedAndTheOldGhostKept)
{
    GameSaveData data;
    data.CreateNew();
    const VehicleSetup setup = *data.GetGarage()->AccessSetup(0);
    const GameSaveDataGhost good = ThreeFrames(setup);
    const struct
    {
        const char* what;
        unsigned int frame;
        unsigned int field;   // 0 time, 1..3 position
        // The values are half-precision floats put straight into the encoded frame. 0x3800 is 0.5,
        // which in the last frame falls before the 1.0 of the frame ahead of it; 0x7E01 is a NaN
        // and 0x7C00 is infinity.
        uint16_t value;
    } k_DAMAGE[] = {{"time goes back", 2, 0, 0x3800}, {"NaN time", 1, 0, 0x7E01}, {"infinite x", 0, 1, 0x7C00}};
    for (const auto& d : k_DAMAGE)
    {
        SCOPED_TRACE(d.what);
        GameSaveDataGhost bad = good;
        (d.field == 0 ? bad.m_frames[d.frame].m_time : bad.m_frames[d.frame].m_position[d.field - 1]) = d.value;
        std::vector<uint8_t> bytes;
        bad.BuildAttachment(bytes);
        // The target starts as the undamaged run. The damaged one differs from it in a single
        // field, so a read that copied frames before refusing them would show in the comparison.
        GameSaveDataGhost kept = good;
        EXPECT_FALSE(kept.ReadAttachment(bytes.data(), uint32_t(bytes.size()), nullptr));
        EXPECT_EQ(0, std::memcmp(good.m_frames.data(), kept.m_frames.data(), 48));
    }
}

// A stored ghost is read over the record's own: whatever that held before,
// the record ends with exactly the stored run, and a refused setup leaves the
// whole record as it was.
TEST_F(GameSaveDataGhostTest, AStoredGhostReplacesTheRunItIsReadOver)
{
    GameSaveData data;
    data.CreateNew();
    VehicleSetup setup = *data.GetGarage()->AccessSetup(0);
    setup.m_uParams[6] ^= 0x5Au;
    const GameSaveDataGhost three = ThreeFrames(setup);
    GameSaveDataGhost longer;
    // Five frames outnumber the three read over them, so any left behind would show in the size.
    // The car hash, times and setup differ from the stored run's as well.
    const std::vector<GhostFrame> five(5, GhostFrame{7, {1, 2, 3}, {4, 5, 6, 7, 8, 9}, 10});
    const float otherTimes[4] = {9.0f, 3.0f, 6.0f, 8.0f};
    longer.StoreData(five, 0x0BADCAFEu, otherTimes, *data.GetGarage()->AccessSetup(0));
    // Has no frames but a hash and setup of its own: reading it must empty the frame list and
    // still replace the rest.
    GameSaveDataGhost empty;
    empty.m_uCarHash = 0xC0FFEE02u;
    empty.m_setup = setup;

    const struct
    {
        const char* what;
        // Refers to the ghosts above rather than copying them, so they must stay unchanged while
        // the cases run.
        const GameSaveDataGhost& stored;
        uint32_t format;
        bool breakSetup;
    } k_CASES[] = {{"three frames over five", three, 2, false},
                   {"three frames, old layout", three, 1, false},
                   {"no frames over five", empty, 2, false},
                   {"setup list outside the chunk", three, 2, true}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.what);
        KeSaveDataChunkBuilder builder;
        c.stored.StoreChunks(builder, 3, c.format);
        builder.FixupPointers();
        std::vector<uint8_t> bytes(builder.GetData(), builder.GetData() + builder.GetDataSize());
        KeSaveDataChunkFile file;
        ASSERT_TRUE(file.RegisterData(bytes.data(), uint32_t(bytes.size())));
        GameSaveDataChunk chunk = GameSaveDataChunk::Find(file, GameSaveDataGhost::k_TYPE_ID, 3, nullptr);
        ASSERT_FALSE(chunk.IsNull());
        // Broken only after the file is registered and the chunk found, so the refusal has to come
        // from RestoreChunks itself.
        if (c.breakSetup)
        {
            // The setup header's pair count, far past the end of the chunk.
            const uint64_t at = c.format > 1 ? chunk.U64(40) - uint64_t(reinterpret_cast<uintptr_t>(chunk.GetData()))
                                             : chunk.U64(36);
            // In the newer layout the slot at 40 holds an address once the file is registered, so
            // the payload's start is taken off; the old layout has a plain offset at 36. For three
            // frames the setup header is at 96 and its count at 104.
            const uint16_t count = 0xFFFF;
            std::memcpy(const_cast<uint8_t*>(chunk.GetData()) + at + 8, &count, 2);
        }
        // A fresh copy for each case, so no case sees what an earlier one read.
        GameSaveDataGhost target = longer;
        const bool read = target.RestoreChunks(30, chunk);
        const GameSaveDataGhost& expected = c.breakSetup ? longer : c.stored;
        EXPECT_EQ(!c.breakSetup, read);
        EXPECT_EQ(expected.m_uCarHash, target.m_uCarHash);
        EXPECT_EQ(0, std::memcmp(expected.m_fTimes, target.m_fTimes, sizeof(target.m_fTimes)));
        EXPECT_EQ(expected.m_uUploaded, target.m_uUploaded);
        ASSERT_EQ(expected.m_frames.size(), target.m_frames.size());
        // An empty vector may return a null data pointer, which memcmp must not be given.
        if (!target.m_frames.empty())
        {
            EXPECT_EQ(0, std::memcmp(expected.m_frames.data(), target.m_frames.data(),
                                     target.m_frames.size() * sizeof(GhostFrame)));
        }
        EXPECT_TRUE(expected.m_setup == target.m_setup);
    }
}
