/*
 * Takes an entity description from text to a live scene definition and checks what arrives there.
 * Build writes a manifest and a record file and runs the pack builder; the good case reads the
 * resulting .cpu file back, registers it with a database and inspects the definition found by
 * name. The bad cases stop at the builder and check which file and line its message names.
 */
#include "tools/kepack/KePackEntity.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "tests/engine/resource/KeResourceTestPack.h"
#include "tools/kepack/KePackBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
class KePackEntityTest : public ::testing::Test
{
protected:
    KePackEntityTest()
    {
        char pattern[] = "/tmp/kepackentityXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(m_root + "/demo");
        std::filesystem::create_directories(m_root + "/out");
    }
    ~KePackEntityTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    // Both files are rewritten on each call, so one fixture can build several packs in a row. The
    // pack takes its name from the source directory, which gives demo.cpu and resource names such
    // as demo.entity.thing.
    uint32_t Build(const std::string& manifest, const std::string& records, std::string& error)
    {
        std::ofstream(m_root + "/demo/pack.txt", std::ios::binary) << manifest;
        std::ofstream(m_root + "/demo/thing.ent", std::ios::binary) << records;
        return KePackBuilder::Build(m_root + "/demo", m_root + "/out", error);
    }
    std::vector<uint8_t> Read(const char* file)
    {
        std::ifstream in(m_root + "/out/" + file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string m_root;
};
} // namespace

TEST_F(KePackEntityTest, RecordsParentsMatricesAndReferencesReachTheLoadedDefinition)
{
    std::string error;
    ASSERT_EQ(1u, Build("entity thing thing.ent position=0,0,-5\nscenefile s thing\n",
                        "variants 2\n"
                        "record base model=models.model.cube position=0,1,0\n"
                        "record top parent=base model=models.model.cone position=0,2,0 variant1=backdrop:scenery.model.hill\n"
                        "record crate parent=base body=props.collision.box\n",
                        error))
        << error;
    KeResourceTestPack pack(Read("demo.cpu"), {});
    KeResourceDatabase database;
    // Handlers are installed before the data is registered and removed after it is unregistered,
    // so they are present whenever the database builds or drops these objects.
    KeSceneNodeImage::InstallHandlers(database);
    // The referenced models and collision resources are not loaded: the
    // references resolve to nothing and the records stay empty.
    ASSERT_EQ(1u, database.RegisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize(), nullptr, 0xFFFFFFFFu));
    KeCoreRefPtr<KeSceneNodeBase> loaded = KeSceneNodeImage::FindDefinition(database, "demo.entity.thing");
    ASSERT_NE(loaded, nullptr);
    // The exact class is confirmed first, since the static_cast below does no check of its own.
    ASSERT_EQ(loaded->GetActualClassRTTI(), &KeSceneNodeDefEntity::ms_RTTI);
    const KeSceneNodeDefEntity& definition = static_cast<const KeSceneNodeDefEntity&>(*loaded);
    ASSERT_EQ(definition.GetRecordCount(), 3u);
    EXPECT_EQ(definition.GetVariantCount(), 2u);
    EXPECT_EQ(definition.GetRecord(0).m_uParent, KeSceneNodeDefEntity::k_noParent);
    EXPECT_EQ(definition.GetRecord(1).m_uParent, 0u);
    // Records keep their names: the game finds moving parts by them.
    EXPECT_EQ(definition.FindRecord("top"), 1u);
    EXPECT_EQ(definition.FindRecord("crate"), 2u);
    // A longer string that merely begins with a record's name finds nothing; the result for no
    // match is 0xFFFFFFFF.
    EXPECT_EQ(definition.FindRecord("tops"), 0xFFFFFFFFu);
    EXPECT_EQ(definition.GetRecord(1).m_local.Pos(), KeVector4(0, 2, 0, 1));
    // The entity matrix includes the parent: top sits 2 above base, which sits at 1, giving y = 3.
    // The -5 from the manifest stays in the definition's own transform.
    EXPECT_EQ(definition.GetRecord(1).m_entity.Pos(), KeVector4(0, 3, 0, 1));
    EXPECT_EQ(definition.GetLocalTransform().Pos(), KeVector4(0, 0, -5, 1));
    // The arguments are record, then variant. Record 1 names a model for variant 0 and a backdrop
    // for variant 1, and record 2 names a body, so the kinds 0, 1 and 4 tell these apart.
    EXPECT_EQ(definition.GetReference(1, 0).m_uKind, 0u);
    EXPECT_EQ(definition.GetReference(1, 1).m_uKind, 1u);
    EXPECT_EQ(definition.GetReference(2, 0).m_uKind, 4u);
    EXPECT_EQ(definition.GetReference(0, 1).m_uKind, 2u) << "no resource in that variant";
    EXPECT_EQ(definition.GetReference(1, 0).m_pResource, nullptr);
    KeCoreRefPtr<KeSceneFile> file = database.FindResourceByName<KeSceneFile>("demo.scenefile.s");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetNode(0), loaded.Get());
    loaded = nullptr;
    database.UnregisterData(pack.Cpu(), pack.CpuSize(), pack.Gpu(), pack.GpuSize());
    KeSceneNodeImage::RemoveHandlers(database);
}

TEST_F(KePackEntityTest, BadRecordFilesNameTheirLine)
{
    struct Case
    {
        const char* m_records;
        const char* m_where;
    };
    const Case cases[] = {
        {"record a\nrecord b parent=c\n", "thing.ent:2:"},
        {"record a scale=1,2\n", "thing.ent:1:"},
        {"record a colour=red\n", "thing.ent:1:"},
        {"record a model=\n", "thing.ent:1:"},
        {"record a\nvariants 2\n", "thing.ent:2:"},
        {"variants 0\n", "thing.ent:1:"},
        {"record a variant3=model:x\n", "thing.ent:1:"},
        {"record a model=missing\n", "pack.txt:1:"}, // a name of this pack must be written first
        {"# nothing\n", "thing.ent:1:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_records);
        std::string error;
        EXPECT_EQ(0u, Build("entity thing thing.ent\n", c.m_records, error));
        EXPECT_NE(error.find(c.m_where), std::string::npos) << error;
    }
}
