/*
 * Checks the global file manager on a test directory that has a documents and a bundle folder:
 * making, listing, renaming and deleting entries, cloud values and change notices, and on-demand
 * tags. The tests use g_pFileManager without creating it, so it has to exist by the time a test
 * body runs. FLAG_DOCUMENTS makes a relative path refer to the documents folder. Results are
 * checked through return values and, for files and folders, directly on disk as well.
 */
#include "engine/resource/KeFileManager.h"

#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeFileManagerCloudListener.h"
#include "engine/resource/KeFileOnDemand.h"
#include "engine/resource/linux/KeFileManager_Internal.h"
#include "tests/engine/resource/KeResourceTestDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace
{
class KeFileManagerTest : public ::testing::Test
{
protected:
    KeResourceTestDir m_dir;
};

class CountingCloudListener : public KeFileManagerCloudListener
{
public:
    // Counting lets a test tell a single notice from none or from a repeated one.
    void OnCloudDataSynced() override { ++m_calls; }
    int m_calls = 0;
};
}  // namespace

TEST_F(KeFileManagerTest, SecondOpenKeepsTheInstance)
{
    KeFileManager* first = g_pFileManager;
    // Opening again must not replace the manager, since code may still hold the first pointer.
    KeFileManager::Open(KeFileManagerParams());
    EXPECT_EQ(first, g_pFileManager);
}

TEST_F(KeFileManagerTest, CreateDirMakesEveryLevelOfABackslashPath)
{
    EXPECT_EQ(1u, g_pFileManager->CreateDir(KeStringT<char>("one\\two\\three"), KeFileHandle::FLAG_DOCUMENTS));
    // On Linux a backslash is an ordinary character in a file name, so without conversion this
    // would be one folder named with the whole text.
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.Documents() + "/one/two/three"));
    EXPECT_EQ(1u, g_pFileManager->CreateDir(KeStringT<char>("one\\two\\three"), KeFileHandle::FLAG_DOCUMENTS))
        << "existing levels are harmless";
    // An empty path has no level to make and gives 0, while a path that already exists gives 1.
    EXPECT_EQ(0u, g_pFileManager->CreateDir(KeStringT<char>(""), KeFileHandle::FLAG_DOCUMENTS));
}

TEST_F(KeFileManagerTest, ListingWithDocumentsFlagListsDocumentsThenBundle)
{
    KeResourceTestDir::WriteFile(m_dir.Documents() + "/save.kr", "s");
    std::filesystem::create_directories(m_dir.Documents() + "/folder.kr");
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/bundled.txt", "b");
    KeCoreArray<KeFileDirEnumContent> entries;
    g_pFileManager->GetDirectoryContents(KeStringT<char>("."), entries, KeFileHandle::FLAG_DOCUMENTS);
    // Two entries from documents and one from the bundle; the folder's own "." and ".." are left
    // out.
    ASSERT_EQ(3u, entries.GetCount());
    // The file system doesn't fix the order within a folder, so the first two are compared as a
    // set. Only documents before bundle is required.
    std::set<std::string> documents = {entries[0].m_name.GetText(), entries[1].m_name.GetText()};
    EXPECT_EQ((std::set<std::string>{"save.kr", "folder.kr"}), documents);
    EXPECT_STREQ("bundled.txt", entries[2].m_name.GetText());
    for (const KeFileDirEnumContent& entry : entries)
    {
        EXPECT_EQ(std::string(entry.m_name.GetText()) == "folder.kr" ? 0u : 1u, entry.m_isFile);
    }
    KeCoreArray<KeFileDirEnumContent> none;
    g_pFileManager->GetDirectoryContents(KeStringT<char>("missing"), none, 0);
    EXPECT_EQ(0u, none.GetCount());
}

TEST_F(KeFileManagerTest, RenameReplacesAndDeleteRemoves)
{
    KeResourceTestDir::WriteFile(m_dir.Documents() + "/a", "new");
    KeResourceTestDir::WriteFile(m_dir.Documents() + "/b", "old");
    // The target b already exists, so the rename has to overwrite it.
    EXPECT_EQ(1u, g_pFileManager->RenameFile(KeStringT<char>("a"), KeStringT<char>("b"), KeFileHandle::FLAG_DOCUMENTS));
    EXPECT_EQ("new", KeResourceTestDir::ReadFile(m_dir.Documents() + "/b"));
    EXPECT_EQ(1u, g_pFileManager->DeleteFile(KeStringT<char>("b"), KeFileHandle::FLAG_DOCUMENTS));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Documents() + "/b"));
    // The file is gone by now, so a second delete reports 0.
    EXPECT_EQ(0u, g_pFileManager->DeleteFile(KeStringT<char>("b"), KeFileHandle::FLAG_DOCUMENTS));
}

TEST_F(KeFileManagerTest, CloudValuesRoundTripAndMissingKeysComeBackEmpty)
{
    KeFileManager_Platform& platform = g_pFileManager->GetPlatform();
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(1u, platform.SetCloudData(KeStringT<char>("savedata.kr"), bytes, 3));
    KeCoreArray<uint8_t> out;
    platform.GetCloudData(KeStringT<char>("savedata.kr"), out);
    ASSERT_EQ(3u, out.GetCount());
    EXPECT_EQ(3, out[2]);
    platform.GetCloudData(KeStringT<char>("iPadAir2"), out);
    EXPECT_EQ(0u, out.GetCount()) << "emptied even though it held data";

    // The key must work as a plain name: it is accepted and its value can be read back, yet no
    // file appears one level up.
    EXPECT_EQ(1u, platform.SetCloudData(KeStringT<char>("../escape"), bytes, 3));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Documents() + "/escape"));
    // The lookup before emptied the array, so a count of 3 can only come from this read.
    platform.GetCloudData(KeStringT<char>("../escape"), out);
    EXPECT_EQ(3u, out.GetCount()) << "a key never names a path outside the cloud folder";
}

TEST_F(KeFileManagerTest, OutsideCloudChangeReachesTheListener)
{
    CountingCloudListener listener;
    // No listener is set yet, so this notice is dropped. Were it kept and delivered later, the
    // count would be 2.
    g_pFileManager->GetPlatform().GetInternal()->NotifyExternalChange();
    g_pFileManager->SetCloudListener(&listener);
    g_pFileManager->GetPlatform().GetInternal()->NotifyExternalChange();
    // The manager outlives this function while the listener is on its stack, so it has to be unset
    // before returning.
    g_pFileManager->SetCloudListener(nullptr);
    EXPECT_EQ(1, listener.m_calls);
}

TEST_F(KeFileManagerTest, OnDemandTagsAreAvailableAtOnceAndReuseTheirEntry)
{
    EXPECT_EQ(nullptr, g_pFileManager->GetOnDemandFile(KeStringT<char>("tracks")));
    g_pFileManager->LoadOnDemand(KeStringT<char>("tracks"));
    KeFileOnDemand* entry = g_pFileManager->GetOnDemandFilePtr(KeStringT<char>("tracks"));
    // Nothing waits between the load and these checks: the entry must already be complete, with
    // progress 1.
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(1.0f, entry->m_progress);
    EXPECT_EQ(0u, entry->m_failed);
    g_pFileManager->LoadOnDemand(KeStringT<char>("tracks"));
    // The same address means that a second load adds no duplicate and that pointers to the entry
    // stay good.
    EXPECT_EQ(entry, g_pFileManager->GetOnDemandFilePtr(KeStringT<char>("tracks")));
    // The lookup below has to work while this thread holds the lock, and the call with 0 must
    // follow to release it.
    g_pFileManager->LockOnDemandMutux(1);
    EXPECT_EQ(1.0f, g_pFileManager->GetOnDemandFile(KeStringT<char>("tracks"))->m_progress);
    g_pFileManager->LockOnDemandMutux(0);
}
