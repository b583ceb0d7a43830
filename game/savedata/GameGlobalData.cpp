/*
 * Writes the device settings as two linked chunks and reads them back. StoreChunks emits the
 * settings chunk, then a main chunk pointing to it; RestoreChunks follows that pointer and assigns
 * m_gfx only after every check has passed. The writer's field order and the reader's offsets
 * describe the same layout and must change together.
 */
#include "game/savedata/GameGlobalData.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameSaveDataChunkReader.h"

#include <cstring>

void GameGlobalDataGFX::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    // The layout is one byte at 0, one at 1, two at 2, the scale at 4 and six levels from 8, so 8
    // + 6 * 4 = 32 bytes, which is k_SIZE.
    builder.AddCpu1(m_uConfigured);
    builder.AddCpu1(m_uConfirmed);
    builder.AddCpu2(m_uReserved);
    uint32_t bits;
    // Copies the float's bit pattern, so the scale comes back exactly; a conversion to an integer
    // would turn 0.75 into 0.
    std::memcpy(&bits, &m_fResolutionScale, 4);
    builder.AddCpu4(bits);
    for (uint32_t level : m_uLevels)
        builder.AddCpu4(level);
    builder.EndChunk();
}

void GameGlobalData::StoreChunks(KeSaveDataChunkBuilder& builder) const
{
    m_gfx.StoreChunks(builder);
    builder.BeginChunk(k_MAIN_TYPE_ID, k_MAIN_TYPE_ID);
    // RestoreChunks demands this 1 at offset 0. The two words put the pointer at offset 8, and its
    // 8 bytes complete the 16 required there.
    builder.AddCpu4(1);
    builder.AddCpu4(0);
    builder.PointerToChunk(GameGlobalDataGFX::k_TYPE_ID, GameGlobalDataGFX::k_TYPE_ID);
    builder.EndChunk();
}

uint32_t GameGlobalData::RestoreChunks(KeSaveDataChunkFile& file, GameSaveDataLoadReport* report)
{
    // As for the save: a reference that named nothing is damage, not an absent section.
    if (file.GetUnresolved().m_found)
    {
        if (report)
            report->RefuseFile(file);
        return 0;
    }
    GameSaveDataChunk main = GameSaveDataChunk::Find(file, k_MAIN_TYPE_ID, k_MAIN_TYPE_ID, report);
    if (main.IsNull())
    {
        if (report)
            report->Refuse(k_MAIN_TYPE_ID, k_MAIN_TYPE_ID, "no main chunk");
        return 0;
    }
    if (!main.Require(16))
        return 0;
    if (main.U32(0) != 1)
    {
        main.Refuse("not a device settings file");
        return 0;
    }
    GameSaveDataChunk gfx = main.Reference(8, GameGlobalDataGFX::k_TYPE_ID);
    // Tested before the null check, so a broken reference is told apart from an empty one.
    if (main.Failed())
        return 0;
    if (gfx.IsNull())
    {
        main.Refuse("no settings chunk");
        return 0;
    }
    if (!gfx.Require(GameGlobalDataGFX::k_SIZE))
        return 0;
    m_gfx.m_uConfigured = gfx.U8(0);
    m_gfx.m_uConfirmed = gfx.U8(1);
    m_gfx.m_uReserved = gfx.U16(2);
    m_gfx.m_fResolutionScale = gfx.F32(4);
    // The last level, i = 5, is read at 8 + 20 = 28 and ends exactly at the required 32 bytes.
    for (uint32_t i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        m_gfx.m_uLevels[i] = gfx.U32(8 + i * 4);
    return 1;
}
