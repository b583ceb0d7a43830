// Feeds outside bytes to the style database as its six XML documents (the
// input split at zero bytes, in reading order) and runs lookups on what it
// built before closing it.
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "fuzz/game/track/TrackFuzzPack.h"
#include "game/track/StyleDatabase.h"

#include <vector>

// Builds one in-memory resource stream from four tiny textures and up to six pieces of the input,
// registers it, and opens the style database over it. Lookups by name and by index follow, summed
// into a volatile so that the calls are kept. The pack is a local that outlives Close, so its
// bytes stay in place while the database is open.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    TrackFuzz::OpenOnce();
    KeResourceChunkWriter writer;
    // Textures that styles may name, so that the lookup paths run.
    const uint8_t texels[16] = {};
    // Each image is 2 x 2 RGBA8, so it needs 2 * 2 * 4 = 16 bytes, the size of texels.
    for (const char* name : {"terraintextures.texture.tarmac", "terraintextures.texture.grass",
                             "terrainstyles.texture.posts", "terraintextures.texture.rock"})
        KeRenderTexture::WriteChunk(writer, name, 2, 2, KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 0, texels, sizeof(texels),
                                    "Stone");
    size_t start = 0;
    // With "ab" and a closing zero byte (size 3), start becomes 3 and an empty second document is
    // still written; start is then 4 and the loop ends, leaving the other documents out of the
    // pack.
    for (unsigned int doc = 0; doc < 6 && start <= size; ++doc)
    {
        size_t end = start;
        while (end < size && data[end] != 0)
            ++end;
        KeResourceBinary::WriteChunk(writer, StyleDatabase::k_RESOURCE_NAMES[doc], data + start, uint32_t(end - start));
        start = end + 1;
    }
    const std::vector<uint8_t>& cpu = writer.GetCpu();
    TrackFuzz::Pack pack(cpu.data(), cpu.size());

    StyleDatabase::Open();
    const StyleDatabase& db = *g_pStyleDatabase;
    volatile unsigned int sink = 0;
    for (const char* name : {"tarmac", "none", "forest", "", "posts", "day"})
    {
        const KeStringT<char> text(name);
        sink = sink + db.GetRoadStyleIndex(text) + db.GetTerrainStyleIndex(text) + db.GetRumbleStripStyleIndex(text) +
               db.GetFenceBorderStyleIndex(text) + db.GetCornerRunoffStyleIndex(text) + db.GetSkyIndex(text);
        sink = sink + db.GetRoadStyle(text).m_texture + db.GetFenceBorderStyle(text).m_defs.GetCount() +
               db.GetCornerRunoffStyle(text).m_surface.m_skid + db.GetTerrainStyle(text).m_texture1 +
               db.GetRumbleStripStyle(text).m_texture;
        sink = sink + db.GetCornerObjectSetIndex(text) + db.GetSignSetIndex(text) + db.GetTerrainObjectSetIndex(text);
        sink = sink + (db.GetTerrainObjectSet(text) != nullptr) + (db.GetSignSet(text) != nullptr);
    }
    for (unsigned int i = 0; i < db.GetNumCornerObjectSets(); ++i)
        sink = sink + db.GetCornerObjectSetName(i).GetLength();
    for (unsigned int i = 0; i < db.GetNumTerrainObjectSets(); ++i)
        sink = sink + db.GetTerrainObjectSetName(i).GetLength();
    // Goes one past the reported count, to cover an index out of range as well.
    for (unsigned int i = 0; i <= db.GetNumSkies(); ++i)
        sink = sink + db.GetSky(i).m_name.GetLength();
    for (unsigned int g = 0; g <= StyleDatabase::k_TEXTURE_GROUP_COUNT; ++g)
    {
        // Feeds each texture found back into the reverse lookup, including one index and one group
        // past the end.
        for (unsigned int i = 0; i <= db.GetNumTerrainTextures(g); ++i)
            sink = sink + db.GetTerrainTextureIndex(db.GetTerrainTexture(i, g), g);
    }
    StyleDatabase::Close();
    return 0;
}
