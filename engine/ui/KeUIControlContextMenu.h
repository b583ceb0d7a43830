#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"

// A header row and a scrollable list of items; reports the chosen item to a
// listener and hides itself when touched outside. Layout type "contextmenu".
// Owners add items and open it by making it visible. Game thread.
class KeUIControlContextMenu : public KeUIControlBase
{
public:
    struct MenuItem
    {
        KeStringT<char> m_text;
        unsigned int m_uIcon = 0;   // read for the header only
        KeUIRect m_rect;
        KeUIFontString m_layout;
        unsigned int m_uHighlighted = 0;
    };

    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnItemChosen(MenuItem& item) = 0;
    };

    KeUIControlContextMenu();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override { KeUIControlBase::OnCreate(setup); }
    void OnTouch(const KeUITouch& touch) override;
    void OnTouchDownMissed() override;

    // Appends an item (the first is the header).
    void AddItem(const char* text, unsigned int icon = 0);
    void SetListener(Listener* listener) { m_pListener = listener; }

    KeStringT<unsigned short> m_textBuffer;
    KeCoreArray<MenuItem> m_items;
    Listener* m_pListener;
    KeUIRect m_menuRect;
    unsigned int m_uPressLock;
    float m_fSincePress;
    float m_fLargestDrag;
    float m_fScrollAtPress;
    float m_fYAtPress;
    float m_fScroll;
    float m_fScrollLimit;

private:
    void Hide();
};
