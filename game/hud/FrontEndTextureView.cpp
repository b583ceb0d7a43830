/*
 * Renders a private scene into a texture through a window and camera of its own. Create builds the
 * three nodes and registers the window, CreateTexture then gives the window a colour target, and
 * AddToScene adds what is to be drawn. Window fields that the renderer reads are queued rather
 * than written directly, and the texture's storage is made by a render task, so both take effect
 * later than the call. Destroy takes everything apart and leaves the view ready for another
 * Create.
 */
#include "game/hud/FrontEndTextureView.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRect.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeLight.h"

FrontEndTextureView::FrontEndTextureView() : m_uCallback(0), m_uWidth(0), m_uHeight(0), m_uTextureCreations(0)
{
}

FrontEndTextureView::~FrontEndTextureView()
{
    Destroy();
}

// Returns 1 when the view is ready, and 0 with no node held when one could not be allocated. Any
// earlier view is destroyed first, its texture included, so CreateTexture has to be called again
// afterwards.
unsigned int FrontEndTextureView::Create(KeSceneNodeWindow::RenderCallback* pCallback, const char* windowName,
                                         unsigned int clearDepth, unsigned int enabled)
{
    Destroy();
    m_pScene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_pCamera = KeCoreAllocator::New<KeSceneNodeCamera>();
    m_pWindow = KeCoreAllocator::New<KeSceneNodeWindow>();
    if (!m_pScene || !m_pCamera || !m_pWindow)
    {
        m_pScene = nullptr;
        m_pCamera = nullptr;
        m_pWindow = nullptr;
        return 0;
    }
    KeSceneNodeWindow& window = *m_pWindow;
    if (pCallback)
    {
        // The callback is kept twice: this copy is set at once, the m_pRtCallback one through the
        // render queue. m_uCallback remembers that both have to be cleared in Destroy.
        window.m_pCallback = pCallback;
        window.QueueRenderField<KeSceneNodeWindow::RenderCallback*>(&window.m_pRtCallback, pCallback);
        m_uCallback = 1;
    }
    if (windowName && !(window.GetNodeBaseFlags() & KeSceneNodeBase::k_flagKeepName))
        window.SetNodeName(windowName);
    // Transparent every frame, so the menu sees only what the view draws.
    window.QueueRenderField(&window.m_uClearColourEnabled, 1u);
    window.QueueRenderField(&window.m_uClearDepthEnabled, clearDepth ? 1u : 0u);
    window.QueueRenderField(&window.m_uClearStencilEnabled, clearDepth ? 1u : 0u);
    window.QueueRenderField(&window.m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 0.0f, 0.0f));
    window.OnCreate(KeSceneNodeWindowCreationParams());
    window.QueueRenderField(&window.m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
    window.SetCamera(m_pCamera);
    window.SetScene(m_pScene);
    // No depth target of its own: the window borrows one for its frame.
    window.SetTargetDepth(KeCoreRefPtr<KeRenderTexture>());
    m_pScene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pCamera.Get()));
    // Render targets come out upside down on this renderer unless the camera
    // flips its clip space.
    if (g_pRenderManager && g_pRenderManager->m_renderTextureOrientation)
        m_pCamera->GetData().m_uInvertY = 1;
    // The camera's data was changed directly, so it is marked dirty for the change to be picked
    // up.
    m_pCamera->SetWorldDirty(1);
    SetEnabled(enabled);
    if (g_pKeSceneManager)
        g_pKeSceneManager->AddWindow(k_WINDOW_KEY, m_pWindow);
    return 1;
}

// Returns 1 only when a creation was queued. An unchanged size also gives 0, so that result alone
// does not mean the view lacks a texture. Create must have succeeded before.
unsigned int FrontEndTextureView::CreateTexture(unsigned int width, unsigned int height, const char* textureName)
{
    if (!m_pWindow)
        return 0;
    if (!m_pTexture)
    {
        m_pTexture = KeCoreAllocator::New<KeRenderTexture>();
        if (!m_pTexture)
            return 0;
        if (textureName)
            m_pTexture->m_secondName = textureName;
        m_uWidth = m_uHeight = 0;
        // The texture object becomes the target before it has any storage; the render task below
        // fills this same object, so the target need not be set again on a resize.
        m_pWindow->SetTargetColour(m_pTexture);
    }
    // 512 by 512 gives an aspect of 1.0 and 1024 by 512 gives 2.0. A height of 0 falls back to 1.0
    // instead of dividing by zero.
    m_pCamera->GetData().m_fAspect = height ? float(width) / float(height) : 1.0f;
    m_pCamera->SetWorldDirty(1);
    if (width == m_uWidth && height == m_uHeight)
        return 0;
    m_uWidth = width;
    m_uHeight = height;
    const CreateTexMessage message = {width, height, m_pTexture};
    if (!g_pRenderManager || !g_pRenderManager->AddTaskCopyObject(&FrontEndTextureView::RenderThreadCreateTexture, message))
        return 0;
    ++m_uTextureCreations;
    return 1;
}

// Runs as a render task, apart from the call that queued it, and works from the message alone
// without touching the view.
void FrontEndTextureView::RenderThreadCreateTexture(KeRenderContext& context, CreateTexMessage& message)
{
    if (!message.m_pTexture)
        return;
    KeRenderTextureCreationParams params;
    // The size is narrowed to 16 bits, so neither side may exceed 65535; 65536 would become 0.
    params.m_width = uint16_t(message.m_uWidth);
    params.m_height = uint16_t(message.m_uHeight);
    params.m_format = k_TARGET_FORMAT_WORD;
    message.m_pTexture->RenderThreadCreate(context, &params);
}

void FrontEndTextureView::SetEnabled(unsigned int enabled)
{
    // The first argument holds the flags to set and the second those to clear, so the enabled flag
    // is passed in exactly one of them.
    if (m_pWindow)
        m_pWindow->ModifyNodeBaseFlags(enabled ? KeSceneNodeBase::k_flagEnabled : 0u,
                                       enabled ? 0u : KeSceneNodeBase::k_flagEnabled);
}

unsigned int FrontEndTextureView::GetEnabled() const
{
    return m_pWindow && m_pWindow->IsEnabled() ? 1u : 0u;
}

void FrontEndTextureView::AddToScene(KeSceneNodeBase* pNode)
{
    if (m_pScene && pNode)
        m_pScene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(pNode));
}

// Can be called repeatedly and on a view that was never created, as each member is tested before
// use.
void FrontEndTextureView::Destroy()
{
    m_pTexture = nullptr;
    if (m_pCamera)
        m_pCamera->RemoveFromParent(1);
    if (m_pScene)
        m_pScene->RemoveFromParent(1);
    if (m_pWindow)
    {
        m_pWindow->SetCamera(KeCoreRefPtr<KeSceneNodeCamera>());
        if (m_uCallback)
        {
            m_pWindow->m_pCallback = nullptr;
            // This clearing is only queued, so a drawing queued earlier can still call back. An
            // owner that is about to go has to flush the renderer after this, as
            // FrontEndStageCard's destructor does.
            m_pWindow->QueueRenderField<KeSceneNodeWindow::RenderCallback*>(&m_pWindow->m_pRtCallback, nullptr);
        }
        if (g_pKeSceneManager)
            g_pKeSceneManager->RemoveWindow(m_pWindow.Get());
    }
    m_pWindow = nullptr;
    m_pCamera = nullptr;
    m_pScene = nullptr;
    m_uCallback = 0;
    m_uWidth = m_uHeight = 0;
}

// Returns an empty pointer when the definition, its light resource or the instance cannot be had.
// The caller adds the light to a scene itself.
KeCoreRefPtr<KeSceneNodeLight> FrontEndTextureView::MakeLight(eKeLightType type)
{
    // A new definition makes a light resource of its own.
    KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
    if (!definition || !definition->GetLightResource())
        return KeCoreRefPtr<KeSceneNodeLight>();
    // The resource is this thread's alone until the node is shared, so its type
    // (and a directional light's parameters, as the render-thread step sets
    // them) is written here.
    KeModelResourceLight* resource = definition->GetLightResource();
    resource->SetTypeValue(type);
    if (type == eKeLightType_Directional)
        resource->SetParameters(KeVector4(1.0f, 1.0f, 1.0f, 1.0f));
    KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, nullptr);
    // The type check is what makes the static_cast below valid, since Instance returns a base
    // node.
    if (!node || !node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI))
        return KeCoreRefPtr<KeSceneNodeLight>();
    return KeCoreRefPtr<KeSceneNodeLight>(static_cast<KeSceneNodeLight*>(node.Get()));
}

void FrontEndTextureView::RenderThreadSetLightType(KeRenderContext& context, KeModelResourceLight& light,
                                                  eKeLightType type)
{
    // A light that already has the type is left alone, so repeating the call changes nothing.
    if (light.GetType() != type)
        light.RenderThreadSetType(context, type);
}
