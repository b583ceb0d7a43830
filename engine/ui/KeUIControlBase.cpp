/*
 * Implements the base of the UI controls: a tree in which a parent holds its first child and each
 * child holds its next sibling. OnCreate fills a control from its setup record; each frame
 * StartTraverseUpdate routes touches front to back, then animates the controls and derives world
 * transform and final colour from parent to child, and StartTraverseRender draws back to front.
 * The traversals act only on controls that have a canvas, which AddChildTail hands down and
 * removal takes away. Touch handlers may change the tree, so the walks hold references and check
 * the canvas again.
 */
#include "engine/ui/KeUIControlBase.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRenderer.h"
#include "engine/ui/KeUIResourceControlSetup.h"

#include <cstdio>

namespace
{
KeExposedVarsBoolVariable s_showRects("KestaEngine/KeUI/Show Rects", false);
KeExposedVarsBoolVariable s_showFocus("KestaEngine/KeUI/Show Focus", false);

constexpr float k_degToRad = 0.017453292f;

// Moves value toward target by at most step; returns 1 once it is there.
unsigned int MoveToward(float& value, float target, float step)
{
    // The step is clamped to the target, so the exact comparison at the end works: 0.9 toward 1 by
    // 0.25 lands on 1 and returns 1. A step of 0 does not arrive unless the value is already
    // there.
    if (value < target)
        value = value + step >= target ? target : value + step;
    else if (value > target)
        value = value - step <= target ? target : value - step;
    return value == target ? 1u : 0u;
}

unsigned int SetupHash(const KeStringT<char>& s)
{
    // A null string hashes to 0 and an empty one to 0xFFFFFFFF; the hash is
    // cached in the record as any stored string's is.
    if (!s.m_pData)
        return s.m_uHash;
    return s.GetHash();
}
}  // namespace

// A new control is visible, takes no touches and inherits from its parent both colour (bit 0 of
// m_uInherit) and alpha (bit 1).
KeUIControlBase::KeUIControlBase()
    : m_pParent(nullptr), m_pCanvas(nullptr), m_colour(1.0f, 1.0f, 1.0f, 1.0f), m_finalColour(1.0f, 1.0f, 1.0f, 1.0f),
      m_uTextAlign(0), m_uDock(0), m_uInherit(3), m_fTouchScaleX(1.0f), m_fTouchScaleY(1.0f),
      m_uCapturedTouch(k_noTouch), m_uTouchIgnore(0), m_uVisible(1), m_uReceivesTouches(0), m_touchEvents{},
      m_uTextId(0), m_uTextureHash(0), m_uFontHash(0), m_uFocusable(0), m_iPriorityFocus(0), m_fColourSpeed(0.0f),
      m_uColourAnimating(0), m_fPositionSpeed(0.0f), m_uPositionAnimating(0), m_fScaleTarget(1.0f),
      m_fScaleSpeed(0.0f), m_uScaleAnimating(0), m_fRotationTarget(0.0f), m_fRotationSpeed(0.0f),
      m_uRotationAnimating(0)
{
}

KeUIControlBase::~KeUIControlBase()
{
    // Calls the internal version because RemoveFromParent takes a counted reference to this, which
    // must not happen to an object already being destroyed. The 1 also detaches the children, so
    // one that is held elsewhere does not keep a pointer to this parent.
    RemoveFromParentInternal(1);
}

// ---- Creation ----------------------------------------------------------------------------

void KeUIControlBase::OnCreate(const KeUIResourceControlSetup& setup)
{
    // 1. Name.
    if (setup.m_name.GetLength() > 0)
        m_name = setup.m_name.GetText();
    // 2. Size and place.
    m_rect.width = setup.m_fWidth;
    m_rect.height = setup.m_fHeight;
    m_localTransform.m_fPositionX = setup.m_fX;
    m_localTransform.m_fPositionY = setup.m_fY;
    m_localTransform.m_uDirty = 1;
    m_uPositionAnimating = 0;
    // 3. Hashes of the texture, text and font names.
    m_uTextureHash = SetupHash(setup.m_texture);
    m_uTextId = SetupHash(setup.m_text);
    m_uFontHash = SetupHash(setup.m_font);
    // 4. Colour.
    m_colour = Colour(setup.m_colour[0] / 255.0f, setup.m_colour[1] / 255.0f, setup.m_colour[2] / 255.0f,
                      setup.m_colour[3] / 255.0f);
    m_uColourAnimating = 0;
    // 5. Rotation and scale.
    m_localTransform.m_fRotation = setup.m_fRotationDeg * k_degToRad;
    m_uRotationAnimating = 0;
    m_localTransform.m_fScaleX = setup.m_fScaleX;
    m_localTransform.m_fScaleY = setup.m_fScaleY;
    m_uScaleAnimating = 0;
    // 6. Text alignment.
    const unsigned int h = setup.m_uAlignH == 0 ? eAlign_Left
                           : setup.m_uAlignH == 2 ? eAlign_Right
                           : setup.m_uAlignH == 3 ? eAlign_Justify
                                                  : eAlign_CentreH;
    // As in the horizontal case, a value without its own branch falls to the centre.
    const unsigned int v = setup.m_uAlignV == 0 ? eAlign_Top : setup.m_uAlignV == 2 ? eAlign_Bottom : eAlign_Middle;
    m_uTextAlign = h | v;
    // 7. Size from the texture.
    if (setup.m_uSizeFromTexture && g_pKeUIManager)
    {
        // The lock is held while the entry is read, since the pointer refers to the manager's own
        // table. The lookup needs the texture hash from step 3; when no entry is found, the size
        // from the setup stays.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(m_uTextureHash);
        if (entry)
        {
            m_rect.width = float(entry->m_uWidth);
            m_rect.height = float(entry->m_uHeight);
        }
    }
    // 8. Pivot.
    auto pivot = [](unsigned char mode, float size, float given) {
        // Modes 0, 1 and 2 mean start, middle and end of the control, and other modes take the
        // given value. This has to follow step 7, because the size may have changed: mode 1 on a
        // texture 200 wide gives 100.
        return mode == 0 ? 0.0f : mode == 1 ? size * 0.5f : mode == 2 ? size : given;
    };
    m_localTransform.m_fPivotX = pivot(setup.m_uPivotModeX, m_rect.width, setup.m_fPivotX);
    m_localTransform.m_fPivotY = pivot(setup.m_uPivotModeY, m_rect.height, setup.m_fPivotY);
    m_localTransform.m_uDirty = 1;
    m_focusRect = KeUIRect();
    // 9. Properties.
    static const char* const k_touchNames[KeUITouch::eType_Count] = {
        "touch_press", "touch_held", "touch_release", "touch_cancel", "touch_inside", "touch_inside_down"};
    // Properties apply in order, so "touch_scale" after "touch_scale_x" overwrites the x value.
    // The touch names are indexed by touch type, so their order must follow the KeUITouch
    // enumeration.
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        const char* value = property.m_pValue;
        bool handled = false;
        for (unsigned int t = 0; t < KeUITouch::eType_Count && !handled; ++t)
        {
            if (property.m_key.Compare(k_touchNames[t]))
            {
                m_touchEvents[t] = HashValue(value);
                handled = true;
            }
        }
        // Touch events are matched before this null check, so they are stored even without a
        // value; the keys below need text to parse.
        if (handled || !value)
            continue;
        float f = 0.0f;
        int n = 0;
        if (property.m_key.Compare("touch_scale"))
        {
            // A number that cannot be read leaves the current scale as it is; the keys below that
            // test the sscanf result work the same way.
            if (std::sscanf(value, "%f", &f) == 1)
                m_fTouchScaleX = m_fTouchScaleY = f;
        }
        else if (property.m_key.Compare("touch_scale_x"))
        {
            if (std::sscanf(value, "%f", &f) == 1)
                m_fTouchScaleX = f;
        }
        else if (property.m_key.Compare("touch_scale_y"))
        {
            if (std::sscanf(value, "%f", &f) == 1)
                m_fTouchScaleY = f;
        }
        else if (property.m_key.Compare("dock"))
        {
            KeStringT<char> lower(value);
            lower.SetToLower();
            // Lowering the text first lets "Fill" and "FILL" match too. Other texts leave the dock
            // mode unchanged.
            if (lower.GetHash() == KeNameHash("fill"))
                m_uDock = 1;
        }
        else if (property.m_key.Compare("mulparenta"))
        {
            // Unreadable text keeps n at 1, which means alpha is inherited. Only the lowest bit of
            // the number counts: "0" turns an inherit word of 3 into 1, and so does "2".
            n = 1;
            std::sscanf(value, "%i", &n);
            m_uInherit = (m_uInherit & ~2u) | ((unsigned(n) & 1u) << 1);
        }
        else if (property.m_key.Compare("col"))
            ConvertColour(m_colour, value);
        else if (property.m_key.Compare("priority_focus"))
        {
            if (std::sscanf(value, "%i", &n) == 1)
                m_iPriorityFocus = n;
        }
        else if (property.m_key.Compare("focusrect"))
        {
            float r[4];
            if (std::sscanf(value, "%f,%f,%f,%f", &r[0], &r[1], &r[2], &r[3]) == 4)
                m_focusRect = KeUIRect(r[0], r[1], r[2], r[3]);
        }
    }
    // 10. Any named touch event switches touches on.
    for (unsigned int t = 0; t < KeUITouch::eType_Count; ++t)
    {
        // A hash of 0 means that the event has no name. The flag is only raised here, so a control
        // that already receives touches keeps doing so.
        if (m_touchEvents[t])
            m_uReceivesTouches = 1;
    }
}

unsigned int KeUIControlBase::HashValue(const char* value)
{
    // Literal hashes name ids whose texts are not known, as in texture tables.
    unsigned int literal = 0;
    if (KeResourceChunkWriter::ParseLiteralHash(value, literal))
        return literal;
    // Null or empty text that is not taken as a literal gives 0xFFFFFFFF, which is non-zero, so an
    // event named this way still switches touches on.
    return value && *value ? KeNameHash(value) : 0xFFFFFFFFu;
}

unsigned int KeUIControlBase::ConvertColour(Colour& ioColour, const char* text)
{
    if (!text)
        return 0;
    int v[4] = {0, 0, 0, 0};
    // Components that are not given keep their old value: "255,128" sets red to 1 and green to
    // about 0.5, leaves blue and alpha alone and returns 2. The %i format also reads hexadecimal
    // with 0x and octal with a leading 0. Values are not clamped to 255.
    const int read = std::sscanf(text, "%i,%i,%i,%i", &v[0], &v[1], &v[2], &v[3]);
    const unsigned int count = read > 0 ? unsigned(read) : 0u;
    for (unsigned int i = 0; i < count; ++i)
        ioColour.c[i] = float(v[i]) / 255.0f;
    return count;
}

void KeUIControlBase::ClipAgainstRect(KeUIRect& rect, KeUIRect& uvRect, const KeUIRect& clip)
{
    KeUIRenderer::ClipAgainstRect(rect, uvRect, clip);
}

// ---- Update and render ----------------------------------------------------------------------

void KeUIControlBase::OnUpdate(float dt)
{
    // 1. Colour: red first, then green, blue and alpha, each once the one before arrived.
    if (m_uColourAnimating)
    {
        // A channel that arrives lets the next one move in the same frame. With red and green
        // going from 0 to 1 at step 0.5, frame 1 gives red 0.5, frame 2 red 1 and green 0.5, and
        // frame 3 green 1.
        const float step = m_fColourSpeed * dt;
        bool arrived = MoveToward(m_colour.c[0], m_colourTarget.c[0], step);
        for (unsigned int c = 1; c < 4 && arrived; ++c)
            arrived = MoveToward(m_colour.c[c], m_colourTarget.c[c], step);
        if (arrived)
            m_uColourAnimating = 0;
    }
    // 2. Position: x first, then y.
    if (m_uPositionAnimating)
    {
        const float step = m_fPositionSpeed * dt;
        // The && keeps y still until x has arrived. In the frame in which x arrives, y already
        // takes its first step.
        if (MoveToward(m_localTransform.m_fPositionX, m_positionTarget.x, step) &&
            MoveToward(m_localTransform.m_fPositionY, m_positionTarget.y, step))
            m_uPositionAnimating = 0;
        m_localTransform.m_uDirty = 1;
    }
    // 3. Scale: y trails x by one step, and lands with it.
    if (m_uScaleAnimating)
    {
        // The old x becomes the new y, so a separate y scale is lost at the first step. From 1 to
        // 2 by 0.4 the pairs are (1.4, 1), (1.8, 1.4) and (2, 2).
        const float before = m_localTransform.m_fScaleX;
        if (MoveToward(m_localTransform.m_fScaleX, m_fScaleTarget, m_fScaleSpeed * dt))
        {
            m_localTransform.m_fScaleY = m_fScaleTarget;
            m_uScaleAnimating = 0;
        }
        else
            m_localTransform.m_fScaleY = before;
        m_localTransform.m_uDirty = 1;
    }
    // 4. Rotation.
    if (m_uRotationAnimating)
    {
        // The angle moves along the number line in radians and does not wrap: from 6.2 to 0.1 it
        // turns back by 6.1 instead of taking the short way round.
        if (MoveToward(m_localTransform.m_fRotation, m_fRotationTarget, m_fRotationSpeed * dt))
            m_uRotationAnimating = 0;
        m_localTransform.m_uDirty = 1;
    }
    // 5. Dock.
    if (m_uDock == 1 && m_pParent)
    {
        // Runs after the animations, so docking overrides a position set by them, and runs at each
        // update, so the control follows a parent that changes size.
        m_rect.width = m_pParent->m_rect.width;
        m_rect.height = m_pParent->m_rect.height;
        m_localTransform.m_fPositionX = 0.0f;
        m_localTransform.m_fPositionY = 0.0f;
        m_localTransform.m_uDirty = 1;
        m_uPositionAnimating = 0;
    }
    // 6. Inheritance.
    m_finalColour = m_colour;
    // The parent's world transform and final colour must already be those of this frame;
    // TraverseUpdate ensures it by updating a control before its children. An alpha of 0.5 under a
    // parent at 0.5 becomes 0.25, or stays 0.5 when bit 1 of m_uInherit is clear.
    if (m_pParent)
    {
        m_worldTransform.SetMul(m_localTransform, m_pParent->m_worldTransform);
        if (m_uInherit & 1u)
        {
            for (unsigned int c = 0; c < 3; ++c)
                m_finalColour.c[c] *= m_pParent->m_finalColour.c[c];
        }
        if (m_uInherit & 2u)
            m_finalColour.c[3] *= m_pParent->m_finalColour.c[3];
    }
    else
        m_worldTransform = m_localTransform;
}

void KeUIControlBase::OnRender()
{
    if (!m_pCanvas)
        return;
    // The base control draws just the two debug overlays: its rectangle in green, and its focus
    // boxes in red with the touch boxes in yellow.
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    if (s_showRects.m_value)
        renderer.RenderQuad(GetWorldMatrix(), m_rect, Colour(0.0f, 1.0f, 0.0f, m_finalColour.c[3] * 0.15f), nullptr);
    if (s_showFocus.m_value && m_uFocusable)
    {
        // Without regions of its own a control still has one area, which GetFocusAABB derives from
        // its rectangles.
        const unsigned int count = m_focusRegions.GetCount() ? m_focusRegions.GetCount() : 1u;
        for (unsigned int i = 0; i < count; ++i)
        {
            KeAABB_MinMax box = GetFocusAABB(i, 0);
            // The boxes have already been through the world matrix, so they are drawn with a
            // default matrix; using the control's own would transform them twice.
            renderer.RenderQuad(KeMatrix4(), KeUIRect(box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y),
                                Colour(1.0f, 0.0f, 0.0f, m_finalColour.c[3] * 0.25f), nullptr);
            box = GetFocusAABB(i, 1);
            renderer.RenderQuad(KeMatrix4(), KeUIRect(box.min.x, box.min.y, box.max.x - box.min.x, box.max.y - box.min.y),
                                Colour(1.0f, 1.0f, 0.0f, m_finalColour.c[3] * 0.25f), nullptr);
        }
    }
}

void KeUIControlBase::StartTraverseUpdate(float dt)
{
    // Touches go first, so hit tests use the world transforms and final colours of the previous
    // update, which are the ones last drawn. The ignore flag is read here alone, so it matters on
    // the control where the walk starts.
    if (!m_uTouchIgnore)
        StartTraverseUpdateTouch();
    TraverseUpdate(dt);
}

void KeUIControlBase::TraverseUpdate(float dt)
{
    if (!m_pCanvas)
        return;
    // Held for the walk: an update may take its own control out of the tree.
    KeCoreRefPtr<KeUIControlBase> self(this);
    // A hidden control skips its own update and its children, so their animations stand still, but
    // its siblings are still visited.
    if (m_uVisible)
    {
        OnUpdate(dt);
        if (m_firstChild)
            m_firstChild->TraverseUpdate(dt);
    }
    // Only the first sibling walks the others. A parent therefore calls just its first child, and
    // no control is visited twice.
    if (!m_prevSibling)
    {
        KeCoreRefPtr<KeUIControlBase> sibling = m_nextSibling;
        while (sibling)
        {
            sibling->TraverseUpdate(dt);
            sibling = sibling->m_nextSibling;
        }
    }
}

void KeUIControlBase::StartTraverseRender()
{
    TraverseRender();
}

void KeUIControlBase::TraverseRender()
{
    if (!m_pCanvas)
        return;
    if (m_uVisible)
    {
        // Parent, then children, then later siblings, so what comes later is painted on top.
        // TraverseUpdateTouch walks in the opposite order, and the two must be changed together.
        OnRender();
        if (m_firstChild)
            m_firstChild->TraverseRender();
    }
    if (!m_prevSibling)
    {
        for (KeUIControlBase* sibling = m_nextSibling.Get(); sibling; sibling = sibling->m_nextSibling.Get())
            sibling->TraverseRender();
    }
}

// ---- Tree ----------------------------------------------------------------------------------------

void KeUIControlBase::AddChildTail(const KeCoreRefPtr<KeUIControlBase>& childIn)
{
    if (!childIn)
        return;
    // The copy is needed because childIn may refer to the very link that holds the child in its
    // old parent, and RemoveFromParent overwrites that link.
    KeCoreRefPtr<KeUIControlBase> child = childIn;
    // With 0 the child moves together with its own children.
    if (child->m_pParent)
        child->RemoveFromParent(0);
    KeUIControlBase* last = m_firstChild.Get();
    while (last && last->m_nextSibling)
        last = last->m_nextSibling.Get();
    if (last)
        last->m_nextSibling = child;
    else
        m_firstChild = child;
    child->m_prevSibling = last;
    child->m_pParent = this;
    // A parent that is not on a canvas yet passes nothing on; the child gets its canvas when
    // OnAddToCanvas later walks down from above.
    if (m_pCanvas)
        child->OnAddToCanvas(m_pCanvas);
}

void KeUIControlBase::RemoveFromParent(unsigned int recursive)
{
    // The link cut below may be the last reference to this control, and keep holds it until the
    // work is done.
    KeCoreRefPtr<KeUIControlBase> keep(this);
    RemoveFromParentInternal(recursive);
}

void KeUIControlBase::RemoveFromParentInternal(unsigned int recursive)
{
    if (m_pParent)
    {
        // The next sibling gets its new holder before this control clears its own link; the other
        // way round, it could be released together with the siblings after it.
        if (m_nextSibling)
            m_nextSibling->m_prevSibling = m_prevSibling;
        if (m_prevSibling)
            m_prevSibling->m_nextSibling = m_nextSibling;
        else
            m_pParent->m_firstChild = m_nextSibling;
        m_pParent = nullptr;
        m_nextSibling = nullptr;
        m_prevSibling = nullptr;
        OnRemoveFromCanvas();
    }
    if (recursive)
    {
        KeCoreRefPtr<KeUIControlBase> child = m_firstChild;
        while (child)
        {
            // Taken first, because removing the child clears its link to the next one. Each child
            // takes its own subtree apart in the same way.
            KeCoreRefPtr<KeUIControlBase> next = child->m_nextSibling;
            child->RemoveFromParent(recursive);
            child = next;
        }
    }
}

void KeUIControlBase::OnRemoveFromCanvas()
{
    // Stopping here relies on a subtree sharing one canvas: a control without a canvas has no
    // children with one.
    if (!m_pCanvas)
        return;
    m_pCanvas = nullptr;
    for (KeUIControlBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
        child->OnRemoveFromCanvas();
}

void KeUIControlBase::OnAddToCanvas(KeUIControlCanvas* canvas)
{
    m_pCanvas = canvas;
    // The whole subtree gets the same canvas, which OnRemoveFromCanvas depends on when it stops
    // early.
    for (KeUIControlBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
        child->OnAddToCanvas(canvas);
}

KeUIControlBase* KeUIControlBase::FindFirstDecendantByHash(unsigned int nameHash)
{
    // The control itself counts as a match. The search goes depth first, so with duplicate names a
    // match deep in the first child wins over the second child.
    if (m_name.GetHash() == nameHash)
        return this;
    for (KeUIControlBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
    {
        KeUIControlBase* found = child->FindFirstDecendantByHash(nameHash);
        if (found)
            return found;
    }
    return nullptr;
}

KeUIControlBase* KeUIControlBase::FindFirstDecendantByName(const char* name)
{
    if (m_name.Compare(name))
        return this;
    for (KeUIControlBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
    {
        KeUIControlBase* found = child->FindFirstDecendantByName(name);
        if (found)
            return found;
    }
    return nullptr;
}

// ---- Focus and touch hooks -------------------------------------------------------------------------

void KeUIControlBase::OnFocusGained(unsigned int)
{
}

void KeUIControlBase::OnFocusLost(unsigned int)
{
}

void KeUIControlBase::OnTouch(const KeUITouch&)
{
}

// UpdateTouch calls this when the frame has a press but this control took no touch, for instance
// to let a control close when the user taps elsewhere.
void KeUIControlBase::OnTouchDownMissed()
{
}

void KeUIControlBase::ResetTouch()
{
    // This sends no event; UpdateTouch notifies the cancel itself before calling it.
    m_uCapturedTouch = k_noTouch;
}

// ---- Focus areas --------------------------------------------------------------------------------------

KeAABB_MinMax KeUIControlBase::EmptyBox()
{
    KeAABB_MinMax box;
    // The box is inverted, with min above max, so the first point merged into it sets both ends.
    box.min = KeVector4(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    box.max = KeVector4(-3.4028235e37f, -3.4028235e37f, -3.4028235e37f, 0.0f);
    return box;
}

KeAABB_MinMax KeUIControlBase::CalculateFocusAABB(const KeUIRect& rect) const
{
    KeVector4 corners[4];
    // The box encloses the transformed corners, so it grows with rotation: a 100 x 100 rectangle
    // turned by 45 degrees gives a box about 141 wide and high.
    KeUIRenderer::TransformRect(corners, GetWorldMatrix(), rect);
    KeAABB_MinMax box = EmptyBox();
    for (const KeVector4& corner : corners)
    {
        for (unsigned int a = 0; a < 3; ++a)
        {
            box.min[a] = corner[a] < box.min[a] ? corner[a] : box.min[a];
            box.max[a] = corner[a] > box.max[a] ? corner[a] : box.max[a];
        }
    }
    return box;
}

KeAABB_MinMax KeUIControlBase::GetFocusAABB(unsigned int index, unsigned int kind) const
{
    const unsigned int count = m_focusRegions.GetCount();
    if (count)
    {
        // An index past the end gives the last region. Kind 0 is the focus box, and other kinds
        // give the touch box.
        const FocusRegion& region = m_focusRegions[index < count ? index : count - 1];
        return kind == 0 ? region.m_focusBox : region.m_touchBox;
    }
    // The focus rectangle replaces the control's own for kind 0 alone, and only when it has an
    // area; touch boxes still come from m_rect.
    if (kind == 0 && m_focusRect.width * m_focusRect.height > 0.0f)
        return CalculateFocusAABB(m_focusRect);
    return CalculateFocusAABB(m_rect);
}

void KeUIControlBase::AddFocusSubAABB(const KeAABB_MinMax& focusBox, const KeAABB_MinMax& touchBox, void* user)
{
    FocusRegion region;
    region.m_focusBox = focusBox;
    region.m_touchBox = touchBox;
    region.m_pUser = user;
    // The boxes are stored as given, so they must already be in the space CalculateFocusAABB
    // produces, after the world transform. Moving the control does not move them.
    m_focusRegions.Add(region);
}

void KeUIControlBase::ClearFocusSubAABBs()
{
    for (FocusRegion& region : m_focusRegions)
    {
        region.m_focusBox = EmptyBox();
        region.m_touchBox = EmptyBox();
        region.m_pUser = nullptr;
    }
    m_focusRegions.SetCount(0);
}

unsigned int KeUIControlBase::OnFocusEvent(const KeUIFocusEvent& event, unsigned int index)
{
    if (!m_uReceivesTouches || event.m_uType == KeUIFocusEvent::k_typeNone || !m_pCanvas)
        return 0;
    // A focus event becomes a touch at the centre of the touch box, in fractions of the canvas: a
    // box from 100 to 300 on a canvas 1000 wide gives x = 0.2.
    const KeAABB_MinMax box = GetFocusAABB(index, 1);
    const float width = m_pCanvas->m_rect.width;
    const float height = m_pCanvas->m_rect.height;
    KeUITouch touch;
    // The type is copied unchanged, so focus events must use the numbers of the touch types.
    touch.m_uType = event.m_uType;
    touch.m_uId = KeUITouch::k_focusId;
    touch.m_fX = width != 0.0f ? (box.min.x + box.max.x) * 0.5f / width : 0.0f;
    touch.m_fY = height != 0.0f ? (box.min.y + box.max.y) * 0.5f / height : 0.0f;
    touch.m_fPrevX = touch.m_fX;
    touch.m_fPrevY = touch.m_fY;
    touch.m_fTime = 0.0001f;
    touch.m_fExtra = 1.0f;
    touch.m_uHandled = 0;
    // Goes straight to the handlers, without hit test, capture or handled flag.
    Notify(touch);
    return 0;
}

// ---- Touch routing --------------------------------------------------------------------------------------

void KeUIControlBase::Notify(const KeUITouch& touch)
{
    OnTouch(touch);
    // The canvas is checked after OnTouch because the control's own handler may have taken it out
    // of the tree; the listener is then not called.
    if (m_pCanvas && m_pCanvas->GetListener())
    {
        // The listener gets 0 when the control names no event for this type.
        const unsigned int hash = touch.m_uType < KeUITouch::eType_Count ? m_touchEvents[touch.m_uType] : 0u;
        m_pCanvas->GetListener()->OnTouch(touch, this, hash);
    }
}

void KeUIControlBase::StartTraverseUpdateTouch()
{
    if (!m_pCanvas || !g_pKeUIManager)
        return;
    m_pCanvas->SetTouchEvents(g_pKeUIManager->m_touches);
    if (m_pCanvas->GetTouches().GetCount() == 0)
        return;
    // Held because a handler may drop the canvas during the walk, and its touch list is read again
    // afterwards.
    KeCoreRefPtr<KeUIControlCanvas> canvas(m_pCanvas);
    unsigned int mayCapture = 1;
    TraverseUpdateTouch(mayCapture);
    // Later trees of the same frame see what this one took.
    for (const KeUITouch& touch : canvas->GetTouches())
    {
        // Touches are matched by id, so the two lists need not have the same order.
        for (KeUITouch& source : g_pKeUIManager->m_touches)
        {
            if (source.m_uId == touch.m_uId)
            {
                source.m_uHandled = touch.m_uHandled;
                break;
            }
        }
    }
}

void KeUIControlBase::TraverseUpdateTouch(unsigned int& ioMayCapture)
{
    if (!m_pCanvas)
        return;
    KeCoreRefPtr<KeUIControlBase> self(this);
    // Front-most first: the later siblings (drawn on top) before this one.
    if (!m_prevSibling && m_nextSibling)
    {
        // For siblings A, B and C the first one, A, runs C with its subtree, then B, then its own
        // children and itself last.
        KeUIControlBase* last = m_nextSibling.Get();
        while (last->m_nextSibling)
            last = last->m_nextSibling.Get();
        for (KeCoreRefPtr<KeUIControlBase> sibling(last); sibling && sibling.Get() != this;
             sibling = sibling->m_prevSibling)
            sibling->TraverseUpdateTouch(ioMayCapture);
    }
    // Children are drawn over their parent, so they get the touches before it does.
    if (m_uVisible && m_firstChild)
        m_firstChild->TraverseUpdateTouch(ioMayCapture);
    // Checked again because a handler called above may have removed this control.
    if (m_uVisible && m_uReceivesTouches && m_pCanvas)
        UpdateTouch(m_pCanvas->GetTouches(), ioMayCapture);
}

void KeUIControlBase::UpdateTouch(const KeCoreArray<KeUITouch>& touchesIn, unsigned int& ioMayCapture)
{
    if (!m_pCanvas)
        return;
    // The canvas's copy: handled flags are written into it.
    KeCoreArray<KeUITouch>& touches = const_cast<KeCoreArray<KeUITouch>&>(touchesIn);
    // Read once at entry, so a control that takes one touch can still take others in this call.
    // The shared flag is cleared at the end and affects only the controls visited later.
    const unsigned int mayCapture = ioMayCapture;
    unsigned int taken = 0;
    // 2. A captured touch: held and release go to this control while nothing
    // in front took it; otherwise the capture ends with a synthetic cancel.
    if (m_uCapturedTouch != k_noTouch)
    {
        KeUITouch* found = nullptr;
        for (KeUITouch& touch : touches)
        {
            if (touch.m_uId == m_uCapturedTouch)
            {
                found = &touch;
                break;
            }
        }
        if (found && mayCapture &&
            (found->m_uType == KeUITouch::eType_Held || found->m_uType == KeUITouch::eType_Release) &&
            !found->m_uHandled)
        {
            // A held touch is delivered even after it has left the control, which lets a drag go
            // on outside. A release outside becomes a cancel that keeps the touch's id and
            // position.
            if (found->m_uType == KeUITouch::eType_Held || GetIsTouchInside(found->m_fX, found->m_fY, nullptr))
                Notify(*found);
            else
            {
                KeUITouch cancel = *found;
                cancel.m_uType = KeUITouch::eType_Cancel;
                Notify(cancel);
            }
            taken = 1;
            found->m_uHandled = 1;
        }
        else
        {
            // Reached when the touch is gone, already handled, of another type, or when a control
            // in front took an event. The position of -1 lies outside the 0 to 1 range of the
            // canvas.
            KeUITouch cancel;
            cancel.m_uType = KeUITouch::eType_Cancel;
            cancel.m_uId = KeUITouch::k_cancelId;
            cancel.m_fX = -1.0f;
            cancel.m_fY = -1.0f;
            Notify(cancel);
            ResetTouch();
        }
    }
    // 3. New presses inside, while nothing in front took an event.
    if (mayCapture)
    {
        for (KeUITouch& touch : touches)
        {
            // A control faded to an alpha of 0 takes no presses, although the inside events below
            // still reach it.
            if (touch.m_uType != KeUITouch::eType_Press || touch.m_uHandled || m_finalColour.c[3] <= 0.0f ||
                !GetIsTouchInside(touch.m_fX, touch.m_fY, nullptr))
                continue;
            Notify(touch);
            // The first press is the one followed. With presses 4 and 7 in one frame both are
            // notified and marked handled, but only 4 is captured.
            if (m_uCapturedTouch == k_noTouch)
                m_uCapturedTouch = touch.m_uId;
            taken = 1;
            touch.m_uHandled = 1;
        }
    }
    // 4. Inside events, whoever holds the touch.
    bool anyPress = false;
    for (const KeUITouch& touch : touches)
    {
        anyPress = anyPress || touch.m_uType == KeUITouch::eType_Press;
        if (!GetIsTouchInside(touch.m_fX, touch.m_fY, nullptr))
            continue;
        // Works on a copy, so the list keeps the original type for the controls behind. Neither
        // the handled flag nor mayCapture is tested, so overlapping controls can each get inside
        // events.
        KeUITouch inside = touch;
        if (touch.m_uType == KeUITouch::eType_Press)
        {
            // A press sends two events, first InsideDown and then Inside.
            inside.m_uType = KeUITouch::eType_InsideDown;
            Notify(inside);
        }
        inside.m_uType = KeUITouch::eType_Inside;
        Notify(inside);
    }
    // 5, 6.
    if (!taken && anyPress)
        OnTouchDownMissed();
    if (taken)
        ioMayCapture = 0;
}

unsigned int KeUIControlBase::GetIsTouchInside(const KeUIRect& rect, float x, float y, KeVector4* outLocal)
{
    // A control scaled to zero cannot be hit, and its matrix has no inverse. outLocal is not
    // written on this return or the next.
    if (!m_pCanvas || m_worldTransform.m_fScaleX * m_worldTransform.m_fScaleY == 0.0f)
        return 0;
    const KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    KeMatrix4 inverse;
    if (!m_worldTransform.GetMatrix().Inverse(inverse))
        return 0;
    // x and y are fractions of the canvas. They are scaled to canvas units and taken back through
    // the world matrix, so the rectangle can be tested without regard to rotation.
    const KeVector4 p =
        inverse.Transform4(KeVector4(x * renderer.GetCanvasWidth(), y * renderer.GetCanvasHeight(), 0.0f, 1.0f));
    if (outLocal)
    {
        *outLocal = p;
        // Written for a miss as well, as a fraction of rect: 0 at the left edge and 1 at the
        // right.
        outLocal->x = rect.width != 0.0f ? (p.x - rect.x) / rect.width : 0.0f;
        outLocal->y = rect.height != 0.0f ? (p.y - rect.y) / rect.height : 0.0f;
    }
    // The right and bottom edges are excluded, so two controls side by side do not both claim a
    // touch on their shared border.
    return p.x >= rect.x && p.x < rect.x + rect.width && p.y >= rect.y && p.y < rect.y + rect.height ? 1u : 0u;
}

unsigned int KeUIControlBase::GetIsTouchInside(float x, float y, KeVector4* outLocal)
{
    KeUIRect scaled = m_rect;
    // The touch area grows about the centre of the rectangle: x 0 and width 100 with a scale of 2
    // give x -50 and width 200.
    scaled.width = m_rect.width * m_fTouchScaleX;
    scaled.height = m_rect.height * m_fTouchScaleY;
    scaled.x = m_rect.x - (scaled.width - m_rect.width) * 0.5f;
    scaled.y = m_rect.y - (scaled.height - m_rect.height) * 0.5f;
    const unsigned int inside = GetIsTouchInside(scaled, x, y, outLocal);
    if (inside && outLocal)
    {
        // Converts the fraction of the scaled area into one of m_rect. In the same example 0.875
        // is the point 0.875 * 200 - 50 = 125, so the result is 1.25; values outside 0 to 1 mean a
        // hit in the added margin. After a miss the fraction stays relative to the scaled area.
        outLocal->x = m_rect.width != 0.0f ? (outLocal->x * scaled.width + scaled.x - m_rect.x) / m_rect.width : 0.0f;
        outLocal->y =
            m_rect.height != 0.0f ? (outLocal->y * scaled.height + scaled.y - m_rect.y) / m_rect.height : 0.0f;
    }
    return inside;
}
