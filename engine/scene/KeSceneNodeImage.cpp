/*
 * Writes scene-node definitions as byte images, reads fields back out of such images, and keeps
 * one process-wide table from image address to the live node built from it. WriteChunk makes the
 * chunk under a hashed class name, and InstallHandlers ties the same hash to the handlers that
 * validate it, build the node and record it through Add. Unregistering a pack takes the node out
 * through Remove. The table functions lock one mutex, and Clear releases it before unlinking
 * nodes. RemoveHandlers has to mirror InstallHandlers entry by entry.
 */
#include "engine/scene/KeSceneNodeImage.h"

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneNodeDefCamera.h"
#include "engine/scene/KeSceneNodeDefCollision.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeTransform.h"

#include <cstring>

namespace
{
// m_nodes is touched only while m_mutex is held. Each entry holds a counted reference, so a
// recorded definition stays alive at least until its entry goes.
struct ImageTable
{
    KeCoreMutex m_mutex;
    KeCoreMap<const void*, KeCoreRefPtr<KeSceneNodeBase>> m_nodes;
};

// Made on first use and never destroyed: handlers may run until the very end,
// and live definitions must not be freed after the allocator has gone.
ImageTable& GetTable()
{
    // The language runs this initialisation once even if several threads arrive together, so the
    // mutex exists before anyone can lock it.
    static ImageTable* table = new ImageTable();
    return *table;
}

// Must give the same hash as WriteChunk stores for the class; otherwise a chunk would not meet its
// handlers.
uint32_t TypeId(const char* className)
{
    return KeNameHash(className);
}

// The scene file's chunk needs no work: the entry only makes the database accept
// and name it.
void RegisterSceneFile(void*, uint32_t, void*, uint32_t, void*) {}
} // namespace

// Copies the bytes instead of casting the pointer, because a typed load from an arbitrary offset
// could break alignment and aliasing rules. The value is taken in the machine's own byte order.
uint32_t KeSceneNodeImage::ReadU32(const unsigned char* image, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, image + offset, sizeof(value));
    return value;
}

uint64_t KeSceneNodeImage::ReadU64(const unsigned char* image, uint32_t offset)
{
    uint64_t value;
    std::memcpy(&value, image + offset, sizeof(value));
    return value;
}

// Rows lie 16 bytes apart, so row 2 of the matrix at k_offWorld (224) is read from offset 256. The
// whole matrix takes 64 bytes.
KeMatrix4 KeSceneNodeImage::ReadMatrix(const unsigned char* image, uint32_t offset)
{
    KeMatrix4 matrix;
    for (unsigned int row = 0; row < 4; ++row)
    {
        float values[4];
        std::memcpy(values, image + offset + row * 16u, sizeof(values));
        matrix.r[row] = {values[0], values[1], values[2], values[3]};
    }
    return matrix;
}

uint32_t KeSceneNodeImage::CheckString(const unsigned char* image, uint32_t size, uint32_t offset)
{
    // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus 24 would wrap to 8 and
    // pass.
    if (uint64_t(offset) + k_stringSize > size)
        return 0;
    const uint64_t text = ReadU64(image, offset);
    const uint32_t length = ReadU32(image, offset + 12);
    if (text == 0)
        return length == 0 ? 1u : 0u;
    const uintptr_t start = reinterpret_cast<uintptr_t>(image);
    // The stored text is an absolute address, not an offset. Testing it against the start first
    // keeps the unsigned subtraction from wrapping.
    if (text < start || text - start >= size)
        return 0;
    const uint64_t at = text - start;
    // The extra 1 is the terminator. With size 200 and text at 190, length 9 ends exactly at 200
    // and passes, while length 10 gives 201 and fails.
    if (at + uint64_t(length) + 1 > size)
        return 0;
    return image[at + length] == 0 ? 1u : 0u;
}

// Requires that CheckString has accepted this string, since the stored address is followed without
// another test. The stored hash is not used.
void KeSceneNodeImage::ReadString(const unsigned char* image, uint32_t offset, KeStringT<char>& out)
{
    const uint64_t text = ReadU64(image, offset);
    const uint32_t length = ReadU32(image, offset + 12);
    // Whatever out held before is dropped here, so a reused string does not keep its old text.
    if (text == 0 || length == 0)
    {
        out.IntDeleteAll();
        return;
    }
    out.IntAssign(reinterpret_cast<const char*>(uintptr_t(text)), length);
}

// Picks the image size from the node's exact class, lays out the fixed fields, then appends
// strings and, for entities, records. An unsupported class returns before the writer is touched.
uint32_t KeSceneNodeImage::WriteChunk(KeResourceChunkWriter& writer, const char* resourceName,
                                      const KeSceneNodeBase& node, const char* parentName, const char* parentClass)
{
    const KeSceneRTTI* type = node.GetActualClassRTTI();
    // The RTTI addresses are compared for identity, so a subclass of a listed class is refused
    // instead of being stored with its extra fields missing. A camera has no fields of its own
    // here and shares the transform size. A new class needs a branch here as well as its handlers.
    uint32_t size = 0;
    if (type == &KeSceneNodeBase::ms_RTTI)
        size = k_baseSize;
    else if (type == &KeSceneNodeTransform::ms_RTTI || type == &KeSceneNodeDefCamera::ms_RTTI)
        size = k_transformSize;
    else if (type == &KeSceneNodeDefCollision::ms_RTTI)
        size = KeSceneNodeDefCollision::k_imageSize;
    else if (type == &KeSceneNodeDefLight::ms_RTTI)
        size = KeSceneNodeDefLight::k_imageSize;
    else if (type == &KeSceneNodeDefEntity::ms_RTTI)
        size = KeSceneNodeDefEntity::k_imageSize;
    else
        return 0;
    // The chunk's type is the hash of the class name, which is how the database later finds the
    // handlers for it.
    if (!writer.BeginObject(KeNameHash(type->GetName().GetText()), 0, resourceName, 1))
        return 0;
    // BeginObject laid out the table slot, the count and the counted name.
    writer.Alloc(size - writer.GetPayloadSize(), 8);
    // The visibility classes are written as fixed values, not taken from the node.
    writer.PutU32(k_offVisClassA, 0);
    writer.PutU32(k_offVisClassB, 0xFFFFFFFFu);
    // The parent's name goes through the folded hash, as in FindDefinition, but its class through
    // the plain one. Leaving parentClass null is right only when the parent's chunk is a
    // KeSceneNodeBase.
    if (parentName)
        writer.PutReference(k_offParent, KeNameHash(parentClass ? parentClass : "KeSceneNodeBase"),
                            KeNameHashFolded(parentName));
    writer.PutU32(k_offFlags, node.GetNodeBaseFlags());
    // The size decides whether there is a transform part: a base node (160) skips this block,
    // while a transform or camera (432) enters it. The cast relies on every larger image belonging
    // to a transform class.
    if (size >= k_transformSize)
    {
        const KeSceneNodeTransform& transform = static_cast<const KeSceneNodeTransform&>(node);
        const KeMatrix4* matrices[4] = {&transform.GetLocalTransform(), &transform.GetWorldTransform(),
                                        &transform.GetSavedLocalTransform(), &transform.GetRenderWorldTransform()};
        const uint32_t offsets[4] = {k_offLocal, k_offWorld, k_offSavedLocal, k_offRenderWorld};
        for (unsigned int m = 0; m < 4; ++m)
        {
            // Four rows of 16 bytes fill each matrix slot exactly: the world matrix starts at 224,
            // its last row at 272, and the saved local matrix follows at 288.
            for (unsigned int row = 0; row < 4; ++row)
                writer.PutBytes(offsets[m] + row * 16u, &matrices[m]->r[row], 16);
        }
        writer.PutU32(k_offAttachIndex, transform.GetAttachIndex());
        // Both flags are stored as 1 whatever the node's present state.
        writer.PutU32(k_offWorldDirty, 1);
        writer.PutU32(k_offTransformChanged, 1);
    }
    if (type == &KeSceneNodeDefCollision::ms_RTTI)
        writer.PutU32(KeSceneNodeDefCollision::k_offCollisionResource,
                      static_cast<const KeSceneNodeDefCollision&>(node).GetCollisionResourceHash());
    if (type == &KeSceneNodeDefLight::ms_RTTI)
        writer.PutU32(KeSceneNodeDefLight::k_offLightResource,
                      static_cast<const KeSceneNodeDefLight&>(node).GetLightResourceHash());
    // Strings last: their characters go behind the fixed fields.
    writer.PutStoredString(k_offName, node.GetNodeName().IsEmpty() ? nullptr : node.GetNodeName().GetText());
    // Empty strings are handed over as null, and CheckString accepts a null text only with length
    // 0.
    writer.PutStoredString(k_offDefinitionString,
                           node.GetDefinitionString().IsEmpty() ? nullptr : node.GetDefinitionString().GetText());
    if (type == &KeSceneNodeDefEntity::ms_RTTI &&
        !static_cast<const KeSceneNodeDefEntity&>(node).WriteRecords(writer))
        return 0;
    return writer.EndChunk();
}

// The lookup and the insertion share one lock, so two threads cannot both record the same image. A
// second Add leaves the first node in place and returns 0.
uint32_t KeSceneNodeImage::Add(const void* image, KeSceneNodeBase* node)
{
    if (!image || !node)
        return 0;
    ImageTable& table = GetTable();
    KeCoreMutexLock lock(table.m_mutex);
    if (table.m_nodes.Find(image))
        return 0;
    return table.m_nodes.Insert(image, KeCoreRefPtr<KeSceneNodeBase>(node));
}

// The raw pointer carries no reference of its own: it is good only while the table or another
// owner still holds the node.
KeSceneNodeBase* KeSceneNodeImage::Find(const void* image)
{
    if (!image)
        return nullptr;
    ImageTable& table = GetTable();
    KeCoreMutexLock lock(table.m_mutex);
    const auto* pair = table.m_nodes.Find(image);
    return pair ? pair->m_value.Get() : nullptr;
}

KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeImage::Remove(const void* image)
{
    ImageTable& table = GetTable();
    KeCoreMutexLock lock(table.m_mutex);
    const unsigned int index = table.m_nodes.FindIndex(image);
    if (index == 0xFFFFFFFFu)
        return nullptr;
    // This copy is taken before the entry is erased. Without it the erase could drop the last
    // reference and destroy the node while the mutex is held.
    KeCoreRefPtr<KeSceneNodeBase> node = table.m_nodes[index].m_value;
    table.m_nodes.RemoveAtIndex(index);
    return node;
}

// Goes from name to folded hash, from hash to image address in the database, and from there to the
// live node through Find. The result is counted, so the caller may keep it after the pack is
// unregistered.
KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeImage::FindDefinition(const KeResourceDatabase& database, const char* name)
{
    if (!name)
        return nullptr;
    return KeCoreRefPtr<KeSceneNodeBase>(Find(database.FindResourceByHash(KeNameHashFolded(name))));
}

// The count is a snapshot and may be out of date once the lock is released.
uint32_t KeSceneNodeImage::GetCount()
{
    ImageTable& table = GetTable();
    KeCoreMutexLock lock(table.m_mutex);
    return table.m_nodes.GetCount();
}

// Counts ancestors, so a child of a top-level definition gives 1 and a null node gives 0. A chain
// longer than k_maxDepth stops at 129, which callers can read as too deep.
uint32_t KeSceneNodeImage::GetDepth(const KeSceneNodeBase* node)
{
    uint32_t depth = 0;
    for (const KeSceneNodeBase* p = node ? node->GetParent() : nullptr; p; p = p->GetParent())
    {
        // Loaded trees are bounded at registration; the cap only guards the walk.
        if (++depth > k_maxDepth)
            break;
    }
    return depth;
}

// Each node class gets a validate, a register and an unregister handler, all instantiated for the
// class whose id they are filed under; mixing them up would read an image with another class's
// layout.
void KeSceneNodeImage::InstallHandlers(KeResourceDatabase& database)
{
    const uint32_t baseId = TypeId("KeSceneNodeBase");
    const uint32_t transformId = TypeId("KeSceneNodeTransform");
    const uint32_t fileId = TypeId("KeSceneFile");
    const uint32_t collisionId = TypeId("KeSceneNodeDefCollision");
    const uint32_t cameraId = TypeId("KeSceneNodeDefCamera");
    const uint32_t lightId = TypeId("KeSceneNodeDefLight");
    database.AddValidateHandler(lightId, &ValidateSceneNode<KeSceneNodeDefLight>);
    database.AddRegisterHandler(lightId, &RegisterSceneNode<KeSceneNodeDefLight>, 0, 1);
    database.AddUnRegisterHandler(lightId, &UnRegisterSceneNode<KeSceneNodeDefLight>, 1);
    const uint32_t entityId = TypeId("KeSceneNodeDefEntity");
    database.AddValidateHandler(entityId, &ValidateSceneNode<KeSceneNodeDefEntity>);
    database.AddRegisterHandler(entityId, &RegisterSceneNode<KeSceneNodeDefEntity>, 0, 1);
    database.AddUnRegisterHandler(entityId, &UnRegisterSceneNode<KeSceneNodeDefEntity>, 1);
    database.AddValidateHandler(cameraId, &ValidateSceneNode<KeSceneNodeDefCamera>);
    database.AddRegisterHandler(cameraId, &RegisterSceneNode<KeSceneNodeDefCamera>, 0, 1);
    database.AddUnRegisterHandler(cameraId, &UnRegisterSceneNode<KeSceneNodeDefCamera>, 1);
    database.AddValidateHandler(baseId, &ValidateSceneNode<KeSceneNodeBase>);
    database.AddValidateHandler(transformId, &ValidateSceneNode<KeSceneNodeTransform>);
    database.AddValidateHandler(collisionId, &ValidateSceneNode<KeSceneNodeDefCollision>);
    // The scene file has its own validator and no unregister handler, because registering it
    // builds nothing that would need undoing.
    database.AddValidateHandler(fileId, &KeSceneFile::Validate);
    database.AddRegisterHandler(baseId, &RegisterSceneNode<KeSceneNodeBase>, 0, 1);
    database.AddRegisterHandler(transformId, &RegisterSceneNode<KeSceneNodeTransform>, 0, 1);
    database.AddRegisterHandler(collisionId, &RegisterSceneNode<KeSceneNodeDefCollision>, 0, 1);
    database.AddRegisterHandler(fileId, &RegisterSceneFile, 0, 1);
    database.AddUnRegisterHandler(baseId, &UnRegisterSceneNode<KeSceneNodeBase>, 1);
    database.AddUnRegisterHandler(transformId, &UnRegisterSceneNode<KeSceneNodeTransform>, 1);
    database.AddUnRegisterHandler(collisionId, &UnRegisterSceneNode<KeSceneNodeDefCollision>, 1);
}

// Every pair of id and function added by InstallHandlers is named again here, so a handler added
// there needs its removal here.
void KeSceneNodeImage::RemoveHandlers(KeResourceDatabase& database)
{
    const uint32_t baseId = TypeId("KeSceneNodeBase");
    const uint32_t transformId = TypeId("KeSceneNodeTransform");
    const uint32_t fileId = TypeId("KeSceneFile");
    const uint32_t collisionId = TypeId("KeSceneNodeDefCollision");
    const uint32_t cameraId = TypeId("KeSceneNodeDefCamera");
    const uint32_t lightId = TypeId("KeSceneNodeDefLight");
    database.RemoveRegisterHandler(lightId, &RegisterSceneNode<KeSceneNodeDefLight>);
    database.RemoveUnRegisterHandler(lightId, &UnRegisterSceneNode<KeSceneNodeDefLight>);
    database.RemoveValidateHandler(lightId, &ValidateSceneNode<KeSceneNodeDefLight>);
    const uint32_t entityId = TypeId("KeSceneNodeDefEntity");
    database.RemoveRegisterHandler(entityId, &RegisterSceneNode<KeSceneNodeDefEntity>);
    database.RemoveUnRegisterHandler(entityId, &UnRegisterSceneNode<KeSceneNodeDefEntity>);
    database.RemoveValidateHandler(entityId, &ValidateSceneNode<KeSceneNodeDefEntity>);
    database.RemoveRegisterHandler(cameraId, &RegisterSceneNode<KeSceneNodeDefCamera>);
    database.RemoveUnRegisterHandler(cameraId, &UnRegisterSceneNode<KeSceneNodeDefCamera>);
    database.RemoveValidateHandler(cameraId, &ValidateSceneNode<KeSceneNodeDefCamera>);
    database.RemoveRegisterHandler(baseId, &RegisterSceneNode<KeSceneNodeBase>);
    database.RemoveRegisterHandler(collisionId, &RegisterSceneNode<KeSceneNodeDefCollision>);
    database.RemoveUnRegisterHandler(collisionId, &UnRegisterSceneNode<KeSceneNodeDefCollision>);
    database.RemoveValidateHandler(collisionId, &ValidateSceneNode<KeSceneNodeDefCollision>);
    database.RemoveRegisterHandler(transformId, &RegisterSceneNode<KeSceneNodeTransform>);
    database.RemoveRegisterHandler(fileId, &RegisterSceneFile);
    database.RemoveUnRegisterHandler(baseId, &UnRegisterSceneNode<KeSceneNodeBase>);
    database.RemoveUnRegisterHandler(transformId, &UnRegisterSceneNode<KeSceneNodeTransform>);
    database.RemoveValidateHandler(baseId, &ValidateSceneNode<KeSceneNodeBase>);
    database.RemoveValidateHandler(transformId, &ValidateSceneNode<KeSceneNodeTransform>);
    database.RemoveValidateHandler(fileId, &KeSceneFile::Validate);
    // Done after the removals, so that packs registered through this database from now on cannot
    // refill the emptied table.
    Clear();
}

void KeSceneNodeImage::Clear()
{
    // Taken out under the lock, dissolved outside it: unlinking runs node callbacks.
    KeCoreArray<KeCoreRefPtr<KeSceneNodeBase>> nodes;
    {
        ImageTable& table = GetTable();
        KeCoreMutexLock lock(table.m_mutex);
        // The copies hold their own references, which keep the nodes alive when the table lets go
        // of them.
        nodes.GrowTo(table.m_nodes.GetCount());
        for (unsigned int i = 0; i < table.m_nodes.GetCount(); ++i)
            nodes.Add(table.m_nodes[i].m_value);
        table.m_nodes.IntDeleteAll();
    }
    // The array still owns every node during this loop, so unlinking one cannot free another that
    // is yet to be visited. The references go when the function returns.
    for (unsigned int i = 0; i < nodes.GetCount(); ++i)
        nodes[i]->RemoveFromParent(1);
}
