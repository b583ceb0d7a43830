#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIScrollBar.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cstdint>

struct KeUIResourceFont;

// The player's inbox, layout type "kestafriendinfo": a scrolling list of
// messages grouped under date rows, each message with a picture, its wrapped
// text and a delete icon. The save data's inbox fills it through the message
// list interface; touching a delete icon removes the message from the inbox and
// its row from the list at once (saving is the screen's job). Game thread.
class FrontEndUIMessageInfo : public KeUIControlBase, public GameSaveDataMessageList
{
public:
    static constexpr unsigned int k_dateFont = 0xBFA41B0Cu;
    static constexpr unsigned int k_deleteIcon = 0x8F738614u;
    static constexpr unsigned int k_defaultPicture = 0x460633FDu;
    static constexpr unsigned int k_emptyListText = 0x3EB26314u;
    static constexpr unsigned int k_todayText = 0x1C7DEE4Du;
    // Font size when the layout's font is missing.
    static constexpr float k_fallbackFontSize = 25.0f;

    // One row: a date heading or a message.
    struct MenuItem
    {
        uint64_t m_time = 0;   // seconds since 1970
        KeStringT<unsigned short> m_text;
        KeStringT<unsigned short> m_dateText;
        unsigned int m_id = 0;
        unsigned int m_pictureHash = 0;
        unsigned int m_isDate = 0;
        KeUIRect m_rowRect;
        KeUIRect m_textRect;
        KeUIRect m_pictureRect;
        KeUIRect m_pictureUV;
        KeUIFontString m_textString;
        KeUIRect m_iconRect;
        KeUIRect m_iconUV;
    };

    FrontEndUIMessageInfo();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnFocusGained(unsigned int index) override;
    void OnFocusLost(unsigned int) override {}
    void OnTouch(const KeUITouch& touch) override;

    // GameSaveDataMessageList: the inbox empties the list and adds its messages
    // in stored order.
    void Clear() override;
    void AddItem(uint32_t id, uint32_t pictureHash, const KeStringT<unsigned short>& text, uint64_t time) override;

    // Day, month (1..12) and four-digit year of a time in local time; false when
    // the C library cannot convert it.
    static bool GetLocalDate(uint64_t time, int& outDay, int& outMonth, int& outYear);

    KeCoreArray<MenuItem> m_items;
    float m_pictureSize;   // canvas units, side of a message's picture
    float m_iconSize;      // canvas units, side of the delete icon
    unsigned int m_dateFontHash;
    KeUIFontString m_emptyText;
    KeUIScrollBar m_scrollBar;

private:
    float LayOutMessage(MenuItem& item, const KeUIResourceFont* font, float size, const KeUIRect& visible);
    float LayOutDate(MenuItem& item, const KeUIResourceFont* font, float size, const KeUIRect& visible,
                     uint64_t now);
    void RemoveRow(unsigned int index);

    unsigned int m_uDragging = 0;
};
