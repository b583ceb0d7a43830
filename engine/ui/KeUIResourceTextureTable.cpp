/*
 * Gives the entries of a texture table their materials, frees the cache behind them, and checks
 * and writes the chunk that holds them. CreateUserData runs on a payload in place: it looks up
 * each entry's texture pair in a two-level cache and calls CreateMaterial on a miss. The cache
 * hangs off the table's user data until DestroyUserData deletes it. WriteChunk leaves the material
 * and user data fields alone, and Validate requires both to be null before they are filled at run
 * time.
 */
#include "engine/ui/KeUIResourceTextureTable.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIResourceCheck.h"

#include <cstddef>

namespace
{
// Keyed by the address of the alpha texture, with 0 standing for an entry that has none.
typedef KeCoreMap<uintptr_t, KeCoreRefPtr<KeUIRendererMaterial>> AlphaMap;
// The outer key is the address of the colour texture, so a material is found by two lookups:
// texture first, then alpha.
typedef KeCoreMap<uintptr_t, AlphaMap> MaterialCache;

// Picks one of three set-ups from the entry's textures. Corners of exactly 0, 0, 1, 1 give wrap 1,
// while a right edge of 0.5 gives 0. The result is null when the allocation fails.
KeCoreRefPtr<KeUIRendererMaterial> CreateMaterial(const KeUIResourceTextureTable::TextureEntry& entry)
{
    KeCoreRefPtr<KeUIRendererMaterial> material(KeCoreAllocator::New<KeUIRendererMaterial>());
    if (!material)
        return material;
    // Only the whole texture may repeat; a rectangle of an atlas must not bleed
    // into its neighbours.
    const unsigned int wrap =
        entry.m_fTop == 0.0f && entry.m_fRight == 1.0f && entry.m_fLeft == 0.0f && entry.m_fBottom == 1.0f ? 1u : 0u;
    // An alpha texture that is the same object as the colour texture counts as no separate alpha.
    // Only then is the opaque white test made, which avoids a texture altogether and uses just the
    // vertex colour.
    if (entry.m_alphaTexture && entry.m_alphaTexture != entry.m_texture)
        material->CreateWithSepAlphaTexture(entry.m_texture, entry.m_alphaTexture, wrap);
    else if (KeUIRendererMaterial::SamplesAsOpaqueWhite(entry.m_texture.Get()))
        material->CreateWithVertexColourOnly();
    else
        material->CreateWithSingleTexture(entry.m_texture, wrap);
    return material;
}
}  // namespace

void KeUIResourceTextureTable::TextureEntry::Destroy()
{
    m_material = nullptr;
    m_texture = nullptr;
}

// For entries (A, none), (A, none), (A, B), the first creates a material and an inner map for A,
// the second reuses that material, and the third finds the map but no B, so it creates another and
// adds it to the same map.
void KeUIResourceTextureTable::CreateUserData()
{
    // The old user data is overwritten without being looked at, so it must be null on entry. If
    // this allocation fails, the loop still runs and every entry gets a material of its own.
    MaterialCache* cache = KeCoreAllocator::New<MaterialCache>();
    m_pUserData = cache;
    for (unsigned int i = 0; i < m_uEntryCount; ++i)
    {
        TextureEntry& entry = m_pEntries[i];
        const uintptr_t texture = reinterpret_cast<uintptr_t>(entry.m_texture.Get());
        const uintptr_t alpha = reinterpret_cast<uintptr_t>(entry.m_alphaTexture.Get());
        MaterialCache::Pair* found = cache ? cache->Find(texture) : nullptr;
        if (found)
        {
            AlphaMap::Pair* shared = found->m_value.Find(alpha);
            if (shared)
            {
                // The entry takes its own counted reference alongside the one in the cache.
                entry.m_material = shared->m_value;
                continue;
            }
        }
        entry.m_material = CreateMaterial(entry);
        if (!cache)
            continue;
        // When the texture was already known, the map found above is reused and only the alpha key
        // is new.
        if (!found)
            found = cache->FindOrInsert(texture);
        // A failed insertion costs only the sharing; the entry already holds its material.
        if (found)
            found->m_value.Insert(alpha, entry.m_material);
    }
}

// The null test and the reset at the end make a repeated call do nothing. The entries keep their
// own material references, which this does not touch.
void KeUIResourceTextureTable::DestroyUserData()
{
    if (!m_pUserData)
        return;
    // The cast back from void* is needed so that the maps are destroyed as their real type and
    // release the materials they hold.
    KeCoreAllocator::Delete(static_cast<MaterialCache*>(m_pUserData));
    m_pUserData = nullptr;
}

uint32_t KeUIResourceTextureTable::Validate(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    using namespace KeUIResourceCheck;
    const char* kind = k_TypeName;
    if (payloadSize < sizeof(KeUIResourceTextureTable))
        return Refuse(kind, payload, payloadSize, "payload too short");
    const KeUIResourceTextureTable* table = static_cast<const KeUIResourceTextureTable*>(payload);
    if (!String(payload, payloadSize, table->m_name))
        return Refuse(kind, payload, payloadSize, "name outside the chunk");
    // A value from the file would otherwise be taken by DestroyUserData for a live cache and
    // deleted.
    if (table->m_pUserData)
        return Refuse(kind, payload, payloadSize, "user data set in the file");
    if (!Array(payload, payloadSize, table->m_pEntries, table->m_uEntryCount, sizeof(TextureEntry), 8))
        return Refuse(kind, payload, payloadSize, "entries outside the chunk");
    for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
    {
        const TextureEntry& entry = table->m_pEntries[i];
        if (!String(payload, payloadSize, entry.m_name))
            return Refuse(kind, payload, payloadSize, "entry name outside the chunk");
        // A material pointer from the file would be treated as a counted object as soon as
        // CreateUserData assigns over it. The resident mark must be non-zero because the entry is
        // part of the payload and is not separately allocated.
        if (entry.m_material || entry.m_uResident == 0)
            return Refuse(kind, payload, payloadSize, "entry with a material or not resident");
    }
    return 1;
}

uint32_t KeUIResourceTextureTable::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                              const std::vector<SourceEntry>& entries, std::string& outError)
{
    const uint32_t textureType = KeNameHash(KeRenderTexture::k_TypeName);
    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    // The header is 56 bytes and BeginObject covers 32, so this adds the remaining 24: entry
    // pointer, user data, count and padding.
    writer.Alloc(sizeof(KeUIResourceTextureTable) - 32, 8);
    const uint32_t first = writer.Alloc(uint32_t(entries.size() * sizeof(TextureEntry)), 8);
    if (!entries.empty())
        writer.PutPointer(offsetof(KeUIResourceTextureTable, m_pEntries), first);
    writer.PutU32(offsetof(KeUIResourceTextureTable, m_uEntryCount), uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const SourceEntry& source = entries[i];
        const uint32_t at = first + uint32_t(i * sizeof(TextureEntry));
        uint32_t literal = 0;
        if (KeResourceChunkWriter::ParseLiteralHash(source.m_name.c_str(), literal))
            writer.PutU32(at + 8, literal);
        else
            writer.PutStoredString(at, source.m_name.c_str());
        // The texture is recorded by type and by the hash of its folded name, not by address, so
        // spellings that FoldName makes equal refer to the same texture.
        writer.PutReference(at + offsetof(TextureEntry, m_texture), textureType,
                            KeNameHash(KeResourceChunkWriter::FoldName(source.m_texture.c_str()).c_str()));
        // An empty alpha name writes no reference at all, instead of one to a nameless texture.
        if (!source.m_alphaTexture.empty())
            writer.PutReference(at + offsetof(TextureEntry, m_alphaTexture), textureType,
                                KeNameHash(KeResourceChunkWriter::FoldName(source.m_alphaTexture.c_str()).c_str()));
        writer.PutU32(at + offsetof(TextureEntry, m_uWidth), source.m_uWidth);
        writer.PutU32(at + offsetof(TextureEntry, m_uHeight), source.m_uHeight);
        writer.PutF32(at + offsetof(TextureEntry, m_fTop), source.m_fTop);
        writer.PutF32(at + offsetof(TextureEntry, m_fLeft), source.m_fLeft);
        writer.PutF32(at + offsetof(TextureEntry, m_fBottom), source.m_fBottom);
        writer.PutF32(at + offsetof(TextureEntry, m_fRight), source.m_fRight);
        // Validate refuses an entry where this is 0.
        writer.PutU32(at + offsetof(TextureEntry, m_uResident), 1);
    }
    if (!writer.EndChunk())
    {
        outError = writer.GetError();
        return 0;
    }
    return 1;
}
