// kesave as a developer runs it: commands that only look leave every file as
// it was, "new" keeps what it could not write again, and no file type under a
// save's name makes it wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Runs the built kesave program as a separate process and judges it by exit status, printed text
// and the files it leaves. Each test works in m_dir, a folder with its own name.
class KesaveCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(KE_TEST_BUILD_DIR) / "kesave-test" / info->name();
        // Saves left by an earlier run would change what "new" agrees to write, so each test
        // starts from an empty folder.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    // The exit status of kesave run with arguments on the test's folder.
    int Kesave(const std::string& arguments) const
    {
        // The shell splits the string at spaces, so one string can carry several options. Standard
        // output is redirected first and 2>&1 follows it, so errors land in out.txt too. Each run
        // overwrites that file, so Output shows the last run alone.
        const std::string command = (fs::path(KE_TEST_BUILD_DIR) / "kesave").string() + " --data-dir " +
                                    m_dir.string() + " " + arguments + " > " + (m_dir / "out.txt").string() +
                                    " 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, from which the exit code has to be extracted. A run
        // ended by a signal gives -1, which no test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const { return Read("out.txt"); }

    // A missing file reads as an empty string.
    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void Write(const std::string& name, const std::string& bytes) const
    {
        // Creates folders such as cloud on the way, so that a name with a folder in it can be
        // written at once.
        fs::create_directories((m_dir / name).parent_path());
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }

    // Every file of the folder but the tool's own output, with its bytes.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_dir))
        {
            const std::string name = fs::relative(entry.path(), m_dir).string();
            // out.txt changes with each run and would make every comparison fail. Folders are not
            // recorded, so an empty one that appears or goes is not noticed.
            if (entry.is_regular_file() && name != "out.txt")
                files[name] = Read(name);
        }
        return files;
    }

    fs::path m_dir;
};
} // namespace

TEST_F(KesaveCommandsTest, DumpLeavesUnreadableFilesInPlace)
{
    ASSERT_EQ(0, Kesave("new --sample")) << Output();
    const struct
    {
        const char* m_name;
        const char* m_broken; // the file that is not a save
    } k_CASES[] = {
        {"global file", "globaldata.dat"},
        {"global cloud copy", "cloud/x86_64"},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_name);
        Write(c.m_broken, "not a save at all");
        // Taken after the file is broken, so the broken bytes themselves must survive the dump. In
        // the second case the global file is still broken from the first.
        const std::map<std::string, std::string> before = Files();
        EXPECT_EQ(0, Kesave("dump")) << Output();
        EXPECT_EQ(before, Files()) << "a dump moves, writes and renames nothing";
        EXPECT_NE(std::string::npos, Output().find("in place")) << Output();
    }
}

TEST_F(KesaveCommandsTest, NewKeepsALaterOrUnreadableSaveUnlessToldToReplaceIt)
{
    ASSERT_EQ(0, Kesave("new --sample")) << Output();
    const std::string current = Read("savedata.kr");
    // The sample is version 30, so writing version 12 over it is refused with status 1 and the
    // save keeps its bytes.
    EXPECT_EQ(1, Kesave("new --version 12"));
    EXPECT_NE(std::string::npos, Output().find("version 30, later than 12")) << Output();
    EXPECT_EQ(current, Read("savedata.kr"));
    EXPECT_EQ(0, Kesave("new")) << "the same version may be written again: " << Output();

    Write("savedata.kr", "scribbled over");
    // The version of a scribbled file cannot be read, so it is kept as a later save would be,
    // until --replace is given.
    EXPECT_EQ(1, Kesave("new"));
    EXPECT_EQ("scribbled over", Read("savedata.kr"));
    EXPECT_EQ(0, Kesave("new --version 12 --replace")) << Output();
    EXPECT_NE("scribbled over", Read("savedata.kr"));
}

TEST_F(KesaveCommandsTest, AFifoUnderASaveNameIsRefusedWithoutWaiting)
{
    for (const char* name : {"savedata.kr", "globaldata.dat", "cloud/savedata.kr"})
    {
        SCOPED_TRACE(name);
        // Starting afresh leaves one FIFO at a time in the folder.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "cloud");
        ASSERT_EQ(0, ::mkfifo((m_dir / name).c_str(), 0600));
        // Opening a FIFO to read normally waits for a writer, and none exists here. If kesave
        // opened it that way, this call would not return.
        const int status = Kesave(std::string("dump ") + (m_dir / name).string());
        EXPECT_EQ(2, status) << Output();
        EXPECT_NE(std::string::npos, Output().find("cannot read")) << Output();
    }
}

namespace
{
// The lines of a dump's championship section that say where it stands, and
// the index of the player's row ("0") among the standings' rows.
struct ChampionshipDump
{
    std::string m_head;
    std::string m_damage;
    // Stays -1 when no row is the player's, so a missing row fails against an expected place.
    int m_playerRow = -1;
};

ChampionshipDump ReadChampionship(const std::string& dump)
{
    ChampionshipDump out;
    // The + 1 steps over the line break. If nothing is found, npos + 1 wraps to 0 and the whole
    // text is scanned, which still finds a section on the very first line.
    std::istringstream lines(dump.substr(std::min(dump.size(), dump.find("\nchampionship:") + 1)));
    std::string line;
    bool standings = false;
    int row = 0;
    while (std::getline(lines, line))
    {
        if (line.rfind("championship:", 0) == 0)
            out.m_head = line;
        else if (line.rfind("  standings:", 0) == 0)
            standings = true;
        else if (line.rfind("  damage", 0) == 0)
            out.m_damage = line;
        else if (standings && line.rfind("    row ", 0) == 0)
        {
            // Rows count only after the standings heading. The quotes belong to the match, so an
            // id of "10" is not taken for the player's.
            if (line.find("id \"0\"") != std::string::npos)
                out.m_playerRow = row;
            ++row;
        }
    }
    return out;
}
} // namespace

// The built-in tables' Pinewood Rally (index 1) has three stages and four AI
// drivers, so places run from 1 to 5.
TEST_F(KesaveCommandsTest, NewWritesAChampionshipAtTheChosenStageAndPlace)
{
    // Places count from 1 on the command line and from 0 in the dump, so --place 3 is row 2. After
    // two driven stages the current one is 2, again from 0. The bare --championship 1 shows the
    // defaults: one stage driven, first place, no damage. --damage 0.4 fills all values but the
    // last.
    const struct
    {
        const char* m_arguments;
        const char* m_head;  // started, current stage (-1: finished), pending repair offer
        int m_playerRow;  // -1: no stage driven, every total 0
        const char* m_damage;
        int m_rallyPlace;  // the rally record's best place once finished (0-based), else -1
    } k_CASES[] = {
        {"--championship 1 --driven 2 --place 3 --damage 0.4", "started 1 rally 0x60070A2E current stage 2", 2,
         "  damage 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.400 0.000",
         -1},
        {"--championship 1", "started 1 rally 0x60070A2E current stage 1", 0,
         "  damage 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000 0.000", -1},
        {"--championship 1 --driven 0", "started 1 rally 0x60070A2E current stage 0", -1, nullptr, -1},
        {"--championship 1 --driven 3 --place 1", "started 1 rally 0x60070A2E current stage -1", 0, nullptr, 0},
        {"--championship 1 --driven 3 --place 3", "current stage -1", 2, nullptr, 2},
        {"--championship 1 --driven 3 --place 5", "current stage -1", 4, nullptr, 4},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_arguments);
        // The save of the case before is still there, and --replace lets it be overwritten
        // whatever it holds.
        ASSERT_EQ(0, Kesave(std::string("new --replace ") + c.m_arguments)) << Output();
        ASSERT_EQ(0, Kesave("dump")) << Output();
        const std::string dump = Output();
        const ChampionshipDump championship = ReadChampionship(dump);
        EXPECT_NE(std::string::npos, championship.m_head.find(c.m_head)) << championship.m_head;
        EXPECT_NE(std::string::npos, championship.m_head.find("pending 1 repairs 0")) << championship.m_head;
        if (c.m_playerRow >= 0)
        {
            EXPECT_EQ(c.m_playerRow, championship.m_playerRow) << dump;
        }
        if (c.m_damage)
        {
            EXPECT_EQ(c.m_damage, championship.m_damage);
        }
        const size_t rally = dump.find("rally \"Pinewood Rally\"");
        ASSERT_NE(std::string::npos, rally);
        // Cuts out this rally's line alone, so that the checks below cannot match another rally's
        // values.
        const std::string rallyLine = dump.substr(rally, dump.find('\n', rally) - rally);
        // The space after the number ends it, so an expected 1 would not match 10.
        EXPECT_NE(std::string::npos, rallyLine.find("championship position " + std::to_string(c.m_rallyPlace) + " "))
            << rallyLine;
        // Compares two truths: a finished rally must have a time other than zero, and an
        // unfinished one must still show zero.
        EXPECT_EQ(c.m_rallyPlace >= 0, rallyLine.find("time 0.0000") == std::string::npos) << rallyLine;
    }
}

TEST_F(KesaveCommandsTest, NewMarksACarNewAndWritesTheSameBytesTwice)
{
    // The time is fixed, so a difference between the two files could not come from that option.
    const std::string arguments = "new --replace --time 1700000000 --championship 1 --driven 2 --new-car 2";
    ASSERT_EQ(0, Kesave(arguments)) << Output();
    const std::string first = Read("savedata.kr");
    ASSERT_EQ(0, Kesave(arguments)) << Output();
    EXPECT_EQ(first, Read("savedata.kr")) << "the AI times do not follow the clock";

    ASSERT_EQ(0, Kesave("dump")) << Output();
    const std::string dump = Output();
    const size_t flags = dump.find("  flags 0x");
    ASSERT_NE(std::string::npos, flags);
    // The searched text is 10 characters long and the 8 hex digits follow it. Only bit 0x20000 is
    // tested, whatever the other flags are.
    EXPECT_NE(0ul, std::stoul(dump.substr(flags + 10, 8), nullptr, 16) & 0x20000ul) << "the menus present new cars";
    // dune_buggy, the third car of the built-in table.
    EXPECT_NE(std::string::npos, dump.find("car 0x253B6902 colour 0xF0C814 distance -1.00")) << dump;
}

TEST_F(KesaveCommandsTest, NewRefusesAChampionshipOrCarItCannotMakeAndKeepsTheSave)
{
    ASSERT_EQ(0, Kesave("new --sample")) << Output();
    // The cases share this one snapshot: none may change a file, so it stays valid through the
    // loop.
    const std::map<std::string, std::string> before = Files();
    // Several values are just past the last good one: stage 4 of 3, place 6 of 5, and car 3, where
    // the test above accepts 2.
    const struct
    {
        const char* m_arguments;
        const char* m_reason;
    } k_CASES[] = {
        {"--championship 9", "not in the rally table"},
        {"--championship 0", "holds no championship"},   // the tutorial
        {"--championship 3", "holds no championship"},   // a rallycross rally
        {"--championship 2", "is locked in this save"},  // Saltflat, before Pinewood is won
        {"--championship 1 --driven 4", "the rally has 3 stages"},
        {"--championship 1 --place 6", "5 drivers take part"},
        {"--championship 1 --place 0", "bad argument \"--place\""},
        {"--championship 1 --damage 1.5", "bad argument \"--damage\""},
        {"--driven 2", "need --championship"},
        {"--new-car 3", "not in the car table"},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_arguments);
        // With --replace given, the existing save is no ground for refusal, so the arguments must
        // be. The status is 2 here, against 1 when a save is being kept.
        EXPECT_EQ(2, Kesave(std::string("new --replace ") + c.m_arguments));
        EXPECT_NE(std::string::npos, Output().find(c.m_reason)) << Output();
        // The arguments must be judged before the old save is touched, or a refused run with
        // --replace could already have lost it.
        EXPECT_EQ(before, Files()) << "nothing is written";
    }
}
