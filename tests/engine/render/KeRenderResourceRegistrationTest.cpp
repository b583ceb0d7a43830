/*
 * Checks how texture chunks in a resource pack become GL textures and go away again. A pack is
 * built in memory, or read from the build's output, copied into aligned buffers and registered
 * with a database whose handlers queue render tasks; flushing or synchronising the manager runs
 * those tasks, after which GL names, pixels and registry counts are compared. The texture object
 * and its pixels stay inside the caller's buffers, so these must outlive the queued work and every
 * later look at the texture. Handlers have to be installed before a pack is registered. One suite
 * runs with and without a render thread; the other runs inline, so it can call GL directly.
 */
#include "engine/render/KeRenderResourceRegistration.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace
{
// Pack bytes in a 16-aligned buffer, as the file manager hands them over.
class AlignedBytes
{
public:
    // Copies the bytes, so a test may alter or drop its vector afterwards. The copy's address
    // stays fixed for the life of this object, which matters because registered textures point
    // into it.
    explicit AlignedBytes(const std::vector<uint8_t>& bytes) : m_size(uint32_t(bytes.size()))
    {
        // The 16 spare bytes keep the allocation non-empty even for an empty vector; size() does
        // not count them.
        m_data.reset(new (std::align_val_t(16)) uint8_t[bytes.size() + 16]);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a length of zero.
        if (!bytes.empty())
            std::memcpy(m_data.get(), bytes.data(), bytes.size());
    }
    // Null for an empty input, although storage exists, so a pack without bytes reaches the
    // database as a null pointer with size 0.
    uint8_t* data() { return m_size ? m_data.get() : nullptr; }
    uint32_t size() const { return m_size; }

private:
    // Memory from the aligned form of new[] must go back through the aligned form of delete[] with
    // the same alignment; the default deleter of unique_ptr would call the plain one.
    struct Free
    {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(16)); }
    };
    std::unique_ptr<uint8_t[], Free> m_data;
    uint32_t m_size;
};

// One stored level per value, every texel of level i holding byte value(i).
std::vector<uint8_t> LevelChain(uint32_t width, uint32_t height, uint32_t mips, uint8_t (*value)(uint32_t))
{
    // Levels are appended largest first with no padding. For 8 x 4 and 4 mips they are 8 x 4, 4 x
    // 2, 2 x 1 and 1 x 1, so 128 + 32 + 8 + 4 = 172 bytes.
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < mips; ++i)
    {
        // The shift reaches 0 on the shorter side first: a height of 4 gives 4 >> 3 = 0 at level
        // 3, which still counts as one texel.
        const uint32_t w = std::max(width >> i, 1u);
        const uint32_t h = std::max(height >> i, 1u);
        data.insert(data.end(), size_t(w) * h * 4, value(i));
        // The chain ends at 1 x 1, so a larger mip count adds no further data.
        if (w == 1 && h == 1)
            break;
    }
    return data;
}

// Gives every level its own byte, so a read-back tells which stored level it came from: 40, 70,
// 100 for levels 0 to 2. Values stay distinct without wrapping up to level 7, which gives 250.
uint8_t LevelShade(uint32_t level)
{
    return uint8_t(40 + 30 * level);
}

// A pack holding one RGBA texture.
struct TexturePack
{
    // The writer's refusal is recorded in ok instead of asserted, because a constructor cannot use
    // gtest's fatal assertions. The two byte vectors belong to the pack, so a test can corrupt
    // them before making the aligned copies.
    TexturePack(const char* name, uint32_t width, uint32_t height, uint32_t mips)
    {
        const std::vector<uint8_t> data = LevelChain(width, height, mips, &LevelShade);
        KeResourceChunkWriter writer;
        ok = KeRenderTexture::WriteChunk(writer, name, width, height, KE_RENDER_TEXTURE_FORMAT_RGBA8, mips, 0,
                                         data.data(), uint32_t(data.size())) != 0;
        cpu = writer.GetCpu();
        gpu = writer.GetGpu();
    }
    bool ok;
    std::vector<uint8_t> cpu;
    std::vector<uint8_t> gpu;
};

// Runs a function as a render task, so it works with and without a render thread.
struct RenderThreadCall
{
    // Usually captures the test's locals by reference, which is sound because the caller waits for
    // the task to run.
    std::function<void(KeRenderContext&)> m_function;
    void Run(KeRenderContext& context) { m_function(context); }
};

// The parameter goes straight to the manager scope: 0 runs tasks inline, 1 uses a render thread.
// Tests here must therefore reach GL through OnRenderThread, since the test thread may not hold
// the context.
class KeRenderResourceRegistrationTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    KeRenderResourceRegistrationTest() : m_scope(GetParam()) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        KeRenderResourceRegistration::InstallHandlers(m_database);
    }
    void TearDown() override { KeRenderResourceRegistration::RemoveHandlers(m_database); }

    KeRenderManager& Manager() { return m_scope.manager(); }

    void OnRenderThread(std::function<void(KeRenderContext&)> function)
    {
        // The task refers to this stack object by address. RunQueued must return before it goes
        // out of scope, or the render thread would call through a dead pointer.
        RenderThreadCall call{std::move(function)};
        Manager().AddTask(&call, &RenderThreadCall::Run);
        RunQueued();
    }

    // With a render thread, tasks run one frame behind the game thread: a flush
    // (three hand-shakes) is what guarantees everything queued has run.
    void RunQueued() { Manager().Flush(); }

    // Level 0 of the texture as the GPU holds it, read through a framebuffer.
    std::vector<uint8_t> ReadBack(KeRenderTexture& texture)
    {
        // Stays empty when the framebuffer is incomplete, so a failed attachment shows up as a
        // mismatch against the expected bytes or size.
        std::vector<uint8_t> pixels;
        OnRenderThread([&](KeRenderContext& context) {
            GLuint framebuffer = 0;
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            texture.m_platform.RenderThreadAttachToFrameBuffer(context, 0, 0, 0);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            {
                pixels.resize(size_t(texture.GetWidth()) * texture.GetHeight() * 4);
                // Four bytes per texel keep every row a multiple of GL's default pack alignment of
                // 4, so the rows arrive without padding.
                glReadPixels(0, 0, GLsizei(texture.GetWidth()), GLsizei(texture.GetHeight()), GL_RGBA,
                             GL_UNSIGNED_BYTE, pixels.data());
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer);
            // The raw glBindFramebuffer calls above bypass the context's own record of the bound
            // framebuffer. Resetting it keeps later code from trusting a binding that no longer
            // holds.
            context.m_platform.m_boundFramebuffer = KeRenderContext_Platform::k_none;
        });
        return pixels;
    }

    // Compared with a count taken at the start of a test, never with a fixed number, so entries
    // that are already registered do not matter.
    unsigned int RegistryCount() { return g_pKeRenderManagedResource->GetCount(0); }
    KeRenderTexture* Find(const char* name) { return m_database.FindResourceByName<KeRenderTexture>(name).Get(); }

    // Declared before the database so that it is destroyed after it: the manager is still alive
    // while the database is torn down.
    KeRenderTestManagerScope m_scope;
    KeResourceDatabase m_database;
};
} // namespace

TEST_P(KeRenderResourceRegistrationTest, TextureChunkLivesThroughLossAndUnregisters)
{
    TexturePack pack("textures.checker", 8, 4, 4);
    ASSERT_TRUE(pack.ok);
    AlignedBytes cpu(pack.cpu);
    AlignedBytes gpu(pack.gpu);
    const unsigned int before = RegistryCount();

    ASSERT_EQ(m_database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size(), nullptr, 0xFFFFFFFFu), 1u);
    KeRenderTexture* texture = Find("textures.checker");
    ASSERT_NE(texture, nullptr);
    // The image lives in the pack, uncounted, its pixels in the .gpu bytes.
    EXPECT_GE(reinterpret_cast<uint8_t*>(texture), cpu.data());
    EXPECT_LT(reinterpret_cast<uint8_t*>(texture), cpu.data() + cpu.size());
    EXPECT_EQ(texture->GetRefCount(), KeCoreRefCounted<KeRenderTexture>::k_notCounted);
    // The pixels are used in place, not copied, which is why the .gpu buffer has to stay alive for
    // the rebuild further down.
    EXPECT_EQ(texture->m_platform.m_pCpuCopy, gpu.data());
    EXPECT_EQ(texture->m_platform.m_pOwner, texture);
    // The handler only queued the work; the render thread builds the texture.
    EXPECT_EQ(texture->m_platform.m_names[0], 0u);
    RunQueued();
    EXPECT_NE(texture->m_platform.m_names[0], 0u);
    EXPECT_EQ(RegistryCount(), before + 1);
    EXPECT_EQ(texture->GetWidth(), 8u);
    EXPECT_EQ(texture->GetMipCount(), 4u);
    // 8 x 4 texels of 4 bytes, 128 in all, each holding level 0's shade of 40.
    const std::vector<uint8_t> expected(8 * 4 * 4, LevelShade(0));
    EXPECT_EQ(ReadBack(*texture), expected);

    // Context loss and re-creation rebuild it from the pack's bytes.
    Manager().OnResizeWindow(0, 0, 4);
    Manager().Flush();
    // The GL name is gone while the texture object and its registration remain, which lets the
    // second resize bring it back without registering the pack again.
    EXPECT_EQ(texture->m_platform.m_names[0], 0u);
    Manager().OnResizeWindow(64, 48, 1);
    Manager().Flush();
    EXPECT_NE(texture->m_platform.m_names[0], 0u);
    EXPECT_EQ(ReadBack(*texture), expected);

    m_database.UnregisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size());
    EXPECT_EQ(Find("textures.checker"), nullptr);
    // The name disappears from the database at once, but the GL texture is released by a queued
    // task, so a flush must come before the checks below.
    RunQueued();
    // Reading through the pointer is still valid after unregistering, because the object lies in
    // the cpu buffer, which lives until the test returns.
    EXPECT_EQ(texture->m_platform.m_names[0], 0u);
    EXPECT_EQ(RegistryCount(), before);
}

TEST_P(KeRenderResourceRegistrationTest, RegisterAndUnregisterRunInQueueOrder)
{
    TexturePack pack("textures.brief", 4, 4, 1);
    AlignedBytes cpu(pack.cpu);
    AlignedBytes gpu(pack.gpu);
    const unsigned int before = RegistryCount();
    ASSERT_EQ(m_database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size(), nullptr, 0xFFFFFFFFu), 1u);
    KeRenderTexture* texture = Find("textures.brief");
    ASSERT_NE(texture, nullptr);
    // No flush separates the two calls, so both tasks are waiting together. Were they run in the
    // opposite order, the texture would be built last and leave a GL name and an extra registry
    // entry behind.
    m_database.UnregisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size());
    RunQueued();
    EXPECT_EQ(texture->m_platform.m_names[0], 0u);
    EXPECT_EQ(RegistryCount(), before);
}

TEST_P(KeRenderResourceRegistrationTest, TexturesWithoutHandlersReachNoRenderThread)
{
    // A chunk version the handlers do not know, and any texture once the handlers
    // are removed, is skipped: nothing is queued and no name is entered.
    TexturePack future("textures.future", 4, 4, 1);
    // Changes the chunk's version and leaves the image itself intact, so the version alone decides
    // that it is skipped.
    future.cpu[4] = 1;
    TexturePack later("textures.later", 4, 4, 1);
    struct Case
    {
        const char* what;
        TexturePack* pack;
        const char* name;
        bool removeHandlers;
    } cases[] = {
        {"unknown version", &future, "textures.future", false},
        {"handlers removed", &later, "textures.later", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.removeHandlers)
            KeRenderResourceRegistration::RemoveHandlers(m_database);
        AlignedBytes cpu(c.pack->cpu);
        AlignedBytes gpu(c.pack->gpu);
        const unsigned int before = RegistryCount();
        // Submissions are counted before any flush, which shows that nothing was queued, and not
        // merely that a queued task had no effect.
        const uint32_t submitted = Manager().GetSubmittedCount();
        m_database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size(), nullptr, 0xFFFFFFFFu);
        EXPECT_EQ(Manager().GetSubmittedCount(), submitted);
        EXPECT_EQ(Find(c.name), nullptr);
        RunQueued();
        EXPECT_EQ(RegistryCount(), before);
        // Its words were never relocated nor checked, so unloading hands it on to
        // no render-thread work either.
        const uint32_t beforeUnregister = Manager().GetSubmittedCount();
        // Puts the handlers back before unloading, so they do see a texture they never accepted.
        // Without this the count would stay unchanged simply because nobody was listening.
        if (c.removeHandlers)
            KeRenderResourceRegistration::InstallHandlers(m_database);
        m_database.UnregisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size());
        EXPECT_EQ(Manager().GetSubmittedCount(), beforeUnregister);
        if (c.removeHandlers)
            KeRenderResourceRegistration::RemoveHandlers(m_database);
        if (c.removeHandlers)
            KeRenderResourceRegistration::InstallHandlers(m_database);
    }
}

TEST_P(KeRenderResourceRegistrationTest, TexturesOfTheBuiltPackAreDrawnFrom)
{
    // The textures pack that the build compiles from data/textures with kepack.
    const std::string base = std::string(KE_TEST_BUILD_DIR) + "/data/textures/textures";
    // A file that cannot be opened gives an empty vector, which the size check below reports
    // together with the path.
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    AlignedBytes cpu(readAll(base + ".cpu"));
    AlignedBytes gpu(readAll(base + ".gpu"));
    ASSERT_NE(cpu.size(), 0u) << base;
    // The result is 1 although two textures are looked up from this pack below, so it is not a
    // count of textures.
    ASSERT_EQ(m_database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size(), nullptr, 0xFFFFFFFFu), 1u);
    RunQueued();

    KeRenderTexture* checker = Find("textures.texture.checker");
    KeRenderTexture* badge = Find("textures.texture.badge");
    ASSERT_NE(checker, nullptr);
    ASSERT_NE(badge, nullptr);
    // A texture's first stored row is GL row 0, which is read back first.
    const std::vector<uint8_t> cells = ReadBack(*checker);
    ASSERT_EQ(cells.size(), 64u * 64u * 4u);
    // Rows are tightly packed: texel (8, 8) of a 64-wide image starts at byte (8 * 64 + 8) * 4 =
    // 2080. Index 0 of the result is red, 2 blue and 3 alpha.
    auto texel = [](const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
        return &pixels[(size_t(y) * width + x) * 4];
    };
    EXPECT_EQ(texel(cells, 64, 0, 0)[0], 255);
    // Eight texels to the right the shade changes, and eight rows further down it changes back,
    // which tells a checker from plain stripes.
    EXPECT_EQ(texel(cells, 64, 8, 0)[0], 128);
    EXPECT_EQ(texel(cells, 64, 8, 8)[0], 255);
    const std::vector<uint8_t> picture = ReadBack(*badge);
    ASSERT_EQ(picture.size(), 16u * 16u * 4u);
    EXPECT_EQ(texel(picture, 16, 0, 0)[3], 0) << "the transparent corner of the PNG";
    EXPECT_EQ(texel(picture, 16, 15, 15)[3], 255);
    EXPECT_EQ(texel(picture, 16, 8, 8)[2], 200) << "blue middle";

    m_database.UnregisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size());
    RunQueued();
    EXPECT_EQ(checker->m_platform.m_names[0], 0u);
}

INSTANTIATE_TEST_SUITE_P(RenderThread, KeRenderResourceRegistrationTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             // The text becomes part of the test's name, so it must be unique for
                             // each parameter and free of spaces.
                             return info.param ? std::string("Threaded") : std::string("Inline");
                         });

namespace
{
class KeRenderTextureChunkTest : public ::testing::Test
{
protected:
    // Zero means no render thread: queued work runs on the test thread, which also holds the GL
    // context.
    KeRenderTextureChunkTest() : m_scope(0) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        KeRenderResourceRegistration::InstallHandlers(m_database);
    }
    void TearDown() override { KeRenderResourceRegistration::RemoveHandlers(m_database); }

    KeRenderContext& Context() { return m_scope.manager().GetContext(); }

    KeRenderTestManagerScope m_scope;
    KeResourceDatabase m_database;
};

// Payload offsets of the texture image inside the first chunk of a pack.
constexpr size_t k_payload = 32;
} // namespace

TEST_F(KeRenderTextureChunkTest, CorruptImagesAreRefused)
{
    // Each row spoils one aspect of a valid 4 x 4 image with 3 levels, whose pixels take 64 + 16 +
    // 4 = 84 bytes. Multi-byte fields are little-endian: a 2 in byte 58, the third byte of the
    // width, makes it 4 + 2 * 65536 = 131076. A width of 8 would need 128 + 32 + 8 = 168 bytes,
    // twice what is stored.
    struct Case
    {
        const char* what;
        // The .gpu size is passed apart from the bytes so that a case can claim fewer than the
        // buffer really holds.
        std::function<void(std::vector<uint8_t>& cpu, uint32_t& gpuSize)> corrupt;
    } cases[] = {
        {"counted image", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 0] = 0; }},
        {"width past 16 bits", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 58] = 2; }},
        {"more texels than stored", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 56] = 8; }},
        {"cube without six faces", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 69] |= 4; }},
        {"no levels, but a face to lock past the bytes", [](std::vector<uint8_t>& c, uint32_t&) {
             c[k_payload + 68] = 0;
             c[k_payload + 56] = 8;
         }},
        {"unsupported format", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 64] = 3; }},
        {"format none", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 64] = 25; }},
        {"format past the table", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 64] = 31; }},
        {"unknown flag bits", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 70] = 1; }},
        {"pixels past the .gpu bytes", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 81] = 1; }},
        {"owner elsewhere", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 72] = 8; }},
        {"GL name already set", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 88] = 5; }},
        {"copy claimed as heap memory", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 117] = 1; }},
        {"size-limit halvings set", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 118] = 1; }},
        {"owned name text", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 8 + 16] = 9; }},
        {"name length beyond its text", [](std::vector<uint8_t>& c, uint32_t&) { c[k_payload + 8 + 12] += 1; }},
        {"truncated .gpu bytes", [](std::vector<uint8_t>&, uint32_t& g) { g -= 16; }},
        {"truncated payload", [](std::vector<uint8_t>& c, uint32_t&) { c[12] = 100; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built anew for every case, so one corruption never carries over into the next.
        TexturePack pack("textures.bad", 4, 4, 3);
        ASSERT_TRUE(pack.ok);
        uint32_t gpuSize = uint32_t(pack.gpu.size());
        c.corrupt(pack.cpu, gpuSize);
        AlignedBytes cpu(pack.cpu);
        AlignedBytes gpu(pack.gpu);
        const uint32_t submitted = m_scope.manager().GetSubmittedCount();
        EXPECT_EQ(m_database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpuSize, nullptr, 0xFFFFFFFFu), 0u);
        EXPECT_EQ(m_database.FindResourceByName<KeRenderTexture>("textures.bad").Get(), nullptr);
        EXPECT_EQ(m_scope.manager().GetSubmittedCount(), submitted) << "nothing reaches the render thread";
    }

    // The same pack untouched is accepted.
    TexturePack pack("textures.bad", 4, 4, 3);
    AlignedBytes cpu(pack.cpu);
    AlignedBytes gpu(pack.gpu);
    // Shows that the refusals came from the changed bytes, and that they left nothing behind under
    // this name to block a good pack.
    EXPECT_EQ(m_database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size(), nullptr, 0xFFFFFFFFu), 1u);
    m_database.UnregisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size());
    // Runs the queued build and release while the two buffers still exist; they are freed when the
    // test returns.
    m_scope.manager().Synchronise();
}

TEST_F(KeRenderTextureChunkTest, WriterRefusesWhatItCannotLayOut)
{
    // 256 bytes, exactly one 8 x 8 RGBA level, so the first case's size of 255 is a single byte
    // short.
    const std::vector<uint8_t> data(64 * 4, 0);
    struct Case
    {
        const char* what;
        uint32_t width, height, format, mips, size;
    } cases[] = {
        {"short data", 8, 8, KE_RENDER_TEXTURE_FORMAT_RGBA8, 1, 255},
        {"no levels", 4, 4, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0, 256},
        {"no data layout", 4, 4, KE_RENDER_TEXTURE_FORMAT_UNUSED3, 1, 256},
        {"too wide", 65536, 1, KE_RENDER_TEXTURE_FORMAT_L8, 1, 256},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeResourceChunkWriter writer;
        EXPECT_EQ(KeRenderTexture::WriteChunk(writer, "textures.refused", c.width, c.height,
                                              eKeRenderTextureFormat(c.format), c.mips, 0, data.data(), c.size),
                  0u);
        // A refusal must also leave the writer without a half-written chunk, so that a caller can
        // go on using it.
        EXPECT_EQ(writer.GetChunkCount(), 0u);
    }
}

TEST_F(KeRenderTextureChunkTest, OversizedTextureSkipsLevelsThatDoNotFit)
{
    // 64 x 64 with its whole chain on a device limited to 16: two halvings, so
    // stored level 2 becomes GL level 0, and stays so across a rebuild.
    TexturePack pack("textures.big", 64, 64, 7);
    AlignedBytes cpu(pack.cpu);
    AlignedBytes gpu(pack.gpu);
    KeRenderManager& manager = m_scope.manager();
    const uint32_t limit = manager.m_maxTextureSize;
    // Lowered before registering, because the limit has to be in place when the queued task builds
    // the texture.
    manager.m_maxTextureSize = 16;
    ASSERT_EQ(m_database.RegisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size(), nullptr, 0xFFFFFFFFu), 1u);
    manager.Synchronise();
    KeRenderTexture* texture = m_database.FindResourceByName<KeRenderTexture>("textures.big").Get();
    ASSERT_NE(texture, nullptr);
    // The second pass looks at the texture after a release and restore, to see that the rebuild
    // starts at the same stored level again.
    for (int rebuild = 0; rebuild < 2; ++rebuild)
    {
        SCOPED_TRACE(rebuild);
        EXPECT_EQ(texture->GetWidth(), 16u);
        EXPECT_EQ(texture->GetHeight(), 16u);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        texture->m_platform.RenderThreadAttachToFrameBuffer(Context(), 0, 0, 0);
        // Zeroed so that a read that writes nothing fails the comparison with 100.
        uint8_t corners[2][4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corners[0]);
        glReadPixels(15, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corners[1]);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        Context().m_platform.m_boundFramebuffer = KeRenderContext_Platform::k_none;
        // All four channels of a level hold the same byte, so red in one corner and alpha in the
        // opposite one must both be LevelShade(2) = 100. Level 2 starts at byte (4096 + 1024) * 4
        // = 20480 of the chain; starting at level 0 or 1 would read 40 or 70.
        EXPECT_EQ(corners[0][0], LevelShade(2));
        EXPECT_EQ(corners[1][3], LevelShade(2));
        KeRenderTexture::RenderThreadReleaseManagedResource(Context(), texture);
        KeRenderTexture::RenderThreadRestoreManagedResource(Context(), texture);
    }
    manager.m_maxTextureSize = limit;
    m_database.UnregisterData(cpu.data(), cpu.size(), gpu.data(), gpu.size());
    manager.Synchronise();
}
