#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"

class KeRenderContext;
class KeSceneNodeBase;
class KeSceneNodeLight;

// The private scene, camera, window and colour target of a front-end view
// that draws into a texture a menu shows: the car preview, the carousel, the
// globe, the trophy preview, the stage cards and their maps. Each of those
// owns one and adds only what it draws and how it frames it.
//
// The window sits in the scene manager's map under key 1, so a view draws
// before the menu window (0xFFFF) that shows its texture in the same frame.
// A disabled window is not drawn and its texture keeps the last picture.
//
// Game thread. The texture is created by a render task that holds the texture
// itself, not the view; but the window's drawing calls the owner's callback,
// so an owner with a callback flushes the renderer after Destroy and before it
// goes.
class FrontEndTextureView
{
public:
    // Carries a texture's creation to the render thread; holds the texture
    // until the task has run.
    struct CreateTexMessage
    {
        unsigned int m_uWidth;
        unsigned int m_uHeight;
        KeCoreRefPtr<KeRenderTexture> m_pTexture;
    };

    static constexpr unsigned int k_WINDOW_KEY = 1;
    // One level, a render target, four 8-bit channels.
    static constexpr unsigned int k_TARGET_FORMAT_WORD = 0x221u;

    FrontEndTextureView();
    ~FrontEndTextureView();
    FrontEndTextureView(const FrontEndTextureView&) = delete;
    FrontEndTextureView& operator=(const FrontEndTextureView&) = delete;

    // Builds the scene, the camera in it and the window drawing them, named
    // windowName unless the window's name is locked, cleared to transparent
    // every frame (depth and stencil too when clearDepth), calling pCallback
    // back on both threads (none when null), entered in the window map and
    // left enabled or not. Returns 1, or 0 when a node could not be made:
    // then nothing is kept and every later call does nothing.
    unsigned int Create(KeSceneNodeWindow::RenderCallback* pCallback, const char* windowName, unsigned int clearDepth,
                        unsigned int enabled);
    // Makes the colour target width by height (the existing texture object is
    // kept, and made again only when the size changes) and sets the camera's
    // aspect to width / height. A new texture object takes the name given
    // (none when null). Returns 1 when a creation was queued.
    unsigned int CreateTexture(unsigned int width, unsigned int height, const char* textureName = nullptr);
    void SetEnabled(unsigned int enabled);
    unsigned int GetEnabled() const;
    // Adds a node to the view's scene (lights, models).
    void AddToScene(KeSceneNodeBase* pNode);
    // Takes the view apart: camera and scene detached, the callbacks cleared,
    // the window out of the map, every node and the texture let go. A second
    // call does nothing.
    void Destroy();

    const KeCoreRefPtr<KeSceneNodeScene>& GetScene() const { return m_pScene; }
    const KeCoreRefPtr<KeSceneNodeCamera>& GetCamera() const { return m_pCamera; }
    const KeCoreRefPtr<KeSceneNodeWindow>& GetWindow() const { return m_pWindow; }
    const KeCoreRefPtr<KeRenderTexture>& GetTexture() const { return m_pTexture; }
    // How many texture creations were queued since Create.
    unsigned int GetTextureCreations() const { return m_uTextureCreations; }

    // A light node of its own light resource of that type, not in any scene;
    // null when it could not be made. The type is set here, before any render
    // task can reach the resource: the game thread's scene update reads it
    // every frame, so the render thread must never write it afterwards.
    static KeCoreRefPtr<KeSceneNodeLight> MakeLight(eKeLightType type);
    // The lighting tasks' type step: the resource keeps the type MakeLight gave
    // it, so the write happens only for a resource of another type.
    static void RenderThreadSetLightType(KeRenderContext& context, KeModelResourceLight& light, eKeLightType type);
    static void RenderThreadCreateTexture(KeRenderContext& context, CreateTexMessage& message);

private:
    KeCoreRefPtr<KeSceneNodeScene> m_pScene;
    KeCoreRefPtr<KeSceneNodeCamera> m_pCamera;
    KeCoreRefPtr<KeSceneNodeWindow> m_pWindow;
    KeCoreRefPtr<KeRenderTexture> m_pTexture;
    unsigned int m_uCallback;
    unsigned int m_uWidth;
    unsigned int m_uHeight;
    unsigned int m_uTextureCreations;
};
