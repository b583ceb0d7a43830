/*
 * Checks how a collision definition turns a collision resource into nodes with static physics
 * bodies, and how such a body follows its node in and out of a scene. The fixture keeps one scene,
 * one definition and one flat mesh; each test points the definition at a resource or a name hash,
 * instances a node and looks at the body's shape, world, flags and unique ID. Most tests build the
 * resource in memory, while the pack test sends definition and mesh through chunk writing,
 * registration and lookup by name. The resource and physics managers must be open before the scene
 * and definition exist, and close after both are released.
 */
#include "engine/scene/KeSceneNodeCollision.h"

#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionResourceWriter.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefCollision.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// A definition over a small flat mesh, nodes instanced from it, and the
// physics manager the nodes' bodies join while in a scene.
class KeSceneNodeCollisionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resource manager first: the collision manager gives its database the
        // collision-resource handlers when it opens.
        KeResourceManager::Open(KeResourceManagerParams());
        ASSERT_EQ(KePhysicsManager::Open(), 1u);
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        m_definition = KeCoreAllocator::New<KeSceneNodeDefCollision>();

        // A 10 x 10 square at y = 0, split along the edge between vertices 1 and 2. Both triangles
        // are wound so that the cross product of their edges points up: for 0, 2, 1 it is (0, 0,
        // 10) x (10, 0, 0) = (0, 100, 0).
        const std::vector<KeVector4> vertices = {{-5, 0, -5, 1}, {5, 0, -5, 1}, {-5, 0, 5, 1}, {5, 0, 5, 1}};
        const std::vector<KeCollisionMeshBuilder::Tri> triangles = {{{0, 2, 1}, {0, 0, 0}, 0},
                                                                    {{1, 2, 3}, {0, 0, 0}, 0}};
        m_mesh = KeCollisionTestScenes::BuildMesh(vertices, triangles, 10.0f);
        ASSERT_NE(m_mesh, nullptr);
        m_resource.m_refCount = 0xFFFFFFFFu;
        // The resource borrows the mesh, which m_mesh owns, so m_mesh has to outlive whatever uses
        // the resource. TearDown drops the scene and the definition before the fixture's members
        // are destroyed.
        m_resource.m_pDescription = m_mesh.get();
        m_resource.m_type = KeCollisionResource::TYPE_MESH;
    }
    void TearDown() override
    {
        // Scene and definition go before the managers close, because nodes still in the scene have
        // bodies in the physics manager's world.
        m_scene->RemoveFromParent(1);
        m_scene = nullptr;
        m_definition = nullptr;
        KePhysicsManager::Close();
        KeResourceManager::Close();
    }

    // Makes a node from the shared definition, so SetCollisionResource has to be called first for
    // the node to get a shape. With a null parent the node stays outside any scene and its body
    // outside any world.
    KeCoreRefPtr<KeSceneNodeCollision> Instance(KeSceneNodeBase* parent = nullptr)
    {
        KeCoreRefPtr<KeSceneNodeBase> node = m_definition->Instance("wall", parent);
        // The type is checked here because the static_cast below checks nothing itself.
        EXPECT_TRUE(node && node->GetDerivedFrom(KeSceneNodeCollision::ms_RTTI));
        return KeCoreRefPtr<KeSceneNodeCollision>(static_cast<KeSceneNodeCollision*>(node.Get()));
    }
    KePhysicsWorld* World() const { return g_pPhysicsManager->GetWorld(); }

    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeDefCollision> m_definition;
    std::unique_ptr<KeCollisionResourceMesh> m_mesh;
    KeCollisionResource m_resource = {};
};
} // namespace

TEST_F(KeSceneNodeCollisionTest, InstancingGivesAStaticBodyWithAShapeOnlyForMeshes)
{
    // The copy still points at the valid mesh and differs in its type alone, so a missing shape
    // can be put down to the type.
    KeCollisionResource box = m_resource;
    box.m_type = KeCollisionResource::TYPE_BOX;
    struct Case
    {
        const char* m_name;
        const KeCollisionResource* m_resource;
        bool m_shape;
    };
    const Case cases[] = {{"mesh", &m_resource, true}, {"box kind", &box, false}, {"no resource", nullptr, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        m_definition->SetCollisionResource(c.m_resource);
        KeCoreRefPtr<KeSceneNodeCollision> node = Instance();
        // A body is expected in all three cases, even without a resource; just its shape may be
        // null.
        ASSERT_NE(node->GetBody(), nullptr);
        EXPECT_EQ(node->GetBody()->GetShape() != nullptr, c.m_shape);
        if (c.m_shape)
        {
            EXPECT_EQ(node->GetBody()->GetShape()->GetType(), uint32_t(KeCollisionShape::TYPE_MESH));
        }
        EXPECT_EQ(node->GetDefinition(), m_definition.Get());
        // Outside a scene the body is in no world.
        EXPECT_EQ(node->GetBody()->m_pPhysicsWorld, nullptr);
    }
}

TEST_F(KeSceneNodeCollisionTest, BodyIsInThePhysicsWorldExactlyWhileTheNodeIsInAScene)
{
    m_definition->SetCollisionResource(&m_resource);
    KeCoreRefPtr<KeSceneNodeCollision> node = Instance(m_scene);
    // A raw pointer that is good while the node lives: its last use comes before the node is
    // released below.
    KePhysicsRigidBody* body = node->GetBody();
    EXPECT_EQ(body->m_pPhysicsWorld, World());
    EXPECT_TRUE(body->IsStatic());

    node->RemoveFromParent(0);
    EXPECT_EQ(body->m_pPhysicsWorld, nullptr);
    // Leaving again, now outside any scene, does nothing.
    node->RemoveFromParent(0);
    EXPECT_EQ(body->m_pPhysicsWorld, nullptr);

    // Re-entering a scene while the body is already in a world does not add it twice.
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
    EXPECT_EQ(body->m_pPhysicsWorld, World());
    node->OnAddToScene(m_scene);
    // One removal has to be enough even though the scene entry was announced twice.
    node->RemoveFromParent(0);
    EXPECT_EQ(body->m_pPhysicsWorld, nullptr);

    // Destroyed while its body is in a world (put there by hand, outside any
    // scene), the node takes the body out first: the world's next step would
    // otherwise touch freed memory.
    World()->AddStaticBody(body);
    ASSERT_EQ(body->m_pPhysicsWorld, World());
    node = nullptr;
    World()->OnUpdate(1.0f / 60.0f);
}

TEST_F(KeSceneNodeCollisionTest, DisablingHidesTheBodyFromTheBroadPhaseUnlessItAsksToStay)
{
    m_definition->SetCollisionResource(&m_resource);
    struct Case
    {
        const char* m_name;
        bool m_keep;
    };
    const Case cases[] = {{"plain body", false}, {"body kept in the broad phase", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        KeCoreRefPtr<KeSceneNodeCollision> node = Instance(m_scene);
        KePhysicsRigidBody* body = node->GetBody();
        // Set before the node is disabled, since disabling is the moment at which the body leaves
        // the broad phase or stays. The OR keeps the flags the body already has.
        if (c.m_keep)
            body->SetFlags(body->GetFlags() | KeCollisionObjectBase::FLAG_KEEP_IN_SAP);
        // The unique ID serves as the sign of being in the broad phase: k_noUniqueId means the
        // body is out of it.
        ASSERT_NE(body->GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);

        // The first argument holds the flags to set and the second those to clear, so this call
        // disables the node and the one below enables it again.
        node->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
        EXPECT_EQ(body->GetFlags() & KeCollisionObjectBase::FLAG_ENABLED, 0u);
        // The enabled flag drops in both cases, but the ID differs: the plain body loses its ID,
        // so the comparison gives false, matching m_keep; the kept body still has one.
        EXPECT_EQ(body->GetUniqueID() != KeCollisionObjectBase::k_noUniqueId, c.m_keep);

        node->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
        EXPECT_EQ(body->GetFlags() & KeCollisionObjectBase::FLAG_ENABLED,
                  uint32_t(KeCollisionObjectBase::FLAG_ENABLED));
        EXPECT_NE(body->GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);
        // Both cases share the fixture's scene, so each takes its node out before the next begins.
        node->RemoveFromParent(1);
    }
}

TEST_F(KeSceneNodeCollisionTest, TypeRecordsNameBothClasses)
{
    EXPECT_EQ(KeSceneRTTI::FindByName("KeSceneNodeCollision"), &KeSceneNodeCollision::ms_RTTI);
    EXPECT_EQ(KeSceneRTTI::FindByName("KeSceneNodeDefCollision"), &KeSceneNodeDefCollision::ms_RTTI);
    EXPECT_EQ(KeSceneNodeCollision::ms_RTTI.GetBase(), &KeSceneNodeTransform::ms_RTTI);
    EXPECT_EQ(KeSceneNodeDefCollision::ms_RTTI.GetBase(), &KeSceneNodeTransform::ms_RTTI);
    // The two classes are siblings under the transform node, so a definition must not pass for a
    // collision node.
    EXPECT_EQ(m_definition->GetDerivedFrom(KeSceneNodeCollision::ms_RTTI), 0u);
}

namespace
{
// A "KeCollisionResource" chunk as the pack compiler writes it: the writer's
// record after the count and name that BeginObject lays out, pointers relocated.
bool WriteCollisionChunk(KeResourceChunkWriter& writer, const KeCollisionResourceMesh& mesh, const char* name)
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> slots;
    // Bytes taken by the count and name. BeginObject lays out its own, so the first 32 bytes of
    // the writer's record are skipped.
    const uint32_t head = 32;
    // The order matters: WriteMesh fills the bytes before their size is tested, which keeps the
    // subtraction in Alloc from wrapping. The payload must stand at 32 and Alloc must return 32,
    // so that an offset in the record is the same offset in the payload.
    if (!KeCollisionResourceWriter::WriteMesh(mesh, nullptr, bytes, &slots) || bytes.size() < head ||
        !writer.BeginObject(KeNameHash("KeCollisionResource"), 0, name) || writer.GetPayloadSize() != head ||
        writer.Alloc(uint32_t(bytes.size()) - head, 1) != head)
        return false;
    writer.PutBytes(head, bytes.data() + head, uint32_t(bytes.size()) - head);
    // Each slot is the offset of a 64-bit field holding the offset of its target. A slot at 40
    // holding 96 becomes a pointer at payload offset 40 to payload offset 96.
    for (uint32_t slot : slots)
    {
        uint64_t target = 0;
        std::memcpy(&target, bytes.data() + slot, sizeof(target));
        writer.PutPointer(slot, uint32_t(target));
    }
    return writer.EndChunk() != 0;
}
} // namespace

TEST_F(KeSceneNodeCollisionTest, PackedDefinitionFindsItsMeshByNameAndInstancesASolidBody)
{
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    // Installed before the first pack is registered and removed after the last is unregistered.
    KeSceneNodeImage::InstallHandlers(database);

    KeCoreRefPtr<KeSceneNodeDefCollision> written(KeCoreAllocator::New<KeSceneNodeDefCollision>());
    written->SetLocalTransform(KeMatrix4::Translation({0, 3, 0, 1}));
    struct Case
    {
        const char* m_name;
        uint32_t m_resourceHash;
        bool m_shape;
    };
    // The pack holds the mesh as "stage.collision" in every case; what varies is the hash the
    // definition asks for.
    const Case cases[] = {
        {"named mesh", KeNameHashFolded("stage.collision"), true},
        {"unknown name", KeNameHashFolded("elsewhere.collision"), false},
        {"no resource", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // No pointer is given, just the hash, so a resource found on the loaded definition must
        // come from the lookup by name.
        written->SetCollisionResource(nullptr, c.m_resourceHash);
        KeResourceChunkWriter writer;
        ASSERT_TRUE(WriteCollisionChunk(writer, *m_mesh, "stage.collision")) << writer.GetError();
        ASSERT_EQ(KeSceneNodeImage::WriteChunk(writer, "stage.walls", *written, nullptr, nullptr), 1u)
            << writer.GetError();
        KeResourceTestPack pack(writer);
        ASSERT_EQ(database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu),
                  1u);

        KeCoreRefPtr<KeSceneNodeBase> loaded = KeSceneNodeImage::FindDefinition(database, "stage.walls");
        ASSERT_NE(loaded, nullptr);
        // An exact class match, which the static_cast on the next line relies on.
        ASSERT_EQ(loaded->GetActualClassRTTI(), &KeSceneNodeDefCollision::ms_RTTI);
        const KeSceneNodeDefCollision& definition = static_cast<const KeSceneNodeDefCollision&>(*loaded);
        EXPECT_EQ(definition.GetLocalTransform(), KeMatrix4::Translation({0, 3, 0, 1}));
        EXPECT_EQ(definition.GetCollisionResource() != nullptr, c.m_shape);

        KeCoreRefPtr<KeSceneNodeBase> node = loaded->Instance("walls", m_scene);
        ASSERT_TRUE(node && node->GetDerivedFrom(KeSceneNodeCollision::ms_RTTI));
        KePhysicsRigidBody* body = static_cast<KeSceneNodeCollision&>(*node).GetBody();
        ASSERT_NE(body, nullptr);
        // An unresolved name still loads and instances: the body joins the world without a shape.
        EXPECT_EQ(body->GetShape() != nullptr, c.m_shape);
        EXPECT_EQ(body->m_pPhysicsWorld, World());

        // Node and definition are let go before their pack is unregistered, and that happens
        // before the pack itself is destroyed at the end of the pass. The next pass registers the
        // same names again.
        node->RemoveFromParent(1);
        node = nullptr;
        loaded = nullptr;
        database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    }
    KeSceneNodeImage::RemoveHandlers(database);
}

TEST_F(KeSceneNodeCollisionTest, ShortDefinitionImagesAreRefused)
{
    // A transform-sized image is not a collision definition.
    for (unsigned int size : {0u, 160u, 432u, 447u})
    {
        SCOPED_TRACE(size);
        // One byte more than the size passed, so that data() is a real pointer even for size 0 and
        // the refusal rests on the size.
        std::vector<uint8_t> bytes(size + 1, 0);
        EXPECT_EQ(KeSceneNodeDefCollision::ValidateImage(bytes.data(), size), 0u);
        // A fresh reader for each size, so no earlier attempt can affect the result.
        KeSceneNodeDefCollision reader;
        EXPECT_EQ(reader.ReadImage(bytes.data(), size), 0u);
    }
}
