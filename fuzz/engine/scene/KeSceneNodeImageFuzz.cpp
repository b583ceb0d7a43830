// Node-definition packs (transforms, camera, collision and light definitions)
// through the scene's chunk handlers: corrupt images must be
// refused before a node is built, and every node that is built must survive
// instancing, a frame of traversal and transform updates, and the pack going away.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream. Otherwise the rest is a
// list of (u16 offset, u8 value) patches applied to a sound pack of a small
// definition tree and its scene file, which reaches the node checks far more
// often than random bytes do.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/render/KeRenderContext.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneNodeDefCamera.h"
#include "engine/scene/KeSceneNodeDefCollision.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeTransform.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
std::vector<uint8_t> BuildSoundPack()
{
    KeResourceChunkWriter writer;
    KeCoreRefPtr<KeSceneNodeTransform> transform(KeCoreAllocator::New<KeSceneNodeTransform>());
    KeCoreRefPtr<KeSceneNodeBase> base(KeCoreAllocator::New<KeSceneNodeBase>());
    transform->SetNodeName("root");
    transform->SetDefinitionString("placed");
    transform->SetLocalTransform(KeMatrix4::Translation({1, 2, 3, 1}));
    base->SetNodeName("group");
    KeSceneNodeImage::WriteChunk(writer, "root", *transform, nullptr, nullptr);
    KeSceneNodeImage::WriteChunk(writer, "root.group", *base, "root", "KeSceneNodeTransform");
    KeSceneNodeImage::WriteChunk(writer, "root.group.leaf", *transform, "root.group", "KeSceneNodeBase");
    KeSceneNodeImage::WriteChunk(writer, "root.light", *transform, "root", "KeSceneNodeTransform");
    KeCoreRefPtr<KeSceneNodeDefCamera> eye(KeCoreAllocator::New<KeSceneNodeDefCamera>());
    eye->SetLocalTransform(KeMatrix4::Translation({0, 1, 5, 1}));
    KeSceneNodeImage::WriteChunk(writer, "root.eye", *eye, "root", "KeSceneNodeTransform");
    // A collision definition whose resource is not in the pack: its instances get a
    // body without a shape.
    KeCoreRefPtr<KeSceneNodeDefCollision> floor(KeCoreAllocator::New<KeSceneNodeDefCollision>());
    floor->SetCollisionResource(nullptr, 0x1234u);
    KeSceneNodeImage::WriteChunk(writer, "root.floor", *floor, "root", "KeSceneNodeTransform");
    // A light definition whose light is not in the pack: its lights light nothing.
    KeCoreRefPtr<KeSceneNodeDefLight> lamp(KeCoreAllocator::New<KeSceneNodeDefLight>());
    lamp->SetLightResource(nullptr, 0x5678u);
    lamp->SetLocalTransform(KeMatrix4::Translation({0, 2, 0, 1}));
    KeSceneNodeImage::WriteChunk(writer, "root.lamp", *lamp, "root", "KeSceneNodeTransform");
    const char* names[] = {"root", "root.light"};
    const char* classes[] = {"KeSceneNodeTransform", "KeSceneNodeTransform"};
    KeSceneFile::WriteChunk(writer, "root.scene", names, classes, 2);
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
    KeCoreRefPtr<KeSceneFile> file = database.FindResourceByName<KeSceneFile>("root.scene");
    const char* names[] = {"root",     "root.group", "root.group.leaf", "root.light",
                           "root.eye", "root.floor", "root.lamp"};
    for (const char* name : names)
    {
        KeCoreRefPtr<KeSceneNodeBase> definition = KeSceneNodeImage::FindDefinition(database, name);
        if (definition)
            definition->Instance(nullptr, scene);
    }
    if (file)
    {
        for (uint32_t i = 0; i < file->GetNodeCount(); ++i)
        {
            if (KeSceneNodeBase* node = file->GetNode(i))
                node->Instance("listed", scene);
        }
    }
    scene->TraverseUpdate();
    scene->UpdateWorldTransforms();
    static KeRenderContext context;
    KeSceneNodeRenderContext renderContext;
    const unsigned int masks[] = {0x14};
    renderContext.SetLists(1, masks);
    renderContext.RenderThreadGather(context, *scene, 1, 0);
    scene->RemoveFromParent(1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    static const std::vector<uint8_t> sound = BuildSoundPack();
    std::vector<uint8_t> bytes;
    if (data[0] == 0)
    {
        bytes.assign(data + 1, data + size);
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

    KeResourceDatabase& database = Database();
    KeCoreInterlockedS32 done;
    char error[KeResourceDatabase::k_ErrorTextSize];
    database.RegisterData(cpu, cpuSize, nullptr, 0, &done, 2, error, sizeof(error));
    // Every pass handles at least one chunk, so this ends.
    while (done.Get() == 0)
        database.Update();
    if (done.Get() == KeResourceDatabase::k_DoneLoaded)
        UseLoadedNodes(database);
    database.UnregisterData(cpu, cpuSize, nullptr, 0);
    // Nothing of the pack may stay findable once it is gone.
    if (KeSceneNodeImage::GetCount() != 0)
        __builtin_trap();
    KeCoreAllocator::ms_pFreeFunc(cpu);
    return 0;
}
