#include "game/savedata/GameSaveDataGhost.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/ServiceRecordGhost.h"

#include <cstring>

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
    GameSaveDataGhost ghost;
    ghost.m_uCarHash = chunk.U32(0);
    for (uint32_t i = 0; i < 4; ++i)
        ghost.m_fTimes[i] = chunk.F32(8 + i * 4);
    ghost.m_uUploaded = chunk.U16(24);
    if (!framesNull && count)
    {
        ghost.m_frames.resize(count);
        std::memcpy(ghost.m_frames.data(), chunk.GetData() + frames, size_t(framesNeed));
        // Playback bisects by time and draws what it decodes: a damaged or
        // hostile run is refused here rather than played.
        if (requirePlayableFrames && !ServiceRecordGhost::FramesAreValid(ghost.m_frames.data(), count))
            return false;
    }
    if (!setupNull && version >= 3 && format != 0)
    {
        uint32_t car = 0, size = 0;
        if (!GameSaveDataGarage::RestoreSetup(chunk, setup, ghost.m_setup, car, size))
            return false;
    }
    else
        ghost.m_setup = GameSaveDataServices::Get().m_tables.GetDefaultSetup(ghost.m_uCarHash);
    if (chunk.Failed())
        return false;
    m_uCarHash = ghost.m_uCarHash;
    std::memcpy(m_fTimes, ghost.m_fTimes, sizeof(m_fTimes));
    m_uUploaded = ghost.m_uUploaded;
    m_frames.swap(ghost.m_frames);
    m_setup = ghost.m_setup;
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
