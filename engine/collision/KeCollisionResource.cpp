/*
 * Turns a collision resource blob into something usable in place, checks one whose pointers are
 * already set, and makes shapes from the result. LoadInPlace walks the bytes twice with
 * ResourceWalker: first rewriting offsets as pointers, then reading the finished bytes back under
 * the same checks. Validate runs just that second, read-only walk. Both walks start at the header
 * and follow the description down to materials, sections, tree nodes and triangle streams.
 * CreateShape does no bounds checks on the arrays it indexes, so it must be given a resource that
 * has passed a walk.
 */
#include "engine/collision/KeCollisionResource.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeCylinder.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionShapeSphere.h"

// The walker addresses fields by literal byte offsets (name text at 8, description at 32, type at
// 40, flags at 44), so these asserts tie its numbers to the structs. Moving a member means
// changing both.
static_assert(sizeof(KeStringT<char>) == 24, "resource names are stored in place");
static_assert(offsetof(KeCollisionResource, m_pDescription) == 32, "stored in place");
static_assert(offsetof(KeCollisionResource, m_type) == 40, "stored in place");
static_assert(offsetof(KeCollisionResource, m_uBodyFlags) == 44, "stored in place");
static_assert(offsetof(KeCollisionResourceBoxDesc, m_halfExtents) == 32, "stored in place");
static_assert(offsetof(KeCollisionResourceCylinderDesc, m_material) == 16, "stored in place");
static_assert(offsetof(KeCollisionResourceCompoundDesc, m_ppDescriptions) == 24, "stored in place");

namespace
{
// Ends just after m_uBodyFlags: offset 44 plus 4 bytes.
constexpr uint64_t k_headerSize = 48;

// Walks a resource blob. In the relocating pass every pointer slot is read as
// an offset, checked, and rewritten as a pointer (slots already rewritten, for
// data shared between records, are read back as pointers). The verifying
// pass then reads the final bytes as pointers and repeats every check, so a
// layout whose records overlap cannot slip through.
class ResourceWalker
{
public:
    // One m_done entry per 8-byte slot, rounded up so that a partial last slot still has an entry:
    // 50 bytes give 7.
    ResourceWalker(uint8_t* base, uint64_t size, bool relocate)
        : m_base(base), m_size(size), m_relocate(relocate), m_done((size + 7) / 8, 0)
    {
    }

    bool Walk()
    {
        // Covers the fixed header reads below (name, description, type, flags), which U32 does not
        // check itself.
        if (!Fits(0, k_headerSize, 16)) return false;
        if (!WalkName()) return false;
        uint64_t desc = 0;
        if (!Pointer(32, desc)) return false;
        if (U32(44) & ~KeCollisionResource::k_bodyFlagsAllowed) return false;
        const uint32_t type = U32(40);
        switch (type)
        {
        // The known types need a description. For an unknown type the description slot has been
        // relocated by now, but what it points at is not walked.
        case KeCollisionResource::TYPE_MESH: return desc != 0 && WalkMesh(desc);
        case KeCollisionResource::TYPE_BOX: return desc != 0 && WalkBox(desc);
        case KeCollisionResource::TYPE_COMPOUND: return desc != 0 && WalkCompound(desc);
        default: return true;   // unknown types load but make no shape
        }
    }

private:
    bool Fits(uint64_t offset, uint64_t bytes, uint64_t alignment) const
    {
        // The order matters: once offset <= m_size holds, the subtraction cannot wrap, whereas
        // offset + bytes could. With m_size 100, offset 96 and 8 bytes, 8 <= 4 fails. Alignment is
        // tested on the offset, which equals testing the address because the entry points demand a
        // 16-byte aligned base.
        return offset % alignment == 0 && offset <= m_size && bytes <= m_size - offset;
    }
    // Does no bounds check; callers must have passed the range through Fits first. The memcpy
    // reads the value without needing a uint32_t object at that address.
    uint32_t U32(uint64_t offset) const
    {
        uint32_t v;
        std::memcpy(&v, m_base + offset, 4);
        return v;
    }
    void SetU32(uint64_t offset, uint32_t v) { std::memcpy(m_base + offset, &v, 4); }

    // Reads a pointer slot as an offset from the blob start (0 for none).
    bool Pointer(uint64_t slot, uint64_t& outOffset)
    {
        if (!Fits(slot, 8, 8)) return false;
        uint64_t raw;
        std::memcpy(&raw, m_base + slot, 8);
        // In the verifying pass each slot is taken as a pointer; in the relocating pass only one
        // that an earlier visit has marked.
        const bool isPointer = !m_relocate || m_done[slot / 8];
        if (raw == 0)
        {
            outOffset = 0;
            // Marked although nothing is rewritten, so a later visit treats the slot as settled.
            if (m_relocate) m_done[slot / 8] = 1;
            return true;
        }
        const uint64_t baseAddress = (uint64_t)(uintptr_t)m_base;
        uint64_t offset = raw;
        if (isPointer)
        {
            // A pointer below the blob would wrap to a huge offset in the subtraction.
            if (raw < baseAddress) return false;
            offset = raw - baseAddress;
        }
        // Offset 0 is kept for "none", so a pointer to the blob start is refused. Only the first
        // byte of the target is known to be inside after this; the caller still has to check the
        // full extent with Fits.
        if (offset == 0 || offset >= m_size) return false;
        if (m_relocate && !m_done[slot / 8])
        {
            // With the blob at 0x1000, a stored 0x40 becomes 0x1040. A second record sharing this
            // slot finds it marked, subtracts the base and gets 0x40 again instead of adding the
            // base twice.
            const uint64_t pointer = baseAddress + offset;
            std::memcpy(m_base + slot, &pointer, 8);
            m_done[slot / 8] = 1;
        }
        outOffset = offset;
        return true;
    }

    bool WalkName()
    {
        uint64_t chars = 0;
        if (!Pointer(8, chars)) return false;
        uint32_t length = 0;
        if (chars)
        {
            // The search stops at the end of the blob, so text without a terminator is refused
            // rather than read past the end.
            const void* end = std::memchr(m_base + chars, 0, m_size - chars);
            if (!end) return false;
            length = (uint32_t)(static_cast<const uint8_t*>(end) - (m_base + chars));
        }
        if (m_relocate)
        {
            SetU32(16, 0);   // hash recomputed on first use
            SetU32(20, length);
            SetU32(24, 0);   // capacity 0: the string does not own its text
        }
        // Capacity 0 keeps the string from ever freeing text inside the resource.
        return U32(20) == length && U32(24) == 0;
    }

    // The first 8 bytes are a user pointer that means nothing in stored data. The relocating pass
    // zeroes it and the verifying pass insists on zero, so Validate turns down a payload that
    // still has one set.
    bool WalkMaterial(uint64_t offset)
    {
        if (!Fits(offset, 32, 8)) return false;
        uint64_t user;
        std::memcpy(&user, m_base + offset, 8);
        if (m_relocate) std::memset(m_base + offset, 0, 8);
        else if (user != 0) return false;
        return true;
    }

    bool WalkMesh(uint64_t mesh)
    {
        if (!Fits(mesh, 24, 8)) return false;
        uint64_t materials = 0, sections = 0;
        if (!Pointer(mesh, materials) || !Pointer(mesh + 8, sections)) return false;
        const uint32_t materialCount = U32(mesh + 16);
        const uint32_t sectionCount = U32(mesh + 20);
        // The counts are widened before multiplying: 0x20000000 entries of 8 bytes would come to 0
        // in 32 bits and pass.
        if (materialCount && !Fits(materials, (uint64_t)materialCount * 8, 8)) return false;
        if (sectionCount && !Fits(sections, (uint64_t)sectionCount * 8, 8)) return false;
        // A null array has offset 0, which Fits may accept as the blob start, so it needs its own
        // test when the count is not 0.
        if ((materialCount && !materials) || (sectionCount && !sections)) return false;
        for (uint32_t i = 0; i < materialCount; ++i)
        {
            uint64_t m = 0;
            if (!Pointer(materials + 8ull * i, m) || !m || !WalkMaterial(m)) return false;
        }
        for (uint32_t i = 0; i < sectionCount; ++i)
        {
            uint64_t s = 0;
            if (!Pointer(sections + 8ull * i, s) || !s || !WalkSection(s, materialCount)) return false;
        }
        return true;
    }

    bool WalkSection(uint64_t section, uint32_t materialCount)
    {
        if (!Fits(section, 32, 8)) return false;
        uint64_t nodes = 0, leaves = 0;
        if (!Pointer(section, nodes) || !Pointer(section + 8, leaves)) return false;
        const uint32_t format = U32(section + 16);
        const uint32_t nodeCount = U32(section + 20);
        const uint32_t depth = U32(section + 24);
        const uint32_t leafCount = U32(section + 28);
        // At least one node is required because the tree walk below starts at node 0 without
        // asking.
        if (format > 3 || nodeCount == 0 || depth == 0 || depth > KeCollisionShapeMesh::k_maxTreeDepth) return false;
        if (!nodes || !Fits(nodes, (uint64_t)nodeCount * 48, 16)) return false;
        if (leafCount && (!leaves || !Fits(leaves, (uint64_t)leafCount * 16, 8))) return false;

        // Every node reached once, within the stated depth, links inside the arrays.
        std::vector<uint8_t> visited(nodeCount, 0);
        // Pairs of node index and level, with the root at level 1. An explicit stack keeps a deep
        // tree in the data from becoming deep recursion here.
        std::vector<std::pair<uint32_t, uint32_t>> stack;
        stack.push_back({0, 1});
        while (!stack.empty())
        {
            const auto [index, level] = stack.back();
            stack.pop_back();
            // A second visit means a cycle or a child with two parents. Refusing it also ends the
            // loop, since a node can add its children only once.
            if (visited[index] || level > depth) return false;
            visited[index] = 1;
            const uint64_t node = nodes + 48ull * index;
            const int32_t left = (int32_t)U32(node + 32);
            const int32_t right = (int32_t)U32(node + 36);
            const int32_t leaf = (int32_t)U32(node + 40);
            // A leaf must name an existing leaf record and have no children. Other nodes may lack
            // either child, marked by -1.
            if (leaf != -1)
            {
                if (leaf < 0 || (uint32_t)leaf >= leafCount || left != -1 || right != -1) return false;
                continue;
            }
            for (const int32_t child : {left, right})
            {
                if (child == -1) continue;
                // Checked before the push, so the popped index can be used on visited and the node
                // array directly.
                if (child < 0 || (uint32_t)child >= nodeCount) return false;
                stack.push_back({(uint32_t)child, level + 1});
            }
        }
        // Goes through the whole leaf array rather than only the leaves the tree refers to.
        for (uint32_t i = 0; i < leafCount; ++i)
            if (!WalkLeaf(leaves + 16ull * i, format, materialCount)) return false;
        return true;
    }

    // Expects one index per triangle, each below materialCount. In a mesh without materials this
    // fails for any leaf, as leaves hold at least one triangle.
    bool MaterialIndices(uint64_t indices, uint32_t count, uint32_t materialCount)
    {
        if (!indices || !Fits(indices, (uint64_t)count * 4, 4)) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (U32(indices + 4ull * i) >= materialCount) return false;
        return true;
    }

    bool WalkLeaf(uint64_t leaf, uint32_t format, uint32_t materialCount)
    {
        uint64_t data = 0;
        if (!Pointer(leaf, data) || !data) return false;
        const uint32_t count = U32(leaf + 8);
        // Here the leaf data is the triangle itself: three corners and three normals of 16 bytes
        // put the material index at byte 96 of 112.
        if (format == 3)
            return count == 1 && Fits(data, 112, 16) && U32(data + 96) < materialCount;
        // The other formats store a pair of pointers here, to the triangle data and to the
        // material indices.
        if (count == 0 || count > KeCollisionShapeMesh::k_maxLeafTriangles || !Fits(data, 16, 8)) return false;
        uint64_t stream = 0, indices = 0;
        if (!Pointer(data, stream) || !Pointer(data + 8, indices) || !stream) return false;
        if (format == 2) return Fits(stream, (uint64_t)count * 48, 16) && MaterialIndices(indices, count, materialCount);
        // Formats 0 and 1 share one stream layout and differ only in these sizes. For 3 triangles
        // stored as one strip of 2 and one loose, format 1 takes 4 + 4 + 4 * 12 + 4 + 3 * 12 = 96
        // bytes, and format 0 takes 16 + 16 + 64 + 16 + 48 = 160.
        const uint64_t unit = format == 0 ? 16 : 4;       // bytes per count
        const uint64_t corner = format == 0 ? 16 : 12;    // bytes per corner
        if (stream % unit != 0) return false;
        uint64_t pos = stream;
        uint32_t triangles = 0;
        // The count sits in the first 4 bytes of its unit, but pos moves on by the whole unit, 16
        // bytes in format 0.
        auto readCount = [&](uint32_t& out) {
            if (!Fits(pos, unit, unit == 16 ? 16 : 4)) return false;
            out = U32(pos);
            pos += unit;
            return true;
        };
        auto skipCorners = [&](uint64_t corners) {
            // More corners than the blob has bytes can never fit, so they are turned away before
            // the multiplication.
            if (corners > m_size || !Fits(pos, corners * corner, unit == 16 ? 16 : 4)) return false;
            pos += corners * corner;
            return true;
        };
        uint32_t strips = 0;
        if (!readCount(strips) || strips > count) return false;
        for (uint32_t s = 0; s < strips; ++s)
        {
            uint32_t t = 0;
            // Keeps triangles <= count, so this subtraction and the one for the loose triangles
            // cannot wrap.
            if (!readCount(t) || t > count - triangles) return false;
            triangles += t;
            // A strip of t triangles has t + 2 corners, each triangle after the first adding one.
            if (!skipCorners((uint64_t)t + 2)) return false;
        }
        uint32_t loose = 0;
        if (!readCount(loose) || loose > count - triangles) return false;
        triangles += loose;
        if (!skipCorners((uint64_t)loose * 3)) return false;
        // The sum must match exactly, because the material list is checked for count entries, one
        // per triangle.
        return triangles == count && MaterialIndices(indices, count, materialCount);
    }

    // 44 bytes are the 32-byte material followed by three float half extents.
    bool WalkBox(uint64_t desc) { return Fits(desc, 44, 8) && WalkMaterial(desc); }

    bool WalkCompound(uint64_t desc)
    {
        if (!Fits(desc, 32, 8)) return false;
        const uint32_t count = U32(desc);
        uint64_t transforms = 0, types = 0, descs = 0;
        if (!Pointer(desc + 8, transforms) || !Pointer(desc + 16, types) || !Pointer(desc + 24, descs)) return false;
        // An empty compound may leave its three arrays null.
        if (count == 0) return true;
        if (!transforms || !Fits(transforms, (uint64_t)count * 64, 16)) return false;
        if (!types || !Fits(types, (uint64_t)count * 4, 4)) return false;
        if (!descs || !Fits(descs, (uint64_t)count * 8, 8)) return false;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint64_t child = 0;
            // The slot is relocated whatever the child type, even when the type turns out to be
            // unknown.
            if (!Pointer(descs + 8ull * i, child)) return false;
            switch (U32(types + 4ull * i))
            {
            case KeCollisionResource::CHILD_BOX:
                if (!child || !WalkBox(child)) return false;
                break;
            case KeCollisionResource::CHILD_SPHERE:
                if (!child || !Fits(child, 36, 8) || !WalkMaterial(child)) return false;
                break;
            case KeCollisionResource::CHILD_CYLINDER:
                // The cylinder keeps its sizes and axis in front, so its material starts at byte
                // 16, unlike the box and sphere, which begin with theirs. Only axes 0 to 2 are
                // accepted.
                if (!child || !Fits(child, 48, 8) || U32(child + 8) > 2 || !WalkMaterial(child + 16)) return false;
                break;
            default: break;   // skipped by CreateShape
            }
        }
        return true;
    }

    uint8_t* m_base;
    uint64_t m_size;
    bool m_relocate;
    std::vector<uint8_t> m_done;   // per 8-byte slot: already holds a pointer
};

void CopyMaterial(KeCollisionShape* shape, const KeCollisionMaterial& material)
{
    shape->SetMaterial(material);
}
}

KeCollisionResource* KeCollisionResource::LoadInPlace(void* pData, uint64_t size)
{
    // Without a 16-byte aligned base, the offset alignments tested by Fits would say nothing about
    // the real addresses.
    if (!pData || (uintptr_t)pData % 16 != 0 || size < k_headerSize) return nullptr;
    uint8_t* base = static_cast<uint8_t*>(pData);
    // Must run exactly once per blob: another relocating walk would start with no slots marked and
    // read the finished pointers as offsets.
    if (!ResourceWalker(base, size, true).Walk()) return nullptr;
    if (!ResourceWalker(base, size, false).Walk()) return nullptr;
    return reinterpret_cast<KeCollisionResource*>(base);
}

uint32_t KeCollisionResource::Validate(const void* pPayload, uint64_t size)
{
    if (!pPayload || (uintptr_t)pPayload % 16 != 0 || size < k_headerSize) return 0;
    // The verifying pass only reads.
    return ResourceWalker(static_cast<uint8_t*>(const_cast<void*>(pPayload)), size, false).Walk() ? 1 : 0;
}

KeCollisionShape* KeCollisionResource::CreateShape(const KeCollisionResource* p)
{
    if (!p || !p->m_pDescription) return nullptr;
    switch (p->m_type)
    {
    // The mesh shape is handed the description itself, not a converted copy, hence the rule that
    // the resource outlives the shape.
    case TYPE_MESH: return KeCollisionShapeMesh::Create(static_cast<const KeCollisionResourceMesh*>(p->m_pDescription));
    case TYPE_BOX:
    {
        const auto* d = static_cast<const KeCollisionResourceBoxDesc*>(p->m_pDescription);
        KeCollisionShapeBox* box =
            KeCollisionShapeBox::Create(KeVector4(d->m_halfExtents[0], d->m_halfExtents[1], d->m_halfExtents[2], 0.0f));
        if (box) CopyMaterial(box, d->m_material);
        return box;
    }
    case TYPE_COMPOUND:
    {
        const auto* d = static_cast<const KeCollisionResourceCompoundDesc*>(p->m_pDescription);
        // Sized for the stated child count, though the group may end up with fewer children.
        KeCollisionShapeGroup* group = KeCollisionShapeGroup::Create(d->m_childCount);
        if (!group) return nullptr;
        for (uint32_t i = 0; i < d->m_childCount; ++i)
        {
            KeCollisionShape* child = nullptr;
            const void* cd = d->m_ppDescriptions[i];
            switch (d->m_pTypes[i])
            {
            case CHILD_BOX:
            {
                const auto* b = static_cast<const KeCollisionResourceBoxDesc*>(cd);
                child = KeCollisionShapeBox::Create(
                    KeVector4(b->m_halfExtents[0], b->m_halfExtents[1], b->m_halfExtents[2], 0.0f));
                if (child) CopyMaterial(child, b->m_material);
                break;
            }
            case CHILD_SPHERE:
            {
                const auto* s = static_cast<const KeCollisionResourceSphereDesc*>(cd);
                child = KeCollisionShapeSphere::Create(s->m_radius);
                if (child) CopyMaterial(child, s->m_material);
                break;
            }
            case CHILD_CYLINDER:
            {
                const auto* c = static_cast<const KeCollisionResourceCylinderDesc*>(cd);
                // Repeats the walker's limit before the number is cast to the axis enum; such a
                // child stays null and is left out.
                if (c->m_axis > 2) break;
                child = KeCollisionShapeCylinder::Create(c->m_radius, c->m_halfHeight,
                                                         (KeCollisionShapeCylinder::eCylinderAxis)c->m_axis);
                if (child) CopyMaterial(child, c->m_material);
                break;
            }
            default: break;
            }
            // An unknown type or a failed Create drops just this child, and the group is still
            // returned. Child types 1, 2, 3 give a box and a sphere, placed by transforms 0 and 2,
            // since i counts descriptions and not added shapes.
            if (child) group->AddShape(d->m_pTransforms[i], child);
        }
        return group;
    }
    default: return nullptr;
    }
}
