#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIScrollBar.h"

struct KeUIResourceFont;

// The titled, scrolling, read-only list that layouts name "kestastats": rows of
// an icon, a name and a value (statistics), or a name, a description and a
// completion badge (achievements). Its owner fills it with AddItem and empties
// it with Clear; the texts are looked up again each frame, so a statistic whose
// dynamic string changes shows at once. Game thread.
class FrontEndUIStats : public KeUIControlBase
{
public:
    static constexpr unsigned int k_completedBadge = 0x1D6F8605u;
    static constexpr unsigned int k_notCompletedBadge = 0x8F738614u;
    static constexpr unsigned int k_defaultTitleFont = 0xBFA41B0Cu;

    // One row.
    struct MenuItem
    {
        unsigned int m_iconKey = 0;
        unsigned int m_nameKey = 0;
        unsigned int m_valueKey = 0;   // the value text, or the description in achievement mode
        unsigned int m_completed = 0;
        KeUIRect m_focusRect;
        KeUIRect m_rowRect;            // the row's part inside the list
        KeUIRect m_iconRect;
        KeUIRect m_iconUv;
        KeUIFontString m_nameText;
        KeUIFontString m_valueText;
        KeUIRect m_badgeRect;
        KeUIRect m_badgeUv;
    };

    FrontEndUIStats();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnFocusGained(unsigned int index) override;
    void OnTouch(const KeUITouch& touch) override;

    void AddItem(unsigned int iconKey, unsigned int nameKey, unsigned int valueKey, unsigned int completed);
    // Drops every row and returns the list to its top.
    void Clear();

    KeCoreArray<MenuItem> m_items;
    KeUIRect m_listRect;
    KeUIRect m_panelRect;
    unsigned int m_rowHeight;       // canvas units
    float m_verticalAlign;          // where a short panel sits in the control, 0 top .. 1 bottom
    float m_rowHeightScale;
    unsigned int m_hasBorder;
    unsigned int m_isAchievement;
    KeUIFontString m_titleString;
    unsigned int m_titleFont;
    unsigned int m_titleText;
    unsigned int m_titleTexture;
    float m_titleHeightScale;
    KeUIScrollBar m_scrollBar;

private:
    // A drag that started outside the list must not move it with a stale start.
    unsigned int m_uDragging = 0;

    void LayOutRow(MenuItem& item, const KeUIRect& row, const KeUIResourceFont* font);
};
