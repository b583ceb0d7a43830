// A process that saves over and over is killed at random moments; the save
// must always be there, whole, as one of the versions it wrote. This is what a
// player's machine losing power or the game being killed looks like to the file.

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "engine/resource/KeFileManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr uint32_t k_Main = 0x5A5A0001u;

// Version n of the save: a main chunk holding n and a block of n's bytes, so a
// torn file cannot pass for a whole one.
void BuildVersion(KeSaveDataChunkBuilder& b, uint32_t n)
{
    b.BeginChunk(k_Main, k_Main);
    b.AddCpu4(n);
    for (uint32_t i = 0; i < 1024; ++i)
        b.AddCpu4(n * 2654435761u + i);
    b.EndChunk();
}

std::string Bytes(uint32_t n)
{
    KeSaveDataChunkBuilder b;
    BuildVersion(b, n);
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetDataSize());
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The child: saves versions first, first + 1, ... until it is killed.
[[noreturn]] void SaveForEver(const std::string& documents, uint32_t first)
{
    KeFileManager::Open(KeFileManagerParams());
    g_pFileManager->GetPlatform().SetDocumentsPath(documents.c_str());
    for (uint32_t n = first;; ++n)
    {
        KeSaveDataChunkBuilder b;
        BuildVersion(b, n);
        b.SaveFile("savedata.kr");
    }
}
}  // namespace

TEST(KeSaveDataKillTest, AKilledSaverLeavesTheOldOrTheNewFileNeverATornOne)
{
    // A memory file system where there is one: a kill waits for a flush to the
    // disk to finish, and what is tested here is the order of write and rename,
    // not the disk.
    char inMemory[] = "/dev/shm/kesavekillXXXXXX";
    char onDisk[] = "/tmp/kesavekillXXXXXX";
    const char* made = ::mkdtemp(inMemory);
    if (!made)
        made = ::mkdtemp(onDisk);
    ASSERT_NE(nullptr, made);
    const std::string documents = made;
    const std::string save = documents + "/savedata.kr";
    std::ofstream(save, std::ios::binary) << Bytes(0);

    std::mt19937 random(12345);
    uint32_t next = 1;
    uint32_t torn = 0;
    for (int kill = 0; kill < 100; ++kill)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            SaveForEver(documents, next);
        // Anywhere from before the first write to several saves in.
        ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));

        std::string bytes = ReadAll(save);
        KeSaveDataChunkFile file;
        const bool whole = bytes.size() >= 4 &&
                           file.RegisterData(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())) == 1;
        const uint32_t* pMain = whole ? file.GetChunkFromName<uint32_t>(k_Main, k_Main) : nullptr;
        if (!pMain)
        {
            ++torn;
            ADD_FAILURE() << "kill " << kill << ": " << bytes.size() << " bytes, not a whole save";
            continue;
        }
        // Whatever the child got to, the file is exactly the version before it
        // or one the child wrote.
        EXPECT_EQ(Bytes(*pMain), ReadAll(save)) << "kill " << kill;
        EXPECT_TRUE(*pMain == next - 1 || *pMain >= next) << "kill " << kill << ": version " << *pMain;
        next = *pMain + 1;
    }
    EXPECT_EQ(0u, torn);
    std::error_code ignored;
    std::filesystem::remove_all(documents, ignored);
}
