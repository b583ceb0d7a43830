/*
 * Checks that stage files written from the track database can be read back without loss. The
 * fixture opens the databases and makes a scratch folder; the test saves into one subfolder, loads
 * that into a second, and reads both into maps for comparison. The first map is then checked
 * against the database, rally by rally, so a loss that both passes share can still show up.
 */
#include "tools/ketrack/KeTrackStageFiles.h"

#include "tools/ketrack/KeTrackDump.h"
#include "game/track/TrackDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace
{
std::map<std::string, std::string> ReadFolder(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Keys are relative to the folder, so two trees under different roots compare equal when
        // their layout and bytes match.
        files[std::filesystem::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The built base packs, opened the way the game opens them, and two folders.
class KeTrackStageFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_EQ(1u, KeTrackDump::OpenDatabases(KE_TEST_BUILD_DIR, "en", error)) << error;
        // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to
        // a literal.
        char pattern[] = "/tmp/kestagefilesXXXXXX";
        m_root = ::mkdtemp(pattern);
    }
    void TearDown() override
    {
        KeTrackDump::CloseDatabases();
        std::filesystem::remove_all(m_root);
    }
    std::string m_root;
};
}  // namespace

// Every stage of the shipped tables survives save, load and save byte for
// byte, in both layouts, and each rally's file has one line per stage.
TEST_F(KeTrackStageFilesTest, EveryShippedStageRoundTripsInBothLayouts)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    ASSERT_GT(g_pTrackDatabase->GetNumRallies(), 1u);
    for (unsigned int perDifficulty : {0u, 1u})
    {
        SCOPED_TRACE(perDifficulty);
        const std::string first = m_root + "/first" + std::to_string(perDifficulty);
        const std::string second = m_root + "/second" + std::to_string(perDifficulty);
        ASSERT_EQ(1u, KeTrackStageFiles::Save(first.c_str(), perDifficulty, stdout, stderr));
        ASSERT_EQ(1u, KeTrackStageFiles::Load(first.c_str(), perDifficulty, second.c_str(), stdout, stderr));
        const std::map<std::string, std::string> written = ReadFolder(first);
        EXPECT_EQ(written, ReadFolder(second));
        // With the lookups below, an equal count leaves no room for stray files as long as rally
        // names differ.
        ASSERT_EQ(g_pTrackDatabase->GetNumRallies(), written.size());
        for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
        {
            const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
            std::string name = std::string("kestavuvaz2/tracks32/") + rally.m_name.GetText() + ".txt";
            // File names are expected in lower case whatever the case in the database; the cast
            // keeps negative chars out of tolower, where they are undefined.
            for (char& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            const auto file = written.find(name);
            ASSERT_NE(written.end(), file) << name;
            size_t lines = 0;
            // Stepping by 3 passes the match just found: "a,\r\nb,\r\n" matches at 1 and 5, giving
            // two lines.
            for (size_t at = 0; (at = file->second.find(",\r\n", at)) != std::string::npos; at += 3)
                ++lines;
            EXPECT_EQ(rally.m_stages.GetCount(), lines) << name;
        }
    }
}
