// The game's own save path under SIGKILL at random moments and under a file
// size limit: whatever happens, the next load finds the last acknowledged
// generation or the one being written, never the defaults.
//
// CI runs a short series (a few seconds under the sanitizers); set
// KE_SAVEDATA_KILLS (for example to 300) for a long run.
#include "SaveDataTestContext.h"

#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataSample.h"

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class GameSaveDataKillTest : public SaveDataTestContext
{
protected:
    GameSaveDataStage& Record(GameSaveDataManager& manager)
    {
        return *manager.GetSaveData()
                    ->GetProgress()
                    ->GetRallyData(m_services.m_tables.m_rallies[1].GetNameHash())
                    ->GetStage(0);
    }

    // Child: from the loaded generation on, change the record, request a save,
    // run the frame, and report each generation once it is saved.
    [[noreturn]] void SaveForEver(int reportFd)
    {
        GameSaveDataManager& manager = OpenManager();
        for (uint32_t generation = Record(manager).m_uPlayCount + 1;; ++generation)
        {
            Record(manager).m_uPlayCount = generation;
            manager.RequestSave();
            const uint32_t before = manager.GetSaveCount();
            manager.Update(1.0f / 60.0f);
            if (manager.GetSaveCount() == before + 1 && write(reportFd, &generation, 4) != 4)
                _exit(3);
        }
    }
};
}  // namespace

TEST_F(GameSaveDataKillTest, KilledSavesLoseNothing)
{
    {
        GameSaveDataManager& manager = OpenManager();
        GameSaveDataSample::Fill(*manager.GetSaveData());
        Record(manager).m_uPlayCount = 1;
        ASSERT_EQ(1u, manager.SaveLocalData());
        GameSaveDataManager::Close();
    }
    const char* env = std::getenv("KE_SAVEDATA_KILLS");
    const int kills = env ? std::atoi(env) : 12;
    std::mt19937 random(1234);
    uint32_t acknowledged = 1;
    for (int kill = 0; kill < kills; ++kill)
    {
        SCOPED_TRACE(kill);
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(fds[0]);
            SaveForEver(fds[1]);
        }
        close(fds[1]);
        usleep(useconds_t(2000 + random() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the child saved until it was killed";
        uint32_t generation = 0;
        while (read(fds[0], &generation, 4) == 4)
            acknowledged = generation;
        close(fds[0]);

        uint32_t found = 0, valid = 0;
        GameSaveDataManager& manager = OpenManager(&found, &valid);
        EXPECT_EQ(1u, found);
        EXPECT_EQ(1u, valid);
        const uint32_t loaded = Record(manager).m_uPlayCount;
        EXPECT_TRUE(loaded == acknowledged || loaded == acknowledged + 1)
            << "loaded " << loaded << ", acknowledged " << acknowledged;
        // A kill between the file and its cloud copy leaves the copy a
        // generation behind: the load keeps the file and writes the copy again,
        // which loses nothing. Anything else said is a fault.
        for (const std::string& line : manager.GetLog())
        {
            const bool staleCloud = line.rfind("the cloud copy of ", 0) == 0 &&
                                    line.find("is older than the file: the file stands") != std::string::npos;
            const bool rewritten = line.rfind("rewrote the cloud copy ", 0) == 0;
            EXPECT_TRUE(staleCloud || rewritten) << line;
        }
        acknowledged = loaded;
        GameSaveDataManager::Close();
    }
}

TEST_F(GameSaveDataKillTest, SaveRefusedBySizeLimitIsReportedAndThePreviousLoads)
{
    {
        GameSaveDataManager& manager = OpenManager();
        GameSaveDataSample::Fill(*manager.GetSaveData());
        Record(manager).m_uPlayCount = 5;
        ASSERT_EQ(1u, manager.SaveLocalData());
        GameSaveDataManager::Close();
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        GameSaveDataManager& manager = OpenManager();
        Record(manager).m_uPlayCount = 6;
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const uint32_t saved = manager.SaveLocalData();
        _exit(saved == 0 && !manager.GetLog().empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the refused save was reported as a failure";
    uint32_t valid = 0;
    GameSaveDataManager& manager = OpenManager(nullptr, &valid);
    EXPECT_EQ(1u, valid);
    EXPECT_EQ(5u, Record(manager).m_uPlayCount);
}
