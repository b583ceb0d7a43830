/*
 * Opens the engine's managers in the order they depend on each other, loads packs on top of them,
 * and takes everything down so that the packs are freed while the render manager still runs. The
 * open flag is set only once opening has got through; until then loading is refused and closing
 * does nothing. The model node puts itself in the opaque lists when renderables are gathered and
 * draws its segments when asked to render.
 */
#include "tools/kescene/KesceneSession.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tools/kescene/KesceneFrame.h"
#include "tools/kescene/KescenePacks.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{
// The folder whose data/ holds the built packs: the one given, unless it has
// none and the build folder this program sits in (tools/kescene/ under it)
// does, so the demos run from any folder.
std::string FindDataDir(const std::string& given)
{
    // The error_code overloads keep a missing folder or link from throwing.
    std::error_code error;
    if (given.empty() || std::filesystem::is_directory(std::filesystem::path(given) / "data", error))
        return given;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return given;
    // Three steps up from the program file: /build/tools/kescene/kescene gives /build.
    const std::filesystem::path build = exe.parent_path().parent_path().parent_path();
    return std::filesystem::is_directory(build / "data", error) ? build.string() : given;
}
} // namespace

KesceneSession::~KesceneSession()
{
    Close();
}

uint32_t KesceneSession::Open(const Params& params)
{
    // Closes an already open session before m_params is overwritten, because Close reads there
    // which managers were opened.
    Close();
    m_params = params;
    KeFileManager::Open(KeFileManagerParams());
    m_params.m_dataDir = FindDataDir(params.m_dataDir);
    if (!m_params.m_dataDir.empty())
        g_pFileManager->GetPlatform().SetBundlePath(m_params.m_dataDir.c_str());
    // Open before the render manager, which installs its chunk handlers in the
    // resource manager's database.
    KeResourceManager::Open(KeResourceManagerParams());
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    KeRenderDisplayParams display;
    display.m_width = params.m_width;
    display.m_height = params.m_height;
    // The open flag is still 0 here, so Close would skip the two managers already open; they are
    // closed by hand.
    if (!KeRenderManager::Open(init, display))
    {
        std::fprintf(stderr, "kescene: no GL ES device (headless runs need SDL_VIDEODRIVER=offscreen)\n");
        KeResourceManager::Close();
        KeFileManager::Close();
        return 0;
    }
    if (params.m_scene)
    {
        KeModelManager::Open();
        KeSceneManager::Open();
        if (params.m_particles)
            KeParticleManager::Open();
    }
    m_uOpen = 1;
    return 1;
}

uint32_t KesceneSession::LoadPacks(const std::vector<const char*>& packs)
{
    if (!m_uOpen)
        return 0;
    size_t requested = 0;
    std::string error;
    const uint32_t loaded = KescenePacks::Load(packs.data(), packs.size(), requested, error);
    // The count includes a failing pack, so Close unloads that one too. Only the pointers are
    // kept, so the names must live until Close; string literals do.
    m_packs.insert(m_packs.end(), packs.begin(), packs.begin() + std::ptrdiff_t(requested));
    if (!loaded)
        std::fprintf(stderr, "kescene: %s\n", error.c_str());
    return loaded;
}

void KesceneSession::Close()
{
    if (!m_uOpen)
        return;
    // Clearing the flag first makes a second Close, such as the destructor's after an explicit
    // one, do nothing.
    m_uOpen = 0;
    if (g_pKeSceneManager)
        KeSceneManager::Close();
    // Unloading flushes the render manager, so it has to come before that manager closes.
    KescenePacks::Unload(m_packs.data(), m_packs.size());
    m_packs.clear();
    if (m_params.m_scene)
    {
        if (m_params.m_particles)
            KeParticleManager::Close();
        KeModelManager::Close();
    }
    KeRenderManager::Close();
    KeResourceManager::Close();
    KeFileManager::Close();
}

void KesceneSession::RunFrame()
{
    KesceneFrame::Run();
}

std::vector<uint8_t> KesceneSession::RenderThreadReadFrame() const
{
    std::vector<uint8_t> rgba(size_t(m_params.m_width) * m_params.m_height * 4u);
    // Alignment 1 packs the rows without padding, which matches the buffer: 1280 x 720 x 4 is
    // 3,686,400 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(m_params.m_width), GLsizei(m_params.m_height), GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    return rgba;
}

KesceneModelNode::KesceneModelNode(KeModelResourceModel* model)
    : m_instance(KeCoreAllocator::New<KeModelResourceModelInstance>(model))
{
}

KesceneModelNode::~KesceneModelNode() {}

void KesceneModelNode::RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& rc) const
{
    // The sort key is the same for all these nodes, so it sets no order among them.
    rc.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque, KeSceneSortKey{0, 0.0f}, 0, this);
}

void KesceneModelNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& rc,
                                          unsigned int) const
{
    KeModelResourceModel* model = m_instance ? m_instance->GetModel() : nullptr;
    // The loop tests the model as well, so a node without an instance or model draws nothing.
    for (unsigned int s = 0; model && s < model->GetSegmentCount(); ++s)
        m_instance->RenderThreadRenderSegment(context, &m_renderWorld, 1, s, rc.GetShaderPass(-1.0f));
}
