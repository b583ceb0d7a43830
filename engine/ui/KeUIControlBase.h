#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "engine/ui/KeUIRect.h"
#include "engine/ui/KeUITouch.h"
#include "engine/ui/KeUITransform.h"

struct KeUIFocusEvent;
struct KeUIResourceControlSetup;
class KeUIControlCanvas;

// The base of every control: its place in a tree (parent, children, siblings,
// canvas), its rectangle, local and world transforms, colour and inherited
// final colour, animations toward targets, the layout properties every control
// understands, touch events and state, and focus areas. Derived controls
// override the virtual operations and call the base versions.
//
// Trees are built by CreateFromLayout or by code and drawn only below a
// KeUIControlCanvas. Previous-sibling links are counted, so a tree holds
// reference cycles until its controls leave their parents: owners take a tree
// apart with RemoveFromParent(1) rather than merely dropping the root. Game
// thread only; the UI manager's resource mutex is taken around texture lookups.
class KeUIControlBase : public KeCoreRefCounted<KeUIControlBase>
{
public:
    typedef KeCoreColourF32T<0, 1, 2, 3> Colour;

    enum eTextAlign : unsigned int
    {
        eAlign_Left = 1,
        eAlign_CentreH = 2,
        eAlign_Right = 4,
        eAlign_Justify = 8,
        eAlign_Top = 64,
        eAlign_Middle = 128,
        eAlign_Bottom = 256,
    };
    static constexpr unsigned int k_noTouch = 0xFFFFFFFFu;

    struct FocusRegion
    {
        KeAABB_MinMax m_focusBox;
        KeAABB_MinMax m_touchBox;
        void* m_pUser = nullptr;
    };

    KeUIControlBase();
    virtual ~KeUIControlBase();
    KeUIControlBase(const KeUIControlBase&) = delete;
    KeUIControlBase& operator=(const KeUIControlBase&) = delete;

    // ---- Virtual operations ------------------------------------------------------
    // Animations, dock and inheritance.
    virtual void OnUpdate(float dt);
    // Debug overlays (rectangles, focus boxes).
    virtual void OnRender();
    // Reads the common layout data.
    virtual void OnCreate(const KeUIResourceControlSetup& setup);
    virtual void OnFocusGained(unsigned int index);
    virtual void OnFocusLost(unsigned int index);
    // Turns a focus event into a synthetic touch; non-zero when consumed.
    virtual unsigned int OnFocusEvent(const KeUIFocusEvent& event, unsigned int index);
    // Appends a child (moved from its old parent when it has one).
    virtual void AddChildTail(const KeCoreRefPtr<KeUIControlBase>& child);
    // Detaches the control; recursive also takes its whole subtree apart.
    virtual void RemoveFromParent(unsigned int recursive);
    virtual void OnRemoveFromCanvas();
    virtual void OnAddToCanvas(KeUIControlCanvas* canvas);
    virtual void OnTouch(const KeUITouch& touch);
    virtual void OnTouchDownMissed();
    virtual void ResetTouch();

    // ---- Walks ---------------------------------------------------------------------
    // Touch pass (unless touch-ignore is set), then the update walk.
    void StartTraverseUpdate(float dt);
    void TraverseUpdate(float dt);
    void StartTraverseRender();
    void TraverseRender();
    void RemoveFromParentInternal(unsigned int recursive);

    // ---- Touch routing --------------------------------------------------------------
    void StartTraverseUpdateTouch();
    void TraverseUpdateTouch(unsigned int& ioMayCapture);
    void UpdateTouch(const KeCoreArray<KeUITouch>& touches, unsigned int& ioMayCapture);
    unsigned int GetIsTouchInside(const KeUIRect& rect, float x, float y, KeVector4* outLocal);
    unsigned int GetIsTouchInside(float x, float y, KeVector4* outLocal);

    // ---- Focus areas -------------------------------------------------------------------
    // Kind 0 the focus box, any other kind the touch box, in canvas space.
    KeAABB_MinMax GetFocusAABB(unsigned int index, unsigned int kind) const;
    // The rectangle under the world matrix, as a box.
    KeAABB_MinMax CalculateFocusAABB(const KeUIRect& rect) const;
    void AddFocusSubAABB(const KeAABB_MinMax& focusBox, const KeAABB_MinMax& touchBox, void* user);
    void ClearFocusSubAABBs();
    static KeAABB_MinMax EmptyBox();

    // ---- Searches and helpers ----------------------------------------------------------
    // Depth-first pre-order from this control; not counted; null when none.
    KeUIControlBase* FindFirstDecendantByHash(unsigned int nameHash);
    KeUIControlBase* FindFirstDecendantByName(const char* name);
    // Reads "%i,%i,%i,%i" (0..255) into the channels it could read, each / 255;
    // the others keep their values. Returns how many were read.
    static unsigned int ConvertColour(Colour& ioColour, const char* text);
    static void ClipAgainstRect(KeUIRect& rect, KeUIRect& uvRect, const KeUIRect& clip);
    // KeNameHash of a property value, or the value itself when it is written as
    // a literal hash ("0x" and eight hex digits); 0xFFFFFFFF for a missing or
    // empty one.
    static unsigned int HashValue(const char* value);

    KeUIControlBase* GetParent() const { return m_pParent; }
    KeUIControlBase* GetFirstChild() const { return m_firstChild.Get(); }
    KeUIControlBase* GetNextSibling() const { return m_nextSibling.Get(); }
    KeUIControlBase* GetPrevSibling() const { return m_prevSibling.Get(); }
    KeUIControlCanvas* GetCanvas() const { return m_pCanvas; }
    const KeMatrix4& GetWorldMatrix() const { return m_worldTransform.GetMatrix(); }

    KeUIControlBase* m_pParent;
    KeCoreRefPtr<KeUIControlBase> m_firstChild;
    KeCoreRefPtr<KeUIControlBase> m_nextSibling;
    KeCoreRefPtr<KeUIControlBase> m_prevSibling;
    KeUIControlCanvas* m_pCanvas;
    KeUIRect m_rect;
    KeUITransform m_localTransform;
    KeUITransform m_worldTransform;
    Colour m_colour;
    Colour m_finalColour;
    unsigned int m_uTextAlign;
    unsigned int m_uDock;               // 0 none, 1 fill the parent
    unsigned int m_uInherit;            // bit 0 colour, bit 1 alpha
    float m_fTouchScaleX;
    float m_fTouchScaleY;
    unsigned int m_uCapturedTouch;
    unsigned int m_uTouchIgnore;
    unsigned int m_uVisible;
    unsigned int m_uReceivesTouches;
    unsigned int m_touchEvents[KeUITouch::eType_Count];
    KeStringT<char> m_name;
    unsigned int m_uTextId;
    unsigned int m_uTextureHash;
    unsigned int m_uFontHash;
    unsigned int m_uFocusable;
    int m_iPriorityFocus;
    KeCoreArray<FocusRegion> m_focusRegions;
    KeUIRect m_focusRect;
    Colour m_colourTarget;
    float m_fColourSpeed;
    unsigned int m_uColourAnimating;
    KeUIRect m_positionTarget;
    float m_fPositionSpeed;
    unsigned int m_uPositionAnimating;
    float m_fScaleTarget;
    float m_fScaleSpeed;
    unsigned int m_uScaleAnimating;
    float m_fRotationTarget;
    float m_fRotationSpeed;
    unsigned int m_uRotationAnimating;

protected:
    // Notifies the control and the canvas's listener.
    void Notify(const KeUITouch& touch);
};
