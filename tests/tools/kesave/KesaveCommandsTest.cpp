// kesave as a developer runs it: commands that only look leave every file as
// it was, "new" keeps what it could not write again, and no file type under a
// save's name makes it wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
class KesaveCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(KE_TEST_BUILD_DIR) / "kesave-test" / info->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    // The exit status of kesave run with arguments on the test's folder.
    int Kesave(const std::string& arguments) const
    {
        const std::string command = (fs::path(KE_TEST_BUILD_DIR) / "kesave").string() + " --data-dir " +
                                    m_dir.string() + " " + arguments + " > " + (m_dir / "out.txt").string() +
                                    " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Output() const { return Read("out.txt"); }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void Write(const std::string& name, const std::string& bytes) const
    {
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
    EXPECT_EQ(1, Kesave("new --version 12"));
    EXPECT_NE(std::string::npos, Output().find("version 30, later than 12")) << Output();
    EXPECT_EQ(current, Read("savedata.kr"));
    EXPECT_EQ(0, Kesave("new")) << "the same version may be written again: " << Output();

    Write("savedata.kr", "scribbled over");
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
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "cloud");
        ASSERT_EQ(0, ::mkfifo((m_dir / name).c_str(), 0600));
        const int status = Kesave(std::string("dump ") + (m_dir / name).string());
        EXPECT_EQ(2, status) << Output();
        EXPECT_NE(std::string::npos, Output().find("cannot read")) << Output();
    }
}
