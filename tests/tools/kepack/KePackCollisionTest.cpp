/*
 * Checks collision data at three stages: OBJ text read into vertices and triangles, manifest lines
 * built into a pack, and a finished pack loaded and hit by rays. Only the ray test needs the
 * running engine, so it alone uses the fixture that opens and closes the managers. The others call
 * ReadObj or Build on files they write to temporary places, and judge a pack by the text that
 * KePackDump prints. The proving tests read a pack from the build directory, so that must be built
 * beforehand.
 */
#include "tools/kepack/KePackCollision.h"

#include "engine/collision/KeCollisionManager.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackDump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
// The proving pack the build compiled from data/proving, loaded the way the
// game loads it: file thread, resource manager, collision manager's handler.
class KePackCollisionProvingTest : public ::testing::Test
{
protected:
    // The global manager pointers are usable only after their Open calls. The bundle path is set
    // last and makes relative names such as data/proving/proving.res resolve below the build
    // directory.
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        KeCollisionManager::Open();
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    }
    void TearDown() override
    {
        // Unloading goes through the resource manager's messages, so Update is called until none
        // is left. Only then are the managers closed, in the reverse of the order they were
        // opened.
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
        {
            g_pKeResourceManager->Update();
        }
        KeCollisionManager::Close();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
};

// Returns the dump of a pack as one string. A failed dump is reported with EXPECT because ASSERT
// needs a function returning void; the text written up to then is still returned.
std::string DumpText(const std::string& file)
{
    FILE* out = std::tmpfile();
    std::string error;
    EXPECT_EQ(1u, KePackDump::Dump(file, out, error)) << error;
    // The dump leaves the position at the end of the file, and C requires a repositioning call
    // between writing and reading the same stream.
    std::rewind(out);
    std::string text;
    char buffer[4096];
    size_t n;
    // Appends just the n bytes read, so the last, shorter block adds nothing stale from the
    // buffer. The temporary file disappears when it is closed.
    while ((n = std::fread(buffer, 1, sizeof(buffer), out)) > 0)
        text.append(buffer, n);
    std::fclose(out);
    return text;
}
}  // namespace

TEST_F(KePackCollisionProvingTest, VerticalRaysHitTheLoadedSurfacesAtTheirHeights)
{
    const KeStringT<char> pack("data/proving/proving.res");
    g_pKeResourceManager->LoadResource(pack);
    // Loading runs on the file thread, so the test waits here before it asks for errors or looks
    // anything up.
    g_pKeResourceManager->WaitForAllResourcesToLoad();
    ASSERT_EQ(0u, g_pKeResourceManager->IsFailed(pack)) << g_pKeResourceManager->GetLoadError(pack);

    // A case gives a point on the ground plane and the range its surface height must fall in.
    // Equal limits demand one exact height, while the generated field can only be held to a range.
    struct Case
    {
        const char* m_name;
        float m_x, m_z;
        float m_lowest, m_highest;
        uint32_t m_surfaceId;
    };
    // The ramp rises 0.25 per metre from 1 m at x = 0 and is flat at 3.5 m
    // beyond x = 10; the generated field stays within its 0..4 m range.
    const Case cases[] = {
        {"proving.collision.ramp", 2.5f, 4.0f, 1.625f, 1.625f, 3},
        {"proving.collision.ramp", 7.5f, 9.0f, 2.875f, 2.875f, 3},
        {"proving.collision.ramp", 15.0f, 5.0f, 3.5f, 3.5f, 3},
        {"proving.collision.field", 5.3f, 7.1f, 0.0f, 4.0f, 5},
        {"proving.collision.field", 12.9f, 1.4f, 0.0f, 4.0f, 5},
    };
    // On the slope the expected height is 1 + 0.25 * x: x = 2.5 gives 1.625 and x = 7.5 gives
    // 2.875. At x = 15 the flat part gives 1 + 0.25 * 10 = 3.5. The z values differ between the
    // cases but do not enter the height.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_name) + " at " + std::to_string(c.m_x) + ", " + std::to_string(c.m_z));
        // The database is searched by the folded hash of the name. The name and type are checked
        // afterwards, so the cast pointer is known to be the wanted mesh before a shape is made
        // from it.
        const KeCollisionResource* resource = static_cast<const KeCollisionResource*>(
            g_pKeResourceManager->GetDatabase().FindResourceByHash(KeNameHashFolded(c.m_name)));
        ASSERT_NE(resource, nullptr);
        EXPECT_STREQ(resource->m_name.GetData(), c.m_name);
        ASSERT_EQ(resource->m_type, uint32_t(KeCollisionResource::TYPE_MESH));

        KeCollisionWorld world;
        KeCollisionObject ground;
        ground.SetShape(KeCollisionResource::CreateShape(resource));
        ASSERT_NE(ground.GetShape(), nullptr);
        world.Add(&ground);
        KeCollisionRay ray;
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
        // The second vector is a displacement, not an end point: the ray starts at y = 50 and runs
        // 100 down to y = -50, which crosses every height in the table. The assertion also guards
        // the reads of result 0 below.
        ASSERT_EQ(ray.RayCast(KeVector4(c.m_x, 50.0f, c.m_z, 0.0f), KeVector4(0.0f, -100.0f, 0.0f, 0.0f), 0xFFFFFFFF,
                              nullptr, 0),
                  1u);
        EXPECT_GE(ray.GetResult(0).m_position.y, c.m_lowest - 1e-4f);
        EXPECT_LE(ray.GetResult(0).m_position.y, c.m_highest + 1e-4f);
        EXPECT_EQ(ray.GetResult(0).m_material.m_surfaceId, c.m_surfaceId);
        // Both objects are locals declared after the world and so are destroyed before it; they
        // are taken out first so that the world does not keep pointers to them.
        world.Remove(&ray);
        world.Remove(&ground);
    }
}

// A plain test without the fixture: the dump reads the pack file by itself and needs no open
// managers.
TEST(KePackCollisionTest, DumpListsTheCollisionChunks)
{
    const std::string dump = DumpText(std::string(KE_TEST_BUILD_DIR) + "/data/proving/proving.res");
    EXPECT_NE(std::string::npos, dump.find("name \"proving.collision.ramp\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("collision \"proving.collision.ramp\": type 0 (mesh)")) << dump;
    EXPECT_NE(std::string::npos, dump.find("4 triangles, 1 materials")) << dump;
    EXPECT_NE(std::string::npos, dump.find("collision \"proving.collision.field\": type 0 (mesh)")) << dump;
    EXPECT_NE(std::string::npos, dump.find("128 triangles")) << dump;
}

TEST(KePackCollisionTest, ObjFacesBecomeFansWithRelativeAndSlashedIndices)
{
    const std::string path = std::filesystem::temp_directory_path() / "kepack_collision_fan.obj";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before ReadObj opens it. The fourth vertex has an extra number, and the vt, vn and s lines
    // are there to be skipped.
    std::ofstream(path) << "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1 1.0\nvt 0 0\nvn 0 1 0\ns off\n"
                           "f 1/1/1 4//1 -2 -3\n";
    std::vector<KeVector4> vertices;
    std::vector<KePackCollision::Tri> triangles;
    std::string error;
    ASSERT_EQ(1u, KePackCollision::ReadObj(path, "fan.obj", vertices, triangles, error)) << error;
    std::filesystem::remove(path);
    ASSERT_EQ(4u, vertices.size());
    ASSERT_EQ(2u, triangles.size());
    // OBJ indices count from 1, and negative ones count back from the latest vertex. With four
    // vertices, 1, 4, -2 and -3 become 0, 3, 2 and 1, and only the part before the first slash
    // matters. The fan keeps corner 0 in each triangle: (0, 3, 2), then (0, 2, 1).
    const uint32_t expected[2][3] = {{0, 3, 2}, {0, 2, 1}};
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(expected[t][c], triangles[t].m_v[c]) << "triangle " << t << " corner " << c;
}

TEST(KePackCollisionTest, MalformedObjIsAnErrorWithFileAndLine)
{
    struct Case
    {
        const char* m_text;
        const char* m_error;
    };
    // A face may use only vertices above it, so index 3 fails although a third vertex follows.
    // With three vertices, -4 would lead to 3 - 4 = -1, and 0 is no index at all. The twenty-digit
    // number does not fit in 64 bits and must be refused, not wrapped. A file without faces is
    // reported at its last line.
    const Case cases[] = {
        {"v 0 0\n", "bad.obj:1: a vertex needs three finite numbers"},
        {"v 0 0 x\n", "bad.obj:1: a vertex needs three finite numbers"},
        {"v 0 0 nan\n", "bad.obj:1: a vertex needs three finite numbers"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", "bad.obj:3: a face needs at least three corners"},
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\nv 1 1 1\n", "bad.obj:3: \"3\" is not a vertex read so far"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 1\nf 1 2 0\n", "bad.obj:4: \"0\" is not a vertex read so far"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 1\nf 1 2 -4\n", "bad.obj:4: \"-4\" is not a vertex read so far"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 1\nf 1 2 99999999999999999999\n", "bad.obj:4: \"99999999999999999999\""},
        {"v 0 0 0\n# no faces\n", "bad.obj:2: no faces"},
    };
    const std::string path = std::filesystem::temp_directory_path() / "kepack_collision_bad.obj";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        std::ofstream(path, std::ios::trunc) << c.m_text;
        std::vector<KeVector4> vertices;
        std::vector<KePackCollision::Tri> triangles;
        std::string error;
        // Messages use the display name given as the second argument, not the path that is opened.
        EXPECT_EQ(0u, KePackCollision::ReadObj(path, "bad.obj", vertices, triangles, error));
        // Position 0 means the message must begin with this text, so the file name and line come
        // first.
        EXPECT_EQ(0u, error.find(c.m_error)) << error;
    }
    std::filesystem::remove(path);
    std::vector<KeVector4> vertices;
    std::vector<KePackCollision::Tri> triangles;
    std::string error;
    EXPECT_EQ(0u, KePackCollision::ReadObj(path, "gone.obj", vertices, triangles, error));
    EXPECT_EQ("gone.obj:0: cannot open", error);
}

TEST(KePackCollisionTest, BadCollisionEntriesFailTheBuildWithTheManifestLine)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kepackcollisionXXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string root = made;
    std::filesystem::create_directories(root + "/demo");
    struct Case
    {
        const char* m_line;
        const char* m_where;
    };
    const Case cases[] = {
        {"collision hill generate width=0\n", "pack.txt:2: "},
        {"collision hill generate width=4 spacing=-1\n", "pack.txt:2: "},
        {"collision hill generate cell=0\n", "pack.txt:2: "},
        {"collision hill generate surface=-2\n", "pack.txt:2: "},
        {"collision hill missing.obj\n", "missing.obj:0: cannot open"},
        {"collision block box keep=2\n", "pack.txt:2: keep= takes 0 or 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_line);
        std::ofstream(root + "/demo/pack.txt", std::ios::trunc) << "# demo\n" << c.m_line;
        std::string error;
        EXPECT_EQ(0u, KePackBuilder::Build(root + "/demo", root, error));
        EXPECT_NE(std::string::npos, error.find(c.m_where)) << error;
        // A refused build must leave no output that could be taken for a finished pack.
        EXPECT_FALSE(std::filesystem::exists(root + "/demo.cpu"));
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot fail the test.
    std::filesystem::remove_all(root, ignored);
}

// A box marked keep=1 carries the kept-in-broad-phase bit for the bodies made
// from it (they stand frozen where placed); an unmarked one carries none.
TEST(KePackCollisionTest, KeptBoxesCarryTheirBodyFlagIntoThePack)
{
    char pattern[] = "/tmp/kepackcollisionXXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string root = made;
    std::filesystem::create_directories(root + "/demo");
    std::ofstream(root + "/demo/pack.txt") << "collision barrier box half=1,0.5,0.2 keep=1\n"
                                           << "collision crate box half=0.5,0.5,0.5 keep=0\n";
    std::string error;
    ASSERT_EQ(1u, KePackBuilder::Build(root + "/demo", root, error)) << error;
    const std::string dump = DumpText(root + "/demo.res");
    // Resource names are made of the folder name, the kind and the entry name, hence
    // demo.collision.barrier.
    EXPECT_NE(std::string::npos, dump.find("collision \"demo.collision.barrier\": type 1, body flags 16")) << dump;
    // The line break is part of the search: it shows that the line ends right after the type, with
    // no body flags printed for keep=0.
    EXPECT_NE(std::string::npos, dump.find("collision \"demo.collision.crate\": type 1\n")) << dump;
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

// A sphere of the given radius is a compound of one sphere child (the only
// round body a collision resource has); a radius that is missing, not above
// 0 or not finite is refused with the line that names it.
TEST(KePackCollisionTest, SpheresAreOneChildCompoundsOfTheirRadius)
{
    char pattern[] = "/tmp/kepackcollisionXXXXXX";
    const char* made = ::mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string root = made;
    std::filesystem::create_directories(root + "/demo");
    std::ofstream(root + "/demo/pack.txt") << "collision ball sphere radius=0.15 surface=7\n";
    std::string error;
    ASSERT_EQ(1u, KePackBuilder::Build(root + "/demo", root, error)) << error;
    const std::string dump = DumpText(root + "/demo.res");
    // The dump prints the radius with three decimals, so 0.15 appears as 0.150; the closing line
    // break rules out further text.
    EXPECT_NE(std::string::npos,
              dump.find("collision \"demo.collision.ball\": type 5 (compound), 1 children, sphere radius 0.150\n"))
        << dump;
    for (const char* line : {"collision ball sphere\n", "collision ball sphere radius=0\n",
                             "collision ball sphere radius=-0.2\n", "collision ball sphere radius=inf\n"})
    {
        SCOPED_TRACE(line);
        std::ofstream(root + "/demo/pack.txt", std::ios::trunc) << "# demo\n" << line;
        // Clears the result of the good build above. On later rounds the file is already gone, and
        // remove then just returns false.
        std::filesystem::remove(root + "/demo.res");
        EXPECT_EQ(0u, KePackBuilder::Build(root + "/demo", root, error));
        EXPECT_NE(std::string::npos, error.find("pack.txt:2: sphere takes radius= a positive number")) << error;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
