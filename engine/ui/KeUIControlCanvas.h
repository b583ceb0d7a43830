#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIRenderer.h"
#include "engine/ui/KeUITouchListener.h"

// The control at the root of every drawn tree: it owns the tree's renderer,
// sets the renderer's canvas size and aspect mapping from its own rectangle
// every frame, keeps the frame's touches converted to canvas space and the
// owner's touch listener, and is its own canvas (also when it is added below
// another control). Game thread.
class KeUIControlCanvas : public KeUIControlBase
{
public:
    KeUIControlCanvas();
    ~KeUIControlCanvas() override;

    void OnUpdate(float dt) override;
    // Base properties, then "num_verts" and "aspect_align"; creates the vertex pool.
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnRemoveFromCanvas() override {}
    void OnAddToCanvas(KeUIControlCanvas*) override {}

    // Copies the touches and converts their positions to canvas space.
    void SetTouchEvents(const KeCoreArray<KeUITouch>& touches);

    KeUIRenderer& GetRenderer() { return m_renderer; }
    const KeUIRenderer& GetRenderer() const { return m_renderer; }
    KeUITouchListener* GetListener() const { return m_pListener; }
    void SetListener(KeUITouchListener* listener) { m_pListener = listener; }
    const KeCoreArray<KeUITouch>& GetTouches() const { return m_touches; }
    unsigned int GetAspectAlign() const { return m_uAspectAlign; }
    void SetAspectAlign(unsigned int align) { m_uAspectAlign = align; }
    unsigned int GetVertexCount() const { return m_uVertexCount; }

private:
    KeUIRenderer m_renderer;
    KeUITouchListener* m_pListener;
    unsigned int m_uAspectAlign;
    KeCoreArray<KeUITouch> m_touches;
    unsigned int m_uVertexCount;
};
