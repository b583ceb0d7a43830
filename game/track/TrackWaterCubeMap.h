#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"

class KeRenderTexture;
class KeSceneNodeCubemap;
class KeSceneNodeScene;
class KeSceneNodeSkyDome;

// The reflection the water surface of a stage shows: a cube map drawn from a
// private scene that holds only a second sky dome, so the water reflects the
// stage's sky. The cube map's render texture is what the water node samples.
//
// Owned by the Track (counted), made on the game thread by Track::Create on
// stages with water; the sky is set from the load thread (load stage 8) and
// then the game thread, never at the same time.
class TrackWaterCubeMap : public KeCoreRefCounted<TrackWaterCubeMap>
{
public:
    // faceSize: pixels per cube face (the graphics quality's water resolution).
    explicit TrackWaterCubeMap(unsigned int faceSize);
    ~TrackWaterCubeMap();
    TrackWaterCubeMap(const TrackWaterCubeMap&) = delete;
    TrackWaterCubeMap& operator=(const TrackWaterCubeMap&) = delete;

    void SetSkyParams(KeRenderTexture* texture, float bloomMul, float bloomPower, float skyMul);
    void SetSkyTransform(const KeMatrix4& transform);
    // Asks for all six faces again and for one more update of the private
    // scene (whose nodes otherwise never change).
    void SnapshotCubemap();

    KeSceneNodeCubemap* GetCubemap() const { return m_cubemap.Get(); }
    KeSceneNodeSkyDome* GetSky() const { return m_sky.Get(); }
    KeSceneNodeScene* GetScene() const { return m_scene.Get(); }
    // The texture the water samples (null when the cube map could not be made).
    KeRenderTexture* GetRenderTexture() const;

private:
    KeCoreRefPtr<KeSceneNodeCubemap> m_cubemap;
    KeCoreRefPtr<KeSceneNodeSkyDome> m_sky;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
};
