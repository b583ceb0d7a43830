#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneNodeWindow.h"

class KeRenderTexture;
class KeSceneNodeCamera;

// Renders the scene around a point into a cube texture (water and car-paint
// reflections). The node owns one camera and one window per face, a
// double-buffered colour cube that materials sample while the next capture draws
// into the other buffer, and one depth texture the six faces share. It is the
// render callback of its windows, so it learns on the render thread when the last
// face is drawn and only then flips the buffers: materials never see a half
// finished capture.
//
// A capture starts whenever the node's transform is updated (it moved, or game
// code asked for a snapshot by clearing m_uCapturedOnce and marking the node
// world dirty); all six faces are drawn in the frame that starts it.
//
// Threads: construction, updates and scene membership on the game thread; the
// texture creation and the completion callback on the render thread.
class KeSceneNodeCubemap : public KeSceneNodeTransform, public KeSceneNodeWindow::RenderCallback
{
public:
    static constexpr unsigned int k_faceCount = 6;

    // Faces of faceSize rounded up to a power of two (0 stays 0).
    explicit KeSceneNodeCubemap(unsigned int faceSize);
    // Members only, no faces: the type factory's.
    explicit KeSceneNodeCubemap(const KeSceneRTTIInit&);
    ~KeSceneNodeCubemap() override;

    // Near and far of every face camera; the projections follow at the next update.
    void SetCameraParams(float nearPlane, float farPlane);
    // Rotation looking along the face's axis (negated unless leftHanded) with the
    // face's up vector. A face above 5 leaves out untouched.
    static void CreateRotationForFace(KeMatrix4& out, unsigned int face, unsigned int leftHanded);
    // The face size a request gets: the next power of two, 0 for 0.
    static unsigned int RoundFaceSize(unsigned int faceSize);

    // The node does not take over its parent's marks: only its own move captures.
    void OnUpdate() override {}
    void OnRemoveFromScene() override;
    void OnAddToScene(KeSceneNodeScene* scene) override;
    void OnUpdateWorldTransform() override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // Render callback of the face windows.
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow& window) override;
    void RenderThreadOnRenderStart(KeRenderContext&, KeSceneNodeWindow&) override {}
    // After the last face's work is queued, a task holding the node follows it, so
    // the node outlives every queued callback into it.
    void OnRenderComplete(KeSceneNodeWindow& window) override;
    void OnRenderStart(KeSceneNodeWindow&) override {}

    void RenderThreadCreate(KeRenderContext& context, void*);
    void RenderThreadKeepAlive(KeRenderContext&, void*) {}
    // A restored context has empty textures: the next capture draws every face.
    static void RenderThreadRestoreManagedResource(KeRenderContext&, void* node);
    static void RenderThreadReleaseManagedResource(KeRenderContext&, void*) {}

    KeSceneNodeCamera* GetFaceCamera(unsigned int face) const
    {
        return face < k_faceCount ? m_cameras[face].Get() : nullptr;
    }
    KeSceneNodeWindow* GetFaceWindow(unsigned int face) const
    {
        return face < k_faceCount ? m_windows[face].Get() : nullptr;
    }
    // Faces drawn per update once a first capture is complete (at most 6; 0:
    // only full refreshes draw). The constructor draws all six.
    void SetFacesPerUpdate(unsigned int faces) { m_uFacesPerUpdate = faces < k_faceCount ? faces : k_faceCount; }
    unsigned int GetFacesPerUpdate() const { return m_uFacesPerUpdate; }
    // A full refresh: the next update draws all six faces at once.
    void RequestFullCapture()
    {
        m_uCapturedOnce = 0;
        SetWorldDirty(1);
    }
    KeRenderTexture* GetColourTarget() const { return m_colourTarget.Get(); }
    KeRenderTexture* GetDepthTarget() const { return m_depthTarget.Get(); }
    unsigned int GetFaceSize() const { return m_uFaceSize; }
    unsigned int IsCapturing() const { return m_uCapturing; }
    unsigned int GetNextFace() const { return m_uNextFace; }

    // 0: the next capture draws all six faces at once; game code clears it (and
    // marks the node world dirty) to ask for a fresh snapshot.
    unsigned int m_uCapturedOnce;

    static KeSceneRTTI ms_RTTI;

private:
    KeCoreRefPtr<KeSceneNodeCamera> m_cameras[k_faceCount];
    KeCoreRefPtr<KeSceneNodeWindow> m_windows[k_faceCount];
    KeCoreRefPtr<KeRenderTexture> m_colourTarget;
    KeCoreRefPtr<KeRenderTexture> m_depthTarget;
    unsigned int m_uFaceSize;
    unsigned int m_uCapturing;
    unsigned int m_uNextFace;
    unsigned int m_uFacesPerUpdate;
    unsigned int m_uRegistered;
};

void* new_KeSceneNodeCubemap();
