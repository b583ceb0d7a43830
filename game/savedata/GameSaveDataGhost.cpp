#include "game/savedata/GameSaveDataGhost.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/ServiceRecordGhost.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace
{
// Stored frames read as GhostFrame values straight from the file's bytes, which
// need not be aligned for one: a vector assigned from these is allocated once
// and filled once, where resizing it first would write every frame twice.
class FrameBytes
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = GhostFrame;
    using difference_type = std::ptrdiff_t;
    using pointer = const GhostFrame*;
    using reference = GhostFrame;

    explicit FrameBytes(const uint8_t* bytes) : m_pBytes(bytes) {}
    GhostFrame operator*() const
    {
        GhostFrame frame;
        std::memcpy(&frame, m_pBytes, sizeof(frame));
        return frame;
    }
    FrameBytes& operator++()
    {
        m_pBytes += sizeof(GhostFrame);
        return *this;
    }
    FrameBytes& operator--()
    {
        m_pBytes -= sizeof(GhostFrame);
        return *this;
    }
    FrameBytes& operator+=(difference_type n)
    {
        m_pBytes += n * difference_type(sizeof(GhostFrame));
        return *this;
    }
    difference_type operator-(const FrameBytes& other) const
    {
        return (m_pBytes - other.m_pBytes) / difference_type(sizeof(GhostFrame));
    }
    bool operator==(const FrameBytes& other) const { return m_pBytes == other.m_pBytes; }
    bool operator!=(const FrameBytes& other) const { return m_pBytes != other.m_pBytes; }

private:
    const uint8_t* m_pBytes;
};

void AssignFrames(const uint8_t* bytes, uint32_t count, std::vector<GhostFrame>& outFrames)
{
    // The writer puts the frames on an 8-byte boundary, where they are
    // GhostFrame values already and copy as one block; a file that puts them
    // anywhere else is read frame by frame.
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(GhostFrame) == 0)
    {
        const GhostFrame* first = reinterpret_cast<const GhostFrame*>(bytes);
        outFrames.assign(first, first + count);
    }
    else
        outFrames.assign(FrameBytes(bytes), FrameBytes(bytes + size_t(count) * sizeof(GhostFrame)));
}
}  // namespace

GameSaveDataGhost::GameSaveDataGhost()
    : m_uCarHash(0),
      m_fTimes{0, 0, 0, 0},
      m_uUploaded(0),
      // What a load gives a ghost without a car (the first car's default), so
      // that an empty ghost reads back exactly as it was written.
      m_setup(GameSaveDataServices::Get().m_tables.GetDefaultSetup(0))
{
}

void GameSaveDataGhost::Reset()
{
    m_frames.clear();
    m_uCarHash = 0;
    for (float& t : m_fTimes)
        t = 0.0f;
    m_uUploaded = 0;
}

void GameSaveDataGhost::StoreData(const std::vector<GhostFrame>& frames, uint32_t carHash, const float times[4],
                                  const VehicleSetup& setup)
{
    m_uCarHash = carHash;
    m_frames.reserve(frames.size());
    m_frames.assign(frames.begin(), frames.end());
    for (uint32_t i = 0; i < 4; ++i)
        m_fTimes[i] = times[i];
    m_setup = setup;
    m_uUploaded = 0;
}

void GameSaveDataGhost::StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name, uint32_t format) const
{
    const uint32_t count = uint32_t(m_frames.size());
    builder.BeginChunk(k_TYPE_ID, name);
    builder.AddCpu4(m_uCarHash);
    builder.AddCpu4(count);
    for (float t : m_fTimes)
    {
        uint32_t bits;
        std::memcpy(&bits, &t, 4);
        builder.AddCpu4(bits);
    }
    builder.AddCpu2(uint16_t(m_uUploaded));
    builder.AddCpu2(uint16_t(format));
    if (format >= 2)
    {
        builder.AddCpu4(0);
        if (count)
            builder.PointerTo("frames");
        else
            builder.AddCpuNullPointer();
        builder.PointerTo("setup");
        builder.MarkCpu("frames");
        if (count)
            builder.AddCpuRawBytes(m_frames.data(), count * k_FRAME_SIZE);
        builder.MarkCpu("setup");
        GameSaveDataGarage::OutputSetupHeader(builder, m_uCarHash, m_setup, "setuplist");
        builder.MarkCpu("setuplist");
        GameSaveDataGarage::OutputSetupData(builder, m_setup);
        builder.EndChunk();
        return;
    }
    // Old layouts: offsets at 28 and 36 as plain numbers, frames from 48, the
    // setup (format 1 only) after them.
    const uint32_t framesAt = 48;
    const uint32_t setupAt = (framesAt + count * k_FRAME_SIZE + 7) / 8 * 8;
    builder.AddCpu8(count ? framesAt : 0);
    builder.AddCpu8(format >= 1 ? setupAt : 0);
    builder.AddCpu4(0);
    if (count)
        builder.AddCpuRawBytes(m_frames.data(), count * k_FRAME_SIZE);
    if (format >= 1)
    {
        builder.MarkCpu("setup");
        GameSaveDataGarage::OutputSetupHeader(builder, m_uCarHash, m_setup, "setuplist");
        builder.MarkCpu("setuplist");
        GameSaveDataGarage::OutputSetupData(builder, m_setup);
    }
    builder.EndChunk();
}

bool GameSaveDataGhost::RestoreChunks(uint16_t version, GameSaveDataChunk& chunk, bool requirePlayableFrames)
{
    if (!chunk.Require(28))
        return false;
    const uint16_t format = chunk.U16(26);
    const uint32_t count = chunk.U32(4);
    uint32_t frames = 0, setup = 0;
    bool framesNull = true, setupNull = true;
    const uint64_t framesNeed = uint64_t(count) * k_FRAME_SIZE;
    if (format > 1)
    {
        chunk.Pointer(32, framesNeed, frames, framesNull);
        chunk.Pointer(40, GameSaveDataGarage::k_SETUP_HEADER_V0_SIZE, setup, setupNull);
    }
    else
    {
        chunk.RawOffset(28, framesNeed, frames, framesNull);
        chunk.RawOffset(36, GameSaveDataGarage::k_SETUP_HEADER_V0_SIZE, setup, setupNull);
    }
    if (chunk.Failed())
        return false;
    const uint32_t carHash = chunk.U32(0);
    float times[4];
    for (uint32_t i = 0; i < 4; ++i)
        times[i] = chunk.F32(8 + i * 4);
    const uint32_t uploaded = chunk.U16(24);
    const bool hasFrames = !framesNull && count;
    // Playback bisects by time and draws what it decodes: a damaged or hostile
    // run is refused here rather than played. Only such runs go through a
    // copy of their own; the others are copied straight into this ghost once
    // nothing else can refuse it.
    std::vector<GhostFrame> checked;
    if (hasFrames && requirePlayableFrames)
    {
        AssignFrames(chunk.GetData() + frames, count, checked);
        if (!ServiceRecordGhost::FramesAreValid(checked.data(), count))
            return false;
    }
    // RestoreSetup leaves the setup as it was when it refuses, and it is the last check.
    if (!setupNull && version >= 3 && format != 0)
    {
        uint32_t car = 0, size = 0;
        if (!GameSaveDataGarage::RestoreSetup(chunk, setup, m_setup, car, size))
            return false;
    }
    else
        m_setup = GameSaveDataServices::Get().m_tables.GetDefaultSetup(carHash);
    m_uCarHash = carHash;
    std::memcpy(m_fTimes, times, sizeof(m_fTimes));
    m_uUploaded = uploaded;
    if (!hasFrames)
        m_frames.clear();
    else if (requirePlayableFrames)
        m_frames.swap(checked);
    else
        AssignFrames(chunk.GetData() + frames, count, m_frames);
    return true;
}

void GameSaveDataGhost::BuildAttachment(std::vector<uint8_t>& outBytes) const
{
    KeSaveDataChunkBuilder builder;
    StoreChunks(builder, k_TYPE_ID);
    builder.FixupPointers();
    outBytes.assign(builder.GetData(), builder.GetData() + builder.GetDataSize());
}

bool GameSaveDataGhost::ReadAttachment(const uint8_t* bytes, uint32_t size, GameSaveDataLoadReport* report)
{
    std::vector<uint8_t> copy(bytes, bytes + size);
    KeSaveDataChunkFile file;
    if (!file.RegisterData(copy.data(), size))
    {
        if (report)
            report->Refuse(k_TYPE_ID, k_TYPE_ID, "not a chunk file");
        return false;
    }
    if (file.GetUnresolved().m_found)
    {
        if (report)
            report->RefuseFile(file);
        return false;
    }
    GameSaveDataChunk chunk = GameSaveDataChunk::Find(file, k_TYPE_ID, k_TYPE_ID, report);
    if (chunk.IsNull())
    {
        if (report)
            report->Refuse(k_TYPE_ID, k_TYPE_ID, "no ghost chunk");
        return false;
    }
    return RestoreChunks(30, chunk, true);
}
