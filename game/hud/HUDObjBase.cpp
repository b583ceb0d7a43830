#include "game/hud/HUDObjBase.h"

#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"

#include "engine/core/KeCoreAllocator.h"

#include <string>

namespace
{
// A control's own reset drops only its own capture: a show or hide must drop
// every touch in progress anywhere in the tree.
unsigned int FollowsAlpha(const KeUIControlBase* pControl)
{
    for (; pControl; pControl = pControl->GetNextSibling())
    {
        if (!(pControl->m_uInherit & 2u) || !FollowsAlpha(pControl->GetFirstChild()))
            return 0;
    }
    return 1;
}

void ResetTreeTouch(KeUIControlBase* pControl)
{
    for (; pControl; pControl = pControl->GetNextSibling())
    {
        pControl->ResetTouch();
        ResetTreeTouch(pControl->GetFirstChild());
    }
}
}

HUDObjBase::HUDObjBase(const char* name, const char* prefix, const unsigned int* exclude)
    : m_pSubject(nullptr), m_fAlpha(0.0f), m_bHideWhenTransparent(1), m_fTargetAlpha(0.0f), m_bTreeFollowsAlpha(1),
      m_bWalkedAtRest(0), m_bAsleep(0)
{
    UpdateEnabled(0.0f);
    if (g_pKeUIManager)
    {
        const std::string layout = std::string(prefix ? prefix : "") + (name ? name : "");
        m_pControl = g_pKeUIManager->CreateFromLayout(layout.c_str(), exclude);
    }
    m_pSceneNode = KeCoreAllocator::New<KeSceneNodeUI>();
    if (m_pSceneNode)
    {
        m_pSceneNode->SetUINode(m_pControl);
        m_pSceneNode->SetWalkGate(this);
    }
    KeUIControlBase* pRoot = m_pControl.Get();
    if (pRoot && pRoot->GetCanvas() == pRoot)
    {
        static_cast<KeUIControlCanvas*>(pRoot)->SetListener(this);
        if (pRoot->m_uVisible)
        {
            pRoot->m_uVisible = 0;
            pRoot->ResetTouch();
        }
        // Touches are taken by Update alone; the node's walk only updates and draws.
        pRoot->m_uTouchIgnore = 1;
    }
    m_bTreeFollowsAlpha = pRoot ? FollowsAlpha(pRoot->GetFirstChild()) : 1u;
    if (m_pSceneNode && pRoot)
        m_pSceneNode->SetDrawEnabled(HUDObjBase::GetDrawsNothing() ? 0u : 1u);
    m_pSubject = nullptr;
}

unsigned int HUDObjBase::GetDrawsNothing() const
{
    return m_fAlpha == 0.0f && m_bTreeFollowsAlpha ? 1u : 0u;
}

unsigned int HUDObjBase::GetTreeAsleep() const
{
    // A disabled tree that draws nothing: the walk would stop at its root,
    // which has no siblings and takes its touches in Update.
    const KeUIControlBase* pRoot = m_pControl.Get();
    return pRoot && !pRoot->m_uVisible && pRoot->m_uTouchIgnore && !pRoot->GetNextSibling() && GetDrawsNothing()
               ? 1u
               : 0u;
}

unsigned int HUDObjBase::GetWalkNeeded()
{
    if (GetTreeAsleep())
    {
        m_bWalkedAtRest = 0;
        return 0;
    }
    // The first walk at rest brings every final colour to alpha 0 and every
    // world transform up to date; the next ones would repeat it.
    const unsigned int atRest = GetDrawsNothing() && GetTreeAtRest() ? 1u : 0u;
    const unsigned int needed = atRest && m_bWalkedAtRest ? 0u : 1u;
    m_bWalkedAtRest = atRest;
    return needed;
}

HUDObjBase::~HUDObjBase()
{
    if (m_pControl)
    {
        if (m_pControl->GetCanvas() == m_pControl.Get())
            static_cast<KeUIControlCanvas*>(m_pControl.Get())->SetListener(nullptr);
        // The tree keeps counted sibling links until it is taken apart.
        m_pControl->RemoveFromParent(1);
    }
    m_pControl = nullptr;
    if (m_pSceneNode)
    {
        m_pSceneNode->SetWalkGate(nullptr);
        m_pSceneNode->SetUINode(KeCoreRefPtr<KeUIControlBase>());
        m_pSceneNode->RemoveFromParent(1);
    }
    m_pSceneNode = nullptr;
}

unsigned int HUDObjBase::GetIsEnabled() const
{
    return m_pControl ? m_pControl->m_uVisible : 0u;
}

KeUIControlBase* HUDObjBase::Find(const char* pName) const
{
    return m_pControl ? m_pControl->FindFirstDecendantByName(pName) : nullptr;
}

void HUDObjBase::SetTargetAlpha(float target, unsigned int instant)
{
    const float previous = m_fAlpha;
    m_fTargetAlpha = target;
    if (instant)
        m_fAlpha = target;
    UpdateEnabled(previous);
}

void HUDObjBase::UpdateEnabled(float previousAlpha)
{
    KeUIControlBase* pRoot = m_pControl.Get();
    if (!pRoot)
        return;
    const unsigned int enabled = m_bHideWhenTransparent == 0 || m_fAlpha != 0.0f ? 1u : 0u;
    if (enabled != pRoot->m_uVisible)
    {
        pRoot->m_uVisible = enabled;
        pRoot->ResetTouch();
        ResetTreeTouch(pRoot->GetFirstChild());
    }
    if ((previousAlpha == 0.0f) != (m_fAlpha == 0.0f))
        OnEnabledChanged();
    // The handler may have moved the alpha; the tint follows the latest value.
    pRoot->m_colour = KeUIControlBase::Colour(1.0f, 1.0f, 1.0f, m_fAlpha);
    pRoot->m_uColourAnimating = 0;
    // A screen kept enabled while transparent (the overlay's) is still walked
    // for its updates, but its drawing walk is spared.
    if (!m_pSceneNode)
        return;
    m_pSceneNode->SetDrawEnabled(GetDrawsNothing() ? 0u : 1u);
    // A hidden tree's node leaves its scene's walks: the node's own update (its
    // place under its parents, its lights) and its gathering serve only a walk
    // its gate would refuse and a canvas with nothing to draw. Enabled again,
    // the node takes its place afresh before its tree is walked.
    m_bAsleep = GetTreeAsleep();
    if (m_bAsleep)
    {
        m_bWalkedAtRest = 0;
        m_pSceneNode->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    }
    else
        m_pSceneNode->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
}

void HUDObjBase::Step(float dt)
{
    if (!m_pControl)
        return;
    const float previous = m_fAlpha;
    const float step = k_FADE_PER_SECOND * dt;
    if (m_fAlpha < m_fTargetAlpha)
        m_fAlpha = m_fAlpha + step < m_fTargetAlpha ? m_fAlpha + step : m_fTargetAlpha;
    else if (m_fAlpha > m_fTargetAlpha)
        m_fAlpha = m_fAlpha - step > m_fTargetAlpha ? m_fAlpha - step : m_fTargetAlpha;
    UpdateEnabled(previous);
    if (!m_pControl || !m_pControl->m_uVisible)
        return;
    // A tree that moved since its last walk, even back to rest, is walked again.
    if (!GetDrawsNothing() || !GetTreeAtRest())
        m_bWalkedAtRest = 0;
    // OnUpdate may drop the tree's last outside reference through its owner.
    KeCoreRefPtr<KeUIControlBase> root = m_pControl;
    OnUpdate(dt);
    if (dt > 0.0f && m_pControl)
        m_pControl->StartTraverseUpdateTouch();
}

void HUDObjBase::AddToScene(KeSceneNodeBase* pParent)
{
    if (!m_pSceneNode)
        return;
    if (pParent)
        pParent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pSceneNode.Get()));
    else
        m_pSceneNode->RemoveFromParent(1);
}

void HUDObjBase::SetRenderLayer(int layer)
{
    if (m_pSceneNode)
        m_pSceneNode->ChangeRenderLayer(layer);
}
