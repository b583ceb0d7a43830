#include "engine/resource/KeResourceManager.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeExcelRow.h"
#include "engine/resource/KeResource.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceDataBaseEntry.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "tests/engine/resource/KeResourceTestDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class KeResourceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { KeResourceManager::Open(KeResourceManagerParams()); }
    void TearDown() override
    {
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
        {
            g_pKeResourceManager->Update();
        }
        KeResourceManager::Close();
    }

    // Loads through the file thread and the manager, updating as a frame loop would.
    uint32_t Load(const char* name)
    {
        const uint32_t hash = g_pKeResourceManager->LoadResource(KeStringT<char>(name));
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        return hash;
    }

    template <class T>
    KeCoreRefPtr<T> Find(const char* name)
    {
        return g_pKeResourceManager->GetDatabase().FindResourceByName<T>(name);
    }

    KeResourceTestDir m_dir;
};

class KeResourceManagerDatabasePackTest : public KeResourceManagerTest
{
protected:
    void SetUp() override
    {
        KeResourceManagerTest::SetUp();
        // The packs the build compiled from data/, where the game finds them.
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    }
};
}  // namespace

TEST_F(KeResourceManagerDatabasePackTest, ReadsTypedCellsOfEveryTable)
{
    Load("data/database/database.res");
    ASSERT_EQ(0u, g_pKeResourceManager->IsFailed(KeStringT<char>("data/database/database.res")))
        << g_pKeResourceManager->GetLoadError(KeStringT<char>("data/database/database.res"));

    struct Cell
    {
        const char* m_table;
        uint32_t m_sheet;
        uint32_t m_row;
        const char* m_column;
        char m_kind;  // s text, i int, u unsigned, f float
        const char* m_text;
        double m_number;
    };
    const Cell cells[] = {
        {"database.excel.rallys.xls", 0, 1, "rally_shortname", 's', "pinewood", 0},
        {"database.excel.rallys.xls", 0, 0, "tutorial", 'u', nullptr, 1},
        {"database.excel.rallys.xls", 0, 2, "championship_time_delta", 'f', nullptr, 3.5},
        {"database.excel.rallys.xls", 0, 1, "map_col_1", 's', "34,139,34", 0},
        {"database.excel.tracks.xls", 1, 1, "num_laps", 'i', nullptr, 2},
        {"database.excel.tracks.xls", 1, 0, "distance", 'f', nullptr, 2.5},
        {"database.excel.tracks.xls", 1, 2, "baseset", 's', "tracks_pinewood", 0},
        {"database.excel.tracks.xls", 2, 0, "seed", 'u', nullptr, 404},
        {"database.excel.lighting.xls", 0, 2, "isnight", 'i', nullptr, 1},
        {"database.excel.lighting.xls", 0, 1, "dir_yaw", 'f', nullptr, 250},
        {"database.excel.vehicles.xls", 0, 1, "track_unlock", 's', "pinewood;saltflat", 0},
        {"database.excel.vehicles.xls", 0, 0, "mass", 'i', nullptr, 1050},
        {"database.excel.engines.xls", 0, 1, "t4", 'f', nullptr, 270},
        {"database.excel.aidrivers.xls", 0, 3, "display_name", 's', "Dario Pinefield", 0},
    };
    for (const Cell& c : cells)
    {
        SCOPED_TRACE(std::string(c.m_table) + " " + c.m_column);
        KeCoreRefPtr<KeResourceExcel> table = Find<KeResourceExcel>(c.m_table);
        ASSERT_NE(nullptr, table.Get());
        const KeExcelRow* row = table->GetRow(c.m_sheet, c.m_row);
        ASSERT_NE(nullptr, row);
        const uint32_t column = KeNameHash(c.m_column);
        switch (c.m_kind)
        {
        case 's':
            EXPECT_STREQ(c.m_text, row->GetColumnValueAsString(column, nullptr));
            break;
        case 'i':
            EXPECT_EQ(int32_t(c.m_number), row->GetColumnValueAsInt(column, -1));
            break;
        case 'u':
            EXPECT_EQ(uint32_t(c.m_number), row->GetColumnValueAsU32(column, 0xFFFFFFFFu));
            break;
        default:
            EXPECT_EQ(float(c.m_number), row->GetColumnValueAsFloat(column, -1.0f));
            break;
        }
    }
    KeCoreRefPtr<KeResourceExcel> tracks = Find<KeResourceExcel>("database.excel.tracks.xls");
    EXPECT_TRUE(tracks->GetSheet(2)->m_name.CompareCaseInsensitive("TRACKS_SALTFLAT"));
    KeCoreRefPtr<KeResourceHeightMap> dunes = Find<KeResourceHeightMap>("database.heightmap.dunes");
    ASSERT_NE(nullptr, dunes.Get());
    EXPECT_EQ(64u, dunes->GetWidth());
    EXPECT_NE(nullptr, Find<KeResourceBinary>("database.binary.readme.txt").Get());
}

TEST_F(KeResourceManagerDatabasePackTest, UnloadTakesObjectsAwayAndFreesTheEntryLater)
{
    const KeStringT<char> name("data/database/database.res");
    Load("data/database/database.res");
    ASSERT_NE(nullptr, Find<KeResourceExcel>("database.excel.rallys.xls").Get());
    EXPECT_EQ(g_pKeResourceManager->LoadResource(KeStringT<char>("DATA/Database/DATABASE.res")),
              g_pKeResourceManager->LoadResource(name));
    EXPECT_EQ(3u, g_pKeResourceManager->GetResourceEntry(name)->m_refCount);
    ASSERT_NE(nullptr, g_pKeResourceManager->GetResource(name, 1));
    EXPECT_EQ(nullptr, g_pKeResourceManager->GetResource(name, 2));

    g_pKeResourceManager->UnloadResource(name);
    g_pKeResourceManager->UnloadResource(name);
    EXPECT_NE(nullptr, g_pKeResourceManager->GetResourceEntry(name));
    g_pKeResourceManager->UnloadResource(name);
    EXPECT_EQ(nullptr, g_pKeResourceManager->GetResourceEntry(name)) << "gone from lookups at once";
    EXPECT_EQ(0u, g_pKeResourceManager->IsLoading(name));
    EXPECT_NE(nullptr, Find<KeResourceExcel>("database.excel.rallys.xls").Get());
    g_pKeResourceManager->Update();
    EXPECT_EQ(nullptr, Find<KeResourceExcel>("database.excel.rallys.xls").Get()) << "unregistered in the next update";
    g_pKeResourceManager->Update();
    EXPECT_EQ(1u, g_pKeResourceManager->GetMessageCount());
    g_pKeResourceManager->Update();
    EXPECT_EQ(0u, g_pKeResourceManager->GetMessageCount()) << "freed two updates after the unregistration";
}

TEST_F(KeResourceManagerDatabasePackTest, UnloadingWhileLoadingWaitsForTheLoad)
{
    const KeStringT<char> name("data/database/database.res");
    g_pKeResourceManager->LoadResource(name);
    EXPECT_NE(0u, g_pKeResourceManager->IsLoading(name)) << "nothing is read before an update";
    g_pKeResourceManager->UnloadResource(name);  // runs updates until the pack is in
    EXPECT_EQ(nullptr, g_pKeResourceManager->GetResourceEntry(name));
    EXPECT_NE(nullptr, Find<KeResourceExcel>("database.excel.tracks.xls").Get()) << "registered, then unloaded";
    while (g_pKeResourceManager->GetMessageCount())
    {
        g_pKeResourceManager->Update();
    }
    EXPECT_EQ(nullptr, Find<KeResourceExcel>("database.excel.tracks.xls").Get());
}

TEST_F(KeResourceManagerTest, MissingFilesFinishAsFailedNotLoaded)
{
    const char* names[] = {"data/none/none.res", "data/none/none.wav"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const KeStringT<char> text(name);
        Load(name);
        EXPECT_EQ(0u, g_pKeResourceManager->IsLoading(text));
        EXPECT_EQ(1u, g_pKeResourceManager->IsFailed(text));
        EXPECT_NE(nullptr, std::strstr(g_pKeResourceManager->GetLoadError(text), "cannot open"));
        EXPECT_EQ(nullptr, g_pKeResourceManager->GetResource(text, 0));
    }
    // Asked for again once the file exists, the resource is read again.
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/data/none/none.wav", "RIFF");
    Load("data/none/none.wav");
    EXPECT_EQ(0u, g_pKeResourceManager->IsFailed(KeStringT<char>("data/none/none.wav")));
    KeResource* file = g_pKeResourceManager->GetResource(KeStringT<char>("data/none/none.wav"), 0);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(4u, file->m_size);
    EXPECT_EQ(0, std::memcmp("RIFF", file->m_pData, 4));
}

TEST_F(KeResourceManagerTest, MalformedPackFinishesAsFailedWithItsReason)
{
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/data/bad/bad.cpu", std::string(40, '\x01'));
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/data/bad/bad.gpu", std::string());
    Load("data/bad/bad.res");
    const KeStringT<char> name("data/bad/bad.res");
    EXPECT_EQ(0u, g_pKeResourceManager->IsLoading(name));
    EXPECT_EQ(1u, g_pKeResourceManager->IsFailed(name));
    EXPECT_NE(nullptr, std::strstr(g_pKeResourceManager->GetLoadError(name), "chunk 0"));
}

TEST_F(KeResourceManagerTest, NamesNeverRequestedAreNotLoading)
{
    EXPECT_EQ(0u, g_pKeResourceManager->IsLoading(KeStringT<char>("data/never/never.res")));
    EXPECT_EQ(nullptr, g_pKeResourceManager->GetResourceEntry(KeStringT<char>("data/never/never.res")));
    g_pKeResourceManager->UnloadResource(KeStringT<char>("data/never/never.res"));
}
