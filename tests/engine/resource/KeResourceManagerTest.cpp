/*
 * Drives the global resource manager through whole sessions: request, load, lookup, unload and the
 * delayed freeing that follows. The fixtures open the manager before a test, then unload
 * everything and keep updating until its messages are used up before they close it. One fixture
 * reads from a temporary folder, one from the packs of the build, and one replaces the allocator
 * hooks to control where the manager's entries lie in memory. The tests look at both sides of a
 * load, the entry state kept by the manager and the objects found through its database.
 */
#include "engine/resource/KeResourceManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeExcelRow.h"
#include "engine/resource/KeResource.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDataBaseEntry.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "tests/engine/resource/KeResourceTestDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace
{
class KeResourceManagerTest : public ::testing::Test
{
protected:
    // The file manager is already open here, because the constructor of m_dir opens it while the
    // fixture is built; it is closed again after TearDown, when m_dir is destroyed.
    void SetUp() override { KeResourceManager::Open(KeResourceManagerParams()); }
    void TearDown() override
    {
        g_pKeResourceManager->UnloadAllResources();
        // Unloading is not finished when the call returns: its messages take several updates to
        // work off, so the manager is closed after the count has reached zero.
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

    // The result is empty when no object of that name is registered, so callers check Get() before
    // they use it.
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
    // Replaces the bundle path that m_dir had pointed at its own empty folder. This has to come
    // before the first load, since the packs are looked for below that path; the documents path
    // stays in the temporary folder.
    void SetUp() override
    {
        KeResourceManagerTest::SetUp();
        // The packs the build compiled from data/, where the game finds them.
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    }
};

// Places the manager's entries from the top of a block downwards, so that each
// resource asked for later has its entry lower in memory: the order a second
// session in one process can get when the allocator hands back the first
// session's freed entries. Installed before the file thread starts and taken out
// after it has stopped, as the hooks require.
class KeDescendingEntries
{
public:
    // The previous hooks are saved before the new ones go in, because Allocate and Free forward to
    // them from their first call. One instance may live at a time: a second would save Allocate as
    // its own predecessor, and the forwarding would never end.
    KeDescendingEntries()
    {
        ms_left.store(k_slots);
        ms_pPrevious = KeCoreAllocator::ms_pAllocateFunc;
        ms_pPreviousFree = KeCoreAllocator::ms_pFreeFunc;
        KeCoreAllocator::ms_pAllocateFunc = &Allocate;
        KeCoreAllocator::ms_pFreeFunc = &Free;
    }
    ~KeDescendingEntries()
    {
        KeCoreAllocator::ms_pAllocateFunc = ms_pPrevious;
        KeCoreAllocator::ms_pFreeFunc = ms_pPreviousFree;
    }

private:
    // Enough for the three packs of the chain test; once the slots are used up, further requests
    // go to the previous allocator.
    static constexpr unsigned int k_slots = 8;
    // Rounds the entry size up to a multiple of 64, so that each slot keeps the alignment of the
    // block: a size of 100 would give (100 + 63) & ~63 = 128.
    static constexpr size_t k_slotSize = (sizeof(KeResourceDataBaseEntry) + 63) & ~size_t(63);

    static void* Allocate(unsigned int size, unsigned int alignment)
    {
        // Entries are recognised by their size alone, so another allocation of the same size would
        // take a slot too. Requests for more than 64-byte alignment are passed on, as the slots
        // cannot promise it.
        if (size == sizeof(KeResourceDataBaseEntry) && alignment <= 64)
        {
            // fetch_sub returns the value before the subtraction: the first request sees 8 and
            // gets slot 7, the highest, and the eighth sees 1 and gets slot 0. The ninth sees 0,
            // after which the counter wraps to a huge value; the upper bound in the next test
            // turns those requests away.
            const unsigned int left = ms_left.fetch_sub(1);
            if (left > 0 && left <= k_slots)
                return ms_block + (left - 1) * k_slotSize;
        }
        return ms_pPrevious(size, alignment);
    }
    static void Free(void* memory)
    {
        // Slots are part of a static block and must not reach the previous free function. They are
        // not handed out again either, so the descending order holds for the whole session.
        if (memory >= static_cast<void*>(ms_block) && memory < static_cast<void*>(ms_block + sizeof(ms_block)))
            return;
        ms_pPreviousFree(memory);
    }

    // Static, like the counter and the saved hooks, because the hooks are plain function pointers
    // and carry no object with them.
    alignas(64) static inline unsigned char ms_block[k_slots * k_slotSize];
    static inline std::atomic<unsigned int> ms_left{0};
    static inline KeCoreAllocator::AllocateFunc ms_pPrevious = nullptr;
    static inline KeCoreAllocator::FreeFunc ms_pPreviousFree = nullptr;
};

// Packs whose objects refer to objects of packs asked for before them.
class KeResourceManagerOrderTest : public ::testing::Test
{
protected:
    static constexpr const char* k_TypeName = "KeResourceManagerOrderTestObject";

    void SetUp() override
    {
        KeResourceManager::Open(KeResourceManagerParams());
        // Without a register handler a chunk is neither relocated nor named.
        g_pKeResourceManager->GetDatabase().AddRegisterHandler(KeNameHash(k_TypeName), &Register, 0, 1);
    }
    void TearDown() override
    {
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
    }

    // Does nothing with the object: what the tests need is that a handler exists for the type.
    static void Register(void*, uint32_t, void*, uint32_t, void*) {}

    // Writes a pack holding one object named object; referenced (when not null)
    // names an object of another pack in the object's reference slot, whose
    // payload offset is returned.
    uint32_t WritePack(const char* pack, const char* object, const char* referenced)
    {
        KeResourceChunkWriter writer;
        writer.BeginObject(KeNameHash(k_TypeName), 0, object);
        // The payload is a single 8-byte slot, wide enough for the 64-bit address that the chain
        // test reads from it after loading.
        const uint32_t slot = writer.Alloc(8, 8);
        if (referenced)
        {
            // The named object is written by another writer into another pack, so its name is
            // announced as external before the slot refers to it.
            writer.AllowExternalReference(KeNameHash(referenced));
            writer.PutReference(slot, KeNameHash(k_TypeName), KeNameHash(referenced));
        }
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(1u, writer.EndChunk()) << writer.GetError();
        std::string base = m_dir.Bundle() + "/" + pack;
        // Cuts the four characters of ".res": "data/chain/base.res" becomes "data/chain/base",
        // from which the .cpu and .gpu names are made. The pack name must therefore end in a
        // four-character extension.
        base.erase(base.size() - 4);
        KeResourceTestDir::WriteFile(base + ".cpu", writer.GetCpu());
        KeResourceTestDir::WriteFile(base + ".gpu", writer.GetGpu());
        return slot;
    }

    // Declared before m_dir, whose constructor opens the file manager and whose destructor closes
    // it. Members are built in this order and destroyed in reverse, so the hooks are in place
    // around the whole life of the file manager.
    KeDescendingEntries m_entries;
    KeResourceTestDir m_dir;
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
        // Holds the expected number for the three numeric kinds. A double represents each 32-bit
        // integer exactly, and the fractions used here, such as 3.5 and 2.5, are exact as floats
        // too, so the cells can be compared without tolerance.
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
        // The second argument passed to each getter is a value that no cell in the list expects,
        // so getting it back fails the comparison instead of passing unnoticed.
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
    // Paths that differ in letter case name the same resource. These two requests and the Load
    // above add up to the reference count of 3 checked below.
    EXPECT_EQ(g_pKeResourceManager->LoadResource(KeStringT<char>("DATA/Database/DATABASE.res")),
              g_pKeResourceManager->LoadResource(name));
    EXPECT_EQ(3u, g_pKeResourceManager->GetResourceEntry(name)->m_refCount);
    // A pack is made of two files, .cpu and .gpu, so index 1 is the last one that exists.
    ASSERT_NE(nullptr, g_pKeResourceManager->GetResource(name, 1));
    EXPECT_EQ(nullptr, g_pKeResourceManager->GetResource(name, 2));

    // Two unloads take the count from 3 to 1 and the entry stays; the third one below brings it to
    // 0 and starts the real unload.
    g_pKeResourceManager->UnloadResource(name);
    g_pKeResourceManager->UnloadResource(name);
    EXPECT_NE(nullptr, g_pKeResourceManager->GetResourceEntry(name));
    g_pKeResourceManager->UnloadResource(name);
    EXPECT_EQ(nullptr, g_pKeResourceManager->GetResourceEntry(name)) << "gone from lookups at once";
    EXPECT_EQ(0u, g_pKeResourceManager->IsLoading(name));
    EXPECT_NE(nullptr, Find<KeResourceExcel>("database.excel.rallys.xls").Get());
    // Removal is spread over updates: this one unregisters the objects, the second leaves the
    // message queued, and the third uses it up, so the count goes from 1 to 0.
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
    // Calls LoadResource directly, because the Load helper would wait and leave nothing in flight
    // to unload.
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
    // One pack and one plain file, as the first is read as a .cpu and .gpu pair and the second as
    // it stands.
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
    // The failed request was not unloaded, so this asks again for a resource the manager already
    // knows as failed.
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
    // The .gpu file exists but is empty, so the failure comes from the contents of the .cpu file
    // and not from a file that cannot be opened.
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
    // Has no result to check: unloading a name without an entry simply has to return.
    g_pKeResourceManager->UnloadResource(KeStringT<char>("data/never/never.res"));
}

TEST_F(KeResourceManagerOrderTest, PacksRegisterInTheOrderAskedForWhereverTheirEntriesLie)
{
    // A chain: each pack's object refers to the one of the pack asked for before
    // it, as a scene pack refers to the models of the models pack.
    struct Link
    {
        const char* m_pack;
        const char* m_object;
        const char* m_referenced;
    };
    const Link chain[] = {{"data/chain/base.res", "chain.base", nullptr},
                          {"data/chain/middle.res", "chain.middle", "chain.base"},
                          {"data/chain/top.res", "chain.top", "chain.middle"}};
    uint32_t slots[3] = {};
    for (uint32_t i = 0; i < 3; ++i)
        slots[i] = WritePack(chain[i].m_pack, chain[i].m_object, chain[i].m_referenced);
    // All three are requested before any update runs, so they are pending together and the manager
    // itself has to choose the order of registration.
    for (const Link& link : chain)
        g_pKeResourceManager->LoadResource(KeStringT<char>(link.m_pack));
    // Confirms the premise first: if the entries did not descend in memory, the test would pass
    // without having tried the hard case.
    for (uint32_t i = 1; i < 3; ++i)
        ASSERT_LT(static_cast<void*>(g_pKeResourceManager->GetResourceEntry(KeStringT<char>(chain[i].m_pack))),
                  static_cast<void*>(g_pKeResourceManager->GetResourceEntry(KeStringT<char>(chain[i - 1].m_pack))))
            << "the fixture places a later request's entry lower in memory";
    g_pKeResourceManager->WaitForAllResourcesToLoad();

    const KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    // Starts at 1 because the base pack refers to nothing.
    for (uint32_t i = 1; i < 3; ++i)
    {
        SCOPED_TRACE(chain[i].m_pack);
        const auto* object = static_cast<const uint8_t*>(database.FindResourceByHash(KeNameHash(chain[i].m_object)));
        ASSERT_NE(nullptr, object);
        const void* referenced = database.FindResourceByHash(KeNameHash(chain[i].m_referenced));
        ASSERT_NE(nullptr, referenced);
        uint64_t slot = 0;
        // After loading, the slot holds the address of the referenced object. A top pack
        // registered ahead of the middle one would have found no such object to point at.
        std::memcpy(&slot, object + slots[i], sizeof(slot));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(referenced), slot) << "the reference resolves into the earlier pack";
    }
}
