/*
 * Serialises a mesh, a box or a compound of primitive shapes into one flat block of bytes that can
 * be stored and moved. Each writer lays down the header, then the type's descriptor, then the
 * arrays and records below it, and joins them by storing a block's offset in the field that refers
 * to it. Blocks are addressed by offset throughout, because the growing buffer may move in memory.
 * The bytes are built in a local vector and swapped into the caller's at the end, while the slot
 * list is filled directly as links are made.
 */
#include "engine/collision/KeCollisionResourceWriter.h"

#include <cstring>

#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionResourceMesh.h"

namespace
{
// Appends records to a byte buffer and patches pointer slots with offsets.
class BlobWriter
{
public:
    BlobWriter(std::vector<uint8_t>& bytes, std::vector<uint32_t>* slots) : m_bytes(bytes), m_pSlots(slots)
    {
        m_bytes.clear();
        if (m_pSlots) m_pSlots->clear();
    }

    // Rounds the end of the buffer up to the alignment and grows it from there: with 53 bytes
    // written, a 16-aligned request starts at (53 + 15) / 16 * 16 = 64. Padding and the new block
    // are zeroed, which the writers count on for null offsets, unused fields and the name's
    // terminator.
    uint64_t Reserve(uint64_t bytes, uint64_t alignment)
    {
        uint64_t at = (m_bytes.size() + alignment - 1) / alignment * alignment;
        m_bytes.resize(at + bytes, 0);
        return at;
    }
    // Overwrites space that is already reserved and does not grow the buffer, so offset +
    // sizeof(T) has to lie within it.
    template <typename T>
    void Put(uint64_t offset, const T& value)
    {
        std::memcpy(m_bytes.data() + offset, &value, sizeof(T));
    }
    // The header occupies offset 0, so no linked block can start there and 0 stays free to mean
    // none. Slots are listed in the order the links are made, which is not ascending for a mesh of
    // two or more sections.
    void Link(uint64_t slot, uint64_t target)
    {
        Put<uint64_t>(slot, target);
        if (m_pSlots) m_pSlots->push_back((uint32_t)slot);
    }
    // Has to come first, as its fixed offsets take the header to start at byte 0. The descriptor
    // does not exist yet, so its slot is handed back for the caller to link. A null name leaves
    // the name's offset and length 0.
    void Header(const char* name, uint32_t type, uint64_t& outDescSlot)
    {
        Reserve(48, 16);
        Put<uint32_t>(0, 0);
        Put<uint32_t>(40, type);
        outDescSlot = 32;
        if (name)
        {
            const uint64_t length = std::strlen(name);
            const uint64_t chars = Reserve(length + 1, 1);
            std::memcpy(m_bytes.data() + chars, name, length);
            Link(8, chars);
            Put<uint32_t>(20, (uint32_t)length);
        }
    }
    void Material(uint64_t offset, const KeCollisionMaterial& material)
    {
        // A process address means nothing in stored bytes, so the user pointer is cleared, in a
        // copy that leaves the caller's material alone.
        KeCollisionMaterial m = material;
        m.m_pUser = nullptr;
        Put(offset, m);
    }

private:
    std::vector<uint8_t>& m_bytes;
    std::vector<uint32_t>* m_pSlots;
};
}

uint32_t KeCollisionResourceWriter::WriteMesh(const KeCollisionResourceMesh& mesh, const char* name,
                                              std::vector<uint8_t>& outBytes, std::vector<uint32_t>* outPointerSlots)
{
    // Checked before the BlobWriter exists, since its constructor empties the caller's slot list.
    // The cast of leaf data to triangle records further down relies on this check.
    for (uint32_t s = 0; s < mesh.m_sectionCount; ++s)
        if (!mesh.m_ppSections[s] || mesh.m_ppSections[s]->m_leafFormat != KeCollisionResourceMeshSection::FORMAT_TRIANGLE)
            return 0;
    std::vector<uint8_t> bytes;
    BlobWriter w(bytes, outPointerSlots);
    uint64_t descSlot = 0;
    w.Header(name, KeCollisionResource::TYPE_MESH, descSlot);
    // The material array's offset goes at 0 and the section array's at 8; either stays 0 when its
    // count is 0.
    const uint64_t desc = w.Reserve(24, 16);
    w.Link(descSlot, desc);
    w.Put<uint32_t>(desc + 16, mesh.m_materialCount);
    w.Put<uint32_t>(desc + 20, mesh.m_sectionCount);
    if (mesh.m_materialCount)
    {
        const uint64_t array = w.Reserve(8ull * mesh.m_materialCount, 8);
        w.Link(desc, array);
        for (uint32_t i = 0; i < mesh.m_materialCount; ++i)
        {
            const uint64_t m = w.Reserve(32, 16);
            w.Material(m, *mesh.m_ppMaterials[i]);
            w.Link(array + 8ull * i, m);
        }
    }
    if (mesh.m_sectionCount)
    {
        const uint64_t array = w.Reserve(8ull * mesh.m_sectionCount, 8);
        w.Link(desc + 8, array);
        for (uint32_t i = 0; i < mesh.m_sectionCount; ++i)
        {
            const KeCollisionResourceMeshSection& s = *mesh.m_ppSections[i];
            const uint64_t so = w.Reserve(32, 16);
            w.Link(array + 8ull * i, so);
            w.Put<uint32_t>(so + 16, s.m_leafFormat);
            w.Put<uint32_t>(so + 20, s.m_nodeCount);
            w.Put<uint32_t>(so + 24, s.m_treeDepth);
            w.Put<uint32_t>(so + 28, s.m_leafCount);
            const uint64_t nodes = w.Reserve(48ull * s.m_nodeCount, 16);
            w.Link(so, nodes);
            for (uint32_t n = 0; n < s.m_nodeCount; ++n) w.Put(nodes + 48ull * n, s.m_pNodes[n]);
            if (s.m_leafCount)
            {
                // Entries and triangle records are parallel arrays: leaf 2 has its entry at leaves
                // + 32, which points to records + 224. The 1 stored after the offset fits the
                // format, one triangle to a leaf.
                const uint64_t leaves = w.Reserve(16ull * s.m_leafCount, 16);
                w.Link(so + 8, leaves);
                const uint64_t records = w.Reserve(112ull * s.m_leafCount, 16);
                for (uint32_t l = 0; l < s.m_leafCount; ++l)
                {
                    const auto* r = static_cast<const KeCollisionResourceMeshDataTriangle*>(s.m_pLeaves[l].m_pData);
                    w.Put(records + 112ull * l, *r);
                    w.Link(leaves + 16ull * l, records + 112ull * l);
                    w.Put<uint32_t>(leaves + 16ull * l + 8, 1);
                }
            }
        }
    }
    // The inputs have all been read by now, so they may lie in the old contents of outBytes.
    outBytes.swap(bytes);
    return 1;
}

uint32_t KeCollisionResourceWriter::WriteBox(const KeVector4& halfExtents, const KeCollisionMaterial& material,
                                             const char* name, std::vector<uint8_t>& outBytes,
                                             std::vector<uint32_t>* outPointerSlots)
{
    std::vector<uint8_t> bytes;
    BlobWriter w(bytes, outPointerSlots);
    uint64_t descSlot = 0;
    w.Header(name, KeCollisionResource::TYPE_BOX, descSlot);
    const uint64_t desc = w.Reserve(48, 16);
    w.Link(descSlot, desc);
    w.Material(desc, material);
    w.Put<float>(desc + 32, halfExtents.x);
    w.Put<float>(desc + 36, halfExtents.y);
    w.Put<float>(desc + 40, halfExtents.z);
    outBytes.swap(bytes);
    return 1;
}

uint32_t KeCollisionResourceWriter::WriteCompound(const CompoundChild* children, uint32_t childCount, const char* name,
                                                  std::vector<uint8_t>& outBytes,
                                                  std::vector<uint32_t>* outPointerSlots)
{
    // Refusing other types here leaves the default case of the switch below to cylinders alone.
    // With childCount 0 the children pointer is not read.
    for (uint32_t i = 0; i < childCount; ++i)
    {
        const uint32_t t = children[i].m_type;
        if (t != KeCollisionResource::CHILD_BOX && t != KeCollisionResource::CHILD_SPHERE &&
            t != KeCollisionResource::CHILD_CYLINDER)
            return 0;
        if (t == KeCollisionResource::CHILD_CYLINDER && children[i].m_axis > 2) return 0;
    }
    std::vector<uint8_t> bytes;
    BlobWriter w(bytes, outPointerSlots);
    uint64_t descSlot = 0;
    w.Header(name, KeCollisionResource::TYPE_COMPOUND, descSlot);
    const uint64_t desc = w.Reserve(32, 16);
    w.Link(descSlot, desc);
    w.Put<uint32_t>(desc, childCount);
    if (childCount)
    {
        // Three parallel arrays indexed by child, reserved before any child's block so that each
        // stays contiguous. For three children the types end at transforms + 204, and 8-byte
        // alignment puts descs at transforms + 208.
        const uint64_t transforms = w.Reserve(64ull * childCount, 16);
        const uint64_t types = w.Reserve(4ull * childCount, 4);
        const uint64_t descs = w.Reserve(8ull * childCount, 8);
        w.Link(desc + 8, transforms);
        w.Link(desc + 16, types);
        w.Link(desc + 24, descs);
        for (uint32_t i = 0; i < childCount; ++i)
        {
            const CompoundChild& c = children[i];
            w.Put(transforms + 64ull * i, c.m_transform);
            w.Put<uint32_t>(types + 4ull * i, c.m_type);
            uint64_t child = 0;
            switch (c.m_type)
            {
            case KeCollisionResource::CHILD_BOX:
                child = w.Reserve(48, 16);
                w.Material(child, c.m_material);
                w.Put<float>(child + 32, c.m_halfExtents.x);
                w.Put<float>(child + 36, c.m_halfExtents.y);
                w.Put<float>(child + 40, c.m_halfExtents.z);
                break;
            case KeCollisionResource::CHILD_SPHERE:
                child = w.Reserve(48, 16);
                w.Material(child, c.m_material);
                w.Put<float>(child + 32, c.m_radius);
                break;
            default:
                // Same 48 bytes as the other two types but in another order: the sizes come first
                // and the material starts at 16, not 0.
                child = w.Reserve(48, 16);
                w.Put<float>(child, c.m_halfHeight);
                w.Put<float>(child + 4, c.m_radius);
                w.Put<uint32_t>(child + 8, c.m_axis);
                w.Material(child + 16, c.m_material);
                break;
            }
            w.Link(descs + 8ull * i, child);
        }
    }
    outBytes.swap(bytes);
    return 1;
}
