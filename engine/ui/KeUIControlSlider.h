#pragma once

#include "engine/ui/KeUIControlBase.h"

// A bar with a knob that follows a value of the UI manager's value table and
// sets it when dragged, telling an optional listener. Layout type "slider".
// Game thread.
class KeUIControlSlider : public KeUIControlBase
{
public:
    // What an owner implements to hear value changes and to colour the fill.
    class Listener
    {
    public:
        virtual ~Listener() {}
        virtual void OnValueChanged(KeUIControlSlider* slider, float value) = 0;
        virtual void GetFillColours(Colour* outColours, unsigned int count) = 0;
        virtual unsigned int GetFillColourCount() = 0;
    };

    KeUIControlSlider();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnTouch(const KeUITouch& touch) override;

    // A touch point (canvas-normalised) to a value: stored in the value table
    // entry when it exists, and told to the listener.
    void UpdateRatioBasedOnTouch(float x, float y);
    void SetListener(Listener* listener) { m_pListener = listener; }
    // The x centres of the notches to draw along the centre piece: none for an
    // empty range, and never more than the canvas has units across.
    void GetNotchCentres(const KeUIRect& centrePiece, float canvasWidth, KeCoreArray<float>& outCentres) const;

    Listener* m_pListener;
    KeUIRect m_track;
    Colour m_trackColour;
    Colour m_knobColour;
    unsigned int m_uLeftWidth;
    unsigned int m_uRightWidth;
    unsigned int m_uNotchWidth;
    float m_fKnobScale;
    unsigned int m_uKnob;
    unsigned int m_uKnobDragged;
    unsigned int m_uLeft;
    unsigned int m_uRight;
    unsigned int m_uCentre;
    unsigned int m_uFill;
    unsigned int m_uLeftFill;
    unsigned int m_uRightFill;
    unsigned int m_uNotch;
    unsigned int m_uValueId;
    float m_fMinimum;
    float m_fMaximum;
    float m_fStep;
    unsigned int m_uNotchInterval;
    unsigned int m_uGrabAnywhere;
    KeUIRect m_knob;
    unsigned int m_uDragging;
    float m_fTouchRatio;
    float m_fShownRatio;
};
