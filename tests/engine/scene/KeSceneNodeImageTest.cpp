/*
 * Writes small trees of scene nodes and scene files into resource packs in memory, registers them
 * with a database and checks what the node loader makes of them. The tests share one path: build
 * nodes, write a chunk for each, turn the writer into a pack, in some cases overwrite bytes in it,
 * then register it and look at the result. Chunk order matters, because the byte patches find
 * their target by data chunk index. The fixture installs the node handlers before a test body
 * runs, and a node count of zero is the sign that no definition stayed registered.
 */
#include "engine/scene/KeSceneNodeImage.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// Tests compare these matrices with EXPECT_EQ. That works because sums of small whole numbers are
// exact in float.
KeMatrix4 Move(float x, float y, float z)
{
    return KeMatrix4::Translation({x, y, z, 1.0f});
}

// One definition to write: resource name, parent resource name (or null), class.
struct Def
{
    const char* resource;
    const char* parent;
    // Picks the class to construct: KeSceneNodeTransform when true, plain KeSceneNodeBase when
    // false.
    bool transform;
    const char* nodeName;
    // Used only when transform is true; a plain node has no place for it and the value is dropped.
    KeMatrix4 local;
};

// Builds a temporary node for each definition and writes it at once, so data chunk i of the pack
// is defs[i]. The return type has to be void because ASSERT_EQ returns from the function it stands
// in. A failure therefore ends only this helper, and the calling test carries on.
void WriteDefs(KeResourceChunkWriter& writer, const std::vector<Def>& defs)
{
    for (const Def& d : defs)
    {
        KeCoreRefPtr<KeSceneNodeBase> node;
        if (d.transform)
        {
            KeSceneNodeTransform* t = KeCoreAllocator::New<KeSceneNodeTransform>();
            t->SetLocalTransform(d.local);
            // The reference pointer takes the new node over here, so the node is let go at the end
            // of the iteration, after its chunk has been written.
            node = t;
        }
        else
        {
            node = KeCoreAllocator::New<KeSceneNodeBase>();
        }
        node->SetNodeName(d.nodeName);
        // Plain nodes get a null definition string on purpose: the corrupt image cases patch the
        // null string of "car.wheels".
        node->SetDefinitionString(d.transform ? "placed" : nullptr);
        const char* parentClass = "KeSceneNodeTransform";
        // The parent's class has to be named along with the parent, so it is looked up in the same
        // list. For "car.wheels.front" the parent "car.wheels" is a plain node, which gives
        // "KeSceneNodeBase". A root matches nothing and keeps the initial value.
        for (const Def& p : defs)
        {
            if (d.parent && std::string(p.resource) == d.parent)
                parentClass = p.transform ? "KeSceneNodeTransform" : "KeSceneNodeBase";
        }
        ASSERT_EQ(KeSceneNodeImage::WriteChunk(writer, d.resource, *node, d.parent, parentClass), 1u)
            << writer.GetError();
    }
}

// The position in this list is the data chunk index used by the patches: 0 car, 1 car.wheels, 2
// car.light, 3 car.wheels.front. Parents stand before their children, and car has two children so
// that sibling order can be checked. New entries belong at the end, or the indices used in the
// tests shift.
const std::vector<Def> k_carDefs = {
    {"car", nullptr, true, "carRoot", Move(1, 2, 3)},
    {"car.wheels", "car", false, "wheels", KeMatrix4()},
    {"car.light", "car", true, "light", Move(0, 1, 0)},
    {"car.wheels.front", "car.wheels", true, "front", Move(0, 0, 2)},
};

// Payload offset of data chunk index in a pack stream.
uint32_t PayloadOffset(const KeResourceTestPack& pack, uint32_t index)
{
    // Each data chunk is followed by a relocation chunk, and both hold their size at byte 8. One
    // step of the loop hops over such a pair, so index 2 takes four hops from the start of the
    // stream. There is no bounds check: index must name a chunk that exists.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < index; ++i)
    {
        const uint32_t reloc = offset + pack.Peek<uint32_t>(offset + 8);
        offset = reloc + pack.Peek<uint32_t>(reloc + 8);
    }
    return offset + uint32_t(sizeof(KeResourceChunkHeader));
}

class KeSceneNodeImageTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, so the handlers go into a fresh, empty database
    // every time. TearDown takes them out while m_database still exists.
    void SetUp() override { KeSceneNodeImage::InstallHandlers(m_database); }
    void TearDown() override { KeSceneNodeImage::RemoveHandlers(m_database); }

    uint32_t Register(KeResourceTestPack& pack)
    {
        // Cleared first, so that a message left by an earlier pack cannot satisfy a later search
        // for "object contents", and so that a failed assertion never prints an uninitialised
        // buffer.
        m_error[0] = 0;
        return m_database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu,
                                       m_error, sizeof(m_error));
    }
    void Unregister(KeResourceTestPack& pack)
    {
        // Takes the same addresses and sizes that Register passed, so the pack object has to stay
        // alive until this call.
        m_database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    }

    KeResourceDatabase m_database;
    char m_error[256];
};
} // namespace

TEST_F(KeSceneNodeImageTest, LoadedDefinitionsAreConstructedNodesLinkedUnderTheirParents)
{
    KeResourceChunkWriter writer;
    WriteDefs(writer, k_carDefs);
    const char* listed[] = {"car"};
    const char* classes[] = {"KeSceneNodeTransform"};
    ASSERT_EQ(KeSceneFile::WriteChunk(writer, "car.scene", listed, classes, 1), 1u);
    KeResourceTestPack pack(writer);
    ASSERT_EQ(Register(pack), 1u) << m_error;
    ASSERT_EQ(KeSceneNodeImage::GetCount(), 4u);

    // The name was written as "car"; finding it as "CAR" shows that the lookup ignores case.
    KeCoreRefPtr<KeSceneNodeBase> car = KeSceneNodeImage::FindDefinition(m_database, "CAR");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetActualClassRTTI(), &KeSceneNodeTransform::ms_RTTI);
    // The definition is an object of its own, not the payload bytes used in place. This is why it
    // can outlive the pack further down.
    EXPECT_NE(static_cast<void*>(car.Get()), static_cast<void*>(pack.Cpu() + PayloadOffset(pack, 0)));
    EXPECT_STREQ(car->GetNodeName().GetText(), "carRoot");
    EXPECT_STREQ(car->GetDefinitionString().GetText(), "placed");
    EXPECT_EQ(static_cast<KeSceneNodeTransform&>(*car).GetLocalTransform(), Move(1, 2, 3));
    // Tree in stored order, with classes of their own.
    KeSceneNodeBase* wheels = car->GetFirstChild();
    ASSERT_NE(wheels, nullptr);
    EXPECT_EQ(wheels->GetActualClassRTTI(), &KeSceneNodeBase::ms_RTTI);
    ASSERT_NE(wheels->GetNextSibling(), nullptr);
    EXPECT_STREQ(wheels->GetNextSibling()->GetNodeName().GetText(), "light");
    ASSERT_NE(wheels->GetFirstChild(), nullptr);
    EXPECT_STREQ(wheels->GetFirstChild()->GetNodeName().GetText(), "front");
    // The pack's table slots were neither read nor written: still the writer's zeros.
    for (uint32_t chunk = 0; chunk < 4; ++chunk)
        EXPECT_EQ(pack.Peek<uint64_t>(PayloadOffset(pack, chunk)), 0u) << chunk;

    KeCoreRefPtr<KeSceneFile> file = m_database.FindResourceByName<KeSceneFile>("car.scene");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetNodeCount(), 1u);
    // The scene file hands out the very node that FindDefinition returned, not a copy. An index
    // past the end gives null, as the next check shows for index 1 of a list of one.
    EXPECT_EQ(file->GetNode(0), car.Get());
    EXPECT_EQ(file->GetNode(1), nullptr);

    // Instancing the loaded definition builds a run-time tree that outlives the pack.
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeBase> instance = car->Instance("car1", scene);
    // World transforms are computed by this walk, so it has to run before GetWorldTransform is
    // read. For front, the root's (1, 2, 3) plus its own (0, 0, 2) gives (1, 2, 5); wheels lies
    // between them and has no transform to add.
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(instance);
    KeSceneNodeBase* front = instance->GetFirstChild()->GetFirstChild();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(static_cast<KeSceneNodeTransform*>(front)->GetWorldTransform(), Move(1, 2, 5));
    // The test drops its own references before unregistering, so that what survives afterwards is
    // not kept alive by these two pointers.
    car = nullptr;
    file = nullptr;

    Unregister(pack);
    // The count falls to zero although the instances still hold definitions, so it follows
    // registration and not the lifetime of the objects.
    EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
    EXPECT_EQ(KeSceneNodeImage::FindDefinition(m_database, "car"), nullptr);
    // The definitions left their trees but live on through the instances' links.
    KeSceneNodeBase* definition = instance->GetDefinition();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->GetFirstChild(), nullptr);
    EXPECT_STREQ(front->GetDefinition()->GetNodeName().GetText(), "front");
    scene->RemoveFromParent(1);
    instance->RemoveFromParent(1);
}

TEST_F(KeSceneNodeImageTest, CorruptImagesAreRefusedAndLeaveNothingBehind)
{
    using Patch = std::function<void(KeResourceTestPack&)>;
    // The helpers return a patch instead of applying it, because the pack does not exist until the
    // case runs. The inner lambda must capture by value: chunk, offset and value are gone once the
    // helper returns.
    auto pokeU32 = [](uint32_t chunk, uint32_t offset, uint32_t value) {
        return Patch([=](KeResourceTestPack& p) { p.Poke<uint32_t>(PayloadOffset(p, chunk) + offset, value); });
    };
    auto pokeU64 = [](uint32_t chunk, uint32_t offset, uint64_t value) {
        return Patch([=](KeResourceTestPack& p) { p.Poke<uint64_t>(PayloadOffset(p, chunk) + offset, value); });
    };
    // Header field m_payloadSize of data chunk `chunk`.
    auto payloadSize = [](uint32_t chunk, uint32_t value) {
        // Steps back from the payload over the 32 header bytes to the field at byte 12.
        // PayloadOffset walks by the size at byte 8, so changing this field does not disturb the
        // walk.
        return Patch([=](KeResourceTestPack& p) { p.Poke<uint32_t>(PayloadOffset(p, chunk) - 32 + 12, value); });
    };
    struct Case
    {
        const char* what;
        Patch patch;
        bool bare; // one node without strings or parent: nothing the pack check would catch first
    };
    // Each row damages a single field. For example, front has five characters, so a stored length
    // of 2 makes the byte where the terminator belongs an "o". The two string rows for chunk 1
    // rely on car.wheels having a null definition string: one gives it a pointer without a length,
    // the other a length without a pointer.
    const Case cases[] = {
        {"base image shorter than its fields", payloadSize(0, 120), true},
        {"transform image shorter than its matrices", payloadSize(1, 300), true},
        {"node name longer than the payload", pokeU32(3, KeSceneNodeImage::k_offName + 12, 100000), false},
        {"name without its terminator", pokeU32(3, KeSceneNodeImage::k_offName + 12, 2), false},
        {"unrelocated string pointer", pokeU64(1, KeSceneNodeImage::k_offDefinitionString, 0x1234), false},
        {"null string with a length", pokeU32(1, KeSceneNodeImage::k_offDefinitionString + 12, 4), false},
        {"stored first child", pokeU64(0, KeSceneNodeImage::k_offFirstChild, 0x10), false},
        {"stored scene pointer", pokeU64(2, KeSceneNodeImage::k_offScene, 0x10), false},
        {"unrelocated parent pointer", pokeU64(0, KeSceneNodeImage::k_offParent, 0xDEADBEEF), false},
    };
    // The patch changes the pack in place, so every case writes a new one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeResourceChunkWriter writer;
        if (c.bare)
        {
            KeCoreRefPtr<KeSceneNodeBase> base(KeCoreAllocator::New<KeSceneNodeBase>());
            KeCoreRefPtr<KeSceneNodeBase> transform(KeCoreAllocator::New<KeSceneNodeTransform>());
            ASSERT_EQ(KeSceneNodeImage::WriteChunk(writer, "0x00001234", *base, nullptr, nullptr), 1u);
            ASSERT_EQ(KeSceneNodeImage::WriteChunk(writer, "0x00005678", *transform, nullptr, nullptr), 1u);
        }
        else
        {
            WriteDefs(writer, k_carDefs);
        }
        KeResourceTestPack pack(writer);
        c.patch(pack);
        EXPECT_EQ(Register(pack), 0u);
        // Refused by the node validator, after the pack's own checks passed.
        EXPECT_NE(std::string(m_error).find("object contents"), std::string::npos) << m_error;
        EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
        EXPECT_EQ(m_database.FindResourceByHash(KeNameHashFolded("car")), nullptr);
        Unregister(pack);
    }
}

TEST_F(KeSceneNodeImageTest, ParentsMustBeLoadedNodesWithinTheDepthLimit)
{
    {
        // A parent reference that resolves to a resource that is no node.
        KeResourceChunkWriter writer;
        // The parent is present in the pack and its class is named correctly, so the reference
        // itself resolves. Only the check that a parent is a node can refuse this pack.
        ASSERT_EQ(KeSceneFile::WriteChunk(writer, "notanode", nullptr, nullptr, 0), 1u);
        KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeBase>());
        ASSERT_EQ(KeSceneNodeImage::WriteChunk(writer, "child", *node, "notanode", "KeSceneFile"), 1u);
        KeResourceTestPack pack(writer);
        EXPECT_EQ(Register(pack), 0u);
        EXPECT_NE(std::string(m_error).find("object contents"), std::string::npos) << m_error;
        EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
    }
    // Tests both sides of the limit. A chain n0 to n(depth) has depth + 1 nodes, and its last node
    // has depth ancestors: exactly k_maxDepth is accepted, one more is refused.
    for (uint32_t depth : {KeSceneNodeImage::k_maxDepth, KeSceneNodeImage::k_maxDepth + 1})
    {
        SCOPED_TRACE(depth);
        KeResourceChunkWriter writer;
        std::vector<std::string> names;
        for (uint32_t i = 0; i <= depth; ++i)
            names.push_back("n" + std::to_string(i));
        // One node serves for the whole chain, since WriteChunk gets the resource name and the
        // parent as separate arguments.
        KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeBase>());
        for (uint32_t i = 0; i <= depth; ++i)
        {
            ASSERT_EQ(KeSceneNodeImage::WriteChunk(writer, names[i].c_str(), *node, i ? names[i - 1].c_str() : nullptr,
                                                   "KeSceneNodeBase"),
                      1u);
        }
        KeResourceTestPack pack(writer);
        const uint32_t accepted = depth <= KeSceneNodeImage::k_maxDepth ? 1u : 0u;
        EXPECT_EQ(Register(pack), accepted) << m_error;
        if (!accepted)
        {
            EXPECT_NE(std::string(m_error).find("object contents"), std::string::npos) << m_error;
        }
        // A refusal covers the whole pack: the nodes above the limit's last valid level do not
        // stay registered either.
        EXPECT_EQ(KeSceneNodeImage::GetCount(), accepted ? depth + 1 : 0u);
        Unregister(pack);
        EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
    }
}

TEST_F(KeSceneNodeImageTest, SceneFilesAreUsedInPlaceOnlyWhenSound)
{
    struct Case
    {
        const char* what;
        uint32_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {"counted image", 0, 1},
        {"owned name", 8 + 16, 8},
        {"list past the payload", KeSceneFile::k_offNodes + 8, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeResourceChunkWriter writer;
        WriteDefs(writer, {k_carDefs[0]});
        const char* listed[] = {"car"};
        const char* classes[] = {"KeSceneNodeTransform"};
        ASSERT_EQ(KeSceneFile::WriteChunk(writer, "car.scene", listed, classes, 1), 1u);
        KeResourceTestPack pack(writer);
        // Chunk 0 is the car node and chunk 1 the scene file, so the patch hits the scene file and
        // leaves the node intact.
        pack.Poke<uint32_t>(PayloadOffset(pack, 1) + c.offset, c.value);
        EXPECT_EQ(Register(pack), 0u);
        EXPECT_NE(std::string(m_error).find("object contents"), std::string::npos) << m_error;
        EXPECT_EQ(m_database.FindResourceByHash(KeNameHashFolded("car.scene")), nullptr);
        // The car node was valid, yet it is gone too, because one bad chunk undoes the
        // registration of all.
        EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
        Unregister(pack);
    }

    // A listed entry that resolves to a resource that is no node.
    KeResourceChunkWriter writer;
    ASSERT_EQ(KeSceneFile::WriteChunk(writer, "other.scene", nullptr, nullptr, 0), 1u);
    const char* listed[] = {"other.scene"};
    const char* classes[] = {"KeSceneFile"};
    ASSERT_EQ(KeSceneFile::WriteChunk(writer, "car.scene", listed, classes, 1), 1u);
    KeResourceTestPack pack(writer);
    EXPECT_EQ(Register(pack), 0u);
    EXPECT_NE(std::string(m_error).find("object contents"), std::string::npos) << m_error;
    // The empty scene is valid by itself but must not be found, since it came in the refused pack.
    EXPECT_EQ(m_database.FindResourceByHash(KeNameHashFolded("other.scene")), nullptr);
    Unregister(pack);
}

TEST_F(KeSceneNodeImageTest, ThePackRegisteredTwiceKeepsOneNodePerImage)
{
    KeResourceChunkWriter writer;
    WriteDefs(writer, k_carDefs);
    KeResourceTestPack pack(writer);
    ASSERT_EQ(Register(pack), 1u);
    // Holding a reference keeps the first node's address in use, so the comparison after the
    // second Register cannot succeed through a new node at the same address.
    KeCoreRefPtr<KeSceneNodeBase> first = KeSceneNodeImage::FindDefinition(m_database, "car");
    ASSERT_EQ(Register(pack), 1u);
    EXPECT_EQ(KeSceneNodeImage::GetCount(), 4u);
    EXPECT_EQ(KeSceneNodeImage::FindDefinition(m_database, "car"), first);
    // Still one child list, not two.
    uint32_t children = 0;
    // Counts direct children only: wheels and light. front hangs below wheels and is not reached
    // by this walk.
    for (KeSceneNodeBase* c = first->GetFirstChild(); c; c = c->GetNextSibling())
        ++children;
    EXPECT_EQ(children, 2u);
    first = nullptr;
    // A single call is enough to bring the count to zero, even after two registrations.
    Unregister(pack);
    EXPECT_EQ(KeSceneNodeImage::GetCount(), 0u);
}
