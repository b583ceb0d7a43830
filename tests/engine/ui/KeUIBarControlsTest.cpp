/*
 * Drives the slider and progress bar through a real canvas, with values passing through the
 * manager's value table under a hashed id. The fixture's Add puts a control on the canvas and runs
 * one update, and Touch turns a fraction of the bar into a canvas-normalised touch. A slider test
 * then presses, holds and releases and reads the table and the listener, while the progress test
 * writes the table and reads the ratio. A value entry has to be in the table before the control is
 * asked to use it.
 */
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlProgress.h"
#include "engine/ui/KeUIControlSlider.h"
#include "engine/ui/KeUIManager.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
class RecordingSliderListener : public KeUIControlSlider::Listener
{
public:
    void OnValueChanged(KeUIControlSlider*, float value) override { m_values.push_back(value); }
    void GetFillColours(KeUIControlBase::Colour*, unsigned int) override {}
    unsigned int GetFillColourCount() override { return 0; }
    std::vector<float> m_values;
};

// A 1000 x 40 bar at the canvas origin, so that canvas-normalised touches map
// straight to its local x.
class KeUIBarControlsTest : public ::testing::Test
{
protected:
    KeUIBarControlsTest() : m_canvas(KeCoreAllocator::New<KeUIControlCanvas>())
    {
        m_canvas->m_rect = KeUIRect(0.0f, 0.0f, 1280.0f, 720.0f);
    }
    // Runs while m_managers still exists, because members are destroyed after the destructor body.
    ~KeUIBarControlsTest() override { m_canvas->RemoveFromParent(1); }
    template <class T>
    T* Add()
    {
        KeCoreRefPtr<T> control(KeCoreAllocator::New<T>());
        control->m_rect = KeUIRect(0.0f, 0.0f, 1000.0f, 40.0f);
        m_canvas->AddChildTail(control);
        // An update with no time passing, so that the control has been through one traversal
        // before a test sends it touches or reads its layout.
        m_canvas->StartTraverseUpdate(0.0f);
        // The local reference ends here, so the raw pointer relies on the canvas keeping its
        // child.
        return control.Get();
    }
    KeUITouch Touch(unsigned int type, float x)
    {
        KeUITouch touch;
        touch.m_uType = type;
        // A touch at 0.34 is 340 units along the bar, or 340 / 1280 = 0.265625 of the canvas
        // width. The y of 20 is the middle of the 40-high bar.
        touch.m_fX = x * 1000.0f / 1280.0f;
        touch.m_fY = 20.0f / 720.0f;
        return touch;
    }

    KeUITestManagers m_managers;
    KeCoreRefPtr<KeUIControlCanvas> m_canvas;
};

TEST_F(KeUIBarControlsTest, SliderDragStoresRoundedValuesAndTellsItsListener)
{
    struct Case
    {
        float step;
        float expected;
    };
    // The same drag to 0.34 gives 3 with a step of 1 but 3.4 with a step of 0.5, so the half step
    // does not pull the value to 3.5.
    for (const Case& c : {Case{1.0f, 3.0f}, Case{0.5f, 3.4f}})
    {
        SCOPED_TRACE(c.step);
        KeUIControlSlider* slider = Add<KeUIControlSlider>();
        RecordingSliderListener listener;
        slider->SetListener(&listener);
        slider->m_fStep = c.step;
        slider->m_uValueId = KeNameHash("volume");
        *g_pKeUIManager->m_valueTable.FindOrInsert(slider->m_uValueId) = {slider->m_uValueId, 0.0f};
        slider->OnTouch(Touch(KeUITouch::eType_Press, 0.1f));
        slider->OnTouch(Touch(KeUITouch::eType_Held, 0.34f));
        // Read before the release, so the drag itself must have stored the value.
        EXPECT_NEAR(c.expected, g_pKeUIManager->m_valueTable.Find(slider->m_uValueId)->m_value, 1e-5f);
        slider->OnTouch(Touch(KeUITouch::eType_Release, 0.34f));
        EXPECT_EQ(0u, slider->m_uDragging);
        // back() on an empty vector is undefined, hence ASSERT and not EXPECT.
        ASSERT_FALSE(listener.m_values.empty());
        EXPECT_NEAR(c.expected, listener.m_values.back(), 1e-5f);
        // Removes this slider before its listener, a local of the loop body, goes out of scope and
        // before the next case adds another slider.
        slider->RemoveFromParent(1);
    }
}

TEST_F(KeUIBarControlsTest, SliderNotchesSkipEmptyRangesAndFitTheCanvas)
{
    KeUIControlSlider* slider = Add<KeUIControlSlider>();
    const KeUIRect centre(100.0f, 0.0f, 800.0f, 16.0f);
    struct Case
    {
        float minimum, maximum;
        unsigned int interval;
        std::vector<float> centres;
    };
    // With 800 units for a range of 4, an interval of 2 is 400 units: 100, 500, 900. An empty
    // range, or one shorter than the interval, has no notch, not even at its minimum.
    const Case cases[] = {
        {0.0f, 4.0f, 2, {100.0f, 500.0f, 900.0f}},
        {3.0f, 3.0f, 1, {}},
        {0.0f, 0.5f, 1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maximum);
        slider->m_fMinimum = c.minimum;
        slider->m_fMaximum = c.maximum;
        slider->m_uNotchInterval = c.interval;
        KeCoreArray<float> centres;
        slider->GetNotchCentres(centre, 1280.0f, centres);
        EXPECT_EQ(c.centres, std::vector<float>(centres.begin(), centres.end()));
    }
    slider->m_fMinimum = 0.0f;
    slider->m_fMaximum = 1e9f;
    slider->m_uNotchInterval = 1;
    KeCoreArray<float> centres;
    slider->GetNotchCentres(centre, 1280.0f, centres);
    // A billion intervals must not give a billion notches: the count stays within the canvas width
    // passed in, 1280, plus one for the far end.
    EXPECT_GT(centres.GetCount(), 0u);
    EXPECT_LE(centres.GetCount(), 1281u);
}

TEST_F(KeUIBarControlsTest, ProgressClampsItsValue)
{
    KeUIControlProgress* progress = Add<KeUIControlProgress>();
    progress->m_uValueId = KeNameHash("load");
    struct Case
    {
        float value;
        float ratio;
    };
    for (const Case& c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.25f, 0.25f}})
    {
        *g_pKeUIManager->m_valueTable.FindOrInsert(progress->m_uValueId) = {progress->m_uValueId, c.value};
        progress->OnUpdate(0.0f);
        EXPECT_FLOAT_EQ(c.ratio, progress->m_fRatio);
    }
    EXPECT_FLOAT_EQ(12.0f, progress->m_bar.y) << "16 high without a centre texture, centred in 40";
}
} // namespace
