#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFocusEvent.h"

// Lets a game controller drive screens made for touch: one control (and one
// focus area of it) of a set of trees holds the focus; the confirm input
// becomes synthetic touches on it, and a push moves the focus to the best
// control in that direction by a search over the focus areas on the canvas.
// Owned by the overlay of the global screens, which feeds it every frame.
// Game thread.
class KeUIFocusHandler
{
public:
    enum eDirection : unsigned int
    {
        eDirection_Up = 0,
        eDirection_Down = 1,
        eDirection_Left = 2,
        eDirection_Right = 3,
        eDirection_None = 4,
    };

    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnFocusChanged() = 0;
    };

    struct Candidate
    {
        KeCoreRefPtr<KeUIControlBase> m_control;
        float m_fDistance = 3.4028235e37f;
        float m_fOffset = 3.4028235e37f;
        unsigned int m_uArea = 0;
    };

    KeUIFocusHandler() {}
    virtual ~KeUIFocusHandler() {}

    void AddControlTree(KeCoreRefPtr<KeUIControlBase> tree);
    // Drops the focus too when it lies in the tree.
    void RemoveControlTree(KeCoreRefPtr<KeUIControlBase> tree);
    unsigned int GetTreeContainsControl(KeUIControlBase* tree, KeUIControlBase* control) const;
    // The focusable controls of a subtree in post-order.
    void GetFocusableControls(KeCoreArray<KeUIControlBase*>& ioList, KeUIControlBase* control);
    // Focuses the tree's first priority control, else its first focusable one;
    // 1 when one was found.
    unsigned int FindFirstFocus(KeCoreRefPtr<KeUIControlBase> tree);
    unsigned int FindFirstFocus(const KeCoreRefPtr<KeUIControlBase>& tree, KeCoreRefPtr<KeUIControlBase>& ioFirst,
                                KeCoreRefPtr<KeUIControlBase>& ioPriority);
    void SetFocus(KeCoreRefPtr<KeUIControlBase> control, unsigned int index, unsigned int unused = 0);
    // One frame of navigation.
    void Update(const KeUIFocusEvent& event);

    void SetListener(Listener* listener) { m_pListener = listener; }
    KeUIControlBase* GetFocus() const { return m_focus.Get(); }
    unsigned int GetFocusArea() const { return m_uFocusArea; }

private:
    static bool IsEligible(KeUIControlBase* control);
    static bool Overlaps(const KeAABB_MinMax& a, const KeAABB_MinMax& b);
    void UpdatePonentialOverlap(const KeAABB_MinMax& box, unsigned int direction, KeUIControlBase* control,
                                unsigned int area);
    void SetPotentialControl(unsigned int direction, KeUIControlBase* control, float distance, float offset,
                             unsigned int area);

    KeCoreArray<KeCoreRefPtr<KeUIControlBase>> m_trees;
    KeCoreRefPtr<KeUIControlBase> m_focus;
    unsigned int m_uFocusArea = 0;
    KeCoreArray<KeUIControlBase*> m_focusable;
    Candidate m_candidates[4];
    Candidate m_saved[4];
    Listener* m_pListener = nullptr;
};
