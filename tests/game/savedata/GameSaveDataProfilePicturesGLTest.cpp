// A profile picture saved, loaded and built into a texture on the GPU (Mesa,
// offscreen), read back. Its own program: the Mesa driver keeps
// process-lifetime allocations that it unloads before LeakSanitizer runs, so
// leak checking is off here and stays on for the other save-data tests.
#include "SaveDataTestContext.h"

#include "engine/online/KeSocialProfilePicture.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameSaveDataProfilePictures.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdlib>

extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace
{
ProfileId Facebook(const char* id)
{
    return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>(id));
}

// A smooth picture varying along x only, with a distinct red and blue.
KeSocialProfilePicture Picture(uint32_t w, uint32_t h)
{
    KeSocialProfilePicture p;
    p.m_uWidth = w;
    p.m_uHeight = h;
    p.m_pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < p.m_pixels.size(); i += 4)
    {
        p.m_pixels[i] = 200;
        p.m_pixels[i + 1] = uint8_t(60 + (i / 4) % w);
        p.m_pixels[i + 2] = 20;
        p.m_pixels[i + 3] = 255;
    }
    return p;
}
}  // namespace

namespace
{
// Unthreaded, the GL context is current on the test thread, which acts as the
// render thread when the render manager runs the queued tasks.
class GameSaveDataProfilePicturesGLTest : public SaveDataTestContext
{
protected:
    GameSaveDataProfilePicturesGLTest() : m_scope(0) {}

    // Level 0 of the texture as RGBA8 rows, bottom row first.
    std::vector<uint8_t> ReadBack(KeRenderTexture& texture)
    {
        KeRenderContext& context = m_scope.manager().GetContext();
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        texture.m_platform.RenderThreadAttachToFrameBuffer(context, 0, 0, 0);
        std::vector<uint8_t> pixels;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        {
            pixels.resize(size_t(texture.GetWidth()) * texture.GetHeight() * 4);
            glReadPixels(0, 0, GLsizei(texture.GetWidth()), GLsizei(texture.GetHeight()), GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        context.m_platform.m_boundFramebuffer = KeRenderContext_Platform::k_none;
        return pixels;
    }

    KeRenderTestManagerScope m_scope;
};
}  // namespace

TEST_F(GameSaveDataProfilePicturesGLTest, SavedPictureIsReadBackFromTheGpuWithRedAndBlueExchanged)
{
    ASSERT_TRUE(m_scope.ok());
    // The menus find pictures through the UI manager, by texture id.
    KeUIManager::Open();
    const KeSocialProfilePicture delivered = Picture(64, 64);
    std::vector<uint8_t> bytes;
    {
        GameSaveData data;
        data.CreateNew();
        KeSocialUser user;
        user.m_id = "41";
        user.m_name = "Gpu";
        user.m_pictureUrl = "u";
        user.m_idTypeName = "Facebook";
        data.GetProfiles()->QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND, {user});
        data.GetProfiles()->Update();
        data.GetProfiles()->GetPictures().ThreadUpdateProfilePictureData(Facebook("41"), delivered);
        bytes = Bytes(data);
    }
    GameSaveDataLoadReport report;
    std::unique_ptr<GameSaveData> loaded = Reload(bytes, report);
    m_services.RunRenderTasks();
    KeCoreRefPtr<KeRenderTexture> texture;
    uint32_t textureId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
        const GameSaveDataProfilePictures::InternalPicture* picture =
            loaded->GetProfiles()->GetPictures().GetPicture(Facebook("41"));
        ASSERT_NE(nullptr, picture);
        texture = picture->m_texture;
        textureId = picture->m_uTextureId;
    }
    ASSERT_TRUE(texture.Get() != nullptr);
    const KeUIManager::TextureEntry* shown = g_pKeUIManager->GetTexture(textureId);
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(texture.Get(), shown->m_texture.Get());
    const std::vector<uint8_t> pixels = ReadBack(*texture);
    ASSERT_EQ(size_t(64 * 64 * 4), pixels.size());
    int worst = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // Rows come back bottom first; this picture varies along x only.
        worst = std::max(worst, std::abs(int(pixels[i]) - int(delivered.m_pixels[i + 2])));
        worst = std::max(worst, std::abs(int(pixels[i + 1]) - int(delivered.m_pixels[i + 1])));
        worst = std::max(worst, std::abs(int(pixels[i + 2]) - int(delivered.m_pixels[i])));
    }
    EXPECT_LE(worst, 24);

    // The context is lost and rebuilt: the registry's restore builds the texture again.
    ASSERT_NE(nullptr, g_pKeRenderManagedResource);
    g_pKeRenderManagedResource->FreeResources(m_scope.manager().GetContext());
    g_pKeRenderManagedResource->RestoreResources(m_scope.manager().GetContext());
    {
        std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
        const KeRenderTexture* rebuilt = loaded->GetProfiles()->GetPictures().GetPicture(Facebook("41"))->m_texture.Get();
        EXPECT_NE(texture.Get(), rebuilt);
        shown = g_pKeUIManager->GetTexture(textureId);
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(rebuilt, shown->m_texture.Get()) << "the UI shows the rebuilt texture";
    }

    // A second tree loaded from the same bytes (what a reload does) takes over
    // the id; the first going away leaves the second's picture shown.
    std::unique_ptr<GameSaveData> second = Reload(bytes, report);
    m_services.RunRenderTasks();
    loaded.reset();
    shown = g_pKeUIManager->GetTexture(textureId);
    ASSERT_NE(nullptr, shown);
    {
        std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
        EXPECT_EQ(second->GetProfiles()->GetPictures().GetPicture(Facebook("41"))->m_texture.Get(),
                  shown->m_texture.Get());
    }
    second.reset();
    EXPECT_EQ(nullptr, g_pKeUIManager->GetTexture(textureId));
    texture = KeCoreRefPtr<KeRenderTexture>();
    KeUIManager::Close();
}
