#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/scene/KeSceneNodeBase.h"

#include <cstdint>

class KeResourceChunkWriter;
class KeResourceDatabase;

// Node images: the stored form of scene-node definitions inside resource packs,
// and the table of live definitions built from them.
//
// A definition chunk's payload is the byte image of its class (layout below). It
// is never used as an object: the chunk handler RegisterSceneNode<T> constructs a
// real T, reads the image's fields into it by offset (the image's virtual-table
// word is neither read nor written), records it here under the image's address
// and links it under the live node of its parent image. The validator that the
// database runs first refuses images whose sizes, strings or links do not check
// out, so a corrupt pack is rejected before anything is built from it. When the
// pack is unregistered the live definition leaves its tree and the table; nodes
// instanced from it keep it alive through their counted definition link.
//
// Lookups: KeResourceDatabase::FindResourceByName returns the image, which is no
// object; use FindDefinition (by resource name) or Find (by image address).
//
// Threads: the handlers run where the database registers packs (file or game
// thread); the table is guarded by its own mutex. The live nodes are game-thread
// objects once registered.
class KeSceneNodeImage
{
public:
    // Base part (160 bytes).
    static constexpr uint32_t k_offVTable = 0;
    static constexpr uint32_t k_offRefCount = 8;
    static constexpr uint32_t k_offCountedName = 16;
    static constexpr uint32_t k_offVisClassA = 40;
    static constexpr uint32_t k_offVisClassB = 44;
    static constexpr uint32_t k_offParent = 48;
    static constexpr uint32_t k_offFirstChild = 56;
    static constexpr uint32_t k_offNextSibling = 64;
    static constexpr uint32_t k_offPrevSibling = 72;
    static constexpr uint32_t k_offDefinition = 80;
    static constexpr uint32_t k_offScene = 88;
    static constexpr uint32_t k_offUpdateWindow = 96;
    static constexpr uint32_t k_offFlags = 104;
    static constexpr uint32_t k_offName = 112;
    static constexpr uint32_t k_offDefinitionString = 136;
    static constexpr uint32_t k_baseSize = 160;
    // Transform part (432 bytes in all).
    static constexpr uint32_t k_offLocal = 160;
    static constexpr uint32_t k_offWorld = 224;
    static constexpr uint32_t k_offSavedLocal = 288;
    static constexpr uint32_t k_offRenderWorld = 352;
    static constexpr uint32_t k_offAttachIndex = 416;
    static constexpr uint32_t k_offWorldDirty = 420;
    static constexpr uint32_t k_offTransformChanged = 424;
    static constexpr uint32_t k_transformSize = 432;
    // Stored string: 64-bit text pointer, u32 hash, u32 length, u32 capacity.
    static constexpr uint32_t k_stringSize = 24;
    // Deepest parent chain a loaded definition may have: the tree walks recurse
    // once per level, so hostile packs must not choose the depth.
    static constexpr uint32_t k_maxDepth = 128;

    // Field readers (no alignment assumed). The caller has checked the bounds.
    static uint32_t ReadU32(const unsigned char* image, uint32_t offset);
    static uint64_t ReadU64(const unsigned char* image, uint32_t offset);
    static KeMatrix4 ReadMatrix(const unsigned char* image, uint32_t offset);
    // 1 when the stored string at offset is null (length 0) or names length
    // characters plus a terminator inside [image, image + size).
    static uint32_t CheckString(const unsigned char* image, uint32_t size, uint32_t offset);
    // Copies a checked stored string into out (owned).
    static void ReadString(const unsigned char* image, uint32_t offset, KeStringT<char>& out);

    // Writes node as a definition chunk (its class's image, resource name
    // resourceName) for the pack compiler and tests. parentName names the parent
    // definition's resource (written earlier), or null for a top-level definition;
    // parentClass must be the class name of the parent's chunk, because the loader
    // resolves a reference only to an object of the class the reference names.
    // Only KeSceneNodeBase, KeSceneNodeTransform and the camera, collision,
    // light and entity definitions have images here. Returns 1, or 0 for another
    // class or a writer error.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* resourceName, const KeSceneNodeBase& node,
                               const char* parentName, const char* parentClass);

    // ---- Table of live definitions -------------------------------------------------
    // Records node (counted) as the live object of image. Returns 0 when the image
    // is already recorded or the table could not grow.
    static uint32_t Add(const void* image, KeSceneNodeBase* node);
    // The live node of an image address, or null.
    static KeSceneNodeBase* Find(const void* image);
    // Forgets the image; returns the node it held (the caller's reference).
    static KeCoreRefPtr<KeSceneNodeBase> Remove(const void* image);
    // The live definition registered under a resource name, or null.
    static KeCoreRefPtr<KeSceneNodeBase> FindDefinition(const KeResourceDatabase& database, const char* name);
    static uint32_t GetCount();
    // Depth of a loaded node's parent chain (0 for a top-level definition).
    static uint32_t GetDepth(const KeSceneNodeBase* node);

    // Forgets every image and dissolves the definition trees; nodes instanced from
    // them keep their definitions alive. Packs registered afterwards start afresh.
    static void Clear();

    // Installs the validators and the register and unregister handlers of the node
    // chunk types this program knows (version 0, flag 1). RemoveHandlers takes them
    // out again and clears the table: without handlers nothing would forget the
    // images of packs unloaded later.
    static void InstallHandlers(KeResourceDatabase& database);
    static void RemoveHandlers(KeResourceDatabase& database);
};

// Chunk handlers of a node class T (T derives from KeSceneNodeBase and has
// ValidateImage, ReadImage and an ordinary constructor).
template <class T>
uint32_t ValidateSceneNode(const void* payload, uint32_t size, const void*, uint32_t)
{
    return T::ValidateImage(static_cast<const unsigned char*>(payload), size);
}

template <class T>
void RegisterSceneNode(void* payload, uint32_t size, void*, uint32_t, void*)
{
    // A pack registered again keeps the nodes built the first time.
    if (KeSceneNodeImage::Find(payload))
        return;
    KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<T>());
    if (node == nullptr)
        return;
    // Until RegisterResource the node only points at its parent (it is in no child
    // list), so dropping it on a failure below unlinks nothing.
    if (!node->ReadImage(static_cast<const unsigned char*>(payload), size))
        return;
    if (!KeSceneNodeImage::Add(payload, node))
        return;
    node->RegisterResource();
}

template <class T>
void UnRegisterSceneNode(void* payload, uint32_t, void*, uint32_t, void*)
{
    KeCoreRefPtr<KeSceneNodeBase> node = KeSceneNodeImage::Remove(payload);
    if (node == nullptr)
        return;
    node->UnRegisterResource();
    node->RemoveFromParent(1);
}
