#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/hud/FrontEndTextureView.h"
#include "game/track/TrackDatabase.h"

#include <atomic>

class InternalTrackGenNode;
class KeRenderContext;

// The small top-down map of a stage that the stage cards show. It never loads
// the stage: a preview node generates the stage's centre line (and height
// map) on its own thread from a copy of the stage record; once it is done,
// the map frames it with a camera looking straight down, draws it once into
// its texture and lets the node go. The texture keeps the picture until the
// next stage is drawn into it.
//
// A request made while a preview is on its way waits for it: that picture is
// drawn, then the newest stage asked for. A stage whose preview cannot be made
// (its centre line fails) clears the picture, so no card shows another
// stage's map, and the map goes idle.
//
// Each card UI owns one. Game thread, except the RenderThread... functions:
// a restored graphics context asks for the picture again, through an atomic
// flag the next Update reads. The window's drawing calls the map back and the
// managed-resource registry holds it, so the destructor withdraws both and
// flushes the renderer.
class GlobalUIGenerateTrackTexture : public KeSceneNodeWindow::RenderCallback
{
public:
    // Preview flags read here (the node reads the word too).
    static constexpr unsigned int k_FLAG_GRADIENT_ANGLE = 0x2;   // turn by the stage's gradient angle - 90 degrees
    static constexpr unsigned int k_FLAG_LIGHT_DIRECTION = 0x4;  // turn by its light direction + 180 degrees
    static constexpr unsigned int k_FLAG_NO_START_ANGLE = 0x10;  // no turn by its start angle
    static constexpr unsigned int k_MANAGED_LEVEL = 1;

    GlobalUIGenerateTrackTexture(unsigned int width, unsigned int height);
    virtual ~GlobalUIGenerateTrackTexture();
    GlobalUIGenerateTrackTexture(const GlobalUIGenerateTrackTexture&) = delete;
    GlobalUIGenerateTrackTexture& operator=(const GlobalUIGenerateTrackTexture&) = delete;

    // Asks for a picture of the stage; nothing happens until Update.
    void Generate(const TrackDatabase::Stage& stage, unsigned int flags);
    // Per frame: starts a preview asked for, frames and draws a finished one.
    void Update();
    // The frame holding the node has been submitted: stop drawing, drop it.
    void OnRenderComplete(KeSceneNodeWindow& window) override;

    // 1 while a preview is asked for, on its way or waiting to be drawn.
    unsigned int GetIsGenerating() const;
    unsigned int GetGenerateRequested() const { return m_generateRequested.load(std::memory_order_acquire); }
    InternalTrackGenNode* GetNode() const { return m_pNode.Get(); }
    const TrackDatabase::Stage& GetStage() const { return m_stage; }
    const KeCoreRefPtr<KeRenderTexture>& GetTexture() const { return m_view.GetTexture(); }
    KeSceneNodeWindow* GetWindow() const { return m_view.GetWindow().Get(); }
    KeSceneNodeCamera* GetCamera() const { return m_view.GetCamera().Get(); }

    // The map's turn theta (radians): the picture's up is the X axis turned
    // by theta about +Y. From the heading of the road's start direction
    // (ignored when any of the three flags is set) and the stage's angles.
    static float GetMapAngle(const KeVector4& roadDirection, const TrackDatabase::Stage& stage, unsigned int flags);
    // The top-down camera over a picture box of corners lo and hi turned by
    // theta, for a camera of vertical field of view fov (radians) and aspect:
    // the larger turned half-size fills half the view's width.
    static KeMatrix4 GetCameraMatrix(float theta, const KeVector4& lo, const KeVector4& hi, float fov, float aspect,
                                     float& outDistance);

    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext& context, void* object);

private:
    void FinishRenderDrawNode(KeCoreRefPtr<InternalTrackGenNode> node);
    // Draws one frame with nothing in the scene: a cleared, empty picture.
    void ClearPicture();

    TrackDatabase::Stage m_stage;
    unsigned int m_flags;
    std::atomic<unsigned int> m_generateRequested;
    FrontEndTextureView m_view;
    KeCoreRefPtr<InternalTrackGenNode> m_pNode;
    unsigned int m_nodeHandedOver;
    unsigned int m_registered;
};
