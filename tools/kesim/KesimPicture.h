#pragma once

#include <string>
#include <vector>

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/particle/KeSceneNodeParticles.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tools/kescene/KesceneSession.h"

// A headless picture of a kesim scene: after the car table is loaded (which
// opens the file and resource managers), opens an unthreaded render manager
// and the model, scene and particle managers, loads the packs the picture
// draws, and shows a lit scene with a ground slab through one camera. The
// command adds its cars and objects to GetScene, steps them, calls Frame each
// frame and writes the last one. Close (and the destructor) unloads those
// packs and closes what Open opened, leaving the car table's managers open.
//
// Game thread (the only thread: the render tasks run inline).
class KesimPicture
{
public:
    KesimPicture() = default;
    ~KesimPicture();
    KesimPicture(const KesimPicture&) = delete;
    KesimPicture& operator=(const KesimPicture&) = delete;

    // Returns 1, or 0 with the reason on stderr under command (nothing left open).
    unsigned int Open(const char* command, const std::vector<const char*>& packs);
    void Close();

    KeSceneNodeScene* GetScene() const { return m_scene.Get(); }
    // The shadows' and decals' node, updated from the picture's window.
    KeSceneNodeBlobShadow* GetShadows() const { return m_shadows.Get(); }
    // The camera at eye, looking at target.
    void LookAt(const KeVector4& eye, const KeVector4& target);
    // One frame: particles, scene update, drawing and the hand-shake.
    void Frame();
    // The last frame as a PNG. 1, or 0 with the reason on stderr.
    unsigned int Write(const char* command, const std::string& path) const;

    static constexpr unsigned int k_width = 1280;
    static constexpr unsigned int k_height = 720;

private:
    std::vector<unsigned char> RenderThreadReadFrame() const;

    unsigned int m_uOpen = 0;
    std::vector<const char*> m_packs;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_shadows;
    KeCoreRefPtr<KeSceneNodeParticles> m_particles;
    KeCoreRefPtr<KesceneModelNode> m_ground;
};
