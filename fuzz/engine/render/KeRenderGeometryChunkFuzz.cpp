// Vertex declaration and stream chunks: corrupt images must be refused before
// anything reads what they describe, and what is accepted must be readable in
// full.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream registered through the
// database with the renderer's handlers. First byte 1 -> the rest is one stream
// image (56 bytes, pointer slots holding offsets as in a file: contents into the
// bytes after the image, packet into the image) followed by its .gpu bytes,
// checked by the stream validators. Otherwise the rest is a list of (u16 offset,
// u8 value) patches applied to a sound pack of a declaration, a vertex stream and
// an index stream, which reaches the declaration checks far more often than
// random bytes do.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{
std::vector<uint8_t> BuildSoundPack(std::vector<uint8_t>& outGpu)
{
    KeResourceChunkWriter writer;
    KeRenderVertexDeclarationStream elements[3];
    elements[0].Create(0, 0, 5, 4, 1, 0);
    elements[1].Create(0, 16, 2, 4, 3, 0);
    elements[2].Create(1, 0, 5, 2, 4, 0);
    KeRenderVertexDeclaration::WriteChunk(writer, "fuzz.vertexdecl.ribbon", elements, 3);
    const uint8_t vertices[40] = {1, 2, 3, 4, 5, 6, 7, 8};
    KeRenderVertexStream::WriteChunk(writer, 2, 20, 0, vertices, sizeof(vertices));
    const uint8_t indices[6] = {0, 0, 1, 0, 0, 0};
    KeRenderIndexStream::WriteChunk(writer, 3, eKeRenderIndexType_16, 1, indices, sizeof(indices));
    outGpu = writer.GetGpu();
    return writer.GetCpu();
}

KeResourceDatabase& Database()
{
    static KeResourceDatabase* database = nullptr;
    if (!database)
    {
        database = KeCoreAllocator::New<KeResourceDatabase>();
        KeRenderResourceRegistration::InstallHandlers(*database);
    }
    return *database;
}

// Reads every byte an accepted image says it owns, so a validator that lets a
// range past its bytes through shows up under the address sanitizer.
volatile uint32_t g_sink = 0;

void ReadRange(const uint8_t* data, uint64_t size)
{
    uint32_t sum = 0;
    for (uint64_t i = 0; i < size; ++i)
        sum += data[i];
    g_sink = g_sink + sum;
}

void UseDeclaration(const KeRenderVertexDeclaration& declaration)
{
    g_sink = g_sink + declaration.GetStride(0) + declaration.GetStride(1);
    ReadRange(reinterpret_cast<const uint8_t*>(declaration.GetElements()),
              uint64_t(declaration.GetElementCount()) * sizeof(KeRenderVertexDeclarationStream));
}

void RegisterPack(const uint8_t* cpuBytes, size_t cpuSize, const std::vector<uint8_t>& gpuBytes)
{
    if (cpuSize > 1u << 20)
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
        KeCoreRefPtr<KeRenderVertexDeclaration> declaration =
            database.FindResourceByName<KeRenderVertexDeclaration>("fuzz.vertexdecl.ribbon");
        if (declaration)
            UseDeclaration(*declaration);
        database.UnregisterData(cpu, uint32_t(cpuSize), gpu, uint32_t(gpuBytes.size()));
    }
    ::operator delete(cpu, std::align_val_t(16));
    ::operator delete(gpu, std::align_val_t(16));
}

template <class T>
void CheckStreamImage(const uint8_t* data, size_t size)
{
    constexpr size_t k_image = T::k_imageSize;
    if (size < k_image)
        return;
    uint8_t* image = static_cast<uint8_t*>(::operator new(k_image, std::align_val_t(16)));
    const size_t gpuSize = size - k_image;
    uint8_t* gpu = static_cast<uint8_t*>(::operator new(gpuSize + 1, std::align_val_t(16)));
    std::memcpy(image, data, k_image);
    if (gpuSize)
        std::memcpy(gpu, data + k_image, gpuSize);
    // Relocate the two pointer slots the way the database would, bounded as it is.
    uint64_t dataOffset = 0, packetOffset = 0;
    std::memcpy(&dataOffset, image + 24, 8);
    std::memcpy(&packetOffset, image + 32, 8);
    dataOffset &= 0xFFFFFFFFu;
    packetOffset &= 0xFFFFFFFFu;
    if (dataOffset <= gpuSize && packetOffset <= k_image)
    {
        const uint64_t dataAddress = uint64_t(reinterpret_cast<uintptr_t>(gpu + dataOffset));
        const uint64_t packetAddress = uint64_t(reinterpret_cast<uintptr_t>(image + packetOffset));
        std::memcpy(image + 24, &dataAddress, 8);
        std::memcpy(image + 32, &packetAddress, 8);
        if (T::ValidateResource(image, uint32_t(k_image), gpu, uint32_t(gpuSize)))
        {
            const T* stream = reinterpret_cast<const T*>(image);
            ReadRange(stream->m_platform.m_pData, stream->m_platform.GetNeededSize());
        }
    }
    ::operator delete(image, std::align_val_t(16));
    ::operator delete(gpu, std::align_val_t(16));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static std::vector<uint8_t> s_gpu;
    static const std::vector<uint8_t> s_pack = BuildSoundPack(s_gpu);
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode == 0)
    {
        RegisterPack(data, size, s_gpu);
        return 0;
    }
    if (mode == 1)
    {
        CheckStreamImage<KeRenderVertexStream>(data, size);
        CheckStreamImage<KeRenderIndexStream>(data, size);
        return 0;
    }
    std::vector<uint8_t> pack = s_pack;
    for (size_t i = 0; i + 3 <= size; i += 3)
    {
        const uint16_t offset = uint16_t(data[i] | (data[i + 1] << 8));
        pack[offset % pack.size()] = data[i + 2];
    }
    RegisterPack(pack.data(), pack.size(), s_gpu);
    return 0;
}
