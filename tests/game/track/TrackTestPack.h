/*
 * Prepares the resource system for a test, builds chunk packs in memory and captures what track
 * code sends to the UI. A ResourceScope comes before the packs and has to outlive them, since both
 * registering a pack and destroying a registered one go through the global manager. The Add
 * helpers append chunks to a pack's writer, and Register then copies the writer's two streams into
 * blocks owned by the pack, so chunks written afterwards are not part of the registered data. A
 * fatal assertion inside an Add helper returns from the helper only, and the calling test goes on.
 */
#pragma once

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeAITrackResource.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeResourceSpline.h"
#include "engine/resource/KeSplineManager.h"
#include "game/track/TrackUILink.h"
#include "tests/game/track/TrackTestSheet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Small in-memory packs for the track-data tests: XML documents, textures,
// tables, splines, height maps and authored roads written with the engine's
// own chunk writers and registered with the resource manager's database, as
// the game's base packs are. One pack per object; the pack is unregistered
// when it goes.
namespace TrackTest
{
// Opens the resource manager (when no test has) and the spline manager, and
// lets texture chunks be found without a renderer.
class ResourceScope
{
public:
    ResourceScope()
    {
        // Only the scope that opened the manager closes it again, so a manager a test opened
        // beforehand survives the scope.
        if (!g_pKeResourceManager)
        {
            KeResourceManager::Open(KeResourceManagerParams());
            m_opened = true;
        }
        KeSplineManager::Open();
        KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
        // Registering a texture does nothing here, but validation still runs the real texture code
        // on the chunk.
        db.AddRegisterHandler(TextureType(), &Ignore, 0, 1);
        db.AddValidateHandler(TextureType(), &KeRenderTexture::ValidateResource);
    }
    ~ResourceScope()
    {
        // The handlers are removed with the same function pointers they were added with, and while
        // the manager that holds the database is still open.
        KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
        db.RemoveRegisterHandler(TextureType(), &Ignore);
        db.RemoveValidateHandler(TextureType(), &KeRenderTexture::ValidateResource);
        KeSplineManager::Close();
        if (m_opened)
            KeResourceManager::Close();
    }

private:
    static unsigned int TextureType() { return KeNameHash(KeRenderTexture::k_TypeName); }
    static void Ignore(void*, uint32_t, void*, uint32_t, void*) {}
    bool m_opened = false;
};

class Pack
{
public:
    Pack() = default;
    // A copy would unregister and free the same blocks a second time.
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;
    ~Pack()
    {
        // The database was given these exact pointers and sizes, so the data is withdrawn before
        // the memory is freed. A pack that never registered only frees, and freeing null does
        // nothing.
        if (m_registered)
            g_pKeResourceManager->GetDatabase().UnregisterData(m_cpu, m_cpuSize, m_gpu, m_gpuSize);
        std::free(m_cpu);
        std::free(m_gpu);
    }

    KeResourceChunkWriter& Writer() { return m_writer; }

    // Registers what was written; 1 when the database took it.
    unsigned int Register()
    {
        m_cpuSize = uint32_t(m_writer.GetCpu().size());
        m_gpuSize = uint32_t(m_writer.GetGpu().size());
        // aligned_alloc wants a size that is a multiple of the alignment, so the block may be
        // larger than the data. The database is told the real size, not the rounded one.
        m_cpu = static_cast<uint8_t*>(std::aligned_alloc(128, Round(m_cpuSize)));
        m_gpu = static_cast<uint8_t*>(std::aligned_alloc(128, Round(m_gpuSize)));
        if (m_cpuSize)
            std::memcpy(m_cpu, m_writer.GetCpu().data(), m_cpuSize);
        if (m_gpuSize)
            std::memcpy(m_gpu, m_writer.GetGpu().data(), m_gpuSize);
        KeCoreInterlockedS32 done;
        const uint32_t ok = g_pKeResourceManager->GetDatabase().RegisterData(m_cpu, m_cpuSize, m_gpu, m_gpuSize, &done,
                                                                            0xFFFFFFF0u);
        // Both the return value and the completion flag must report success at the moment the call
        // returns. Otherwise the destructor will not try to unregister.
        m_registered = ok && done.Get() == KeResourceDatabase::k_DoneLoaded;
        return m_registered ? 1u : 0u;
    }

private:
    // Rounds up to a multiple of 128: 1 and 128 give 128, 129 gives 256. Zero also gives 128, so
    // an empty stream still gets a block.
    static size_t Round(size_t n) { return n == 0 ? 128 : (n + 127) / 128 * 128; }

    KeResourceChunkWriter m_writer;
    uint8_t* m_cpu = nullptr;
    uint8_t* m_gpu = nullptr;
    uint32_t m_cpuSize = 0;
    uint32_t m_gpuSize = 0;
    bool m_registered = false;
};

inline void AddXml(Pack& pack, const char* name, const std::string& text)
{
    ASSERT_EQ(1u, KeResourceBinary::WriteChunk(pack.Writer(), name, text.data(), uint32_t(text.size())));
}

inline void AddTexture(Pack& pack, const char* name, const char* secondName = nullptr)
{
    // Four texels of four bytes each make up the 16 bytes of a 2 x 2 RGBA8 image.
    const uint8_t texels[16] = {};
    ASSERT_EQ(1u, KeRenderTexture::WriteChunk(pack.Writer(), name, 2, 2, KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 0, texels,
                                              sizeof(texels), secondName));
}

inline void AddTable(Pack& pack, const char* name, const std::vector<KeResourceExcel::SourceSheet>& sheets)
{
    std::string error;
    ASSERT_EQ(1u, KeResourceExcel::WriteChunk(pack.Writer(), name, sheets, &error)) << error;
}

// Records what the track data hands the UI, and serves string-table texts.
class RecordingUILink : public TrackUILink
{
public:
    // Installs itself as the current link. The destructor sets the link to null and does not bring
    // back an earlier one, so use one recorder at a time.
    RecordingUILink() { TrackUILink::Set(this); }
    ~RecordingUILink() override { TrackUILink::Set(nullptr); }

    void GetStringTableText(unsigned int id, KeStringT<unsigned short>& outText) override
    {
        const auto it = m_tables.find(id);
        // Emptied first, so an unknown id yields an empty text and not whatever the caller's
        // string held.
        outText.IntDeleteAll();
        if (it != m_tables.end())
            KeUTF8toKeString16(it->second.c_str(), outText);
    }
    void GetString(unsigned int id, KeStringT<unsigned short>& outText) override
    {
        // A dynamic string hides a table text with the same id.
        const auto it = m_strings.find(id);
        if (it != m_strings.end())
            outText = it->second;
        else
            GetStringTableText(id, outText);
    }
    void AddDynamicString(unsigned int id, const KeStringT<unsigned short>& text) override { m_strings[id] = text; }
    void RemoveDynamicString(unsigned int id) override { m_strings.erase(id); }
    void AddDynamicTexture(unsigned int id, KeRenderTexture* texture) override { m_textures[id] = texture; }
    void RemoveDynamicTexture(unsigned int id) override { m_textures.erase(id); }

    std::string Narrow(unsigned int id) const
    {
        const auto it = m_strings.find(id);
        if (it == m_strings.end())
            return "<none>";
        KeStringT<char> text;
        KeString16toKeString(it->second, text);
        return text.GetText() ? text.GetText() : "";
    }

    // UTF-8 texts by id, filled in directly by the test.
    std::map<unsigned int, std::string> m_tables;
    std::map<unsigned int, KeStringT<unsigned short> > m_strings;
    // Plain pointers, which the recorder does not own or release.
    std::map<unsigned int, KeRenderTexture*> m_textures;
};
}  // namespace TrackTest
