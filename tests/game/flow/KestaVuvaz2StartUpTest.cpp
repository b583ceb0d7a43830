// The program itself, started with a broken base pack in place of its database:
// it must end its start-up with a message naming the pack and status 1, not run on
// without data, block on the file or write a save. Started with sound packs, it
// leaves a save that the save tool reads with the game's own tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace
{
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome
{
    int status = -1;  // exit status, or -1 when it did not exit by itself
    std::string errors;
};

// A copy of the program in its own folder (a hard link where the file system
// allows), so that its data folder, found beside the executable, is the test's.
class KestaVuvaz2StartUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = KE_TEST_BUILD_DIR "/startuptest-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        ASSERT_NE(nullptr, made);
        m_root = made;
        const fs::path program = fs::path(KE_TEST_BUILD_DIR) / "kestavuvaz2";
        ASSERT_TRUE(fs::exists(program)) << "the program is built before its tests";
        std::error_code linkError;
        fs::create_hard_link(program, m_root / "kestavuvaz2", linkError);
        if (linkError)
            fs::copy_file(program, m_root / "kestavuvaz2");
        // Every other base pack is sound, so the database pack is the only reason.
        fs::copy(fs::path(KE_TEST_BUILD_DIR) / "data", m_root / "data", fs::copy_options::recursive);
        fs::create_directories(Database());
        fs::create_directories(m_root / "documents");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    fs::path Database() const { return m_root / "data" / "database"; }

    // Runs the program headless for at most that many frames. A run that has not
    // ended after ten minutes (a loaded sanitizer build) is killed: the test fails instead of hanging the suite.
    // extra: more options; output: where standard output goes (null: nowhere).
    Outcome Run(const char* frames = "600", const std::vector<std::string>& extra = {}, const char* output = nullptr)
    {
        Outcome outcome;
        const std::string program = (m_root / "kestavuvaz2").string();
        const std::string errors = (m_root / "stderr.txt").string();
        const std::string documents = (m_root / "documents").string();
        std::vector<std::string> args = {program, "--headless", "--frames", frames, "--data-dir", documents};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output ? output : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The GL driver keeps allocations for the life of the process and is gone
        // before the leak checker runs, so leak checking is off for the program
        // here (as for this binary's other GL tests); every other check stays.
        std::vector<std::string> environment;
        for (char** p = environ; *p; ++p)
        {
            if (std::strncmp(*p, "ASAN_OPTIONS=", 13) != 0)
                environment.push_back(*p);
        }
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0");
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return outcome;
        int status = 0;
        for (int waited = 0; waited < 60000; ++waited)
        {
            if (::waitpid(pid, &status, WNOHANG) == pid)
            {
                outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                outcome.errors = ReadText(errors);
                return outcome;
            }
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        outcome.errors = ReadText(errors);
        return outcome;
    }

    // Regular files the run left in its documents folder, but for the analytics
    // record of the program being opened and the linked shader programs the
    // renderer keeps in programs/, which are not game data.
    std::vector<std::string> FilesWritten() const
    {
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_root / "documents"))
        {
            if (entry.is_regular_file() && entry.path().filename() != "analytics.log" &&
                entry.path().parent_path() != m_root / "documents" / "programs")
                files.push_back(entry.path().filename().string());
        }
        return files;
    }

    fs::path m_root;
};

// The left channel of a 16-bit stereo WAV file (empty when it has none).
std::vector<short> LeftChannel(const fs::path& path)
{
    const std::string bytes = ReadText(path);
    std::vector<short> left;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0)
        {
            const size_t end = std::min(bytes.size(), at + 8 + size_t(size));
            for (size_t i = at + 8; i + 4 <= end; i += 4)
            {
                short sample = 0;
                std::memcpy(&sample, bytes.data() + i, 2);
                left.push_back(sample);
            }
            break;
        }
        at += 8 + size_t(size) + (size & 1u);
    }
    return left;
}

// How strongly a tone of hz sounds in count samples from first (Goertzel).
double ToneStrength(const std::vector<short>& samples, size_t first, size_t count, double hz, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double a = 0.0, b = 0.0;
    for (size_t i = first; i < first + count && i < samples.size(); ++i)
    {
        const double next = double(samples[i]) + coefficient * a - b;
        b = a;
        a = next;
    }
    return std::sqrt(std::max(0.0, a * a + b * b - coefficient * a * b)) / double(count);
}

// The frame number of the report's first line holding text (0: none).
unsigned int FrameOf(const std::string& report, const char* text)
{
    const size_t found = report.find(text);
    if (found == std::string::npos)
        return 0;
    const size_t line = report.rfind("frame ", found);
    return line == std::string::npos ? 0u : unsigned(std::strtoul(report.c_str() + line + 6, nullptr, 10));
}
}  // namespace

TEST_F(KestaVuvaz2StartUpTest, ABasePackThatCannotGiveTheGameItsDataEndsTheStartUp)
{
    enum Kind
    {
        FIFO,
        DIRECTORY,
        DEV_ZERO,
        EMPTY,
        ZEROS,
        OTHER_PACK,
    };
    struct Case
    {
        const char* name;
        Kind kind;
    };
    const Case cases[] = {
        {"a FIFO", FIFO},         {"a directory", DIRECTORY},  {"/dev/zero", DEV_ZERO},
        {"an empty file", EMPTY}, {"a file of zeros", ZEROS}, {"another pack", OTHER_PACK},
    };
    const fs::path cpu = Database() / "database.cpu";
    const fs::path gpu = Database() / "database.gpu";
    const fs::path built = fs::path(KE_TEST_BUILD_DIR) / "data";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove(cpu, ignored);
        fs::remove_all(cpu, ignored);
        fs::remove(gpu, ignored);
        // The pack's second half is sound, so the reason is always the first.
        if (c.kind != OTHER_PACK)
            fs::copy_file(built / "database" / "database.gpu", gpu);
        switch (c.kind)
        {
        case FIFO:
            ASSERT_EQ(0, ::mkfifo(cpu.c_str(), 0600));
            break;
        case DIRECTORY:
            fs::create_directories(cpu);
            break;
        case DEV_ZERO:
            fs::create_symlink("/dev/zero", cpu);
            break;
        case EMPTY:
            std::ofstream(cpu, std::ios::binary).flush();
            break;
        case ZEROS:
            std::ofstream(cpu, std::ios::binary) << std::string(4096, '\0');
            break;
        case OTHER_PACK:
            ASSERT_TRUE(fs::exists(built / "proving" / "proving.cpu")) << "the packs are built before the tests";
            fs::copy_file(built / "proving" / "proving.cpu", cpu);
            fs::copy_file(built / "proving" / "proving.gpu", gpu);
            break;
        }
        const Outcome outcome = Run();
        EXPECT_EQ(1, outcome.status) << outcome.errors;
        EXPECT_NE(std::string::npos, outcome.errors.find("cannot start: data/database/database.res")) << outcome.errors;
        EXPECT_EQ(std::string::npos, outcome.errors.find("database.gpu")) << outcome.errors;
        EXPECT_EQ(std::vector<std::string>(), FilesWritten());
    }
}

TEST_F(KestaVuvaz2StartUpTest, TenFramesLeaveASaveTheSaveToolReads)
{
    const Outcome outcome = Run("10");
    ASSERT_EQ(0, outcome.status) << outcome.errors;
    const fs::path documents = m_root / "documents";
    ASSERT_TRUE(fs::exists(documents / "savedata.kr"));
    ASSERT_TRUE(fs::exists(documents / "globaldata.dat"));
    const std::string kesave = (fs::path(KE_TEST_BUILD_DIR) / "kesave").string();
    ASSERT_TRUE(fs::exists(kesave)) << "the save tool is built before these tests";
    const std::string tool = kesave + " --data-dir " + documents.string() + " --game-tables " + m_root.string();
    const std::string printed = (m_root / "kesave.txt").string();
    ASSERT_EQ(0, std::system((tool + " dump > " + printed + " 2>&1").c_str())) << ReadText(printed);
    const std::string dump = ReadText(printed);
    // The game's own rallies and the welcome message in English, from the packs.
    EXPECT_NE(std::string::npos, dump.find("rally \"Pinewood Rally\"")) << dump;
    EXPECT_NE(std::string::npos, dump.find("\"Welcome! Your messages show up here.\"")) << dump;
    ASSERT_EQ(0, std::system((tool + " roundtrip " + (documents / "savedata.kr").string() + " > " + printed +
                              " 2>&1").c_str()));
    EXPECT_NE(std::string::npos, ReadText(printed).find("identical")) << ReadText(printed);
}

// A rally, stage or car the tables do not hold: the run names what exists
// and fails, and leaves cleanly (the overlay's stage card outlived
// a drawing still queued when such a run quit at once).
TEST_F(KestaVuvaz2StartUpTest, AnUnknownRallyStageOrCarNamesWhatExistsAndFails)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{"--rally", "9"}, "the track table has no rally 9; it has"},
        {{"--rally", "0", "--stage", "2"}, "rally \"Training Ground\" has no stage 2; it has stages 0 to 0"},
        {{"--rally", "1", "--car", "99"}, "the car table has no car 99"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.named);
        const Outcome outcome = Run("100", c.args);
        EXPECT_EQ(1, outcome.status) << outcome.errors;
        EXPECT_NE(std::string::npos, outcome.errors.find(c.named)) << outcome.errors;
    }
}

// A race against five AI cars, driven headless by the AI from the loading
// screen to the saved stage record: the flow's lines come in order, two runs
// print the same bytes, and the save tool finds the record the results wrote.
TEST_F(KestaVuvaz2StartUpTest, AHeadlessRaceRunsFromLoadingToTheSavedRecord)
{
    const fs::path wav = m_root / "race.wav";
    const std::vector<std::string> race = {"--game-type", "race", "--no-draw", "--wav", wav.string()};
    const std::string first = (m_root / "first.txt").string();
    const std::string second = (m_root / "second.txt").string();
    const Outcome outcome = Run("4000", race, first.c_str());
    ASSERT_EQ(0, outcome.status) << outcome.errors;
    const std::string lines = ReadText(first);
    size_t at = 0;
    for (const char* step : {"as race, 3 laps", "load phase 0", "load phase 1", "load phase 2", "load phase 3",
                             "6 cars", "load phase 4", "intro", "load phase 5", "countdown", ": go", "of 6",
                             "finish ", "ghost recorded", "results: time", "quit, start reason 1"})
    {
        const size_t found = lines.find(step, at);
        ASSERT_NE(std::string::npos, found) << "no \"" << step << "\" after byte " << at << " in\n" << lines;
        at = found;
    }
    const fs::path documents = m_root / "documents";
    const std::string kesave = (fs::path(KE_TEST_BUILD_DIR) / "kesave").string();
    const std::string printed = (m_root / "kesave.txt").string();
    ASSERT_EQ(0, std::system((kesave + " --data-dir " + documents.string() + " --game-tables " + m_root.string() +
                              " dump > " + printed + " 2>&1").c_str()))
        << ReadText(printed);
    const std::string dump = ReadText(printed);
    EXPECT_NE(std::string::npos, dump.find("plays 1 car 0")) << dump;

    // The music from the finish to the quit, in quarter seconds of the mix
    // (one 60th of a second a frame): the finish banner fades the intro (440
    // Hz) in, the loop (330 Hz) follows it, and the loop still sounds behind
    // the results up to the quit.
    const std::vector<short> mix = LeftChannel(wav);
    const unsigned int finish = FrameOf(lines, "finish ");
    const unsigned int quit = FrameOf(lines, "quit, start reason");
    ASSERT_LT(finish + 120, quit);
    ASSERT_GE(mix.size(), size_t(quit) * 800u);
    std::string heard;  // i intro, l loop, - neither, one letter a quarter second
    for (size_t at = size_t(finish) * 800u; at + 12000u <= size_t(quit) * 800u; at += 12000u)
    {
        const double intro = ToneStrength(mix, at, 12000u, 440.0, 48000.0);
        const double loop = ToneStrength(mix, at, 12000u, 330.0, 48000.0);
        heard += intro > 500.0 && intro > 4.0 * loop ? 'i' : loop > 500.0 && loop > 4.0 * intro ? 'l' : '-';
    }
    const size_t firstIntro = heard.find('i');
    ASSERT_NE(std::string::npos, firstIntro) << heard;
    EXPECT_GT(heard.find('l'), firstIntro) << "the loop before the intro: " << heard;
    EXPECT_NE(std::string::npos, heard.find("llll", firstIntro)) << heard;
    EXPECT_EQ('l', heard.back()) << "silent behind the results: " << heard;
    // The same race again from a fresh save prints the same bytes.
    fs::remove_all(documents);
    fs::create_directories(documents);
    ASSERT_EQ(0, Run("4000", race, second.c_str()).status);
    EXPECT_EQ(lines, ReadText(second));
}

TEST_F(KestaVuvaz2StartUpTest, AMissingGameShadersPackEndsTheStartUp)
{
    // Without its shaders no material of the game can draw: the start-up
    // stops at once and names the pack, whichever half is missing.
    const fs::path shaders = m_root / "data" / "shaders";
    const fs::path built = fs::path(KE_TEST_BUILD_DIR) / "data" / "shaders";
    for (const char* missing : {"gameshaders.cpu", "gameshaders.gpu"})
    {
        SCOPED_TRACE(missing);
        std::error_code ignored;
        fs::copy_file(built / "gameshaders.cpu", shaders / "gameshaders.cpu", fs::copy_options::overwrite_existing,
                      ignored);
        fs::copy_file(built / "gameshaders.gpu", shaders / "gameshaders.gpu", fs::copy_options::overwrite_existing,
                      ignored);
        ASSERT_TRUE(fs::remove(shaders / missing));
        const Outcome outcome = Run();
        EXPECT_EQ(1, outcome.status) << outcome.errors;
        EXPECT_NE(std::string::npos, outcome.errors.find("cannot start: data/shaders/gameshaders.res"))
            << outcome.errors;
        EXPECT_EQ(std::vector<std::string>(), FilesWritten());
    }
}
