#include "engine/render/linux/KeRenderProgramCache_Platform.h"

#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// Named, so that the helpers do not meet the other render tests' in a unity build.
namespace KeRenderProgramCacheTest
{
const uint32_t k_pixel = KeRenderShaderDef::k_stagePixel;
// Bytes before a kept file's payload: magic, version, key, format, length, payload hash.
const size_t k_headerBytes = 32;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The header's payload hash, recomputed as the cache computes it (FNV-1a, 64 bits).
void RehashPayload(std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = k_headerBytes; i < bytes.size(); ++i)
    {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    for (unsigned int i = 0; i < 8; ++i)
        bytes[24 + i] = uint8_t(hash >> (8 * i));
}

// A fresh directory for one test's kept programs, removed afterwards.
class TemporaryDirectory
{
public:
    TemporaryDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "keprogramcacheXXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern + "/programs";
    }
    ~TemporaryDirectory()
    {
        if (!m_path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(m_path).parent_path(), ignored);
        }
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

KeRenderManagerInitParams InlineWithCache(const char* directory)
{
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    init.m_pProgramCacheDirectory = directory;
    return init;
}

// Unthreaded, with the program cache in a temporary directory: the test thread
// holds the GL context and builds the tint program through a material, draws
// with it, and drops it again (as a lost context does) to have it built anew.
class KeRenderProgramCachePlatformTest : public ::testing::Test
{
protected:
    KeRenderProgramCachePlatformTest() : m_scope(InlineWithCache(m_directory.path().c_str())), m_database(1) {}
    void SetUp() override
    {
        ASSERT_FALSE(m_directory.path().empty());
        ASSERT_TRUE(m_scope.ok());
        KeResourceChunkWriter writer;
        KeRenderShaderTest::WriteTintShader(writer, "tint");
        ASSERT_EQ(1u, m_database.Load(writer.GetCpu())) << m_database.LastError();
        Manager().Synchronise();
        m_pShader = m_database.Find<KeRenderShader>("tint.shader");
        ASSERT_NE(nullptr, m_pShader);
        m_pMaterial = std::make_unique<KeRenderMaterial>(m_pShader);
        // Red bias: white x green tint + red bias draws yellow, which needs both
        // stages' uniforms at the right locations.
        const KeVector4 green(0.0f, 1.0f, 0.0f, 1.0f);
        const KeVector4 red(1.0f, 0.0f, 0.0f, 0.0f);
        const KeRenderShaderConstantTable* table = m_pShader->GetDef()->GetConstantTable(k_pixel);
        m_pMaterial->RenderThreadSetConstant(Context(), k_pixel, table->FindDeclaredRegister(3), &green, 1, 0, 0);
        m_pMaterial->RenderThreadSetConstant(Context(), k_pixel, table->FindDeclaredRegister(9), &red, 1, 1, 0);
    }
    void TearDown() override
    {
        m_pMaterial.reset();
        m_database.UnloadAll();
        Manager().Synchronise();
    }

    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }
    const KeRenderShader_Platform& Program() const { return m_pShader->GetDef()->GetPlatform(); }

    // Drops the program as a lost context does; the next draw builds it again.
    void DropProgram()
    {
        g_pKeRenderManagedResource->FreeResources(Context());
        g_pKeRenderManagedResource->RestoreResources(Context());
    }

    // Builds the program when needed, draws a white quad over the window and
    // returns its centre pixel.
    std::vector<uint8_t> Draw()
    {
        KeRenderContext& context = Context();
        KeRenderGeometryTest::RenderThreadBeginFrame(context);
        Manager().RenderThreadSetViewMatrix(context, KeMatrix4Identity);
        Manager().RenderThreadSetProjectionMatrix(context, KeMatrix4Identity);
        Manager().RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
        m_pMaterial->RenderThreadSet(context, 0);
        return KeRenderGeometryTest::RenderThreadDrawWindowQuad(context, 255, 255, 255);
    }

    // The kept files in the directory.
    std::vector<std::string> KeptFiles() const
    {
        std::vector<std::string> files;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_directory.path(), ignored))
            files.push_back(entry.path().string());
        return files;
    }

    TemporaryDirectory m_directory;
    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    KeRenderShader* m_pShader = nullptr;
    std::unique_ptr<KeRenderMaterial> m_pMaterial;
};

const std::vector<uint8_t> k_yellow = {255, 255, 0, 255};

TEST_F(KeRenderProgramCachePlatformTest, AKeptProgramIsBuiltFromItsBinaryAndDrawsTheSame)
{
    const uint64_t stores = KeRenderProgramCache_Platform::GetStoreCount();
    const uint64_t loads = KeRenderProgramCache_Platform::GetLoadCount();
    EXPECT_EQ(k_yellow, Draw()) << "compiled from the GLSL";
    ASSERT_EQ(stores + 1, KeRenderProgramCache_Platform::GetStoreCount()) << "the compiled program is kept";
    EXPECT_EQ(loads, KeRenderProgramCache_Platform::GetLoadCount());
    ASSERT_EQ(1u, KeptFiles().size());
    const std::vector<uint32_t> locations(Program().GetUniformLocations(k_pixel),
                                          Program().GetUniformLocations(k_pixel) + 3);

    DropProgram();
    EXPECT_EQ(k_yellow, Draw()) << "built from the kept binary";
    EXPECT_EQ(loads + 1, KeRenderProgramCache_Platform::GetLoadCount());
    EXPECT_EQ(stores + 1, KeRenderProgramCache_Platform::GetStoreCount()) << "a program from its binary is not kept again";
    EXPECT_EQ(locations, std::vector<uint32_t>(Program().GetUniformLocations(k_pixel),
                                               Program().GetUniformLocations(k_pixel) + 3));
}

// Whatever is in the file, the program is compiled as without a cache and
// draws the same, and the file is replaced by one the next build can use.
TEST_F(KeRenderProgramCachePlatformTest, ADamagedOrStaleFileIsCompiledOverAndReplaced)
{
    EXPECT_EQ(k_yellow, Draw());
    const std::vector<std::string> files = KeptFiles();
    ASSERT_EQ(1u, files.size());
    const std::vector<uint8_t> good = ReadBytes(files[0]);
    ASSERT_GT(good.size(), k_headerBytes + 16);

    struct Damage
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(k_headerBytes - 5); }},
        {"cut inside the payload", [](std::vector<uint8_t>& b) { b.resize(b.size() - 7); }},
        {"payload byte flipped", [](std::vector<uint8_t>& b) { b[k_headerBytes + b.size() / 3] ^= 0x40; }},
        {"another program's key", [](std::vector<uint8_t>& b) { b[8] ^= 1; }},
        {"unknown magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }},
        {"later version", [](std::vector<uint8_t>& b) { b[4] += 1; }},
        {"format the context does not offer", [](std::vector<uint8_t>& b) { b[16] ^= 0x5A; }},
        {"length past the file", [](std::vector<uint8_t>& b) { b[20] += 1; }},
        {"length of zero and no payload",
         [](std::vector<uint8_t>& b) {
             b.resize(k_headerBytes);
             b[20] = b[21] = b[22] = b[23] = 0;
         }},
        // Passes every check of the cache's own: GL itself must refuse it, as
        // it refuses a binary from an older driver.
        {"binary the driver refuses",
         [](std::vector<uint8_t>& b) {
             for (size_t i = k_headerBytes; i < b.size(); i += 3)
                 b[i] = uint8_t(b[i] * 7 + 11);
             RehashPayload(b);
         }},
    };
    for (const Damage& damage : damages)
    {
        SCOPED_TRACE(damage.what);
        std::vector<uint8_t> bytes = good;
        damage.apply(bytes);
        WriteBytes(files[0], bytes);
        const uint64_t stores = KeRenderProgramCache_Platform::GetStoreCount();
        const uint64_t loads = KeRenderProgramCache_Platform::GetLoadCount();
        DropProgram();
        EXPECT_EQ(k_yellow, Draw());
        EXPECT_NE(0u, Program().GetProgram());
        EXPECT_EQ(loads, KeRenderProgramCache_Platform::GetLoadCount()) << "nothing was given from the file";
        EXPECT_EQ(stores + 1, KeRenderProgramCache_Platform::GetStoreCount());
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        DropProgram();
        EXPECT_EQ(k_yellow, Draw());
        EXPECT_EQ(loads + 1, KeRenderProgramCache_Platform::GetLoadCount()) << "the file was replaced by a good one";
    }
}

TEST(KeRenderProgramCachePlatformOffTest, WithoutADirectoryNothingIsKeptOrLookedFor)
{
    KeRenderTestManagerScope scope(InlineWithCache(nullptr));
    ASSERT_TRUE(scope.ok());
    char path[256];
    EXPECT_EQ(0u, KeRenderProgramCache_Platform::GetFilePath(1, path, sizeof(path)));
    EXPECT_EQ(0u, KeRenderProgramCache_Platform::RenderThreadKey("v", 1, "f", 1, nullptr, nullptr, 0));
}
} // namespace KeRenderProgramCacheTest
