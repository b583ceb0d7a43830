// Entity-definition packs through the scene's chunk handlers: a corrupt record
// array, parent index, variant array or reference kind must be refused before a
// definition is built, and every definition that is built must survive
// instancing with extra placements, a frame of traversal, transform updates and
// a gather, and the pack going away.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream with no ".gpu" part.
// First byte 1 -> u32 ".cpu" size, the ".cpu" stream, then the ".gpu" stream:
// a whole pack (the seeds hold the demo entities pack, crate included, whose
// models and textures need their .gpu part to get past the first chunk; the
// resources no handler here takes are passed over). Otherwise the rest is a list
// of (u16 offset, u8 value) patches applied to a sound pack of two entities,
// which reaches the record checks far more often than random bytes do.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::vector<uint8_t> BuildSoundPack()
{
    KeResourceChunkWriter writer;
    using Record = KeSceneNodeDefEntity::Record;
    using Reference = KeSceneNodeDefEntity::Reference;
    Record records[3];
    records[1].m_uParent = 0;
    records[1].m_local = KeMatrix4::Translation({0, 1, 0, 1});
    records[1].m_entity = records[1].m_local;
    records[2].m_uParent = 1;
    Reference references[6];
    references[0].m_uKind = 0;
    references[0].m_uNameHash = KeNameHashFolded("models.model.cube");
    references[1].m_uKind = 4;
    references[1].m_uNameHash = KeNameHashFolded("props.collision.crate");
    references[4].m_uKind = 1;
    references[4].m_uNameHash = KeNameHashFolded("models.model.hill");
    writer.AllowExternalReference(references[0].m_uNameHash);
    writer.AllowExternalReference(references[1].m_uNameHash);
    writer.AllowExternalReference(references[4].m_uNameHash);
    KeCoreRefPtr<KeSceneNodeDefEntity> entity(KeCoreAllocator::New<KeSceneNodeDefEntity>());
    entity->SetRecords(records, 3, references, 2);
    entity->SetLocalTransform(KeMatrix4::Translation({1, 2, 3, 1}));
    KeSceneNodeImage::WriteChunk(writer, "yard.entity.a", *entity, nullptr, nullptr);
    entity->SetRecords(records, 1, references, 1);
    KeSceneNodeImage::WriteChunk(writer, "yard.entity.b", *entity, nullptr, nullptr);
    const char* names[] = {"yard.entity.a", "yard.entity.b"};
    const char* classes[] = {"KeSceneNodeDefEntity", "KeSceneNodeDefEntity"};
    KeSceneFile::WriteChunk(writer, "yard.scene", names, classes, 2);
    return writer.GetCpu();
}

KeResourceDatabase& Database()
{
    static KeResourceDatabase* database = nullptr;
    if (!database)
    {
        database = KeCoreAllocator::New<KeResourceDatabase>();
        KeSceneNodeImage::InstallHandlers(*database);
    }
    return *database;
}

void UseLoadedNodes(KeResourceDatabase& database)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    // The scene file of the sound pack, or of the demo pack (by hash, as the viewer finds it).
    KeCoreRefPtr<KeSceneFile> file = database.FindResourceByName<KeSceneFile>("yard.scene");
    if (!file)
        file = KeCoreRefPtr<KeSceneFile>(static_cast<KeSceneFile*>(
            database.FindResourceByHash(KeNameHashFolded("entities.file"), KeNameHash("KeSceneFile"))));
    if (file)
    {
        for (uint32_t i = 0; i < file->GetNodeCount(); ++i)
        {
            KeSceneNodeBase* definition = file->GetNode(i);
            if (!definition)
                continue;
            KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance("listed", scene);
            if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
            {
                KeSceneNodeEntity& entity = static_cast<KeSceneNodeEntity&>(*node);
                entity.AddInstance();
                entity.AddInstance();
            }
        }
    }
    scene->TraverseUpdate();
    scene->UpdateWorldTransforms();
    static KeRenderContext context;
    KeSceneNodeRenderContext renderContext;
    const unsigned int masks[] = {0x14, 0x80000012, 0x20};
    renderContext.SetLists(3, masks);
    renderContext.RenderThreadGather(context, *scene, 1, 0);
    renderContext.RenderThreadGather(context, *scene, 0, 0);
    scene->RemoveFromParent(1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::vector<uint8_t> sound = BuildSoundPack();
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> gpuBytes;
    if (data[0] == 0)
    {
        bytes.assign(data + 1, data + size);
    }
    else if (data[0] == 1 && size >= 5)
    {
        uint32_t cpuPart = 0;
        std::memcpy(&cpuPart, data + 1, 4);
        if (cpuPart > size - 5)
            return 0;
        bytes.assign(data + 5, data + 5 + cpuPart);
        gpuBytes.assign(data + 5 + cpuPart, data + size);
    }
    else
    {
        bytes = sound;
        for (size_t i = 1; i + 3 <= size; i += 3)
        {
            const uint32_t offset = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
            if (offset < bytes.size())
                bytes[offset] = data[i + 2];
        }
    }
    if (bytes.empty())
        return 0;
    const uint32_t cpuSize = uint32_t(bytes.size());
    uint8_t* cpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(cpuSize, 16));
    if (!cpu)
        return 0;
    std::memcpy(cpu, bytes.data(), cpuSize);
    const uint32_t gpuSize = uint32_t(gpuBytes.size());
    uint8_t* gpu = gpuSize ? static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(gpuSize, 16)) : nullptr;
    if (gpuSize && !gpu)
    {
        KeCoreAllocator::ms_pFreeFunc(cpu);
        return 0;
    }
    if (gpu)
        std::memcpy(gpu, gpuBytes.data(), gpuSize);

    KeResourceDatabase& database = Database();
    KeCoreInterlockedS32 done;
    char error[KeResourceDatabase::k_ErrorTextSize];
    database.RegisterData(cpu, cpuSize, gpu, gpuSize, &done, 2, error, sizeof(error));
    // Every pass handles at least one chunk, so this ends.
    while (done.Get() == 0)
        database.Update();
    if (done.Get() == KeResourceDatabase::k_DoneLoaded)
        UseLoadedNodes(database);
    database.UnregisterData(cpu, cpuSize, gpu, gpuSize);
    // Nothing of the pack may stay findable once it is gone.
    if (KeSceneNodeImage::GetCount() != 0)
        __builtin_trap();
    KeCoreAllocator::ms_pFreeFunc(cpu);
    if (gpu)
        KeCoreAllocator::ms_pFreeFunc(gpu);
    return 0;
}
