/*
 * Tests the car tuning panel by building it from a property list and driving it with setups, knob
 * positions, touches, controller events and whole frames. A setup goes in through SetSetup and
 * becomes one knob per row. Moved knobs are written back into the setup, and a recording listener
 * collects what the panel reports. The tests then read the panel's entries, the collected setups,
 * the drawn texts and quads, and the layout counter. Rows are addressed by their index in the
 * setup table, so the row order there is shared by all the tests that name a row.
 */
#include "game/frontend/FrontEndUITuning.h"

#include "engine/ui/KeUIFocusEvent.h"
#include "game/frontend/FrontEndUISliderTrack.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
typedef FrontEndUITuning T;

// Keeps the reported setups in order, so a test can count them or look at the last one. The three
// numbers it hands back are chosen to show how texts are cut: 120.6 must read 120 mph or 194 km/h,
// and 0.31 and 0.295 must read 31.0 and 29.5 cm.
class RecordingTuningListener : public FrontEndUITuning::Listener
{
public:
    void OnTuningValueChanged(FrontEndUITuning*, const VehicleSetup& setup) override { m_setups.push_back(setup); }
    void GetVehicleInfo(float& topSpeed, float& front, float& rear) const override
    {
        topSpeed = m_topSpeed;
        front = m_front;
        rear = m_rear;
    }
    std::vector<VehicleSetup> m_setups;
    float m_topSpeed = 120.6f;
    float m_front = 0.31f;
    float m_rear = 0.295f;
};

class FrontEndUITuningTest : public FrontEndPanelTest
{
protected:
    // Texts and textures are registered here, before a test builds its panel. Rows with a zero
    // label id get no text. The value formats are left to the tests that read them.
    FrontEndUITuningTest()
    {
        for (unsigned int r = 0; r < T::k_ROW_COUNT; ++r)
            if (T::k_SETUPS[r].m_labelId)
                AddText(T::k_SETUPS[r].m_labelId, "Label");
        AddTexture(0xD675A4B7u, 40, 40);   // info icon
        AddTexture(0x2AD223D1u, 48, 48);   // knob
        for (unsigned int hash : FrontEndUISliderTrack::k_set0)
            AddTexture(hash, 16, 16);
    }
    // The listener is attached only after the build, so nothing reported while the panel is being
    // built is recorded. A failed build returns null, which is why callers assert on the result
    // before using it.
    FrontEndUITuning* BuildTuning(std::vector<std::pair<std::string, std::string>> properties = {})
    {
        FrontEndUITuning* tuning = Build<FrontEndUITuning>(Panel("kestatuning", 0, 0, 1000, 700, std::move(properties)));
        if (tuning)
            tuning->m_pListener = &m_listener;
        return tuning;
    }
    // The setup is taken by value, so the one passed in stays as it was. Without one, the other
    // parameters keep the defaults of a fresh VehicleSetup.
    static VehicleSetup WithValue(unsigned int param, float value, VehicleSetup setup = VehicleSetup())
    {
        setup.SetParamF32(param, value);
        return setup;
    }

    // A touch at canvas coordinates.
    static void TouchAt(FrontEndUITuning& tuning, unsigned int type, float x, float y)
    {
        // Touches carry fractions of the 1280 by 720 canvas, so an x of 640 is sent as 0.5. The
        // layout rectangles can then be used directly as coordinates.
        KeUITouch t;
        t.m_uType = type;
        t.m_fX = x / 1280.0f;
        t.m_fY = y / 720.0f;
        tuning.OnTouch(t);
    }

    // Setups pile up here during a test, including those reported by SetSetup, so tests that count
    // reports clear the list first.
    RecordingTuningListener m_listener;
};

// Compares the table with a literal copy, then checks what the built panel derives from it: which
// rows are visible and how far one controller step goes.
TEST_F(FrontEndUITuningTest, SetupTableRowsAndWhichAreShown)
{
    struct Row
    {
        unsigned int label, info, section, format;
        float min, max;
        bool shown;
    };
    // The position in this array is the row number the other tests use: 8 is the final drive, 12
    // the brake bias, 13 the front camber, 19 and 23 the springs. Inserting a row shifts those
    // numbers in the tests below as well.
    const Row rows[T::k_ROW_COUNT] = {
        {0x52534F95u, 0, 0, 0, 0, 0, false},
        {0x33899C8Fu, 0, 0, 1, 0, 1, true},
        {0, 0, 0x77AEC011u, 0, 500, 2000, false},
        {0, 0, 0, 0, 0.4f, 3, false},
        {0, 0, 0, 0, 0.4f, 3, false},
        {0, 0, 0, 0, 0.4f, 3, false},
        {0, 0, 0, 0, 0.3f, 0.7f, false},
        {0, 0, 0, 0, 0, 0.5f, false},
        {0x4B83B836u, 0xF8CB9F63u, 0, 7, 3.25f, 4.75f, true},
        {0x6F53B5F8u, 0xA3E3FE28u, 0, 0, 0, 1, false},
        {0x54583E42u, 0x9C80885Au, 0xE992CE8Bu, 5, 10, 45, false},
        {0x1B9705A1u, 0x9C80885Au, 0, 5, 10, 45, true},
        {0xB68B6528u, 0xEDE91E98u, 0x94441A03u, 0, 0, 1, true},
        {0x252D466Bu, 0x255251A9u, 0, 6, -10, 0, true},
        {0x18D7DD7Cu, 0x255251A9u, 0, 6, -10, 0, false},
        {0x37F0733Du, 0x369689E3u, 0, 6, -2, 2, true},
        {0x26218AC4u, 0x369689E3u, 0, 6, -2, 2, false},
        {0xEDEA7DC0u, 0xAD19F869u, 0, 8, 0.075f, 0.25f, false},
        {0xEDEA7DC0u, 0xAD19F869u, 0, 9, 0.075f, 0.25f, true},
        {0x2F0C3461u, 0x38492026u, 0xEFA57D88u, 10, 10000, 50000, true},
        {0xEBABCDF4u, 0x58FE3EF5u, 0, 2, 0, 50000, true},
        {0x3C4E4A35u, 0x4FDEFBADu, 0, 3, 500, 7500, true},
        {0xB9BCA375u, 0x1113E6CCu, 0, 3, 500, 7500, true},
        {0x2F0C3461u, 0x38492026u, 0x0D8FD2FBu, 11, 10000, 50000, true},
        {0xEBABCDF4u, 0x58FE3EF5u, 0, 2, 0, 50000, true},
        {0x3C4E4A35u, 0x4FDEFBADu, 0, 3, 500, 7500, true},
        {0xB9BCA375u, 0x1113E6CCu, 0, 3, 500, 7500, true},
    };
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    for (unsigned int r = 0; r < T::k_ROW_COUNT; ++r)
    {
        SCOPED_TRACE(r);
        const T::SetupRow& row = T::k_SETUPS[r];
        EXPECT_EQ(rows[r].label, row.m_labelId);
        EXPECT_EQ(rows[r].info, row.m_infoId);
        EXPECT_EQ(rows[r].section, row.m_sectionId);
        EXPECT_EQ(rows[r].format, unsigned(row.m_format));
        EXPECT_FLOAT_EQ(rows[r].min, row.m_min);
        EXPECT_FLOAT_EQ(rows[r].max, row.m_max);
        EXPECT_EQ(rows[r].shown, tuning->m_entries[r].m_visible != 0);
        // A step is a hundredth of the table range. The final drive runs from 3.25 to 4.75, so its
        // step is 0.015.
        EXPECT_FLOAT_EQ((rows[r].max - rows[r].min) * 0.01f, tuning->m_entries[r].m_step);
    }
    // Row 0 is hidden by default, and this property is what brings it into view.
    tuning = BuildTuning({{"showstats", "1"}});
    ASSERT_NE(nullptr, tuning);
    EXPECT_EQ(1u, tuning->m_entries[0].m_visible);
}

// Checks both directions of the colour knob, which are not inverses of each other for greys.
TEST_F(FrontEndUITuningTest, ColourKnobFromPaintAndBack)
{
    struct Case
    {
        unsigned int colour;
        float knob;
    };
    // The low byte is red. The hues start at 0.125 and spread over 0.75 of the knob: green, a
    // third of the way round, lands on 0.125 + 0.25 = 0.375. Greys go to the ends by brightness.
    // 0x7F is 0.498 of full, and a quarter of that is 0.1245; 0x80 is 0.502, and a quarter of that
    // plus 0.75 is 0.8755.
    const Case cases[] = {
        {0xFF0000FFu, 0.125f}, {0xFF00FFFFu, 0.25f},   {0xFF00FF00u, 0.375f}, {0xFF000000u, 0.0f},
        {0xFFFFFFFFu, 1.0f},   {0xFF7F7F7Fu, 0.1245f}, {0xFF808080u, 0.8755f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.knob, T::GetColourKnob(c.colour), 1e-4f) << std::hex << c.colour;

    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    VehicleSetup grey;
    grey.m_uColour = 0xFF7F7F7Fu;
    tuning->SetSetup(grey, 0);
    // The knob at 0.1245 is read back as a colour between black at 0 and red at 0.125. It stands
    // at 0.996 of that way, and 0.996 of 255 is 254, hence FE in the red byte and nothing in green
    // or blue.
    tuning->UpdateSetupFromKnobs();
    EXPECT_EQ(0xFF0000FEu, tuning->m_setup.m_uColour) << "a grey car snaps nearly red at the first move";
    // A first ratio of 0.5 is half way round the hues, opposite red.
    const KeUIControlBase::Colour cyan = T::GetColourFromRatios(0.5f, 0.0f);
    ExpectColour(KeUIControlBase::Colour(0, 1, 1, 1), cyan);
}

// Covers two rules: a setup value is left as given until the knobs are written back, and some rows
// take their range or value from others.
TEST_F(FrontEndUITuningTest, ValuesKeepTheirSetupUntilAKnobMovesAndRulesTieRows)
{
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);

    // 5.0 lies above the row's maximum of 4.75. The knob stops at its end while the setup keeps
    // 5.0; only UpdateSetupFromKnobs replaces it with what the knob stands for.
    tuning->SetSetup(WithValue(VehicleSetup::k_FINAL_DRIVE, 5.0f), 0);
    EXPECT_EQ(1.0f, tuning->m_entries[8].m_knob);
    EXPECT_EQ(5.0f, tuning->m_setup.GetParamF32(VehicleSetup::k_FINAL_DRIVE));
    tuning->UpdateSetupFromKnobs();
    EXPECT_EQ(4.75f, tuning->m_setup.GetParamF32(VehicleSetup::k_FINAL_DRIVE));

    // Springs: a quarter of the weight over the length less 15 mm, and 50000 more.
    VehicleSetup heavy = WithValue(VehicleSetup::k_MASS, 1000.0f);
    heavy.SetParamF32(VehicleSetup::k_FRONT_SUSP_LENGTH, 0.15f);
    heavy.SetParamF32(VehicleSetup::k_REAR_SUSP_LENGTH, 0.15f);
    heavy.SetParamF32(VehicleSetup::k_FRONT_SPRING, 43781.7f);
    tuning->SetSetup(heavy, 0);
    // A quarter of 1000 kg weighs 2452.5 N at 9.81 m/s². Over 0.15 - 0.015 = 0.135 m that gives
    // 18166.67, the new minimum, and the maximum is 50000 above it. Both springs agree because the
    // two lengths are equal.
    for (unsigned int row : {19u, 23u})
    {
        EXPECT_NEAR(18166.67f, tuning->m_entries[row].m_min, 0.01f);
        EXPECT_NEAR(68166.67f, tuning->m_entries[row].m_max, 0.01f);
    }
    // The knob is placed in the moved range, not the table's: (43781.7 - 18166.67) / 50000 =
    // 0.512.
    EXPECT_NEAR(0.512f, tuning->m_entries[19].m_knob, 1e-3f);

    struct Length
    {
        float defaultFront, defaultRear, rear, front;
    };
    // The hidden front length in row 17 follows the rear one in row 18 and keeps the difference
    // between the defaults. With defaults of 0.16 and 0.15, a rear of 0.20 gives 0.21; keeping
    // their ratio would give 0.213.
    for (const Length& c : {Length{0.15f, 0.15f, 0.20f, 0.20f}, Length{0.16f, 0.15f, 0.20f, 0.21f}})
    {
        VehicleSetup defaults = WithValue(VehicleSetup::k_FRONT_SUSP_LENGTH, c.defaultFront);
        defaults.SetParamF32(VehicleSetup::k_REAR_SUSP_LENGTH, c.defaultRear);
        tuning->SetDefaultSetup(defaults);
        // Writing the knob directly changes only this row. ValidateParam is the call that carries
        // the change over to the row tied to it.
        tuning->m_entries[18].m_knob = FrontEndUISliderTrack::KnobFromValue(c.rear, 0.075f, 0.25f);
        tuning->ValidateParam(VehicleSetup::k_REAR_SUSP_LENGTH);
        EXPECT_NEAR(c.front, tuning->m_entries[17].GetValue(), 1e-5f);
    }
    struct Wing
    {
        float rear, front;
    };
    // The wings are tied differently from the lengths: a rear wing 20 degrees lower, 40 down to
    // 20, takes the front down by only 5, from 30 to 25.
    tuning->SetDefaultSetup(WithValue(VehicleSetup::k_REAR_WING, 30.0f));
    for (const Wing& c : {Wing{40.0f, 30.0f}, Wing{20.0f, 25.0f}})
    {
        tuning->m_entries[11].m_knob = FrontEndUISliderTrack::KnobFromValue(c.rear, 10.0f, 45.0f);
        tuning->ValidateParam(VehicleSetup::k_REAR_WING);
        EXPECT_NEAR(c.front, tuning->m_entries[10].GetValue(), 1e-4f);
    }
}

// The paint is not part of what a reset restores: the brake bias returns to its default while the
// green stays.
TEST_F(FrontEndUITuningTest, SetToDefaultKeepsColourAndTellsTwice)
{
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    VehicleSetup painted = WithValue(VehicleSetup::k_BRAKE_BIAS, 0.7f);
    painted.m_uColour = 0xFF00FF00u;
    tuning->SetSetup(painted, 0);
    tuning->SetDefaultSetup(WithValue(VehicleSetup::k_BRAKE_BIAS, 0.4f));
    // SetSetup has already reported, so the list is emptied to count only what the reset sends.
    m_listener.m_setups.clear();
    tuning->SetToDefault();
    ASSERT_EQ(2u, m_listener.m_setups.size());
    // The last of the two reports is the one checked, since it holds the state the listener is
    // left with.
    EXPECT_EQ(0xFF00FF00u, m_listener.m_setups[1].m_uColour);
    EXPECT_FLOAT_EQ(0.4f, m_listener.m_setups[1].GetParamF32(VehicleSetup::k_BRAKE_BIAS));

    // A ghost's setup taken while keeping the player's paint.
    VehicleSetup ghost;
    ghost.m_uColour = 0xFFFF0000u;
    // The second argument decides about the paint: 1 keeps the panel's current colour, while the 0
    // used elsewhere takes the colour of the setup passed in.
    tuning->SetSetup(ghost, 1);
    EXPECT_EQ(0xFF00FF00u, tuning->m_setup.m_uColour);
}

// One bad value could spread, because the mass and suspension lengths set the spring ranges and so
// those knobs as well. The test follows the values from the setup through the knobs to the drawn
// quads.
TEST_F(FrontEndUITuningTest, ValuesThatAreNotNumbersTakeTheirRowMinimum)
{
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Comparisons with NaN are false, so a clamp made of plain comparisons may let it through. It
    // needs a case apart from the two infinities.
    VehicleSetup broken = WithValue(VehicleSetup::k_FRONT_CAMBER, nan);
    broken.SetParamF32(VehicleSetup::k_MASS, inf);
    broken.SetParamF32(VehicleSetup::k_REAR_SUSP_LENGTH, -inf);
    tuning->SetSetup(broken, 0);
    for (unsigned int i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
        EXPECT_TRUE(std::isfinite(m_listener.m_setups.back().GetParamF32(i))) << i;
    // -10 is the bottom of the front camber row, which runs from -10 to 0.
    EXPECT_EQ(-10.0f, tuning->m_setup.GetParamF32(VehicleSetup::k_FRONT_CAMBER));
    for (unsigned int r = 0; r < T::k_ROW_COUNT; ++r)
        EXPECT_TRUE(std::isfinite(tuning->m_entries[r].m_knob)) << r;
    Frame();
    for (const PanelDrawRecorder::Quad& quad : m_draws.m_quads)
        EXPECT_TRUE(std::isfinite(quad.rect.x) && std::isfinite(quad.rect.width));
}

TEST_F(FrontEndUITuningTest, ValueTextsFollowTheirFormatsAndUnits)
{
    // These texts are printf patterns, so the wording and the number of decimals come from the
    // text table and the code supplies only the arguments.
    AddText(T::k_FINAL_DRIVE_FORMAT, "%.2f (%i %s)");
    AddText(T::k_METRIC_SPEED_UNIT, "km/h");
    AddText(T::k_IMPERIAL_SPEED_UNIT, "mph");
    AddText(T::k_SPRING_FORMAT, "%i N/m (%.1f cm)");
    AddText(T::k_LENGTH_FORMAT, "%.1f cm");
    AddText(T::k_FORMAT_HASHES[5], "%i deg");
    AddText(T::k_FORMAT_HASHES[6], "%.1f deg");
    AddText(T::k_FORMAT_HASHES[2], "%s");   // takes the wrong argument: shown empty
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    struct Case
    {
        T::eFormat format;
        float value;
        bool listener;
        unsigned int metric;
        const char* text;
    };
    // Arguments for %i are cut, so 27.9 reads 27 and 0.99 reads 0, while %.2f rounds 0.456 to
    // 0.46. -1.25 lies exactly between two results and goes to the even one, -1.2. The speed is
    // converted before it is cut: 120.6 mph is 194.1 km/h, whereas 120 would give 193.
    const Case cases[] = {
        {T::k_FORMAT_FINAL_DRIVE, 4.1f, false, 0, "4.10 (0 mph)"},
        {T::k_FORMAT_FINAL_DRIVE, 4.1f, true, 0, "4.10 (120 mph)"},
        {T::k_FORMAT_FINAL_DRIVE, 4.1f, true, 1, "4.10 (194 km/h)"},
        {T::k_FORMAT_FRONT_SPRING, 23456.7f, true, 0, "23456 N/m (31.0 cm)"},
        {T::k_FORMAT_REAR_SPRING, 23456.7f, true, 0, "23456 N/m (29.5 cm)"},
        {T::k_FORMAT_REAR_LENGTH, 0.155f, true, 0, "15.5 cm"},
        {T::k_FORMAT_WING, 27.9f, true, 0, "27 deg"},
        {T::k_FORMAT_ANGLE, -1.25f, true, 0, "-1.2 deg"},
        {T::k_FORMAT_FLOAT, 0.456f, true, 0, "0.46"},
        {T::k_FORMAT_INT, 0.99f, true, 0, "0"},
        {T::k_FORMAT_ANTI_ROLL, 1000.0f, true, 0, ""},
        {T::k_FORMAT_DAMPER, 1000.0f, true, 0, ""},
    };
    GameSaveDataServices& services = GameSaveDataServices::Get();
    // The unit setting belongs to a service shared by the whole process, so it is remembered here
    // and put back after the loop for the tests that follow.
    const unsigned int units = services.m_uAppUnits;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Without a listener there is no top speed to ask for, and the text shows 0 instead of
        // failing.
        tuning->m_pListener = c.listener ? &m_listener : nullptr;
        services.m_uAppUnits = c.metric;
        KeStringT<unsigned short> text;
        tuning->ConvertFormat(text, c.format, c.value);
        EXPECT_EQ(c.text, KeUITestNarrow(text));
    }
    services.m_uAppUnits = units;
}

// Sends controller events to the focus regions of single rows and checks how far each value moves.
TEST_F(FrontEndUITuningTest, ControllerStepsMoveByAHundredthOfTheRange)
{
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    tuning->SetSetup(WithValue(VehicleSetup::k_FRONT_CAMBER, -5.0f), 0);
    Frame();
    // Finds the focus region of a row. m_pUser carries the row number itself, not an address, so
    // it is compared as an integer. 0xFFFFFFFF means the row has no region.
    auto regionOf = [&](unsigned int row) {
        for (unsigned int i = 0; i < tuning->m_focusRegions.GetCount(); ++i)
            if (uintptr_t(tuning->m_focusRegions[i].m_pUser) == row)
                return i;
        return 0xFFFFFFFFu;
    };
    struct Case
    {
        unsigned int row;
        float a, b;
        float before, after;
    };
    // The spring and the colour start from whatever the setup gives them, so their starting points
    // are read here and the cases state only the change.
    const float spring = tuning->m_entries[19].GetValue();
    const float colour = tuning->m_entries[1].m_knob;
    // The first three cases continue from each other. One camber step is 0.1, so a = 1 goes from
    // -5.0 to -4.9, and b = 0.1 moves five steps to -4.4. The spring moves 400, a hundredth of the
    // table's 40000, although its working range is 50000 wide.
    const Case cases[] = {
        {13, 1.0f, 0.0f, -5.0f, -4.9f},
        {13, 0.0f, 0.1f, -4.9f, -4.4f},
        {13, -1.0f, 0.0f, -4.4f, -4.5f},
        {19, 1.0f, 0.0f, spring, spring + 400.0f},
        {1, -1.0f, 0.0f, colour, colour - 0.01f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row);
        const unsigned int region = regionOf(c.row);
        ASSERT_NE(0xFFFFFFFFu, region);
        KeUIFocusEvent event;
        event.m_uType = 1;
        event.m_values[2] = c.a;
        event.m_values[4] = c.b;
        const float before = c.row == 1 ? tuning->m_entries[1].m_knob : tuning->m_entries[c.row].GetValue();
        EXPECT_NEAR(c.before, before, 1e-3f);
        EXPECT_EQ(1u, tuning->OnFocusEvent(event, region));
        const float after = c.row == 1 ? tuning->m_entries[1].m_knob : tuning->m_entries[c.row].GetValue();
        EXPECT_NEAR(c.after, after, 1e-2f);
    }
    // An event with no movement returns 0, where the moves above return 1.
    KeUIFocusEvent still;
    still.m_uType = 1;
    EXPECT_EQ(0u, tuning->OnFocusEvent(still, regionOf(13)));
    // Focusing a row scrolls its track to 45 % of the height.
    tuning->OnFocusGained(regionOf(26));
    EXPECT_EQ(26u, tuning->m_focusedRow);
    // The target is read because no frame has run since the focus changed, so the list itself need
    // not have moved yet.
    EXPECT_GT(tuning->m_scrollBar.GetTargetScroll(), 0.0f);
}

// A press decides what the following moves do: near a track they drag its knob until release,
// elsewhere they scroll the list.
TEST_F(FrontEndUITuningTest, DraggedKnobFollowsOffItsTrackWithoutScrolling)
{
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    tuning->SetSetup(VehicleSetup(), 0);
    Frame();
    // The entry is held by reference so its knob can be watched as it changes. The rectangle is a
    // copy, which keeps the touch points fixed.
    const T::Entry& bias = tuning->m_entries[12];
    const KeUIRect track = bias.m_trackRect;
    auto touch = [&](unsigned int type, float x, float y) { TouchAt(*tuning, type, x, y); };
    // Just above the track, within a quarter of its height.
    touch(KeUITouch::eType_Press, track.x + track.width * 0.5f, track.y - track.height * 0.2f);
    EXPECT_EQ(12u, tuning->m_heldKnob);
    m_listener.m_setups.clear();
    // Only x counts once the knob is held: a quarter along the track gives 0.25 even 300 units
    // below it. The brake bias runs from 0 to 1, so the reported value equals the knob.
    touch(KeUITouch::eType_Held, track.x + track.width * 0.25f, track.y + 300.0f);
    EXPECT_NEAR(0.25f, bias.m_knob, 1e-4f) << "the finger left the track and still moves the knob";
    EXPECT_EQ(0.0f, tuning->m_scrollBar.GetScrollOffset());
    ASSERT_EQ(1u, m_listener.m_setups.size());
    EXPECT_NEAR(0.25f, m_listener.m_setups[0].GetParamF32(VehicleSetup::k_BRAKE_BIAS), 1e-4f);
    // Far to the left of the track the knob stops at 0 and does not go negative.
    touch(KeUITouch::eType_Held, track.x - 500.0f, track.y);
    EXPECT_EQ(0.0f, bias.m_knob);
    touch(KeUITouch::eType_Release, track.x - 500.0f, track.y);
    EXPECT_EQ(T::k_NONE, tuning->m_heldKnob);

    // Half a track height above: the list scrolls instead.
    touch(KeUITouch::eType_Press, track.x + 10.0f, track.y - track.height * 0.3f - 5.0f);
    EXPECT_EQ(T::k_NONE, tuning->m_heldKnob);
    // The press was more than a quarter of the track height away, so no knob is held. Moving up by
    // 100 units then scrolls the list forward.
    touch(KeUITouch::eType_Held, track.x + 10.0f, track.y - track.height * 0.3f - 105.0f);
    EXPECT_GT(tuning->m_scrollBar.GetScrollOffset(), 0.0f);
    touch(KeUITouch::eType_Release, track.x + 10.0f, 0.0f);
}
// An icon acts on release, and only if the release is on the icon that was pressed.
TEST_F(FrontEndUITuningTest, InfoIconsOpenTheirRowsBox)
{
    PanelOverlayScope overlay;
    for (unsigned int r = 2; r < T::k_ROW_COUNT; ++r)
        if (T::k_SETUPS[r].m_infoId)
            AddText(T::k_SETUPS[r].m_infoId, "Info");
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    tuning->SetSetup(VehicleSetup(), 0);
    Frame();
    const unsigned int row = 12;
    const KeUIRect icon = tuning->m_entries[row].m_iconRect;
    // An icon that was not laid out would have no width, and the touches below would then aim at
    // nothing.
    ASSERT_GT(icon.width, 0.0f);
    auto touch = [&](unsigned int type, float x, float y) { TouchAt(*tuning, type, x, y); };
    const float x = icon.x + icon.width * 0.5f;
    const float y = icon.y + icon.height * 0.5f;
    // Released elsewhere: nothing.
    touch(KeUITouch::eType_Press, x, y);
    EXPECT_EQ(row, tuning->m_heldInfo);
    touch(KeUITouch::eType_Release, x - 300.0f, y);
    EXPECT_TRUE(overlay.Boxes().empty());
    // Released on the icon: the row's label over its information, as a tuning box.
    touch(KeUITouch::eType_Press, x, y);
    touch(KeUITouch::eType_Release, x, y);
    const std::vector<unsigned int> box = {T::k_SETUPS[row].m_labelId, T::k_SETUPS[row].m_infoId, 8u};
    EXPECT_EQ((std::vector<std::vector<unsigned int>>{box}), overlay.Boxes());
    // A controller's confirm on a focused row opens it too, and is left to others.
    unsigned int region = 0;
    while (region < tuning->m_focusRegions.GetCount() &&
           reinterpret_cast<uintptr_t>(tuning->m_focusRegions[region].m_pUser) != row)
        ++region;
    KeUIFocusEvent confirm;
    confirm.m_uType = KeUITouch::eType_Release;
    EXPECT_EQ(0u, tuning->OnFocusEvent(confirm, region));
    // The same box is listed twice now, once from the touch and once from the confirm.
    EXPECT_EQ((std::vector<std::vector<unsigned int>>{box, box}), overlay.Boxes());
}

// The panel keeps its layout between frames and lays out again only when something it shows has
// changed. Several of the changes are made outside the panel, in the units, the listener or the
// text table, with no call to tell it, so it must notice them by itself.
TEST_F(FrontEndUITuningTest, UnchangedFramesKeepTheirLayoutAndEveryChangeReachesTheScreen)
{
    AddText(T::k_FINAL_DRIVE_FORMAT, "%.2f (%i %s)");
    AddText(T::k_METRIC_SPEED_UNIT, "km/h");
    AddText(T::k_IMPERIAL_SPEED_UNIT, "mph");
    FrontEndUITuning* tuning = BuildTuning();
    ASSERT_NE(nullptr, tuning);
    GameSaveDataServices& services = GameSaveDataServices::Get();
    const unsigned int units = services.m_uAppUnits;
    services.m_uAppUnits = 0;
    tuning->SetSetup(WithValue(VehicleSetup::k_FINAL_DRIVE, 4.1f), 0);
    auto drawn = [&] {
        std::vector<std::string> texts;
        for (const PanelDrawRecorder::Text& text : m_draws.m_texts)
            texts.push_back(text.text);
        return texts;
    };
    auto shows = [&](const std::string& text) {
        for (const std::string& t : drawn())
            if (t == text)
                return true;
        return false;
    };
    auto finalDriveLabelY = [&] { return tuning->m_entries[8].m_labelRect.y; };
    Frame();
    ASSERT_TRUE(shows("4.10 (120 mph)"));
    const std::vector<std::string> first = drawn();
    const unsigned int layouts = tuning->GetLayoutCount();
    Frame(1.0f / 60.0f);
    EXPECT_EQ(layouts, tuning->GetLayoutCount()) << "nothing changed: no layout";
    EXPECT_EQ(first, drawn()) << "and the same texts drawn";

    // Taken before the list scrolls. By the last case the list has moved 40 units, which is why
    // the touch there subtracts 40 from this y.
    const KeUIRect icon = tuning->m_entries[8].m_iconRect;
    struct Case
    {
        const char* change;
        std::function<void()> apply;
        const char* shown;   // a text the next frame draws; null: only laid out again
        float labelMove;     // of the final drive's label
    };
    // The order matters, as each case keeps the changes before it. The ratio stays 3.50 from the
    // first, km/h stays from the second, and a top speed of 100 mph is 160.9 km/h, cut to 160.
    const Case cases[] = {
        {"a knob stepped", [&] { tuning->SetSetup(WithValue(VehicleSetup::k_FINAL_DRIVE, 3.5f), 0); },
         "3.50 (120 mph)", 0.0f},
        {"units made metric", [&] { services.m_uAppUnits = 1; }, "3.50 (194 km/h)", 0.0f},
        {"the car's top speed", [&] { m_listener.m_topSpeed = 100.0f; }, "3.50 (160 km/h)", 0.0f},
        {"a label's text", [&] { AddText(T::k_SETUPS[8].m_labelId, "Gearing"); }, "Gearing", 0.0f},
        {"a format's text", [&] { AddText(T::k_FINAL_DRIVE_FORMAT, "%.1f (%i %s)"); }, "3.5 (160 km/h)", 0.0f},
        {"the list scrolled", [&] { tuning->m_scrollBar.SetScrollOffset(40.0f); }, nullptr, -40.0f},
        {"an info icon held",
         [&] { TouchAt(*tuning, KeUITouch::eType_Press, icon.x + 2.0f, icon.y - 40.0f + 2.0f); }, nullptr, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        const unsigned int before = tuning->GetLayoutCount();
        const float labelY = finalDriveLabelY();
        c.apply();
        Frame(1.0f / 60.0f);
        // Exactly one more layout is expected: none would leave the old picture on screen, and two
        // would mean work done twice.
        EXPECT_EQ(before + 1, tuning->GetLayoutCount());
        if (c.shown)
        {
            EXPECT_TRUE(shows(c.shown));
        }
        EXPECT_NEAR(labelY + c.labelMove, finalDriveLabelY(), 1e-3f);
        const std::vector<std::string> after = drawn();
        // A second frame with nothing changed shows that the panel has taken in the change and
        // does not lay out again on each following frame.
        Frame(1.0f / 60.0f);
        EXPECT_EQ(before + 1, tuning->GetLayoutCount()) << "the frame after the change lays out nothing";
        EXPECT_EQ(after, drawn());
    }
    EXPECT_EQ(8u, tuning->m_heldInfo);
    services.m_uAppUnits = units;
}
}  // namespace
