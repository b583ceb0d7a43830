/*
 * Builds packs from short manifests of scene nodes, loads them into a resource database and checks
 * the node trees that come out. Each test writes its manifest through the fixture, which runs the
 * pack builder and leaves its output in a temporary folder; the loading tests read that output
 * back, install the scene node handlers, register the data and look definitions up by name. At the
 * end they drop their references, unregister the data and remove the handlers, in that order. The
 * last test feeds in faulty entries and expects an error that points at the manifest line.
 */
#include "tools/kepack/KePackScene.h"

#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/core/KeNameHash.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefCamera.h"
#include "engine/scene/KeSceneNodeDefCollision.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "tests/engine/resource/KeResourceTestPack.h"
#include "tools/kepack/KePackBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
class KePackSceneTest : public ::testing::Test
{
protected:
    KePackSceneTest()
    {
        // mkdtemp overwrites the X's with the name it chose, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/kepacksceneXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(m_root + "/demo");
        std::filesystem::create_directories(m_root + "/out");
    }
    ~KePackSceneTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    uint32_t Build(const std::string& manifest, std::string& error)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the manifest before the builder opens it. The folder name demo becomes the first part of
        // the resource names and of the output files, as in demo.node.car and demo.cpu.
        std::ofstream(m_root + "/demo/pack.txt", std::ios::binary) << manifest;
        return KePackBuilder::Build(m_root + "/demo", m_root + "/out", error);
    }
    std::vector<uint8_t> Read(const char* file)
    {
        // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty
        // vector.
        std::ifstream in(m_root + "/out/" + file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string m_root;
};
} // namespace

TEST_F(KePackSceneTest, NodeDefinitionsLoadIntoATree)
{
    std::string error;
    // The parent entries make a chain: wheels hangs under car and front under wheels. The manifest
    // gives each parent by its short name, and a parent stands on an earlier line than its
    // children.
    ASSERT_EQ(1u, Build("node      car    transform position=1,2,3 nodename=carRoot definition=body\n"
                        "node      wheels base      parent=car\n"
                        "node      front  transform parent=wheels position=0,0,2 enabled=0\n"
                        "scenefile car    car\n",
                        error))
        << error;
    KeResourceTestPack pack(Read("demo.cpu"), Read("demo.gpu"));
    KeResourceDatabase database;
    // The handlers go in before the data is registered, since registering is what turns the chunks
    // into node objects.
    KeSceneNodeImage::InstallHandlers(database);
    ASSERT_EQ(1u, database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu));

    KeCoreRefPtr<KeSceneNodeBase> car = KeSceneNodeImage::FindDefinition(database, "demo.node.car");
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->GetNodeName().GetText(), "carRoot");
    EXPECT_STREQ(car->GetDefinitionString().GetText(), "body");
    // The cast relies on the entry being of kind transform, which has a local matrix; a base node
    // such as wheels has none to compare.
    EXPECT_EQ(static_cast<KeSceneNodeTransform&>(*car).GetLocalTransform(), KeMatrix4::Translation({1, 2, 3, 1}));
    KeSceneNodeBase* wheels = car->GetFirstChild();
    ASSERT_NE(wheels, nullptr);
    // Comparing the RTTI address tests for the exact class, so a node of a derived class would
    // fail here.
    EXPECT_EQ(wheels->GetActualClassRTTI(), &KeSceneNodeBase::ms_RTTI);
    ASSERT_NE(wheels->GetFirstChild(), nullptr);
    EXPECT_EQ(wheels->GetFirstChild()->IsEnabled(), 0u);
    KeCoreRefPtr<KeSceneFile> file = database.FindResourceByName<KeSceneFile>("demo.scenefile.car");
    ASSERT_NE(file, nullptr);
    // The scene file must point at the very definition that the lookup returned, not at a copy of
    // it.
    EXPECT_EQ(file->GetNode(0), car.Get());
    // Both references are dropped before the data is unregistered, so that none of them still
    // holds an object made from the pack when its memory goes away with this scope.
    car = nullptr;
    file = nullptr;
    database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    KeSceneNodeImage::RemoveHandlers(database);
}

TEST_F(KePackSceneTest, CameraAndCollisionDefinitionsKeepTheirClassesAndData)
{
    std::string error;
    // Neither ground nor lamp has an entry of its own here. The collision and light nodes keep
    // just the hash of the full name, so the pack builds and loads without those resources. The
    // scene file is given as a hash in place of a name.
    ASSERT_EQ(1u, Build("node      yard   transform\n"
                        "node      eye    camera parent=yard position=0,2,5 yaw=90\n"
                        "node      floor  collision parent=yard resource=ground\n"
                        "node      lamp   lightnode parent=yard resource=lamp pitch=90 yaw=90\n"
                        "scenefile 0x8cbd1a09 yard\n",
                        error))
        << error;
    KeResourceTestPack pack(Read("demo.cpu"), Read("demo.gpu"));
    KeResourceDatabase database;
    KeSceneNodeImage::InstallHandlers(database);
    ASSERT_EQ(1u, database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu));
    KeCoreRefPtr<KeSceneNodeBase> eye = KeSceneNodeImage::FindDefinition(database, "demo.node.eye");
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->GetActualClassRTTI(), &KeSceneNodeDefCamera::ms_RTTI);
    const KeMatrix4& local = static_cast<KeSceneNodeTransform&>(*eye).GetLocalTransform();
    EXPECT_EQ(local.r[3], (KeVector4{0, 2, 5, 1}));
    // Rows hold the axes. A yaw of 90 degrees about y turns the x axis from (1,0,0) to (0,0,-1),
    // hence the -1 in z, with a small tolerance for the rounding of sine and cosine.
    EXPECT_NEAR(local.r[0].z, -1.0f, 1e-6f);
    KeCoreRefPtr<KeSceneNodeBase> floor = KeSceneNodeImage::FindDefinition(database, "demo.node.floor");
    ASSERT_NE(floor, nullptr);
    ASSERT_EQ(floor->GetActualClassRTTI(), &KeSceneNodeDefCollision::ms_RTTI);
    EXPECT_EQ(static_cast<KeSceneNodeDefCollision&>(*floor).GetCollisionResourceHash(),
              KeNameHashFolded("demo.collision.ground"));
    // A light definition names its light entry; pitch turns its z axis (the way
    // it shines) down before yaw turns it about y.
    KeCoreRefPtr<KeSceneNodeBase> lamp = KeSceneNodeImage::FindDefinition(database, "demo.node.lamp");
    ASSERT_NE(lamp, nullptr);
    ASSERT_EQ(lamp->GetActualClassRTTI(), &KeSceneNodeDefLight::ms_RTTI);
    EXPECT_EQ(static_cast<KeSceneNodeDefLight&>(*lamp).GetLightResourceHash(), KeNameHashFolded("demo.light.lamp"));
    const KeVector4 shines = static_cast<KeSceneNodeTransform&>(*lamp).GetLocalTransform().r[2];
    // The order of the turns shows in this result. Pitch first takes z from (0,0,1) to (0,-1,0),
    // and yaw about y then leaves it alone. With yaw first, z would become (1,0,0) and pitch about
    // x would not move it.
    EXPECT_NEAR(shines.x, 0.0f, 1e-6f);
    EXPECT_NEAR(shines.y, -1.0f, 1e-6f);
    EXPECT_NEAR(shines.z, 0.0f, 1e-6f);
    lamp = nullptr;
    // The viewer's name for the pack's scene file.
    EXPECT_NE(database.FindResourceByName<KeSceneFile>("yard.File"), nullptr);
    // Instancing a definition makes a node of the matching runtime class: KeSceneNodeDefCamera
    // gives KeSceneNodeCamera.
    KeCoreRefPtr<KeSceneNodeBase> instance = eye->Instance(nullptr, nullptr);
    EXPECT_EQ(instance->GetActualClassRTTI(), &KeSceneNodeCamera::ms_RTTI);
    instance = nullptr;
    eye = nullptr;
    floor = nullptr;
    database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    KeSceneNodeImage::RemoveHandlers(database);
}

TEST_F(KePackSceneTest, BadEntriesNameTheirLine)
{
    const char* cases[] = {
        "node a sphere\n",
        "node a transform position=1,2\n",
        "node a transform position=1,2,x\n",
        "node a base position=1,2,3\n",
        "node a base parent=missing\n",
        "node a base enabled=2\n",
        "scenefile s a,,b\n",
        "node a collision position=1,2,3\n",
        "node a transform resource=ground\n",
        "node a camera yaw=north\n",
        "node a base yaw=10\n",
        "node a base pitch=10\n",
        "node a lightnode\n",
        "node a lightnode resource=\n",
        "node a lightnode resource=lamp pitch=down\n",
    };
    for (const char* manifest : cases)
    {
        // The cases share one folder; each Build truncates pack.txt and writes it anew.
        SCOPED_TRACE(manifest);
        std::string error;
        EXPECT_EQ(0u, Build(manifest, error));
        EXPECT_NE(error.find("pack.txt:1:"), std::string::npos) << error;
    }
}
