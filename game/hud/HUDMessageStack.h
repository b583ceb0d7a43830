#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"

// The stack of short race messages that layouts name "kestamessagestack": rows
// of an optional icon pair, a text and a coloured background that slide into
// their slots, fade in over 0.3 s, stay for their duration, fade out over
// 0.3 s and go (or stay until removed with duration -1); a row may zoom in
// when it appears. At most "max_num" rows (never more than 8) show; further
// messages wait in a queue, one taken per update as rows go. A message with a
// non-zero id updates the row (or the queued entry) with that id in place,
// which is how running counters and the persistent rows work.
//
// Owned by its layout tree; the race information object feeds four of them.
// Game thread.
class HUDMessageStack : public KeUIControlBase
{
public:
    struct MessageDef
    {
        unsigned int m_uText = 0;      // dynamic-string or string-table id; 0 none
        Colour m_colour = Colour(1.0f, 1.0f, 1.0f, 1.0f);
        float m_fDuration = 0.0f;      // seconds at full strength; -1 until removed
        unsigned int m_uID = 0;        // 0 anonymous
        unsigned int m_uIcon = 0;      // UI texture id; 0 none
        float m_fIconScale = 1.0f;
        unsigned int m_uEffect = 0;    // 1 zooms in as the row appears
        unsigned int m_uIcon2 = 0;     // drawn right after the first icon
    };

    static constexpr unsigned int k_MAX_ROWS = 8;
    static constexpr float k_EDGE = 15.0f;       // row edge to icon
    static constexpr float k_ICON_GAP = 5.0f;    // icon to text
    static constexpr float k_FADE_TIME = 0.3f;   // seconds
    static constexpr float k_NO_END = -1.0f;

    HUDMessageStack();
    ~HUDMessageStack() override;

    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnUpdate(float dt) override;
    void OnRender() override;

    void StackMessage(const MessageDef& message);
    // The rows behind it move up one index, keeping their place and timers.
    void RemoveMessage(unsigned int row);
    // The first visible row with the id; queued messages are not searched.
    void RemoveMessageID(unsigned int id);
    // Empties the queue and removes every row at once.
    void Reset();

    unsigned int GetRowCount() const { return m_uCount; }
    unsigned int GetQueueCount() const { return m_queue.GetCount(); }
    unsigned int GetMaxRows() const { return m_uMaxNum; }
    float GetStep() const { return m_fRowHeight + m_fRowGap; }
    // Strength 0..1 of a row as OnRender draws it.
    float GetRowStrength(unsigned int row) const;

    struct Row
    {
        KeUIRect m_rect;
        float m_fSlide = 0.0f;
        float m_fIconSize = 0.0f;
        unsigned int m_uText = 0;
        float m_fElapsed = 0.0f;
        float m_fEnd = 0.0f;
        Colour m_colour = Colour(1.0f, 1.0f, 1.0f, 1.0f);
        KeUIFontString m_string;
        unsigned int m_uID = 0;
        unsigned int m_uIcon = 0;
        unsigned int m_uIcon2 = 0;
        float m_fIconScale = 1.0f;
        unsigned int m_uEffect = 0;
        float m_fEffectAge = 0.0f;
        float m_fEffectScale = 1.0f;
    };
    const Row& GetRow(unsigned int row) const { return m_rows[row]; }

    // Layout properties, as read (public for the HUD's tests and tools).
    Colour m_corners[4];   // top-left, top-right, bottom-left, bottom-right
    float m_fRowHeight;
    float m_fRowGap;
    float m_fIconSize;
    float m_fIconSize2;
    unsigned int m_uMaxNum;
    float m_fBgWidth;      // below 0: the control's width
    float m_fBgOffset;
    unsigned int m_uStackUp;

private:
    void AddRow(const MessageDef& message);
    void CopyRow(Row& to, const Row& from);
    void UpdateRow(Row& row, unsigned int index, float dt, float textHeight);
    void RenderIcons(const Row& row, float strength) const;

    Row m_rows[k_MAX_ROWS];
    unsigned int m_uCount;
    KeCoreArray<MessageDef> m_queue;
    Colour m_cornerColours[4];   // this frame's, tinted by the parent and the control
};
