#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The managers a headless demo needs, opened in the application's order with an
// unthreaded render manager (so the calling thread holds the GL context and
// stands in for the render thread), and the packs it draws. Every demo of the
// tool sets up and tears down through one of these, so they all open, load,
// draw and close alike.
//
// Game thread (the only thread). Closing is the destructor's too; a session
// that failed to open leaves nothing open.
class KesceneSession
{
public:
    struct Params
    {
        unsigned int m_width = 1280;
        unsigned int m_height = 720;
        // Folder whose data/ holds the packs; empty when nothing is loaded.
        std::string m_dataDir;
        // The model and scene managers (every demo but the plain screen passes).
        uint32_t m_scene = 1;
        // The particle manager, after the scene manager (it registers the
        // particle definitions, so it opens before the packs load).
        uint32_t m_particles = 0;
    };

    KesceneSession() = default;
    ~KesceneSession();
    KesceneSession(const KesceneSession&) = delete;
    KesceneSession& operator=(const KesceneSession&) = delete;

    // Returns 1, or 0 with the reason on stderr.
    uint32_t Open(const Params& params);
    // Loads the packs one after another (a pack's references into the packs
    // before it resolve only once those are registered) and waits for each.
    // Returns 1, or 0 with the failing pack and its error on stderr. Close
    // unloads them.
    uint32_t LoadPacks(const std::vector<const char*>& packs);
    // Closes the scene manager (when still open), unloads the packs, lets the
    // render thread free their GPU copies and closes the rest in reverse order.
    void Close();

    // One frame: scene update, the scene manager's views, present, hand-shake.
    static void RunFrame();
    // The back buffer as the last frame left it, bottom row first (RGBA).
    std::vector<uint8_t> RenderThreadReadFrame() const;

private:
    Params m_params;
    uint32_t m_uOpen = 0;
    std::vector<const char*> m_packs;
};

#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeRenderable.h"

class KeModelResourceModel;
class KeModelResourceModelInstance;

// Draws one model instance in the opaque lists with the pass its lights ask for:
// the demos' stand-in for a model entity, placed through its local transform.
class KesceneModelNode : public KeSceneNodeRenderable
{
public:
    explicit KesceneModelNode(KeModelResourceModel* model);
    ~KesceneModelNode() override;
    void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& rc) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& rc,
                            unsigned int) const override;

private:
    KeCoreRefPtr<KeModelResourceModelInstance> m_instance;
};
