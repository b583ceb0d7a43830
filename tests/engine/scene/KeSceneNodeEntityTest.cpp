/*
 * Exercises entity nodes built from a definition's flat table of records: transforms, enabled
 * flags, bounds, collision objects and physics bodies. State changed on the game side passes
 * through OnUpdate and OnUpdateWorldTransform and is read back from the nodes and from their
 * render copies. Joining or leaving a scene is what moves bodies into and out of a physics world.
 * The pack test instead writes a definition into a resource chunk, alters single words and checks
 * whether the database accepts it. The resource and physics managers are global, so the fixture
 * opens them for each test and closes them in reverse.
 */
#include "engine/scene/KeSceneNodeEntity.h"

#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionResourceWriter.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Record = KeSceneNodeDefEntity::Record;
using Reference = KeSceneNodeDefEntity::Reference;

// The m_entity matrix is a copy of the local one and does not include the parent's. The two agree
// when the parent sits at the origin, as with a root at (0,0,0) and its child at (0,1,0).
Record MakeRecord(uint32_t parent, const KeVector4& position)
{
    Record record;
    record.m_local = KeMatrix4::Translation(position);
    record.m_entity = record.m_local;
    record.m_uParent = parent;
    return record;
}

// The physics manager the bodies join, a scene, and a box collision description
// held in memory (a rigid body needs a convex shape).
class KeSceneNodeEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resource manager is opened before the physics manager and closed after it.
        KeResourceManager::Open(KeResourceManagerParams());
        ASSERT_EQ(KePhysicsManager::Open(), 1u);
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        // Half extents of 0.5 make a cube with sides of length 1.
        m_box.m_halfExtents[0] = m_box.m_halfExtents[1] = m_box.m_halfExtents[2] = 0.5f;
        m_boxResource.m_refCount = 0xFFFFFFFFu;
        // The resource points into the fixture itself, so both live until after TearDown and no
        // entity of a test can outlast them.
        m_boxResource.m_pDescription = &m_box;
        m_boxResource.m_type = KeCollisionResource::TYPE_BOX;
    }
    void TearDown() override
    {
        // The scene is released while the physics manager is still open, because an entity leaving
        // it has to take its bodies out of that manager's world.
        m_scene->RemoveFromParent(1);
        m_scene = nullptr;
        KePhysicsManager::Close();
        KeResourceManager::Close();
    }

    // A definition over the given records, one variant.
    KeCoreRefPtr<KeSceneNodeDefEntity> Define(const std::vector<Record>& records, const std::vector<Reference>& refs)
    {
        KeCoreRefPtr<KeSceneNodeDefEntity> definition(KeCoreAllocator::New<KeSceneNodeDefEntity>());
        // With one variant there is one reference for each record, so refs needs at least as many
        // entries as records; only the record count is passed on.
        EXPECT_EQ(definition->SetRecords(records.data(), uint32_t(records.size()), refs.data(), 1), 1u);
        return definition;
    }
    // Pass a null parent for an entity that belongs to no scene; its bodies then stay outside
    // every physics world. The type is checked before the cast because Instance returns the base
    // class.
    KeCoreRefPtr<KeSceneNodeEntity> Instance(KeSceneNodeDefEntity& definition, KeSceneNodeBase* parent)
    {
        KeCoreRefPtr<KeSceneNodeBase> node = definition.Instance("entity", parent);
        EXPECT_TRUE(node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI));
        return KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
    }
    // A rigid body reference with the resource address filled in directly, so these tests need no
    // database lookup.
    Reference Body() const
    {
        Reference reference;
        reference.m_pResource = &m_boxResource;
        reference.m_uKind = KeSceneNodeDefEntity::KIND_RIGID_BODY;
        return reference;
    }
    KePhysicsWorld* World() const { return g_pPhysicsManager->GetWorld(); }

    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCollisionResourceBoxDesc m_box = {};
    KeCollisionResource m_boxResource = {};
};
} // namespace

TEST_F(KeSceneNodeEntityTest, AwakeBodyDrivesItsRecordAndRecordZeroAndSleepingPlacementsStayPut)
{
    Reference none;
    // Kind 2 is ignored by the definition, so record 0 gets no collision object and the only body
    // belongs to record 1.
    none.m_uKind = 2;
    KeCoreRefPtr<KeSceneNodeDefEntity> definition =
        Define({MakeRecord(KeSceneNodeDefEntity::k_noParent, {0, 0, 0, 1}), MakeRecord(0, {0, 1, 0, 1})}, {none, Body()});
    KeCoreRefPtr<KeSceneNodeEntity> entity = Instance(*definition, m_scene);
    ASSERT_EQ(entity->GetNodeCount(), 2u);
    EXPECT_EQ(entity->m_uRigidBodyRecord, 1u);
    // The body hangs on the child record but moves record 0 as well, so the whole placement
    // follows it.
    EXPECT_EQ(entity->m_uBodyDrivesRoot, 1u);
    KePhysicsBody* body = static_cast<KePhysicsBody*>(entity->GetNode(1).m_pCollision);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_pPhysicsWorld, World()) << "a body with a shape joins the world with the scene";
    EXPECT_EQ(body->m_sleepState, KE_PHYSICS_BODY_ASLEEP) << "bodies start asleep";
    // The first transform update clears the dirty mark of the new placement, so what is marked
    // later comes from the body.
    entity->OnUpdateWorldTransform();
    EXPECT_EQ(entity->GetInstance(0).m_uDirty, 0u);

    // Woken and moved by physics: both records follow the body.
    body->ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
    // The count changes inside ChangeSleepState, without an update in between: the body tells its
    // entity at once.
    ASSERT_EQ(entity->GetAwakeCount(), 1u);
    const KeMatrix4 moved = KeMatrix4::Translation({3, 2, 1, 1});
    body->SetWorldTransform(moved);
    // OnUpdate only raises the mark for an awake placement; the body's matrix is fetched in the
    // transform update after it. Calling only the second would not show that the request is made.
    entity->OnUpdate();
    EXPECT_EQ(entity->GetWorldDirty(), 1u) << "an awake placement asks for the transform update";
    entity->OnUpdateWorldTransform();
    EXPECT_EQ(entity->GetNode(1).m_world, moved);
    // Record 0 receives the body's matrix as it is. The child's offset of (0,1,0) is not taken
    // off, so the position is (3,2,1) and not (3,1,1).
    EXPECT_EQ(entity->GetNode(0).m_world, moved);
    EXPECT_EQ(entity->GetRenderNode(0).m_world, moved) << "the mirror follows";

    // Frozen (state 4) counts as asleep: a later move is not picked up.
    body->ChangeSleepState(KE_PHYSICS_BODY_FROZEN);
    EXPECT_EQ(entity->GetAwakeCount(), 0u);
    EXPECT_EQ(entity->GetInstance(0).m_uAwake, 0u);
    body->SetWorldTransform(KeMatrix4::Translation({9, 9, 9, 1}));
    // The mark is lowered by hand, so that a zero after OnUpdate means the sleeping placement did
    // not raise it.
    entity->SetWorldDirty(0);
    entity->OnUpdate();
    EXPECT_EQ(entity->GetWorldDirty(), 0u);
    entity->OnUpdateWorldTransform();
    // Still (3,2,1): the move to (9,9,9) happened while the body counted as asleep, so the records
    // keep their last matrix.
    EXPECT_EQ(entity->GetNode(1).m_world, moved);

    // A restore puts sleeping-capable bodies to sleep but leaves state 3 alone.
    body->ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
    entity->OnRestoreState();
    EXPECT_EQ(body->m_sleepState, KE_PHYSICS_BODY_ALWAYS_AWAKE);
    // The same body is made ordinarily awake, to show that the restore decides by sleep state.
    body->ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
    entity->OnRestoreState();
    EXPECT_EQ(body->m_sleepState, KE_PHYSICS_BODY_ASLEEP);
    EXPECT_EQ(entity->GetAwakeCount(), 0u);

    entity->RemoveFromParent(1);
    // The body may still be read here, because the local reference keeps the entity alive and the
    // entity owns its collision objects.
    EXPECT_EQ(body->m_pPhysicsWorld, nullptr) << "leaving the scene takes the body out";
}

TEST_F(KeSceneNodeEntityTest, RecordWithoutAShapeNeverEntersAWorld)
{
    // A copy, so the fixture's own box keeps its type. It is declared before the definition and
    // the entity and is therefore destroyed after them.
    KeCollisionResource unknown = m_boxResource;
    unknown.m_type = 77; // no shape can be made from it
    Reference body = Body();
    body.m_pResource = &unknown;
    // Both references use the same shapeless resource, once as a rigid body and once as a plain
    // collision object, since the two kinds record their world in different members.
    Reference plain = body;
    plain.m_uKind = KeSceneNodeDefEntity::KIND_COLLISION;
    KeCoreRefPtr<KeSceneNodeDefEntity> definition =
        Define({MakeRecord(KeSceneNodeDefEntity::k_noParent, {0, 0, 0, 1}),
                MakeRecord(KeSceneNodeDefEntity::k_noParent, {1, 0, 0, 1})},
               {body, plain});
    KeCoreRefPtr<KeSceneNodeEntity> entity = Instance(*definition, m_scene);
    for (uint32_t r = 0; r < 2; ++r)
    {
        SCOPED_TRACE(r);
        KeCollisionObject* object = entity->GetNode(r).m_pCollision;
        // A non-null object therefore does not mean that it takes part in collision; code that
        // needs this has to look at its world.
        ASSERT_NE(object, nullptr) << "the object is still made and owned";
        EXPECT_EQ(object->GetWorld(), nullptr);
    }
    EXPECT_EQ(static_cast<KePhysicsBody*>(entity->GetNode(0).m_pCollision)->m_pPhysicsWorld, nullptr);
    // Entering a scene again does not bring them in either.
    entity->RemoveFromParent(1);
    // Adding to a scene is the other path by which objects join a world, so the missing shape has
    // to be checked there as well.
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(entity.Get()));
    EXPECT_EQ(entity->GetNode(1).m_pCollision->GetWorld(), nullptr);
    EXPECT_EQ(static_cast<KePhysicsBody*>(entity->GetNode(0).m_pCollision)->m_pPhysicsWorld, nullptr);
    entity->RemoveFromParent(1);
}

TEST_F(KeSceneNodeEntityTest, DisabledParentDisablesItsDescendantsOnBothThreads)
{
    // The four records form a chain 0, 1, 2, each the parent of the next, and a separate root 3.
    const uint32_t n = KeSceneNodeDefEntity::k_noParent;
    KeCoreRefPtr<KeSceneNodeDefEntity> definition = Define(
        {MakeRecord(n, {0, 0, 0, 1}), MakeRecord(0, {0, 1, 0, 1}), MakeRecord(1, {0, 1, 0, 1}), MakeRecord(n, {2, 0, 0, 1})},
        std::vector<Reference>(4));
    // The entity has no parent, so the enabled flags are shown to work without a scene.
    KeCoreRefPtr<KeSceneNodeEntity> entity = Instance(*definition, nullptr);
    const uint32_t second = entity->AddInstance();
    ASSERT_EQ(second, 1u);
    // Settles both placements first; the second OnUpdate then only has the changed flag to deal
    // with.
    entity->OnUpdate();

    // Disables record 0 of the second placement only; the first placement shares the definition
    // but must not notice.
    entity->GetNode(entity->GetInstance(1).m_uFirstNode + 0).m_uEnabled = 0;
    entity->GetInstance(1).m_uEnabledChanged = 1;
    entity->m_uEnabledStatusChanged = 1;
    entity->OnUpdate();
    // Rows are placements and columns are records. In the second row, record 0 is off by its own
    // flag, record 1 through its parent and record 2 through its grandparent, while record 3 has
    // no parent and stays on.
    const uint32_t expected[2][4] = {{1, 1, 1, 1}, {0, 0, 0, 1}};
    for (uint32_t p = 0; p < 2; ++p)
    {
        for (uint32_t r = 0; r < 4; ++r)
        {
            SCOPED_TRACE(testing::Message() << "placement " << p << " record " << r);
            const uint32_t node = entity->GetInstance(p).m_uFirstNode + r;
            // The effective flag is kept apart from m_uEnabled, which holds what was asked for the
            // record itself, so a child switched off through its parent does not lose its own
            // setting.
            EXPECT_EQ(entity->GetNode(node).m_uEffectiveEnabled, expected[p][r]);
            // The render side gets the effective flag, not the requested one. This fixture starts
            // no render manager, so the copy can be read without a wait.
            EXPECT_EQ(entity->GetRenderNode(node).m_uEnabled, expected[p][r]);
        }
    }
    // OnUpdate has dealt with the change and lowered the entity's mark.
    EXPECT_EQ(entity->m_uEnabledStatusChanged, 0u);
    entity->RemoveFromParent(1);
}

TEST_F(KeSceneNodeEntityTest, DefinitionWithoutModelsHasEmptyBoundsAndZeroBoxes)
{
    // A default reference names no model, so the definition has nothing to measure.
    KeCoreRefPtr<KeSceneNodeDefEntity> definition =
        Define({MakeRecord(KeSceneNodeDefEntity::k_noParent, {0, 0, 0, 1})}, std::vector<Reference>(1));
    KeAABB_MinMax box;
    definition->GetLocalAABB(box);
    // Without models the box of the whole definition is the special empty box, not a box of size
    // zero at the origin.
    EXPECT_EQ(box.min, KeSceneNodeDefEntity::EmptyBox().min);
    EXPECT_EQ(box.max, KeSceneNodeDefEntity::EmptyBox().max);
    // The definition has one record: 0 is valid, 1 is just past the end and 1000 far past it. All
    // three must answer alike.
    for (uint32_t record : {0u, 1u, 1000u})
    {
        SCOPED_TRACE(record);
        // The outputs start at 1, so the zeros below prove that the call writes them even for a
        // record that does not exist.
        KeVector4 mn(1, 1, 1, 1), mx(1, 1, 1, 1);
        definition->GetMinMax(mn, mx, record);
        EXPECT_EQ(mn, KeVector4(0, 0, 0, 0));
        EXPECT_EQ(mx, KeVector4(0, 0, 0, 0));
    }
    KeCoreRefPtr<KeSceneNodeEntity> entity = Instance(*definition, nullptr);
    entity->AddInstance();
    entity->OnUpdateWorldTransform();
    // Two conventions meet here. The centre, the half extents and the sphere become zero, while
    // GetBounds keeps the empty box, so a reader of the bounds has to allow for it.
    EXPECT_EQ(entity->m_boundsCentre, KeVector4(0, 0, 0, 0));
    EXPECT_EQ(entity->m_boundsHalfExtents, KeVector4(0, 0, 0, 0));
    EXPECT_EQ(entity->GetBounds().min, KeSceneNodeDefEntity::EmptyBox().min);
    EXPECT_EQ(entity->GetWorldBoundingSphere(), KeVector4(0, 0, 0, 0));
    EXPECT_EQ(entity->GetRenderInstanceCount(), 2u);
    entity->RemoveFromParent(1);
}

TEST_F(KeSceneNodeEntityTest, TransformChildOfAnEntityHangsFromItsAttachRecord)
{
    KeCoreRefPtr<KeSceneNodeDefEntity> definition =
        Define({MakeRecord(KeSceneNodeDefEntity::k_noParent, {0, 0, 0, 1}), MakeRecord(0, {0, 2, 0, 1})},
               std::vector<Reference>(2));
    KeCoreRefPtr<KeSceneNodeEntity> entity = Instance(*definition, m_scene);
    KeCoreRefPtr<KeSceneNodeTransform> child(KeCoreAllocator::New<KeSceneNodeTransform>());
    // The attach index names the record the child hangs from, here the one at (0,2,0), and not the
    // entity's own origin.
    child->SetAttachIndex(1);
    entity->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(child.Get()));
    entity->SetLocalTransform(KeMatrix4::Translation({5, 0, 0, 1}));
    // The traversal starts at the entity, so its records are placed before the child asks for its
    // parent's matrix.
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(entity.Get());
    // The entity's (5,0,0) plus the record's (0,2,0) give (5,2,0); the child adds nothing of its
    // own. Hanging from the entity itself would give y = 0.
    EXPECT_EQ(child->GetWorldTransform().Pos(), KeVector4(5, 2, 0, 1));
    entity->RemoveFromParent(1);
}

namespace
{
// A pack of a collision resource ("t.mesh") and an entity ("t.entity") of two
// records whose record 1 holds a collision object over the mesh.
struct EntityPack
{
    std::vector<uint8_t> m_cpu;
    uint32_t m_entityPayload = 0; // .cpu offset of the entity's payload
};

// Writes the mesh to a buffer of its own and moves that image into the open chunk, keeping each
// byte at its offset. Returns false if any step fails or if the chunk's layout does not match the
// image's.
bool WriteCollisionChunk(KeResourceChunkWriter& writer, const KeCollisionResourceMesh& mesh, const char* name)
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> slots;
    // BeginObject has already reserved the first 32 bytes of the payload. The rest must be
    // allocated at exactly offset 32, because the pointers inside the image are offsets from its
    // start and would otherwise lead to the wrong bytes.
    const uint32_t head = 32;
    if (!KeCollisionResourceWriter::WriteMesh(mesh, nullptr, bytes, &slots) || bytes.size() < head ||
        !writer.BeginObject(KeNameHash("KeCollisionResource"), 0, name) || writer.GetPayloadSize() != head ||
        writer.Alloc(uint32_t(bytes.size()) - head, 1) != head)
        return false;
    writer.PutBytes(head, bytes.data() + head, uint32_t(bytes.size()) - head);
    // A plain byte copy does not tell the writer which words are pointers. Each 8-byte slot is
    // read back and entered again with PutPointer, so that it can be relocated when the pack is
    // loaded.
    for (uint32_t slot : slots)
    {
        uint64_t target = 0;
        std::memcpy(&target, bytes.data() + slot, sizeof(target));
        writer.PutPointer(slot, uint32_t(target));
    }
    return writer.EndChunk() != 0;
}

// There is no range check: the caller must leave four bytes after the offset. memcpy allows
// offsets that are not aligned.
uint32_t PeekU32(const std::vector<uint8_t>& bytes, uint32_t at)
{
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

void PokeU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

EntityPack WriteEntityPack(const KeCollisionResourceMesh& mesh)
{
    KeResourceChunkWriter writer;
    EXPECT_TRUE(WriteCollisionChunk(writer, mesh, "t.mesh")) << writer.GetError();
    // The size before the entity is written is the offset at which its chunk header will start;
    // the payload follows directly after that header.
    const uint32_t entityChunk = uint32_t(writer.GetCpu().size());
    KeCoreRefPtr<KeSceneNodeDefEntity> definition(KeCoreAllocator::New<KeSceneNodeDefEntity>());
    Record records[2] = {MakeRecord(KeSceneNodeDefEntity::k_noParent, {0, 0, 0, 1}), MakeRecord(0, {0, 1, 0, 1})};
    // Only record 1 gets a name. Record 0 stays unnamed for the later check that an empty name
    // finds nothing.
    records[1].m_name = "ke_model_arm";
    Reference references[2];
    references[0].m_uKind = 2;
    references[1].m_uKind = KeSceneNodeDefEntity::KIND_COLLISION;
    // The mesh is referred to by the hash of its name, the same name its chunk was written with
    // just before.
    references[1].m_uNameHash = KeNameHashFolded("t.mesh");
    EXPECT_EQ(definition->SetRecords(records, 2, references, 1), 1u);
    EXPECT_EQ(KeSceneNodeImage::WriteChunk(writer, "t.entity", *definition, nullptr, nullptr), 1u) << writer.GetError();
    EntityPack pack;
    pack.m_cpu = writer.GetCpu();
    pack.m_entityPayload = entityChunk + uint32_t(sizeof(KeResourceChunkHeader));
    return pack;
}
} // namespace

TEST_F(KeSceneNodeEntityTest, EntityChunksAreCheckedBeforeUse)
{
    // A single triangle is enough, since the test is about the entity's reference to the mesh and
    // not about collisions.
    const std::vector<KeVector4> vertices = {{-5, 0, -5, 1}, {5, 0, -5, 1}, {-5, 0, 5, 1}};
    const std::vector<KeCollisionMeshBuilder::Tri> triangles = {{{0, 2, 1}, {0, 0, 0}, 0}};
    std::unique_ptr<KeCollisionResourceMesh> mesh = KeCollisionTestScenes::BuildMesh(vertices, triangles, 10.0f);
    ASSERT_NE(mesh, nullptr);
    // The pack is written once, and each case alters a copy of it, so the cases cannot affect one
    // another.
    const EntityPack sound = WriteEntityPack(*mesh);
    const uint32_t p = sound.m_entityPayload;
    // Offsets inside the payload as written (before relocation, pointers hold payload offsets).
    const uint32_t records = p + PeekU32(sound.m_cpu, p + KeSceneNodeDefEntity::k_offRecords);
    // Records have a fixed size and lie one after another, so record 1 starts one record size
    // after record 0.
    const uint32_t record1 = records + KeSceneNodeDefEntity::k_recordSize;
    const uint32_t variants1 = p + PeekU32(sound.m_cpu, record1 + KeSceneNodeDefEntity::k_recOffVariants);
    // The path goes from the payload to the records, to record 1, to its variant array and to the
    // reference in its first slot. Slots are 8 bytes wide and PeekU32 reads the low half, which
    // holds the whole offset on a little-endian machine.
    const uint32_t reference1 = p + PeekU32(sound.m_cpu, variants1);

    struct Case
    {
        const char* m_name;
        uint32_t m_at;
        uint32_t m_value;
        bool m_loads;
        bool m_resource; // record 1 keeps the mesh's address
    };
    // The chunk header is the 32 bytes before the payload, and the payload size is the word at
    // byte 12 of it.
    const uint32_t payloadSize = PeekU32(sound.m_cpu, p - 32 + 12);
    // Each case replaces one 32-bit word. Offsets may start inside the payload and still be
    // refused: payloadSize - 8 leaves room for 8 bytes, not for two records. A parent must come
    // earlier in the table than its child, so record 1 may name 0 but not itself, and record 0 may
    // not name 1. Kind 0 asks for a model, so it does not fit the mesh's collision resource.
    const Case cases[] = {
        {"sound", 0, 0, true, true},
        {"record count past the chunk", p + KeSceneNodeDefEntity::k_offRecordCount, 1000, false, false},
        {"slot count over the cap", p + KeSceneNodeDefEntity::k_offVariantCount, 1u << 30, false, false},
        {"records outside the payload", p + KeSceneNodeDefEntity::k_offRecords, payloadSize - 8, false, false},
        {"records off the 8-byte grid", p + KeSceneNodeDefEntity::k_offRecords,
         PeekU32(sound.m_cpu, p + KeSceneNodeDefEntity::k_offRecords) + 4, false, false},
        {"parent is the record itself", record1 + KeSceneNodeDefEntity::k_recOffParent, 1, false, false},
        {"parent after the record", records + KeSceneNodeDefEntity::k_recOffParent, 1, false, false},
        {"kind above 5", reference1 + 8, 6, false, false},
        {"model kind naming a collision resource", reference1 + 8, 0, false, false},
        {"variant array outside the payload", record1 + KeSceneNodeDefEntity::k_recOffVariants, payloadSize, false, false},
        {"ignored kind 2 over the same resource", reference1 + 8, 2, true, false},
        {"name hash beside the address is another's", reference1 + KeSceneNodeDefEntity::k_refOffNameHash, 0x1234,
         false, false},
        {"record name outside the payload", record1 + KeSceneNodeDefEntity::k_recOffName, payloadSize, false, false},
        {"record name longer than its text", record1 + KeSceneNodeDefEntity::k_recOffName + 12, 100000, false, false},
    };
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    KeSceneNodeImage::InstallHandlers(database);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        std::vector<uint8_t> cpu = sound.m_cpu;
        // Offset 0 marks the unaltered case; no real case needs it, as the pack starts with the
        // collision chunk.
        if (c.m_at)
            PokeU32(cpu, c.m_at, c.m_value);
        KeResourceTestPack pack(cpu, {});
        char error[256] = {};
        const uint32_t accepted =
            database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu, error,
                                  sizeof(error));
        // The lookup is made even when the pack was refused: a refused entity must not be left in
        // the database where it could be found by name.
        KeCoreRefPtr<KeSceneNodeBase> loaded = KeSceneNodeImage::FindDefinition(database, "t.entity");
        EXPECT_EQ(loaded != nullptr, c.m_loads);
        EXPECT_EQ(accepted != 0, c.m_loads);
        if (!c.m_loads)
        {
            EXPECT_NE(error[0], 0) << "a refused pack says why";
        }
        if (loaded)
        {
            ASSERT_EQ(loaded->GetActualClassRTTI(), &KeSceneNodeDefEntity::ms_RTTI);
            const KeSceneNodeDefEntity& definition = static_cast<const KeSceneNodeDefEntity&>(*loaded);
            ASSERT_EQ(definition.GetRecordCount(), 2u);
            // The table must come back from the pack with the values written: parent 0 and the
            // position (0,1,0).
            EXPECT_EQ(definition.GetRecord(1).m_uParent, 0u);
            EXPECT_EQ(definition.GetRecord(1).m_entity.Pos(), KeVector4(0, 1, 0, 1));
            EXPECT_EQ(definition.FindRecord("ke_model_arm"), 1u);
            EXPECT_EQ(definition.FindRecord(""), 0xFFFFFFFFu) << "an unnamed record is found by no name";
            // Kind 2 loads with the mesh's address and name hash still in the chunk, but the
            // loaded reference must hold no resource.
            EXPECT_EQ(definition.GetReference(1, 0).m_pResource,
                      c.m_resource ? database.FindResourceByHash(KeNameHashFolded("t.mesh"),
                                                                 KeNameHash("KeCollisionResource"))
                                   : nullptr);
            // The typed getter answers null for a record whose reference is not a model, so a
            // collision resource is never handed out as one.
            EXPECT_EQ(definition.GetModel(1, 0), nullptr);
        }
        // The reference is dropped before the pack is unregistered, because the definition came
        // from that pack's memory, which goes away at the end of the pass.
        loaded = nullptr;
        database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    }
    KeSceneNodeImage::RemoveHandlers(database);
}

TEST_F(KeSceneNodeEntityTest, ChosenPhysicsWorldTakesTheBodiesBeforeAndAfterTheSceneAdd)
{
    // Both worlds are declared before the entities and so outlive them. The physics world is built
    // on the collision world, so joining the one also means joining the other.
    KeCollisionWorld collisionWorld;
    KePhysicsWorld race(collisionWorld);
    KeCoreRefPtr<KeSceneNodeDefEntity> definition =
        Define({MakeRecord(KeSceneNodeDefEntity::k_noParent, {0, 0, 0, 1})}, {Body()});

    // Already in the manager's world: the choice moves it.
    KeCoreRefPtr<KeSceneNodeEntity> placed = Instance(*definition, m_scene);
    const KePhysicsBody* placedBody = static_cast<const KePhysicsBody*>(placed->GetNode(0).m_pCollision);
    ASSERT_NE(placedBody, nullptr);
    EXPECT_EQ(placedBody->m_pPhysicsWorld, World());
    placed->SetPhysicsWorld(&race);
    EXPECT_EQ(placedBody->m_pPhysicsWorld, &race);
    // The collision side has to move too; a body simulated in one world and tested for contacts in
    // another would pass through everything around it.
    EXPECT_EQ(placed->GetNode(0).m_pCollision->GetWorld(), &collisionWorld);

    // Chosen before the scene add: it never passes through the manager's.
    KeCoreRefPtr<KeSceneNodeEntity> later = Instance(*definition, nullptr);
    const KePhysicsBody* laterBody = static_cast<const KePhysicsBody*>(later->GetNode(0).m_pCollision);
    later->SetPhysicsWorld(&race);
    // Outside a scene the choice is only remembered; the body joins when the entity is added to
    // the scene.
    EXPECT_EQ(laterBody->m_pPhysicsWorld, nullptr);
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(later.Get()));
    EXPECT_EQ(laterBody->m_pPhysicsWorld, &race);

    // Null returns them to the manager's; leaving the scene takes them out.
    later->SetPhysicsWorld(nullptr);
    // The entity is in the scene now, so the change takes effect at once and needs no second add.
    EXPECT_EQ(laterBody->m_pPhysicsWorld, World());
    placed->RemoveFromParent(1);
    later->RemoveFromParent(1);
    EXPECT_EQ(placedBody->m_pPhysicsWorld, nullptr);
    EXPECT_EQ(laterBody->m_pPhysicsWorld, nullptr);
    // One body left this world by removal from the scene and the other by the earlier switch. The
    // list has to be empty before the local world is destroyed at the end of the test.
    EXPECT_EQ(race.GetDynamicBodies().GetCount(), 0u);
}
