// Load time of a generated 50 MB pack through the file thread, the resource
// manager and the database (check, relocation, registration), against a plain
// read of the same two files into one allocation each, the physical limit.
#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t k_ChunkBytes = 256 * 1024;
constexpr uint32_t k_ChunkCount = 200;  // 50 MiB of payload

// The generated pack lives in a temporary bundle for the whole run.
struct BenchPack
{
    // Builds the whole pack in memory first, then writes it out as the pair big.cpu and big.gpu,
    // which the load benchmark asks for under the single name data/big/big.res.
    BenchPack()
    {
        char pattern[] = "/tmp/kebenchpackXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(m_root + "/data/big");
        KeResourceChunkWriter writer;
        std::vector<uint8_t> bytes(k_ChunkBytes);
        for (uint32_t i = 0; i < k_ChunkCount; ++i)
        {
            // Touches one byte in every 4096. As j is a multiple of 256, the stored byte equals i:
            // chunk 5 gets the value 5 at 64 places, and no two of the 200 chunks have the same
            // content.
            for (uint32_t j = 0; j < k_ChunkBytes; j += 4096)
            {
                bytes[j] = uint8_t(i + j);
            }
            KeResourceBinary::WriteChunk(writer, ("big.binary.part" + std::to_string(i)).c_str(), bytes.data(),
                                         k_ChunkBytes);
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a benchmark can read the file.
        std::ofstream(m_root + "/data/big/big.cpu", std::ios::binary)
            .write(reinterpret_cast<const char*>(writer.GetCpu().data()), std::streamsize(writer.GetCpu().size()));
        std::ofstream(m_root + "/data/big/big.gpu", std::ios::binary)
            .write(reinterpret_cast<const char*>(writer.GetGpu().data()), std::streamsize(writer.GetGpu().size()));
        m_bytes = writer.GetCpu().size() + writer.GetGpu().size();
    }
    ~BenchPack()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string m_root;
    size_t m_bytes = 0;
};

// The pack is built on the first call, which both benchmarks make ahead of their timed loops, and
// is shared until the program ends.
BenchPack& Pack()
{
    static BenchPack pack;
    return pack;
}

void ReadWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
    {
        return;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, 0, SEEK_SET);
    // The extra byte keeps the access to data[size / 2] below inside the allocation even for an
    // empty file.
    uint8_t* data = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(size) + 1, 16));
    off_t done = 0;
    while (done < size)
    {
        // A read may deliver less than asked, so the loop goes on from done; zero or an error ends
        // it early.
        const ssize_t n = ::read(fd, data + done, size_t(size - done));
        if (n <= 0)
        {
            break;
        }
        done += n;
    }
    ::close(fd);
    benchmark::DoNotOptimize(data[size / 2]);
    KeCoreAllocator::ms_pFreeFunc(data);
}
}  // namespace

static void BM_PlainRead_Pack50MB(benchmark::State& state)
{
    BenchPack& pack = Pack();
    for (auto _ : state)
    {
        ReadWhole(pack.m_root + "/data/big/big.cpu");
        ReadWhole(pack.m_root + "/data/big/big.gpu");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pack.m_bytes));
}
BENCHMARK(BM_PlainRead_Pack50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_KeResourceManager_LoadPack50MB(benchmark::State& state)
{
    BenchPack& pack = Pack();
    KeFileManager::Open(KeFileManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(pack.m_root.c_str());
    KeResourceManager::Open(KeResourceManagerParams());
    const KeStringT<char> name("data/big/big.res");
    for (auto _ : state)
    {
        g_pKeResourceManager->LoadResource(name);
        // Waits for the load to finish, so that the failure check below sees its outcome.
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        if (g_pKeResourceManager->IsFailed(name))
        {
            state.SkipWithError(g_pKeResourceManager->GetLoadError(name));
            break;
        }
        // Messages are then pumped until none is left, so that the unload is dealt with before the
        // next iteration asks for the same name. This counts towards the measured time.
        g_pKeResourceManager->UnloadResource(name);
        while (g_pKeResourceManager->GetMessageCount())
        {
            g_pKeResourceManager->Update();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pack.m_bytes));
    KeResourceManager::Close();
    KeFileManager::Close();
}
// Wall time, because the file thread's share of the work would not show in this thread's CPU time.
BENCHMARK(BM_KeResourceManager_LoadPack50MB)->Unit(benchmark::kMillisecond)->UseRealTime();
