/*
 * Fills this control, while it is created, with children built from registered layouts. Each
 * "layout" property names a layout, and building its nodes may run this same OnCreate again one
 * level down, which s_nesting counts.
 */
#include "engine/ui/KeUIControlTemplate.h"

#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"

namespace
{
// Templates building templates: a layout that names itself, directly or
// through others, would build forever. Deeper nesting than this builds nothing.
constexpr unsigned int k_maxNesting = 8;
unsigned int s_nesting = 0;
}  // namespace

void KeUIControlTemplate::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    if (!g_pKeUIManager || s_nesting >= k_maxNesting)
        return;
    // No early return may be added between here and the decrement, or the shared count stays too
    // high and later templates build nothing.
    ++s_nesting;
    for (unsigned int p = 0; p < setup.m_uPropertyCount; ++p)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[p];
        if (!property.m_key.Compare("layout") || !property.m_pValue)
            continue;
        const KeStringT<char> name(property.m_pValue);
        // The search does not stop at a match, so layouts sharing a name all add their children.
        for (unsigned int l = 0; l < g_pKeUIManager->GetLayoutCount(); ++l)
        {
            const KeUIResourceLayout* layout = g_pKeUIManager->GetLayout(l);
            if (!(layout->GetName() == name) || !layout->GetRoot())
                continue;
            const KeUIResourceLayout::HierarchyNode& root = *layout->GetRoot();
            for (unsigned int c = 0; c < root.m_uChildCount; ++c)
            {
                KeCoreRefPtr<KeUIControlBase> child =
                    g_pKeUIManager->CreateFromResourceRecurse(nullptr, root.m_pChildren[c], nullptr);
                if (!child)
                    continue;
                child->StartTraverseUpdate(0.0f);
                AddChildTail(child);
            }
        }
    }
    --s_nesting;
}
