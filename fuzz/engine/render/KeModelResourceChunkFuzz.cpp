// Model and model-light chunks: a corrupt image must be refused before anything
// follows its pointers, and an accepted one must be drawable in full: every
// segment's index range, every index plus its base vertex, inside its streams.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream registered after the
// materials pack, with the sound model's .gpu bytes. Otherwise the rest is a list
// of (u16 offset, u8 value) patches applied to a sound pack of one model and one
// light, which reaches the deeper checks far more often than random bytes do.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{
uint32_t Hash(const char* name)
{
    return KeNameHash(KeResourceChunkWriter::FoldName(name).c_str());
}

// Two materials of 35 passes without shaders, registered once and kept.
std::vector<uint8_t> MaterialPack()
{
    KeResourceChunkWriter writer;
    for (const char* name : {"fuzz.material.a", "fuzz.material.b"})
    {
        KeRenderMaterial::ChunkDesc desc;
        desc.m_pName = name;
        desc.m_passes.resize(35);
        KeRenderMaterial::WriteChunk(writer, desc);
    }
    return writer.GetCpu();
}

std::vector<uint8_t> SoundPack(std::vector<uint8_t>& outGpu)
{
    KeResourceChunkWriter writer;
    writer.AllowExternalReference(Hash("fuzz.material.a"));
    writer.AllowExternalReference(Hash("fuzz.material.b"));
    KeModelResourceModel::ChunkDesc model;
    model.m_pName = "fuzz.model.m";
    model.m_vertexStride = 12;
    for (uint32_t copy = 0; copy < 2; ++copy)
    {
        const float corners[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(corners);
        model.m_vertices.insert(model.m_vertices.end(), bytes, bytes + sizeof(corners));
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            model.m_indices.push_back(uint16_t(i + copy * 4));
    }
    KeModelResourceModel::ChunkDesc::Segment first;
    first.m_triangleCount = 2;
    first.m_vertexCount = 8;
    first.m_instanceCopies = 2;
    KeModelResourceModel::ChunkDesc::Segment second = first;
    second.m_materialIndex = 1;
    second.m_instanceCopies = 1;
    second.m_triangleCount = 1;
    second.m_baseVertex = 4;
    model.m_segments = {first, second};
    model.m_materialHashes = {Hash("fuzz.material.a"), Hash("fuzz.material.b")};
    KeModelResourceModel::WriteChunk(writer, model);
    KeModelResourceLight::ChunkDesc light;
    light.m_pName = "fuzz.light.l";
    light.m_type = eKeLightType_Spot;
    KeModelResourceLight::WriteChunk(writer, light);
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
        KeModelManager::InstallHandlers(*database);
        static std::vector<uint8_t> materials = MaterialPack();
        uint8_t* cpu = static_cast<uint8_t*>(::operator new(materials.size(), std::align_val_t(16)));
        std::memcpy(cpu, materials.data(), materials.size());
        database->RegisterData(cpu, uint32_t(materials.size()), nullptr, 0, nullptr, 0xFFFFFFFFu);
    }
    return *database;
}

volatile uint32_t g_sink = 0;

// Reads everything a draw of each segment reads.
void UseModel(const KeModelResourceModel& model)
{
    uint32_t sum = 0;
    for (uint32_t s = 0; s < model.GetSegmentCount(); ++s)
    {
        const KeModelResourceModelSegment& segment = model.GetSegment(s);
        const uint32_t copies = segment.m_instanceCopies > 1 ? segment.m_instanceCopies : 1u;
        // Index data sits wherever the chunk put it, so it may be unaligned.
        const uint8_t* indices = segment.m_pIndexStream->m_platform.m_pData;
        const KeRenderVertexStream& stream = segment.m_pVertexStreams[0];
        for (uint64_t i = 0; i < uint64_t(segment.m_triangleCount) * 3u * copies; ++i)
        {
            uint16_t index = 0;
            std::memcpy(&index, indices + (segment.m_platform.m_firstIndex + i) * sizeof(uint16_t), sizeof(index));
            const uint32_t vertex = index + segment.m_platform.m_baseVertex;
            sum += stream.m_platform.m_pData[uint64_t(vertex) * stream.GetPacket().m_stride];
        }
        sum += model.GetMaterial(segment.m_materialIndex)->GetPassCount() + model.GetMaterialFlags(s);
    }
    g_sink = g_sink + sum;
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
        KeCoreRefPtr<KeModelResourceModel> model = database.FindResourceByName<KeModelResourceModel>("fuzz.model.m");
        if (model)
            UseModel(*model);
        KeCoreRefPtr<KeModelResourceLight> light = database.FindResourceByName<KeModelResourceLight>("fuzz.light.l");
        if (light)
            g_sink = g_sink + uint32_t(light->GetType()) + uint32_t(light->GetName().GetLength());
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
    static std::vector<uint8_t> s_gpu;
    static const std::vector<uint8_t> s_pack = SoundPack(s_gpu);
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode == 0)
    {
        RegisterPack(data, size, s_gpu);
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
