// Texture chunks: a corrupt image must be refused before anything reads what it
// describes, and an accepted one must own every byte the upload walk and the
// lock hand out.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream whose ".gpu" block is
// the sound pack's, registered through the database with the renderer's
// handlers (no render manager: nothing reaches GL). Otherwise the rest is a list
// of (u16 offset, u8 value) patches applied to a sound pack of four textures
// (an RGBA chain, an ETC1 chain, a PVRTC cube and a luminance texture), which
// reaches the texture checks far more often than random bytes do.
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/linux/KeRenderTexture_ActualPlatform.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{
struct SoundPack
{
    std::vector<uint8_t> m_cpu;
    std::vector<uint8_t> m_gpu;
};

const SoundPack& Sound()
{
    static SoundPack* pack = nullptr;
    if (!pack)
    {
        pack = new SoundPack();
        KeResourceChunkWriter writer;
        std::vector<uint8_t> texels(4096, 0x5A);
        KeRenderTexture::WriteChunk(writer, "fuzz.texture.chain", 8, 4, KE_RENDER_TEXTURE_FORMAT_RGBA8, 4, 0,
                                    texels.data(), uint32_t(texels.size()));
        KeRenderTexture::WriteChunk(writer, "fuzz.texture.etc", 16, 16, KE_RENDER_TEXTURE_FORMAT_ETC1, 5, 0,
                                    texels.data(), uint32_t(texels.size()));
        KeRenderTexture::WriteChunk(writer, "fuzz.texture.pvr", 8, 8, KE_RENDER_TEXTURE_FORMAT_PVRTC_RGB_4BPP, 2, 1,
                                    texels.data(), uint32_t(texels.size()));
        KeRenderTexture::WriteChunk(writer, "0x12345678", 3, 5, KE_RENDER_TEXTURE_FORMAT_L8, 1, 0, texels.data(),
                                    uint32_t(texels.size()));
        pack->m_cpu = writer.GetCpu();
        pack->m_gpu = writer.GetGpu();
    }
    return *pack;
}

KeResourceDatabase& Database()
{
    static KeResourceDatabase* database = nullptr;
    if (!database)
    {
        database = new KeResourceDatabase();
        KeRenderResourceRegistration::InstallHandlers(*database);
    }
    return *database;
}

volatile uint32_t g_sink = 0;

void ReadRange(const uint8_t* data, uint64_t size)
{
    uint32_t sum = 0;
    for (uint64_t i = 0; i < size; ++i)
        sum += data[i];
    g_sink = g_sink + sum;
}

// What the render thread would read of an accepted image: its names, every
// stored level, and each face through a lock.
void UseTexture(KeRenderTexture& texture)
{
    g_sink = g_sink + texture.m_name.GetLength() + texture.m_secondName.GetLength();
    if (texture.m_name.GetData())
        ReadRange(reinterpret_cast<const uint8_t*>(texture.m_name.GetData()), texture.m_name.GetLength());
    const uint8_t* data = texture.m_platform.m_pCpuCopy;
    if (!data)
        return;
    KeRenderTexture_ActualPlatform::WalkLevels(texture.GetWidth(), texture.GetHeight(), texture.GetFormat(),
                                               texture.GetMipCount(), texture.GetFaceCount(),
                                               [&](const KeRenderTexture_ActualPlatform::Level& level) {
                                                   ReadRange(data + level.m_offset, level.m_size);
                                               });
    static KeRenderContext* context = new KeRenderContext();
    for (uint32_t face = 0; face < 7; ++face)
    {
        KeRenderTextureLock lock;
        texture.RenderThreadLock(*context, 0, face, lock);
        if (lock.m_pData)
            ReadRange(lock.m_pData, uint64_t(lock.m_pitch) * texture.GetHeight());
    }
}

void RegisterPack(const uint8_t* cpuBytes, size_t cpuSize, const std::vector<uint8_t>& gpuBytes)
{
    if (cpuSize > (1u << 20))
        return;
    uint8_t* cpu = static_cast<uint8_t*>(::operator new(cpuSize + 16, std::align_val_t(16)));
    uint8_t* gpu = static_cast<uint8_t*>(::operator new(gpuBytes.size() + 16, std::align_val_t(16)));
    if (cpuSize)
        std::memcpy(cpu, cpuBytes, cpuSize);
    if (!gpuBytes.empty())
        std::memcpy(gpu, gpuBytes.data(), gpuBytes.size());
    KeResourceDatabase& database = Database();
    char error[256];
    if (database.RegisterData(cpu, uint32_t(cpuSize), gpu, uint32_t(gpuBytes.size()), nullptr, 0xFFFFFFFFu, error,
                              sizeof(error)))
    {
        // Every relocated texture chunk passed the validator; use each one.
        const uint32_t textureType = KeNameHash(KeRenderTexture::k_TypeName);
        size_t offset = 0;
        while (offset + 2 * sizeof(KeResourceChunkHeader) <= cpuSize)
        {
            const KeResourceChunkHeader* header = reinterpret_cast<const KeResourceChunkHeader*>(cpu + offset);
            if (header->m_typeId == textureType && header->m_fixedUp)
                UseTexture(*reinterpret_cast<KeRenderTexture*>(cpu + offset + sizeof(KeResourceChunkHeader)));
            const KeResourceChunkHeader* reloc =
                reinterpret_cast<const KeResourceChunkHeader*>(cpu + offset + header->m_next);
            offset += size_t(header->m_next) + reloc->m_next;
        }
        database.UnregisterData(cpu, uint32_t(cpuSize), gpu, uint32_t(gpuBytes.size()));
    }
    ::operator delete(cpu, std::align_val_t(16));
    ::operator delete(gpu, std::align_val_t(16));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const SoundPack& sound = Sound();
    if (data[0] == 0)
    {
        RegisterPack(data + 1, size - 1, sound.m_gpu);
        return 0;
    }
    std::vector<uint8_t> cpu = sound.m_cpu;
    for (size_t i = 1; i + 3 <= size; i += 3)
    {
        const size_t at = size_t(data[i] | (data[i + 1] << 8));
        if (at < cpu.size())
            cpu[at] = data[i + 2];
    }
    RegisterPack(cpu.data(), cpu.size(), sound.m_gpu);
    return 0;
}
