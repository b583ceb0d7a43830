#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeUIWalkGate.h"
#include "engine/ui/KeUITouchListener.h"

struct HUDSubject;
class KeSceneNodeBase;
class KeSceneNodeUI;
class KeUIControlBase;
struct KeUITouch;

// The base of every race HUD object and every screen of the global overlay: one
// control tree built from a layout, the UI scene node that draws it, and one alpha
// that moves toward a target at 4 per second and tints the whole tree. The tree is
// enabled (updated, drawn, touchable) while the alpha is above 0, or always when
// m_bHideWhenTransparent is 0; OnEnabledChanged marks each crossing of alpha 0.
// Touches reach the tree only through Update, never through the scene node's own
// walk, so an update with dt 0 applies a change without taking touches.
//
// A tree that draws nothing and that its object says is at rest (GetTreeAtRest)
// is walked once more and then not again until either changes: the walk would
// write what the last one wrote, and a tree at alpha 0 takes no press and no
// focus, so only time is saved.
//
// Owners (the HUD, the global overlay) construct the objects, hang their nodes in
// a scene of their own, call Update once a frame and choose what shows only by
// target alphas. A missing layout leaves the object inert. Game thread only.
class HUDObjBase : public KeUITouchListener, public KeSceneNodeUIWalkGate
{
public:
    // Builds the layout prefix + name without the excluded node hashes (a
    // zero-terminated list, or null).
    HUDObjBase(const char* name, const char* prefix, const unsigned int* exclude);
    ~HUDObjBase() override;
    HUDObjBase(const HUDObjBase&) = delete;
    HUDObjBase& operator=(const HUDObjBase&) = delete;

    void OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int) override {}
    virtual void OnSetInactive(unsigned int) {}
    virtual void OnLeaderboardsChanged() {}
    // Per-frame work of the subclass; runs only while the tree is enabled.
    virtual void OnUpdate(float) {}
    virtual void OnReset() {}
    virtual void OnRestart() {}
    // The alpha has just left 0 or reached it; the enabled flag is already updated.
    virtual void OnEnabledChanged() {}
    // 1 when the tree, enabled or not, would put nothing on the screen: at alpha
    // 0 the root's tint clears every control that takes its parent's alpha. A
    // screen with controls of their own alpha says when those are gone too.
    virtual unsigned int GetDrawsNothing() const;
    // 1 when the object writes nothing new into its tree from frame to frame
    // (no fade, count or slide under way, nothing turning where it shows), so
    // the update walk of a tree that draws nothing may stop. 0, the default,
    // walks every frame.
    virtual unsigned int GetTreeAtRest() const { return 0; }
    // Asked by the scene node before its walk.
    unsigned int GetWalkNeeded() override;
    // 1 while the tree is disabled and draws nothing: its walk would stop at
    // its root, so the node is left out of its scene's walks.
    unsigned int GetTreeAsleep() const;

    // A non-zero instant also jumps the alpha to the target.
    void SetTargetAlpha(float target, unsigned int instant);
    // Asleep with nothing to fade toward, the step would write again what the
    // last one wrote: every race frame passes most hidden objects this way, so
    // the test stays inline and the step is not called. Only SetTargetAlpha
    // and the step move the alpha, and both run the enabled rule.
    void Update(float dt)
    {
        if (!(m_bAsleep && m_fTargetAlpha == 0.0f && m_bHideWhenTransparent))
            Step(dt);
    }
    void UpdateEnabled(float previousAlpha);
    // Appends the node under the parent; null detaches it.
    void AddToScene(KeSceneNodeBase* pParent);
    // Queued to the render thread; the task holds the node.
    void SetRenderLayer(int layer);

    KeUIControlBase* GetControl() const { return m_pControl.Get(); }
    KeSceneNodeUI* GetSceneNode() const { return m_pSceneNode.Get(); }
    float GetAlpha() const { return m_fAlpha; }
    float GetTargetAlpha() const { return m_fTargetAlpha; }
    // The root control's enabled flag (0 without a tree).
    unsigned int GetIsEnabled() const;
    // The first control of the tree with the name; null without one.
    KeUIControlBase* Find(const char* pName) const;

    KeCoreRefPtr<KeUIControlBase> m_pControl;
    KeCoreRefPtr<KeSceneNodeUI> m_pSceneNode;
    HUDSubject* m_pSubject;
    float m_fAlpha;
    unsigned int m_bHideWhenTransparent;
    float m_fTargetAlpha;
    // Every control of the tree takes its parent's alpha (set at construction).
    unsigned int m_bTreeFollowsAlpha;
    // The last walk ran with the tree at rest and drawing nothing.
    unsigned int m_bWalkedAtRest;
    // The tree was asleep (GetTreeAsleep) when the enabled rule last ran.
    unsigned int m_bAsleep;

    static constexpr float k_FADE_PER_SECOND = 4.0f;

private:
    // The fade, the enabled rule, OnUpdate and the touches of one update.
    void Step(float dt);
};
