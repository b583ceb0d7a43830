// Choosing the save file, the order in which copies are tried, what happens
// to copies that are not readable saves, and the save request.
#include "SaveDataTestContext.h"

#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataSample.h"

#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// Each test lays out files under the names the manager looks for, opens a manager on the folder,
// and uses the marker to tell which copy was loaded. Saves are built in memory first, so a test
// can damage, shorten or age a copy before the manager sees it. The folder is emptied between
// cases, because a leftover copy or a file kept aside would change the next result.
class GameSaveDataManagerTest : public SaveDataTestContext
{
protected:
    // A save whose last rally is marker, so each copy is recognised after loading.
    std::vector<uint8_t> SaveWithMarker(uint32_t marker)
    {
        // The marker is set after Fill, so the sample's own value cannot replace it.
        return BuildSave([marker](GameSaveData& data) {
            GameSaveDataSample::Fill(data);
            data.GetProgress()->m_uLastDifficulty = marker;
        });
    }
    // Goes through the global manager, so OpenManager must have been called first.
    uint32_t LoadedMarker() const { return g_pGameSaveDataManager->GetSaveData()->GetProgress()->m_uLastDifficulty; }
};
}  // namespace

TEST_F(GameSaveDataManagerTest, ChoosesTheLargestReadableSaveFile)
{
    const std::vector<uint8_t> small = SaveWithMarker(1);
    std::vector<uint8_t> large = SaveWithMarker(2);
    const struct
    {
        const char* m_name;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> m_files;
        const char* m_chosen;
    } k_CASES[] = {
        {"empty folder", {}, "savedata.kr"},
        {"larger backup in upper case", {{"savedata.kr", small}, {"backup.KR", large}}, "backup.KR"},
        {"equal sizes take the first in sorted order", {{"b.kr", small}, {"a.Kr", small}}, "a.Kr"},
        {"unreadable file is never chosen", {{"savedata.kr", small}, {"junk.kr", std::vector<uint8_t>(large.size() * 2, 7)}},
         "savedata.kr"},
        {"a file without extension", {{"kr", large}, {"savedata.kr", small}}, "savedata.kr"},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_name);
        std::filesystem::remove_all(m_dir);
        // Makes the save folder again and puts a folder with the save extension in it, so every
        // case also shows that a directory is not taken for a save file.
        std::filesystem::create_directories(m_dir + "/old.kr");
        for (const auto& file : c.m_files)
            WriteFile(file.first, file.second);
        // Starts at a value no case expects, so the 0 for an empty folder has to be written by the
        // load.
        uint32_t found = 9;
        GameSaveDataManager& manager = OpenManager(&found);
        // The extension matches in any case, but the name in use keeps the spelling found on disk.
        EXPECT_STREQ(c.m_chosen, manager.GetSaveFileNameInUse().GetText());
        EXPECT_EQ(c.m_files.empty() ? 0u : 1u, found);
        if (c.m_files.empty())
        {
            // With nothing to load, the first save must create both the file and its cloud copy
            // under the default name.
            EXPECT_EQ(1u, manager.SaveLocalData());
            EXPECT_TRUE(Exists("savedata.kr"));
            EXPECT_TRUE(Exists("cloud/savedata.kr"));
        }
    }
}

TEST_F(GameSaveDataManagerTest, CopiesAreTriedCloudThenFileThenTemporary)
{
    const struct
    {
        const char* m_name;
        bool m_cloud, m_file, m_emptyFile, m_temp;
        bool m_cloudOlder; // the save's cloud write failed or was cut short
        // Cloud, file and temporary copies carry 10, 20 and 30, so the loaded marker names its
        // source.
        uint32_t m_marker;
    } k_CASES[] = {
        {"the cloud copy wins", true, true, false, true, false, 10},
        {"then the file", false, true, false, true, false, 20},
        {"an empty file gives way to the temporary file", false, false, true, true, false, 30},
        {"a cloud copy older than the file gives way to it", true, true, false, true, true, 20},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_name);
        std::filesystem::remove_all(m_dir);
        // In the order a save writes them: the file, then its cloud copy.
        if (c.m_file)
            WriteFile("savedata.kr", SaveWithMarker(20));
        if (c.m_emptyFile)
            WriteFile("savedata.kr", {});
        if (c.m_cloud)
            WriteFile("cloud/savedata.kr", SaveWithMarker(10));
        // Files written moments apart may get equal times, so the cloud copy is moved a full hour
        // behind the file.
        if (c.m_cloudOlder)
            std::filesystem::last_write_time(Path("cloud/savedata.kr"),
                                             std::filesystem::last_write_time(Path("savedata.kr")) -
                                                 std::chrono::hours(1));
        // Present in every case, so it is shown losing to a good cloud copy or file as well as
        // standing in for an empty one.
        if (c.m_temp)
            WriteFile("savedata.kr.temp", SaveWithMarker(30));
        uint32_t found = 0, valid = 0;
        OpenManager(&found, &valid);
        EXPECT_EQ(1u, found);
        EXPECT_EQ(1u, valid);
        EXPECT_EQ(c.m_marker, LoadedMarker());
        // The cloud copy is rewritten, and the global file follows the same rule.
        if (c.m_cloudOlder)
        {
            // Equal bytes show that the load itself wrote the file over the stale cloud copy, as
            // no save was asked for.
            EXPECT_EQ(ReadFile("savedata.kr"), ReadFile("cloud/savedata.kr"));
            GameSaveDataManager& manager = *g_pGameSaveDataManager;
            manager.GetGlobalData().m_gfx.m_fResolutionScale = 0.5f;
            ASSERT_EQ(1u, manager.SaveGlobalData());
            // Changed only in memory and built into bytes without saving: the file keeps 0.5 while
            // the cloud copy gets 0.25. The reload must then give 0.5, which shows which of the
            // two was read.
            manager.GetGlobalData().m_gfx.m_fResolutionScale = 0.25f;
            std::vector<uint8_t> older;
            manager.BuildGlobalBytes(older);
            WriteFile("cloud/x86_64", older);
            std::filesystem::last_write_time(Path("cloud/x86_64"), std::filesystem::last_write_time(
                                                                       Path("globaldata.dat")) -
                                                                       std::chrono::hours(1));
            EXPECT_EQ(0.5f, OpenManager().GetGlobalData().m_gfx.m_fResolutionScale);
            EXPECT_EQ(ReadFile("globaldata.dat"), ReadFile("cloud/x86_64"));
        }
    }
}

// Damages one good save in several ways and loads each result twice: once as the file beside a
// good temporary copy, then alone as the cloud copy. In both runs the damaged bytes must survive
// unchanged under the .unreadable name, even when part of them could be loaded.
TEST_F(GameSaveDataManagerTest, BadCopiesAreKeptAsideAndTheNextGoodCopyLoads)
{
    const std::vector<uint8_t> good = SaveWithMarker(7);
    // Offsets found in the good bytes: the first leaderboard's row count and
    // first row text pointer, and its first text's terminator.
    const uint32_t rowCount = 16 + 8;
    const uint32_t rowText = 16 + 16;
    uint32_t textEnd = 0;
    {
        uint32_t at;
        std::memcpy(&at, &good[rowText], 4);
        // The stored pointer counts from the payload's start, so the header's 16 bytes are added
        // to get a file offset. The loop then moves on to the text's zero byte.
        textEnd = 16 + at;
        while (good[textEnd])
            ++textEnd;
    }
    // The main chunk is the last chunk: its header is the last one with its id and name.
    uint32_t mainTag = 0;
    // Chunks start at multiples of 8, so stepping by 8 meets each header without following the
    // links. Asking for the id in both the type and name fields rules out most chance matches, and
    // later matches overwrite earlier ones, which leaves the last.
    for (uint32_t at = 0; at + 16 <= good.size(); at += 8)
    {
        uint32_t type, name;
        std::memcpy(&type, &good[at], 4);
        std::memcpy(&name, &good[at + 12], 4);
        if (type == GameSaveData::k_MAIN_TYPE_ID && name == GameSaveData::k_MAIN_TYPE_ID)
            mainTag = at + 16;
    }
    // A match gives at least 16, so 0 can only mean that no main chunk was found.
    ASSERT_NE(0u, mainTag);
    // Every variant starts from a fresh copy of the good bytes, so each case carries a single kind
    // of damage.
    auto variant = [&](auto change) {
        std::vector<uint8_t> bytes = good;
        change(bytes);
        return bytes;
    };
    // The flipped tag turns the main chunk's leading 40 (0x28) into 104 (0x68). The inflated count
    // sets the third byte to 0x7F, which claims over eight million rows, far more than the chunk
    // can hold.
    const struct
    {
        const char* m_name;
        std::vector<uint8_t> m_bytes;
        bool m_inPart;  // the main chunk still reads
    } k_CASES[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), false},
        {"main chunk bit-flipped tag", variant([&](std::vector<uint8_t>& b) { b[mainTag] ^= 0x40; }), false},
        {"count inflated", variant([&](std::vector<uint8_t>& b) { b[rowCount + 2] = 0x7F; }), true},
        {"pointer outside the chunk", variant([&](std::vector<uint8_t>& b) { b[rowText] = 0xF0; }), false},
        {"unterminated text", variant([&](std::vector<uint8_t>& b) {
             uint32_t next;
             std::memcpy(&next, &b[8], 4);
             // Overwrites from the text's terminator to the end of the payload, so a reader
             // looking for a zero finds none inside the chunk. The relocation block after it is
             // left as it was.
             for (uint32_t i = textEnd; i < next; ++i)
                 b[i] = 'x';
         }), true},
        {"not a save at all", std::vector<uint8_t>(4096, 0xAB), false},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_name);
        std::filesystem::remove_all(m_dir);
        WriteFile("savedata.kr", c.m_bytes);
        WriteFile("savedata.kr.temp", good);
        uint32_t found = 0, valid = 0;
        GameSaveDataManager& manager = OpenManager(&found, &valid);
        EXPECT_EQ(1u, found);
        EXPECT_EQ(7u, LoadedMarker()) << "the good temporary copy loads";
        EXPECT_EQ(c.m_bytes, ReadFile("savedata.kr.unreadable")) << "the original is kept aside as it was";
        EXPECT_FALSE(manager.GetLog().empty());

        // With nothing good to fall back on, a copy whose main chunk reads
        // loads in part; anything else leaves the defaults. Nothing crashes.
        std::filesystem::remove_all(m_dir);
        WriteFile("cloud/savedata.kr", c.m_bytes);
        // Reset to a value that is never expected, so the load has to write the 0 or 1 itself.
        valid = 9;
        OpenManager(&found, &valid);
        EXPECT_EQ(c.m_inPart ? 1u : 0u, valid);
        EXPECT_EQ(c.m_bytes, ReadFile("savedata.kr.cloud.unreadable"));
        // After a load that failed or was partial, saving must still work and must write under the
        // normal names, leaving the copy kept aside alone.
        EXPECT_EQ(1u, g_pGameSaveDataManager->SaveLocalData());
        EXPECT_EQ(c.m_bytes, ReadFile("savedata.kr.cloud.unreadable")) << "the next save does not touch it";
    }
}

TEST_F(GameSaveDataManagerTest, VersionsOutsideTheReadableRangeAreRefusedAndKept)
{
    for (uint16_t version : {uint16_t(11), uint16_t(31)})
    {
        SCOPED_TRACE(version);
        std::filesystem::remove_all(m_dir);
        // The write options are static and shared by everything that builds a save. They are put
        // back straight after the bytes are built, or the manager and later tests would go on
        // writing this version.
        GameSaveData::ms_writeOptions.m_uVersion = version;
        const std::vector<uint8_t> bytes = SaveWithMarker(5);
        GameSaveData::ms_writeOptions = GameSaveDataWriteOptions();
        WriteFile("savedata.kr", bytes);
        uint32_t found = 0, valid = 9;
        OpenManager(&found, &valid);
        EXPECT_EQ(1u, found);
        EXPECT_EQ(0u, valid);
        // The marker of a refused save must not reach the live data, even though the rest of the
        // file is well formed.
        EXPECT_NE(5u, LoadedMarker());
        EXPECT_EQ(bytes, ReadFile("savedata.kr.unreadable"));
    }
}

TEST_F(GameSaveDataManagerTest, RequestsFromTwoThreadsMakeOneSaveAndACloudChangeReloadsAfterIt)
{
    GameSaveDataManager& manager = OpenManager();
    std::thread a([&] { manager.RequestSave(); });
    std::thread b([&] { manager.RequestSave(); });
    a.join();
    b.join();
    // Both threads have finished, so both requests are in before the first Update. The second
    // Update shows that the other request was merged and not held back for another save.
    manager.Update(0.0f);
    manager.Update(0.0f);
    EXPECT_EQ(1u, manager.GetSaveCount());

    manager.GetSaveData()->GetProgress()->m_uLastDifficulty = 42;
    manager.RequestSave();
    // Both the save and the reload are now pending for the same Update. Were the reload to run
    // first, the 42 held only in memory would be lost.
    manager.OnCloudDataSynced();
    manager.Update(0.0f);
    EXPECT_EQ(2u, manager.GetSaveCount());
    EXPECT_EQ(42u, LoadedMarker()) << "the save went first, so the reload reads what was just written";
}

TEST_F(GameSaveDataManagerTest, RecordChangesFromOtherThreadsApplyInUpdate)
{
    GameSaveDataManager& manager = OpenManager();
    std::thread other([&] {
        manager.QueueRecordChange([](GameSaveData& data) { data.GetProgress()->m_uLastDifficulty = 3; });
    });
    other.join();
    // The join shows that the change is already queued, yet the data still holds 0: it is applied
    // in Update, on the thread that calls it.
    EXPECT_EQ(0u, LoadedMarker());
    manager.Update(0.0f);
    EXPECT_EQ(3u, LoadedMarker());
}

TEST_F(GameSaveDataManagerTest, SavedBytesRoundTripExactly)
{
    GameSaveDataManager& manager = OpenManager();
    GameSaveDataSample::Fill(*manager.GetSaveData());
    GameSaveDataSample::FillGlobal(manager.GetGlobalData());
    ASSERT_EQ(1u, manager.SaveLocalData());
    ASSERT_EQ(1u, manager.SaveGlobalData());
    // Read before the second manager opens, so the comparison uses what the save wrote and not
    // something the load may have rewritten.
    const std::vector<uint8_t> written = ReadFile("savedata.kr");
    const std::vector<uint8_t> global = ReadFile("globaldata.dat");
    EXPECT_EQ(written, ReadFile("cloud/savedata.kr"));
    EXPECT_EQ(global, ReadFile("cloud/x86_64"));
    GameSaveDataManager& again = OpenManager();
    std::vector<uint8_t> rebuilt, rebuiltGlobal;
    // Building again from the loaded data must give the same bytes, so a field lost or altered on
    // the way in or out shows up without being named here.
    again.BuildLocalBytes(rebuilt);
    again.BuildGlobalBytes(rebuiltGlobal);
    EXPECT_EQ(written, rebuilt);
    EXPECT_EQ(global, rebuiltGlobal);
    // Differs from the default of 1.0, which shows that the global data was loaded and not just
    // two sets of defaults compared.
    EXPECT_EQ(0.75f, again.GetGlobalData().m_gfx.m_fResolutionScale);
}

TEST_F(GameSaveDataManagerTest, AFreshFolderIsMadeOwnerOnlyBeforeTheFirstSave)
{
    // Neither folder level exists yet, so the manager has to create the parent as well.
    const std::string fresh = m_dir + "/never/made";
    g_pFileManager->GetPlatform().SetDocumentsPath(fresh.c_str());
    GameSaveDataManager& manager = OpenManager();
    EXPECT_EQ(1u, manager.SaveLocalData());
    EXPECT_EQ(1u, manager.SaveGlobalData());
    EXPECT_TRUE(std::filesystem::is_regular_file(fresh + "/savedata.kr"));
    EXPECT_TRUE(std::filesystem::is_regular_file(fresh + "/cloud/savedata.kr"));
    for (const std::string& folder : {fresh, fresh + "/cloud"})
    {
        SCOPED_TRACE(folder);
        struct stat status;
        ASSERT_EQ(0, ::stat(folder.c_str(), &status));
        // The mask drops the file type bits. 0700 gives the owner full access and the group and
        // others none.
        EXPECT_EQ(0700u, status.st_mode & 0777u);
    }
}

TEST_F(GameSaveDataManagerTest, PlantedLinksFifosAndForeignFoldersAreNeverUsed)
{
    // Sits beside the test folder and not in it, so emptying the folder does not delete it. That
    // is why it is removed separately at the end.
    const std::string victim = m_dir + "-victim";
    const std::vector<uint8_t> good = SaveWithMarker(5);
    const struct
    {
        const char* m_name;
        std::vector<std::string> m_fifos;
        std::vector<std::string> m_links; // to the victim
        bool m_foreign;
        // The result expected from both saves: 1 where the planted entries must not stop a save, 0
        // where the folder itself must be refused.
        uint32_t m_saves;
    } k_CASES[] = {
        {"fifos under every name a load reads", {"savedata.kr", "savedata.kr.temp", "globaldata.dat", "other.kr",
                                                 "cloud/savedata.kr", "cloud/x86_64"}, {}, false, 1},
        {"links under the temporary names", {}, {"good.kr.temp", "globaldata.dat.temp", "cloud/savedata.kr.temp"},
         false, 1},
        {"a folder that belongs to another user", {}, {}, true, 0},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_name);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir + "/cloud");
        // A readable save under this name makes it the file in use, which is why the planted links
        // include good.kr.temp.
        WriteFile("good.kr", good);
        std::ofstream(victim) << "keep";
        // Opening a fifo for reading normally blocks until a writer comes, so a load that opened
        // one the plain way would hang here.
        for (const std::string& name : c.m_fifos)
            ASSERT_EQ(0, ::mkfifo(Path(name).c_str(), 0600));
        // A writer that followed one of these links would replace or extend the victim's text,
        // which is compared after both saves.
        for (const std::string& name : c.m_links)
            std::filesystem::create_symlink(victim, Path(name));
        // Root may give the folder away; the writer must still refuse it.
        if (c.m_foreign)
        {
            // Giving a folder to another user needs privileges. A process that has them is not
            // held back by permission bits either, so the refusal has to come from looking at the
            // owner.
            ASSERT_EQ(0, ::chown(m_dir.c_str(), ::geteuid() + 1, ::getegid()));
        }
        GameSaveDataManager& manager = OpenManager();
        EXPECT_EQ(c.m_saves, manager.SaveLocalData());
        EXPECT_EQ(c.m_saves, manager.SaveGlobalData());
        std::ifstream in(victim);
        std::string text;
        in >> text;
        EXPECT_EQ("keep", text) << "nothing written through a link";
        // Handed back to the running user, so the folder is left as the test found it.
        if (c.m_foreign)
            ::chown(m_dir.c_str(), ::geteuid(), ::getegid());
    }
    std::filesystem::remove(victim);
}

// Finds every link between chunks in a good save, then breaks one byte of one link at a time, once
// in the name and once in the type. Each broken save lies alone in the folder with nothing to fall
// back on, so it must be refused whole, kept aside and reported.
TEST_F(GameSaveDataManagerTest, EveryBrokenReferenceOfTheSampleIsRefusedAndKeptAside)
{
    const std::vector<uint8_t> good = SaveWithMarker(3);
    // Where each reference between chunks sits: its name's byte and its
    // relocation entry's type byte.
    struct Reference
    {
        size_t m_name;
        size_t m_kind;
    };
    std::vector<Reference> references;
    for (size_t at = 0; at + 16 <= good.size();)
    {
        uint32_t toReloc = 0, relocNext = 0, count = 0;
        std::memcpy(&toReloc, &good[at + 8], 4);
        // The relocation block has a header of the same shape as a chunk's: its length is at 8 and
        // its entry count at 16.
        const size_t reloc = at + toReloc;
        std::memcpy(&relocNext, &good[reloc + 8], 4);
        std::memcpy(&count, &good[reloc + 16], 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t slot = 0, kind = 0;
            // Entries start at 20 and take 8 bytes each, the slot first and the type after it. The
            // second entry thus has its slot at 28 and its type at 32.
            std::memcpy(&slot, &good[reloc + 20 + i * 8], 4);
            std::memcpy(&kind, &good[reloc + 24 + i * 8], 4);
            // Entries with all bits set are not references to another chunk and are skipped. For
            // the others the slot counts from the payload's start: slot 40 in a chunk at 0 is file
            // offset 56.
            if (kind != 0xFFFFFFFFu)
                references.push_back({at + 16 + slot, reloc + 24 + i * 8});
        }
        at = reloc + relocNext;
    }
    // Without this a walk that found no references would let the loop below pass without testing
    // anything.
    ASSERT_GT(references.size(), 40u) << "the sample links its sections";
    for (size_t r = 0; r < references.size(); ++r)
    {
        for (const bool kind : {false, true})
        {
            SCOPED_TRACE(std::to_string(r) + (kind ? " type" : " name"));
            std::vector<uint8_t> broken = good;
            // Xor with a nonzero value always changes the byte, so the link no longer matches the
            // chunk it named.
            broken[kind ? references[r].m_kind : references[r].m_name] ^= 0x5A;
            std::filesystem::remove_all(m_dir);
            WriteFile("savedata.kr", broken);
            uint32_t found = 0, valid = 9;
            GameSaveDataManager& manager = OpenManager(&found, &valid);
            EXPECT_EQ(1u, found);
            ASSERT_EQ(0u, valid) << "a save missing a section never loads as success";
            EXPECT_EQ(broken, ReadFile("savedata.kr.unreadable"));
            ASSERT_FALSE(manager.GetLog().empty());
            // The broken link must be the first thing logged, so the cause is not buried under
            // later messages.
            EXPECT_NE(std::string::npos, manager.GetLog()[0].find("names no chunk")) << manager.GetLog()[0];
        }
    }
}
