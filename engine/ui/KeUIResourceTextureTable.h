#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIRendererMaterial.h"

#include <cstdint>
#include <string>
#include <vector>

class KeResourceChunkWriter;

// A texture table chunk: named rectangles of pack textures. The payload is
// this object's image, used in place while registered; registration gives
// every entry a material (entries sharing a texture and alpha texture share
// one) and keeps the material cache in the user data. The UI manager's
// code-made and dynamic texture entries use the same entry record. Game
// thread, under the UI manager's resource mutex.
struct KeUIResourceTextureTable
{
    static constexpr const char* k_TypeName = "KeUIResourceTextureTable";

    struct TextureEntry
    {
        // Drops the material and then the texture reference (the alpha texture
        // stays); resident entries hold uncounted pack textures, so only the
        // material reference matters for them.
        void Destroy();

        KeStringT<char> m_name;
        KeCoreRefPtr<KeRenderTexture> m_texture;
        KeCoreRefPtr<KeRenderTexture> m_alphaTexture;
        KeCoreRefPtr<KeUIRendererMaterial> m_material;
        unsigned int m_uWidth;        // pixels of the rectangle
        unsigned int m_uHeight;
        float m_fTop;                 // texture v of the upper edge
        float m_fLeft;
        float m_fBottom;
        float m_fRight;
        unsigned int m_uResident;     // non-zero inside a chunk; 0 for entries the manager frees
        unsigned int m_uReferencedHash;
    };

    // One entry as the pack compiler gives it (texture names are pack resource
    // names; an empty alpha name means none).
    struct SourceEntry
    {
        std::string m_name;
        std::string m_texture;
        std::string m_alphaTexture;
        unsigned int m_uWidth = 0;
        unsigned int m_uHeight = 0;
        float m_fTop = 0.0f;
        float m_fLeft = 0.0f;
        float m_fBottom = 1.0f;
        float m_fRight = 1.0f;
    };

    // Builds the material cache and gives every entry its material.
    void CreateUserData();
    // Frees the cache (dropping its references) and clears the user data.
    void DestroyUserData();

    // 1 when the entries lie inside the payload, their names are sound, the
    // run-time fields are clear (no material, no user data) and every entry is
    // marked resident; otherwise 0 with a message.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const std::vector<SourceEntry>& entries,
                               std::string& outError);

    uint64_t m_uUnread;
    KeStringT<char> m_name;
    TextureEntry* m_pEntries;
    void* m_pUserData;
    unsigned int m_uEntryCount;
    unsigned int m_uPad;
};
static_assert(sizeof(KeUIResourceTextureTable::TextureEntry) == 80, "texture entries are 80 bytes in packs");
static_assert(sizeof(KeUIResourceTextureTable) == 56, "the texture table header is 56 bytes in packs");
