#include "engine/render/KeRenderTextureCompressETC1.h"

#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/render/KeRenderEtc1Block.h"
#include "engine/render/linux/KeRenderTextureCompressETC1_Platform.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

std::atomic<unsigned int> KeRenderTextureCompressETC1::ms_startedThreads{0};

namespace
{
// Workers that start on first use and then stay for the process, asleep
// until a call hands them rows of blocks. Each call publishes one batch: a
// row counter that the calling thread and the workers that join take rows
// from until none is left. The caller codes rows too and waits only for rows
// a worker has already taken, so a worker that the system does not run soon
// (a busy machine) costs at most the row it holds, never the call's blocks.
// One batch at a time: a call that finds the pool busy codes its rows alone.
class RowPool
{
public:
    using RowFunction = void (*)(const void* context, unsigned int row);

    explicit RowPool(const char* name) : m_name(name) {}
    ~RowPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (unsigned int i = 0; i < m_started; ++i)
            m_workers[i].m_thread.Wait(-1);
    }
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;

    // Runs function(context, r) for every row r below rows, with up to
    // helpers workers beside the calling thread; returns when all are done.
    void Run(unsigned int helpers, unsigned int rows, RowFunction function, const void* context)
    {
        if (helpers >= rows)
            helpers = rows ? rows - 1 : 0;
        std::unique_lock<std::mutex> call(m_callMutex, std::try_to_lock);
        if (helpers)
            helpers = call.owns_lock() ? Start(helpers) : 0;
        if (!helpers)
        {
            for (unsigned int r = 0; r < rows; ++r)
                function(context, r);
            return;
        }
        Batch batch{function, context, rows, helpers};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pBatch = &batch;
            ++m_generation;
        }
        m_wake.notify_all();
        batch.Work();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_pBatch = nullptr; // no worker joins from here on
        m_done.wait(lock, [&batch] { return batch.m_active == 0; });
    }

private:
    struct Batch
    {
        RowFunction m_function;
        const void* m_context;
        unsigned int m_rows;
        unsigned int m_helpers;          // workers that may join
        unsigned int m_joined = 0;       // under the pool's mutex
        unsigned int m_active = 0;       // joined workers still coding, under the pool's mutex
        std::atomic<unsigned int> m_next{0};

        void Work()
        {
            for (unsigned int r = m_next.fetch_add(1, std::memory_order_relaxed); r < m_rows;
                 r = m_next.fetch_add(1, std::memory_order_relaxed))
                m_function(m_context, r);
        }
    };
    struct Worker
    {
        RowPool* m_pPool = nullptr;
        KeCoreThread_Platform m_thread;
    };
    static constexpr unsigned int k_maxWorkers = 64;

    // Starts workers up to the given count; returns how many there are.
    unsigned int Start(unsigned int wanted)
    {
        if (wanted > k_maxWorkers)
            wanted = k_maxWorkers;
        while (m_started < wanted)
        {
            Worker& worker = m_workers[m_started];
            worker.m_pPool = this;
            KeCoreThreadParams params{&RowPool::Loop, &worker, 0, -1, m_name};
            if (worker.m_thread.Run(params) != 0)
                break;
            ++m_started;
            KeRenderTextureCompressETC1::NoteThreadStarted();
        }
        return m_started < wanted ? m_started : wanted;
    }

    static void Loop(void* argument)
    {
        RowPool& pool = *static_cast<Worker*>(argument)->m_pPool;
        unsigned int seen = 0;
        std::unique_lock<std::mutex> lock(pool.m_mutex);
        for (;;)
        {
            pool.m_wake.wait(lock, [&] { return pool.m_quit || (pool.m_pBatch && pool.m_generation != seen); });
            if (pool.m_quit)
                return;
            seen = pool.m_generation;
            Batch& batch = *pool.m_pBatch;
            if (batch.m_joined == batch.m_helpers)
                continue;
            ++batch.m_joined;
            ++batch.m_active;
            lock.unlock();
            batch.Work();
            lock.lock();
            if (--batch.m_active == 0)
                pool.m_done.notify_all();
        }
    }

    const char* m_name;
    std::mutex m_callMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Batch* m_pBatch = nullptr;
    unsigned int m_generation = 0;
    bool m_quit = false;
    unsigned int m_started = 0; // under m_callMutex
    Worker m_workers[k_maxWorkers];
};

// Workers beside the calling thread for a call allowed maxThreads threads:
// n = min(processors online, maxThreads), and from 3 on, n - 2 of them.
unsigned int HelpersFor(unsigned int maxThreads)
{
    const unsigned int online = KeRenderTextureCompressETC1_Platform::GetOnlineProcessorCount();
    const unsigned int n = online < maxThreads ? online : maxThreads;
    return n < 3 ? 0 : n - 2;
}

// The block rows of a Compress call, numbered image by image and level by
// level from the top; each row's blocks go straight to their place.
struct CompressRows
{
    const unsigned char* m_pSource;
    uint8_t* m_pOut;
    unsigned int m_bytesPerTexel;
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_rowsPerImage;
    size_t m_imageSourceBytes; // every level below levelCount, coded or not
    size_t m_imageBlockBytes;

    static void Row(const void* context, unsigned int row)
    {
        const CompressRows& c = *static_cast<const CompressRows*>(context);
        const unsigned int image = row / c.m_rowsPerImage;
        unsigned int by = row % c.m_rowsPerImage;
        const unsigned char* level = c.m_pSource + image * c.m_imageSourceBytes;
        uint8_t* block = c.m_pOut + image * c.m_imageBlockBytes;
        unsigned int w = c.m_width;
        unsigned int h = c.m_height;
        while (by >= h / 4)
        {
            by -= h / 4;
            level += size_t(w) * c.m_bytesPerTexel * h;
            block += size_t(w) * h / 2;
            w >>= 1;
            h >>= 1;
        }
        const size_t rowBytes = size_t(w) * c.m_bytesPerTexel;
        block += size_t(by) * (w / 4) * 8;
        for (unsigned int bx = 0; bx < w / 4; ++bx, block += 8)
        {
            uint8_t texels[64];
            for (unsigned int y = 0; y < 4; ++y)
                for (unsigned int x = 0; x < 4; ++x)
                {
                    const unsigned char* t = level + (by * 4 + y) * rowBytes + (bx * 4 + x) * c.m_bytesPerTexel;
                    uint8_t* d = texels + (y * 4 + x) * 4;
                    d[0] = t[0];
                    d[1] = t[1];
                    d[2] = t[2];
                    d[3] = 255;
                }
            KeRenderEtc1Block::Encode(texels, block);
        }
    }
};

// The block rows of a Decompress call, numbered as above.
struct DecompressRows
{
    const unsigned char* m_pSource;
    unsigned char* m_pDestination;
    unsigned int m_width;
    unsigned int m_height;
    unsigned int m_rowsPerImage;
    size_t m_imageSourceBytes;
    size_t m_imageDestinationBytes;

    static void Row(const void* context, unsigned int row)
    {
        const DecompressRows& c = *static_cast<const DecompressRows*>(context);
        const unsigned int image = row / c.m_rowsPerImage;
        unsigned int by = row % c.m_rowsPerImage;
        const unsigned char* src = c.m_pSource + image * c.m_imageSourceBytes;
        unsigned char* dst = c.m_pDestination + image * c.m_imageDestinationBytes;
        unsigned int w = c.m_width;
        unsigned int h = c.m_height;
        while (by >= h / 4)
        {
            by -= h / 4;
            src += size_t(w) * h / 2;
            dst += size_t(w) * h * 4;
            w >>= 1;
            h >>= 1;
        }
        src += size_t(by) * (w / 4) * 8;
        dst += size_t(by) * 16 * w;
        for (unsigned int bx = 0; bx < w / 4; ++bx)
            KeRenderTextureCompressETC1::DoDecompressJob({src + bx * 8, dst + bx * 16, w});
    }
};

RowPool& CompressionPool()
{
    static RowPool pool("ETCCompression");
    return pool;
}

RowPool& DecompressionPool()
{
    static RowPool pool("ETCDecompression");
    return pool;
}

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
    CompressRows rows{src, out.GetCount() ? &out[0] : nullptr, bytesPerTexel, width, height, 0, 0, 0};
    unsigned int w = width;
    unsigned int h = height;
    for (unsigned int l = 0; l < levelCount; ++l)
    {
        if (l < written)
        {
            rows.m_rowsPerImage += h / 4;
            rows.m_imageBlockBytes += size_t(w) * h / 2;
        }
        // Levels past the usable ones are in the source too.
        rows.m_imageSourceBytes += size_t(w) * bytesPerTexel * h;
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    if (rows.m_rowsPerImage)
        CompressionPool().Run(HelpersFor(maxThreads), rows.m_rowsPerImage * imageCount, &CompressRows::Row, &rows);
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
    DecompressRows rows{src, dst, width, height, 0, 0, 0};
    for (unsigned int l = 0; l < levels; ++l)
    {
        const unsigned int w = width >> l;
        const unsigned int h = height >> l;
        rows.m_rowsPerImage += h / 4;
        rows.m_imageSourceBytes += size_t(w) * h / 2;
        rows.m_imageDestinationBytes += size_t(w) * h * 4;
    }
    DecompressionPool().Run(HelpersFor(maxThreads), rows.m_rowsPerImage * imageCount, &DecompressRows::Row, &rows);
    return 1;
}
