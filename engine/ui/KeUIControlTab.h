#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"

// Turns its children into pages with a row of tabs: one tab per child,
// captioned with the child's name looked up as a string id, and only the
// selected child visible. Layout type "tab". Game thread.
class KeUIControlTab : public KeUIControlBase
{
public:
    struct Tab
    {
        KeUIFontString m_caption;
        KeUIRect m_rect;
        unsigned int m_uDown = 0;
        KeUIControlBase* m_pContent = nullptr;
    };
    static constexpr unsigned int k_none = 0xFFFFFFFFu;

    KeUIControlTab();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override { KeUIControlBase::OnCreate(setup); }
    void OnTouch(const KeUITouch& touch) override;

    // Rebuilds the tabs from the children.
    void UpdateTabs();
    // Shows one child and hides the others.
    void SelectTab(unsigned int index);

    KeCoreArray<Tab> m_tabs;
    unsigned int m_uSelected;
    float m_fOverlap;

private:
    unsigned int TabContains(const Tab& tab, float x, float y);
};
