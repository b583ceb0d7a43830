// Texture table chunks: entries, names and the run-time fields that must be
// clear in a file.
#include "engine/ui/KeUIResourceTextureTable.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"

void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter& writer)
{
    KeUIResourceTextureTable::SourceEntry entry;
    entry.m_name = "entry";
    entry.m_texture = "fuzz.texture.none";
    entry.m_uWidth = 16;
    entry.m_uHeight = 8;
    KeUIResourceTextureTable::SourceEntry part = entry;
    part.m_name = "0x0000abcd";
    part.m_fRight = 0.5f;
    writer.AllowExternalReference(KeNameHash("fuzz.texture.none"));
    std::string error;
    KeUIResourceTextureTable::WriteChunk(writer, "fuzz.texturetable.t", {entry, part}, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KeUIFuzz::Run(data, size);
}
