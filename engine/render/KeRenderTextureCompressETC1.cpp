#include "engine/render/KeRenderTextureCompressETC1.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/render/KeRenderEtc1Block.h"
#include "engine/render/linux/KeRenderTextureCompressETC1_Platform.h"

#include <cstring>
#include <new>

std::atomic<unsigned int> KeRenderTextureCompressETC1::ms_startedThreads{0};

namespace
{
// One block's work, for either direction.
struct Job
{
    uint8_t m_texels[64]; // compression: the block's RGBA texels
    uint8_t* m_pBlock;    // compression: where the 8 bytes go
    KeRenderTextureCompressETC1::JobDecompressStruct m_decompress;
    uint32_t m_compress;

    void Run() const
    {
        if (m_compress)
            KeRenderEtc1Block::Encode(m_texels, m_pBlock);
        else
            KeRenderTextureCompressETC1::DoDecompressJob(m_decompress);
    }
};

// A worker owns one job slot: the producer fills the job and then publishes the
// pointer; the worker clears the pointer once the job is done. A worker leaves
// only with its slot empty, so a stop never loses a published job.
struct Worker
{
    std::atomic<uint32_t> m_stop{0};
    std::atomic<const Job*> m_pending{nullptr};
    Job m_job;
    KeCoreThread_Platform m_thread;

    static void DoJob(void* argument)
    {
        Worker* self = static_cast<Worker*>(argument);
        for (;;)
        {
            const Job* job = self->m_pending.load(std::memory_order_acquire);
            if (job)
            {
                job->Run();
                self->m_pending.store(nullptr, std::memory_order_release);
                continue;
            }
            if (self->m_stop.load(std::memory_order_acquire))
                return;
            KeCoreThread_Platform::YieldSlot();
        }
    }
};

// The workers of one call and the turn-taking between them and the caller.
class Crew
{
public:
    Crew(unsigned int maxThreads, const char* name) : m_pWorkers(nullptr), m_count(0), m_next(0)
    {
        const unsigned int online = KeRenderTextureCompressETC1_Platform::GetOnlineProcessorCount();
        const unsigned int n = online < maxThreads ? online : maxThreads;
        if (n < 3)
            return;
        void* memory = KeCoreAllocator::ms_pAllocateFunc(uint32_t(sizeof(Worker) * (n - 2)), 64);
        if (!memory)
            return;
        m_pWorkers = static_cast<Worker*>(memory);
        for (unsigned int i = 0; i < n - 2; ++i)
        {
            Worker* worker = new (&m_pWorkers[i]) Worker();
            KeCoreThreadParams params{&Worker::DoJob, worker, 0, -1, name};
            if (worker->m_thread.Run(params) != 0)
            {
                // Fewer workers than asked: the caller codes the rest.
                worker->~Worker();
                break;
            }
            ++m_count;
            KeRenderTextureCompressETC1::NoteThreadStarted();
        }
    }
    ~Crew()
    {
        for (unsigned int i = 0; i < m_count; ++i)
        {
            m_pWorkers[i].m_stop.store(1, std::memory_order_release);
            m_pWorkers[i].m_thread.Wait(-1);
            m_pWorkers[i].~Worker();
        }
        if (m_pWorkers)
            KeCoreAllocator::ms_pFreeFunc(m_pWorkers);
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // The next worker in turn gets the job; after every worker has had one the
    // caller runs a job itself. The caller's job record is reused at once.
    void Dispatch(const Job& job)
    {
        if (m_next == m_count)
        {
            job.Run();
            m_next = 0;
            return;
        }
        Worker& worker = m_pWorkers[m_next++];
        while (worker.m_pending.load(std::memory_order_acquire))
            KeCoreThread_Platform::YieldSlot();
        worker.m_job = job;
        worker.m_pending.store(&worker.m_job, std::memory_order_release);
    }

private:
    Worker* m_pWorkers;
    unsigned int m_count;
    unsigned int m_next;
};

unsigned int CountLevels(unsigned int size)
{
    unsigned int levels = 0;
    for (; size >= 4; size >>= 1)
        ++levels;
    return levels;
}
} // namespace

void KeRenderTextureCompressETC1::NoteThreadStarted()
{
    ms_startedThreads.fetch_add(1);
}

unsigned int KeRenderTextureCompressETC1::GetUsableLevels(unsigned int width, unsigned int height)
{
    const unsigned int lw = CountLevels(width);
    const unsigned int lh = CountLevels(height);
    return lw < lh ? lw : lh;
}

unsigned int KeRenderTextureCompressETC1::GetCompressedSize(unsigned int width, unsigned int height,
                                                            unsigned int levels)
{
    const unsigned int usable = GetUsableLevels(width, height);
    uint64_t bytes = 0;
    for (unsigned int l = 0; l < levels && l < usable; ++l)
        bytes += uint64_t(width >> l) * (height >> l) / 2u;
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : unsigned(bytes);
}

unsigned int KeRenderTextureCompressETC1::Compress(const unsigned char* src, unsigned int bytesPerTexel,
                                                   unsigned int width, unsigned int height, unsigned int imageCount,
                                                   unsigned int& levelCount, KeCoreArray<unsigned char>& out,
                                                   unsigned int maxThreads)
{
    const unsigned int usable = GetUsableLevels(width, height);
    const unsigned int written = levelCount < usable ? levelCount : usable;
    const uint64_t total = uint64_t(GetCompressedSize(width, height, written)) * imageCount;
    out.SetCount(0);
    if (usable == 0 || !src || bytesPerTexel < 3 || total > 0x7FFFFFFFull || (total && !out.SetCount(unsigned(total))))
    {
        out.SetCount(0);
        levelCount = 0;
        return 0;
    }
    Crew crew(maxThreads, "ETCCompression");
    uint8_t* block = out.GetCount() ? &out[0] : nullptr;
    const unsigned char* image = src;
    for (unsigned int i = 0; i < imageCount; ++i)
    {
        unsigned int w = width;
        unsigned int h = height;
        for (unsigned int l = 0; l < levelCount; ++l)
        {
            if (l < usable)
            {
                const size_t rowBytes = size_t(w) * bytesPerTexel;
                for (unsigned int by = 0; by < h / 4; ++by)
                    for (unsigned int bx = 0; bx < w / 4; ++bx)
                    {
                        Job job;
                        job.m_compress = 1;
                        job.m_pBlock = block;
                        job.m_decompress = {};
                        for (unsigned int y = 0; y < 4; ++y)
                            for (unsigned int x = 0; x < 4; ++x)
                            {
                                const unsigned char* t = image + (by * 4 + y) * rowBytes + (bx * 4 + x) * bytesPerTexel;
                                uint8_t* d = job.m_texels + (y * 4 + x) * 4;
                                d[0] = t[0];
                                d[1] = t[1];
                                d[2] = t[2];
                                d[3] = 255;
                            }
                        crew.Dispatch(job);
                        block += 8;
                    }
            }
            // Levels past the usable ones are in the source too.
            image += size_t(w) * bytesPerTexel * h;
            w = w > 1 ? w >> 1 : 1;
            h = h > 1 ? h >> 1 : 1;
        }
    }
    levelCount = written;
    return 1;
}

void KeRenderTextureCompressETC1::DoDecompressJob(const JobDecompressStruct& job)
{
    uint8_t texels[64];
    KeRenderEtc1Block::Decode(job.m_pSource, texels);
    for (unsigned int y = 0; y < 4; ++y)
        std::memcpy(job.m_pDestination + size_t(y) * job.m_pitch * 4u, texels + y * 16, 16);
}

unsigned int KeRenderTextureCompressETC1::Decompress(const unsigned char* src, unsigned char* dst, unsigned int width,
                                                     unsigned int height, unsigned int imageCount,
                                                     unsigned int maxLevels, unsigned int maxThreads)
{
    const unsigned int usable = GetUsableLevels(width, height);
    const unsigned int levels = maxLevels < usable ? maxLevels : usable;
    if (levels == 0 || !src || !dst)
        return 0;
    Crew crew(maxThreads, "ETCDecompression");
    for (unsigned int i = 0; i < imageCount; ++i)
    {
        unsigned int w = width;
        unsigned int h = height;
        for (unsigned int l = 0; l < levels; ++l)
        {
            for (unsigned int by = 0; by < h / 4; ++by)
            {
                for (unsigned int bx = 0; bx < w / 4; ++bx)
                {
                    Job job;
                    job.m_compress = 0;
                    job.m_pBlock = nullptr;
                    job.m_decompress = {src, dst, w};
                    crew.Dispatch(job);
                    src += 8;
                    dst += 16;
                }
                dst += size_t(12) * w;
            }
            w >>= 1;
            h >>= 1;
        }
    }
    return 1;
}
