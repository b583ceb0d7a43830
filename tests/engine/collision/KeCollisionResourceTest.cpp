/*
 * Writes collision resources to bytes, loads them in place and checks that the shapes made from
 * them match what was written, for a mesh, a box and a compound. AlignedBlob holds a copy of the
 * bytes at the alignment the loader needs, and has to live as long as the resource loaded from it.
 * The later tests follow the offsets inside the written bytes to a chosen field, overwrite it and
 * expect the loader to skip the child or refuse the whole resource. PutU32 and GetU64 do that
 * editing on the bytes as written, before loading turns offsets into pointers.
 */
#include "engine/collision/KeCollisionResource.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionResourceWriter.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
// Loaded resources must sit on 16 bytes, as the resource manager's blocks do.
struct AlignedBlob
{
    uint8_t* data = nullptr;
    size_t size = 0;
    // size keeps the true byte count and not the padded one, so a truncated copy is presented to
    // the loader as truncated.
    explicit AlignedBlob(const std::vector<uint8_t>& bytes) : size(bytes.size())
    {
        // aligned_alloc wants a size that is a multiple of the alignment, so the count is rounded
        // up to 16 and one more block is added: 20 bytes become 32 + 16 = 48. Even an empty input
        // gets a real block.
        data = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 15) / 16 * 16 + 16));
        std::memcpy(data, bytes.data(), bytes.size());
    }
    ~AlignedBlob() { std::free(data); }
    // Loading works on the blob's own memory and changes it, so the original vector stays as
    // written and can be copied and damaged again.
    KeCollisionResource* Load() { return KeCollisionResource::LoadInPlace(data, size); }
};

// Fills the caller's field as well, so that a test can compare cast heights with the same ground
// the bytes were made from.
std::vector<uint8_t> HeightFieldBytes(KeCollisionTestScenes::HeightField& field, std::vector<uint32_t>* slots = nullptr)
{
    field.Build(8, 2.0f);
    auto mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 8.0f);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(KeCollisionResourceWriter::WriteMesh(*mesh, "stage.collision", bytes, slots), 1u);
    return bytes;
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Some of the fields written this way are 64-bit offsets. On a little-endian machine this
    // replaces their low half, and the high half is zero already in data this small.
    std::memcpy(b.data() + at, &v, 4);
}
uint64_t GetU64(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
}

TEST(KeCollisionResourceTest, WrittenMeshLoadsAndCastsLikeTheBuiltOne)
{
    KeCollisionTestScenes::HeightField field;
    std::vector<uint32_t> slots;
    AlignedBlob blob(HeightFieldBytes(field, &slots));
    EXPECT_FALSE(slots.empty());
    KeCollisionResource* resource = blob.Load();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->m_type, (uint32_t)KeCollisionResource::TYPE_MESH);
    EXPECT_STREQ(resource->m_name.GetData(), "stage.collision");

    KeCollisionWorld world;
    KeCollisionObject ground;
    // From here on the path is the same as for a mesh built in memory, so the casts below test the
    // loaded tree, triangles and materials together.
    ground.SetShape(KeCollisionResource::CreateShape(resource));
    ASSERT_NE(ground.GetShape(), nullptr);
    EXPECT_EQ(ground.GetShape()->GetType(), (uint32_t)KeCollisionShape::TYPE_MESH);
    world.Add(&ground);
    KeCollisionRay ray;
    ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    world.Add(&ray);
    for (float x : {-5.5f, 0.3f, 6.1f})
    {
        ASSERT_EQ(ray.RayCast(KeVector4(x, 10, 1.7f, 0), KeVector4(0, -20, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
        EXPECT_NEAR(ray.GetResult(0).m_position.y, field.SurfaceHeight(x, 1.7f), 1e-4f);
        EXPECT_EQ(ray.GetResult(0).m_material.m_surfaceId, 7u);
    }
    world.Remove(&ray);
    world.Remove(&ground);
}

TEST(KeCollisionResourceTest, BoxResourceMakesABoxWithItsMaterial)
{
    KeCollisionMaterial material;
    material.m_surfaceId = 42;
    material.m_pUser = &material;   // pointers are never written out
    std::vector<uint8_t> bytes;
    ASSERT_EQ(KeCollisionResourceWriter::WriteBox(KeVector4(1, 2, 3, 0), material, "crate", bytes), 1u);
    AlignedBlob blob(bytes);
    KeCollisionResource* resource = blob.Load();
    ASSERT_NE(resource, nullptr);
    std::unique_ptr<KeCollisionShape> shape(KeCollisionResource::CreateShape(resource));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(static_cast<KeCollisionShapeBox*>(shape.get())->GetHalfExtents(), KeVector4(1, 2, 3, 0));
    EXPECT_EQ(shape->GetMaterial().m_surfaceId, 42u);
    EXPECT_EQ(shape->GetMaterial().m_pUser, nullptr);
}

TEST(KeCollisionResourceTest, CompoundResourceMakesAGroupOfItsChildren)
{
    KeCollisionResourceWriter::CompoundChild children[3];
    children[0].m_type = KeCollisionResource::CHILD_BOX;
    children[0].m_halfExtents = KeVector4(1, 0.5f, 2, 0);
    children[0].m_material.m_surfaceId = 1;
    children[1].m_type = KeCollisionResource::CHILD_SPHERE;
    children[1].m_radius = 0.75f;
    children[1].m_transform = KeMatrix4::Translation(KeVector4(0, 2, 0, 1));
    children[2].m_type = KeCollisionResource::CHILD_CYLINDER;
    children[2].m_radius = 0.3f;
    children[2].m_halfHeight = 1.0f;
    // Axes are numbered 0 to 2; the end of this test shows that 3 is refused.
    children[2].m_axis = 2;
    children[2].m_material.m_surfaceId = 3;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(KeCollisionResourceWriter::WriteCompound(children, 3, "cart", bytes), 1u);
    AlignedBlob blob(bytes);
    KeCollisionResource* resource = blob.Load();
    ASSERT_NE(resource, nullptr);
    std::unique_ptr<KeCollisionShape> shape(KeCollisionResource::CreateShape(resource));
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->GetType(), (uint32_t)KeCollisionShape::TYPE_GROUP);
    const auto* group = static_cast<const KeCollisionShapeGroup*>(shape.get());
    ASSERT_EQ(group->GetChildCount(), 3u);
    EXPECT_EQ(group->GetChild(0).m_pChild->GetType(), (uint32_t)KeCollisionShape::TYPE_BOX);
    EXPECT_EQ(group->GetChild(1).m_pChild->GetType(), (uint32_t)KeCollisionShape::TYPE_SPHERE);
    // Row 3 of the matrix holds the translation, so the child's 2 m lift appears in its y.
    EXPECT_EQ(group->GetChild(1).m_localTransform.r[3].y, 2.0f);
    EXPECT_EQ(group->GetChild(2).m_pChild->GetType(), (uint32_t)KeCollisionShape::TYPE_CYLINDER);
    EXPECT_EQ(group->GetChild(2).m_pChild->GetMaterial().m_surfaceId, 3u);

    // An unknown child type in the bytes is skipped; a bad cylinder axis is refused.
    const uint64_t desc = GetU64(bytes, 32);
    const uint64_t types = GetU64(bytes, desc + 16);
    std::vector<uint8_t> unknown = bytes;
    // The types are 4 bytes each, so +4 is the second child, the sphere. The box and the cylinder
    // remain, which makes two.
    PutU32(unknown, types + 4, 9);
    AlignedBlob skipped(unknown);
    KeCollisionResource* r2 = skipped.Load();
    ASSERT_NE(r2, nullptr);
    std::unique_ptr<KeCollisionShape> two(KeCollisionResource::CreateShape(r2));
    EXPECT_EQ(static_cast<const KeCollisionShapeGroup*>(two.get())->GetChildCount(), 2u);
    // The table holds 8-byte offsets, so +16 is the third child, the cylinder; its axis is stored
    // 8 bytes into its record.
    const uint64_t cylinder = GetU64(bytes, GetU64(bytes, desc + 24) + 16);
    std::vector<uint8_t> badAxis = bytes;
    PutU32(badAxis, cylinder + 8, 3);
    AlignedBlob refused(badAxis);
    EXPECT_EQ(refused.Load(), nullptr);
}

// Truncated, shortened and corrupted bytes are refused with a null result.
TEST(KeCollisionResourceTest, DamagedBytesAreRefused)
{
    KeCollisionTestScenes::HeightField field;
    const std::vector<uint8_t> good = HeightFieldBytes(field);
    // Follows the offsets down one level at a time: description, table of sections, first section,
    // then that section's nodes and table of leaves, and last the first leaf's record. The cases
    // below place their damage relative to these.
    const uint64_t desc = GetU64(good, 32);
    const uint64_t sections = GetU64(good, desc + 8);
    const uint64_t section0 = GetU64(good, sections);
    const uint64_t nodes = GetU64(good, section0);
    const uint64_t leaves = GetU64(good, section0 + 8);
    const uint64_t record0 = GetU64(good, leaves);
    struct Case
    {
        const char* name;
        // The six numbers after the bytes are, in order, the offsets of the description, section
        // table, first section, nodes, leaf table and first record. The lambdas capture nothing,
        // which is what lets them convert to this plain function pointer.
        void (*damage)(std::vector<uint8_t>&, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
    } cases[] = {
        {"truncated to the header", [](auto& b, auto, auto, auto, auto, auto, auto) { b.resize(48); }},
        {"truncated by one byte", [](auto& b, auto, auto, auto, auto, auto, auto) { b.pop_back(); }},
        {"shorter than a header", [](auto& b, auto, auto, auto, auto, auto, auto) { b.resize(20); }},
        {"description past the end",
         [](auto& b, auto, auto, auto, auto, auto, auto) { PutU32(b, 32, (uint32_t)b.size() + 64); }},
        {"misaligned description", [](auto& b, auto d, auto, auto, auto, auto, auto) { PutU32(b, 32, (uint32_t)d + 4); }},
        {"huge section count", [](auto& b, auto d, auto, auto, auto, auto, auto) { PutU32(b, d + 20, 0x7FFFFFFF); }},
        {"material index past the materials",
         [](auto& b, auto, auto, auto, auto, auto, auto r) { PutU32(b, r + 96, 5); }},
        {"leaf index past the leaves",
         [](auto& b, auto, auto, auto, auto n, auto, auto) { PutU32(b, n + 48 + 40, 100000); }},
        {"child index past the nodes", [](auto& b, auto, auto, auto, auto n, auto, auto) { PutU32(b, n + 32, 9999); }},
        {"tree cycle back to the root", [](auto& b, auto, auto, auto, auto n, auto, auto) { PutU32(b, n + 36, 0); }},
        {"tree deeper than stated", [](auto& b, auto, auto, auto s, auto, auto, auto) { PutU32(b, s + 24, 1); }},
        {"stated depth beyond the walk limit",
         [](auto& b, auto, auto, auto s, auto, auto, auto) { PutU32(b, s + 24, 1000); }},
        {"node count too large", [](auto& b, auto, auto, auto s, auto, auto, auto) { PutU32(b, s + 20, 1u << 30); }},
        {"unknown leaf format", [](auto& b, auto, auto, auto s, auto, auto, auto) { PutU32(b, s + 16, 4); }},
        {"format claims streams", [](auto& b, auto, auto, auto s, auto, auto, auto) { PutU32(b, s + 16, 0); }},
        {"leaf pointer into the header", [](auto& b, auto, auto, auto, auto, auto l, auto) { PutU32(b, l, 8); }},
        {"body flags beyond the kept-in-broad-phase bit",
         [](auto& b, auto, auto, auto, auto, auto, auto) { PutU32(b, 44, 0x10 | 0x4); }},
        {"name without terminator",
         [](auto& b, auto, auto, auto, auto, auto, auto) {
             // Points the name at the last byte of the data and makes that byte a letter, so the
             // string would run on past the end.
             PutU32(b, 8, (uint32_t)b.size() - 1);
             b.back() = 'x';
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so one kind of damage is tested at a time.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes, desc, sections, section0, nodes, leaves, record0);
        AlignedBlob blob(bytes);
        EXPECT_EQ(blob.Load(), nullptr);
    }
    // The same bytes without damage do load, which shows that the refusals above came from the
    // damage and not from the data as a whole.
    AlignedBlob fine(good);
    EXPECT_NE(fine.Load(), nullptr);
    // Once relocated, the pack loader's validation accepts it; a stray pointer does not pass.
    EXPECT_EQ(KeCollisionResource::Validate(fine.data, fine.size), 1u);
    // An address 16 bytes past the end of the data. It replaces the pointer to the section table
    // at +8 of the description, which is a real address now that the blob has been loaded.
    const uint64_t stray = (uint64_t)(uintptr_t)fine.data + fine.size + 16;
    uint64_t saved;
    std::memcpy(&saved, fine.data + desc + 8, 8);
    std::memcpy(fine.data + desc + 8, &stray, 8);
    EXPECT_EQ(KeCollisionResource::Validate(fine.data, fine.size), 0u);
    // The good pointer is put back, so the blob is whole again for the last check.
    std::memcpy(fine.data + desc + 8, &saved, 8);
    EXPECT_EQ(KeCollisionResource::LoadInPlace(nullptr, 100), nullptr);
    // Eight bytes into the blob is no longer on a 16-byte boundary, so this start address breaks
    // the alignment rule.
    EXPECT_EQ(KeCollisionResource::LoadInPlace(fine.data + 8, fine.size - 8), nullptr);
}
