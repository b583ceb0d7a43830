#pragma once

#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/scene/KeSceneNodeTransform.h"

// The scene's camera: a transform node whose world matrix places the eye (looking
// along +z of the node's world matrix, the second row being the up hint). Every
// world-transform update turns the projection parameters into a projection, a
// view and an orthonormal camera matrix, remembers the previous frame's pair for
// motion blur, and hands copies of both records to the render thread.
//
// Game code writes the parameters of GetData() (perspective, handedness, field of
// view, aspect, near, far, invert y) and sets world dirty; nothing changes until
// the next OnUpdateWorldTransform. Threads: the game-thread records on the game
// thread only; the render-thread records are written only by the two copy tasks
// and read by RenderThread... functions. Tasks hold a reference on the camera.
class KeSceneNodeCamera : public KeSceneNodeTransform
{
public:
    struct Data
    {
        KeMatrix4 m_projection;
        KeMatrix4 m_view;
        // Orthonormal eye basis: x, y, z axes (w 0), position (w 1).
        KeMatrix4 m_camera;
        unsigned int m_uPerspective = 1;
        // 0: view space looks down -z; 1: down +z.
        unsigned int m_uLeftHanded = 0;
        // Perspective: full vertical field of view in radians; orthographic: half
        // the view height in world units.
        float m_fFov = 0.4f;
        float m_fAspect = 1.7777778f;
        float m_fNear = 0.1f;
        float m_fFar = 10000.0f;
        // The view renders with the vertical axis flipped (render to texture).
        unsigned int m_uInvertY = 0;
    };

    struct LastData
    {
        KeMatrix4 m_lastProjection;
        KeMatrix4 m_lastCamera;
        // Set: the next update copies the current matrices here (no motion).
        unsigned int m_uReset = 1;
        // ms_TimeStep when the record was last written, seconds.
        float m_fTimeStep = 0.0f;
    };

    KeSceneNodeCamera();
    // Type factory: the same without the classification words.
    explicit KeSceneNodeCamera(const KeSceneRTTIInit&);
    ~KeSceneNodeCamera() override {}

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }
    // Saves the previous frame, places the node, rebuilds the matrices and queues
    // the render copies.
    void OnUpdateWorldTransform() override;

    // Render thread: copy the record a task carries (null copies the game record).
    void RenderThreadCopyCameraData(KeRenderContext&, Data* data);
    void RenderThreadCopyLastCameraData(KeRenderContext&, LastData* data);
    // Render thread: makes this camera current (view, projection, invert y, cull swap).
    void RenderThreadSet(KeRenderContext& context) const;

    // Game thread: the world point through view and projection, divided by
    // max(w, 1e-7); y negated for an ordinary view (screen y grows downwards).
    void GetClipSpacePoint(const KeVector4& world, KeVector4& out) const;
    // Game thread: the ray through normalised screen point (x, y), y downwards,
    // from the near plane to the far plane (direction not normalised).
    void GetWorldRay(float x, float y, KeVector4& origin, KeVector4& direction) const;
    // Corners of the device box at depths nearZ and farZ mapped back through m,
    // near four first; divided by w when divide is non-zero.
    static void GetFrustumCoords(KeVector4 out[8], const KeMatrix4& m, unsigned int divide, float nearZ, float farZ);
    // Game thread: the frustum of m as six translucent quads (near, far, left,
    // right, top, bottom) through the installed collision debug renderer, alpha
    // at most 50 so what lies inside stays visible. Nothing without a renderer.
    static void DebugRenderFrustum(const KeCoreColourU8T<0, 1, 2, 3>& colour, const KeMatrix4& m, unsigned int divide,
                                   float nearZ, float farZ);
    // This camera's own view and projection.
    void DebugRenderFrustum(const KeCoreColourU8T<0, 1, 2, 3>& colour) const;

    Data& GetData() { return m_data; }
    const Data& GetData() const { return m_data; }
    const LastData& GetLastData() const { return m_lastData; }
    const Data& GetRenderData() const { return m_renderData; }
    const LastData& GetRenderLastData() const { return m_renderLastData; }

    // The projection of the parameters alone (rows as the update builds them).
    static KeMatrix4 BuildProjection(const Data& data);
    // Eye basis from a node world matrix (see the update).
    static KeMatrix4 BuildCameraMatrix(const KeMatrix4& world, unsigned int leftHanded);
    // Affine inverse with a general 3 x 3 inverse (not a transpose).
    static KeMatrix4 BuildViewMatrix(const KeMatrix4& camera);

    static KeSceneRTTI ms_RTTI;

private:
    void Defaults();

    Data m_data;
    LastData m_lastData;
    Data m_renderData;
    LastData m_renderLastData;
};

void* new_KeSceneNodeCamera();
