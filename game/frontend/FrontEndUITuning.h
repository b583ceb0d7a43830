#pragma once

#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIScrollBar.h"
#include "game/frontend/FrontEndUIPanelRows.h"
#include "game/vehicle/VehicleSetup.h"

#include <cstdint>
#include <vector>

struct KeUIResourceFont;

// The car tuning panel, layout type "kestatuning": the paint colour and the
// saved tuning values of one car's setup as sliders under section headings,
// each value printed in its unit. Every change is written into the setup at once
// and handed to the listener (the garage or the race's info screens), which
// applies and stores it. The knobs are the state; the setup is rewritten from
// them after each direct change. Game thread.
class FrontEndUITuning : public KeUIControlBase
{
public:
    enum eFormat : unsigned int
    {
        k_FORMAT_FLOAT = 0,        // "%.2f"
        k_FORMAT_INT = 1,          // "%i"
        k_FORMAT_ANTI_ROLL = 2,    // int
        k_FORMAT_DAMPER = 3,       // int
        k_FORMAT_UNUSED = 4,       // double
        k_FORMAT_WING = 5,         // int
        k_FORMAT_ANGLE = 6,        // double
        k_FORMAT_FINAL_DRIVE = 7,  // double, int, text
        k_FORMAT_FRONT_LENGTH = 8, // double, centimetres
        k_FORMAT_REAR_LENGTH = 9,
        k_FORMAT_FRONT_SPRING = 10, // int, double
        k_FORMAT_REAR_SPRING = 11,
    };
    static constexpr unsigned int k_ROW_COUNT = 27;
    static constexpr unsigned int k_NONE = 0xFFFFFFFFu;
    static constexpr unsigned int k_SECTION_FONT = 0xBFA41B0Cu;
    static constexpr unsigned int k_FINAL_DRIVE_FORMAT = 0x5737DFD1u;
    static constexpr unsigned int k_LENGTH_FORMAT = 0x86DC840Au;
    static constexpr unsigned int k_SPRING_FORMAT = 0x564834C8u;
    static constexpr unsigned int k_METRIC_SPEED_UNIT = 0x26EB5046u;
    static constexpr unsigned int k_IMPERIAL_SPEED_UNIT = 0x22DC3F70u;
    static constexpr unsigned int k_CLICK_SOUND = 0xA9A2D6EBu;
    static constexpr float k_MPH_TO_KMH = 1.609344f;

    // One row of the compiled setup table.
    struct SetupRow
    {
        unsigned int m_labelId;
        unsigned int m_infoId;     // 0: no information icon
        unsigned int m_sectionId;  // 0: opens no section
        eFormat m_format;
        float m_min;
        float m_max;
        unsigned int m_flags;      // not read
        const char* m_debugName;   // shown when the label text is empty
    };
    static const SetupRow k_SETUPS[k_ROW_COUNT];
    static const unsigned int k_FORMAT_HASHES[12];

    // The panel's host: applies and stores the setup, and knows the car.
    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnTuningValueChanged(FrontEndUITuning* panel, const VehicleSetup& setup) = 0;
        // Geared top speed in mph and the front and rear rest heights in metres;
        // left untouched without a car.
        virtual void GetVehicleInfo(float& ioTopSpeedMph, float& ioFrontRestHeight, float& ioRearRestHeight) const = 0;
    };

    // One slider row.
    struct Entry
    {
        unsigned int m_sectionId = 0;
        KeUIRect m_headingRect;
        KeUIFontString m_headingText;
        KeUIRect m_rowRect;
        KeUIRect m_trackRect;
        KeUIRect m_labelRect;
        KeUIRect m_valueRect;
        KeUIRect m_iconRect;
        KeUIRect m_iconUv;
        KeUIRect m_knobRect;
        KeUIFontString m_labelText;
        KeUIFontString m_valueText;
        eFormat m_format = k_FORMAT_FLOAT;
        float m_knob = 0.5f;
        float m_min = 0.0f;
        float m_max = 1.0f;
        float m_step = 0.01f;
        unsigned int m_visible = 1;
        float m_knobHeight = 0.5f;

        float GetValue() const { return m_max * m_knob + m_min * (1.0f - m_knob); }
    };

    FrontEndUITuning();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnFocusGained(unsigned int index) override;
    void OnFocusLost(unsigned int index) override;
    unsigned int OnFocusEvent(const KeUIFocusEvent& event, unsigned int index) override;
    void OnTouch(const KeUITouch& touch) override;

    // Takes a setup; keepColour non-zero keeps the panel's colour and the word
    // after it. Tells the listener.
    void SetSetup(const VehicleSetup& setup, unsigned int keepColour);
    void SetDefaultSetup(const VehicleSetup& setup) { m_defaultSetup = setup; }
    // The default setup with the current colour; the listener is told twice.
    void SetToDefault();
    void UpdateSetupFromKnobs();
    // The rules that tie hidden rows to shown ones after tuning value index changed.
    void ValidateParam(unsigned int index);
    void ValidateSuspensionParams();
    // The value in its format and unit; an empty text when the format string
    // from the packs does not take the arguments the format passes.
    void ConvertFormat(KeStringT<unsigned short>& outText, eFormat format, float value) const;
    // The colour ramp's colour at ratio 0..1: black, the hues, white.
    static Colour GetColourFromRatios(float ratio, float unused);
    // The colour knob of a colour word: black 0, the hues between, white 1.
    static float GetColourKnob(unsigned int colourWord);

    VehicleSetup m_setup;
    VehicleSetup m_defaultSetup;
    Listener* m_pListener;
    Entry m_entries[k_ROW_COUNT];
    unsigned int m_showStats;

    unsigned int m_sliderTextures[6];
    unsigned int m_colourSliderTextures[6];
    unsigned int m_rowHeight;        // canvas units, track height of an ordinary row
    unsigned int m_colourRowHeight;
    unsigned int m_infoTexture;
    unsigned int m_infoPressedTexture;
    unsigned int m_infoSize;
    unsigned int m_knobTexture;
    unsigned int m_knobHeldTexture;
    unsigned int m_defaultTexture;
    float m_capWidth;
    float m_defaultWidth;
    unsigned int m_heldKnob;
    unsigned int m_focusedRow;
    unsigned int m_heldInfo;
    KeUIScrollBar m_scrollBar;
    KeStringT<unsigned short> m_text;

    // Layouts made since the panel was created; a frame that would lay out
    // what the last layout did keeps it instead.
    unsigned int GetLayoutCount() const { return m_layoutCount; }

private:
    void MakeLayoutKey(std::vector<uint32_t>& key, const FrontEndUIPanelRows::Fonts& fonts, float knobSize) const;
    void TellListener();
    void MoveKnob(unsigned int row, float knob);
    void LayOutRow(unsigned int row, float& ioY, unsigned int& ioSection, float width, const KeUIResourceFont* font,
                   float size, const KeUIResourceFont* headingFont, float headingSize, float knobSize);

    // Everything the last layout read (sizes, matrix, scroll, fonts, knobs,
    // texts, units and the car's figures), and the next frame's, compared.
    std::vector<uint32_t> m_layoutKey;
    std::vector<uint32_t> m_nextKey;
    float m_maxScroll;
    unsigned int m_layoutCount;
};
