#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIScrollBar.h"

class FrontEndUIOptionsData;

// The options list, layout type "kestaoptions": rows of check boxes, sliders
// and stepping buttons under section headers, each with a label and a value
// text. The control knows nothing of what an option means: the options data
// it owns adds the rows and is told of every change, which it applies at once.
// The options menu and the race screens' options tabs host it. Game thread.
class FrontEndUIOptions : public KeUIControlBase
{
public:
    static constexpr unsigned int k_NONE = 0xFFFFFFFFu;
    static constexpr unsigned int k_HEADER_FONT = 0xBFA41B0Cu;
    static constexpr unsigned int k_CLICK_SOUND = 0xA9A2D6EBu;
    static constexpr float k_ROW_HEIGHT = 74.0f;

    // One row. The value is kept normalised to 0..1 over min..max.
    struct Entry
    {
        unsigned int m_sectionId = 0;
        unsigned int m_labelId = 0;
        float m_value = 0.5f;
        float m_min = 0.0f;
        float m_max = 1.0f;
        float m_step = 0.1f;
        unsigned int m_optionId = 0;
        unsigned int m_kind = 0;   // 0 slider or check box, 1 stepping button
        KeStringT<unsigned short> m_valueText;
        unsigned int m_enabled = 1;   // 0: neither laid out, drawn nor touched
        KeUIRect m_headerRect;
        KeUIFontString m_headerString;
        KeUIRect m_rowRect;
        KeUIRect m_valueRect;
        KeUIRect m_labelRect;
        KeUIRect m_controlRect;
        KeUIRect m_knobRect;
        KeUIFontString m_labelString;
        KeUIFontString m_valueString;

        float GetDecoded() const { return m_max * m_value + m_min * (1.0f - m_value); }
        // v back to 0..1: 1 above max, 0 at or below min (and for an empty range).
        void SetDecoded(float v);
        unsigned int GetIsCheckBox() const { return m_min == 0.0f && m_max == 1.0f && m_step == 1.0f; }
        unsigned int GetIsButton() const { return !GetIsCheckBox() && m_kind != 0; }
        unsigned int GetIsSlider() const { return !GetIsCheckBox() && m_kind == 0; }
    };

    // Told when a row is added (initialising 1) and when the player changes it (0).
    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnValueChanged(FrontEndUIOptions* control, Entry& entry, unsigned int initialising) = 0;
    };

    FrontEndUIOptions();
    ~FrontEndUIOptions() override;

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnFocusGained(unsigned int index) override;
    void OnFocusLost(unsigned int index) override;
    unsigned int OnFocusEvent(const KeUIFocusEvent& event, unsigned int index) override;
    void OnTouch(const KeUITouch& touch) override;

    void AddEntry(unsigned int labelId, unsigned int sectionId, float value, float min, float max, float step,
                  unsigned int optionId, unsigned int kind);
    // Drops every row.
    void ClearEntries();
    // The options data rebuilds every row from the current settings.
    void AutoDataReInit();
    FrontEndUIOptionsData* GetData() const { return m_pData; }
    // The first row of the option id; null when there is none.
    Entry* FindEntry(unsigned int optionId);

    void DrawCheckbox(const Colour& colour, const KeUIRect& rect, unsigned int ticked);
    void DrawButton(const Colour& colour, const KeUIRect& rect, unsigned int pressed);
    void DrawSlider(const Colour* colours, unsigned int segments, const KeUIRect& rect, float fill);

    Listener* m_pListener;
    KeCoreArray<Entry> m_entries;
    unsigned int m_sliderTextures[6];   // as the slider track's set 0
    unsigned int m_knobTexture;
    unsigned int m_knobHeldTexture;
    float m_capWidth;
    float m_knobScale;
    unsigned int m_touchedRow;
    unsigned int m_focusedRow;
    unsigned int m_checkBoxTexture;
    unsigned int m_tickTexture;
    float m_checkBoxSize[2];
    unsigned int m_buttonTexture;
    unsigned int m_buttonPressedTexture;
    float m_buttonSize[2];
    KeUIScrollBar m_scrollBar;
    FrontEndUIOptionsData* m_pData;
    unsigned int m_inGame;

private:
    // The decoded value snapped to the step grid (rounded half up), normalised.
    static void SnapToStep(Entry& entry);
    void Tell(Entry& entry);
    unsigned int RowOfFocusRegion(unsigned int index) const;
};
