/*
 * Holds a car's tuning as knob positions from 0 to 1 and converts them to and from a VehicleSetup.
 * OnCreate copies the row table's ranges into m_entries and has to run before SetSetup, which
 * places the knobs within them; UpdateSetupFromKnobs goes the other way. Row 0 is for statistics,
 * row 1 is the paint colour, and row r from 2 up holds tuning value r - 2. The spring ranges
 * depend on mass and suspension length, so they are worked out anew when a setup arrives or a
 * length changes. ConvertFormat turns a value into its printed text.
 */
#include "game/frontend/FrontEndUITuning.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlColourPicker.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUISliderTrack.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cmath>
#include <cstdio>

namespace
{
// Nine stops an eighth apart on the colour slider: black, six hues, red again and white. Red
// stands at both 1 and 7 so that the hues run from it to black on one side and back round to it
// before white on the other.
const KeUIControlBase::Colour k_COL_BLENDS[9] = {
    KeUIControlBase::Colour(0, 0, 0, 1), KeUIControlBase::Colour(1, 0, 0, 1), KeUIControlBase::Colour(1, 1, 0, 1),
    KeUIControlBase::Colour(0, 1, 0, 1), KeUIControlBase::Colour(0, 1, 1, 1), KeUIControlBase::Colour(0, 0, 1, 1),
    KeUIControlBase::Colour(1, 0, 1, 1), KeUIControlBase::Colour(1, 0, 0, 1), KeUIControlBase::Colour(1, 1, 1, 1),
};
// Pairs of a suspension length row and the spring row whose range follows it:
// the rear, then the front.
const unsigned int k_LENGTH_INDEX[2] = {18, 17};
// Both tables hold row numbers, which are two higher than the tuning value numbers VehicleSetup
// uses.
const unsigned int k_STIFF_INDEX[2] = {23, 19};

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Truncated toward zero as a signed integer; what the C conversion would give,
// without its undefined behaviour for values out of range or not finite.
int Truncate(float value)
{
    // A value that is not a number is unequal even to itself, and it would pass both range tests
    // below.
    if (!(value == value))
        return 0;
    // As a float this constant rounds up to 2147483648. The next float below it is 2147483520,
    // which still fits an int, so the comparison lets nothing through that the cast cannot hold.
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return int(value);
}
}  // namespace

// The order matters: tuning value i sits in row i + 2, and the code also names rows by number,
// such as 2 for the mass, 10 and 11 for the wings, 17 and 18 for the lengths, and 19 and 23 for
// the springs. Inserting a row means changing all of those. The spring ranges here are starting
// values that ValidateSuspensionParams replaces.
const FrontEndUITuning::SetupRow FrontEndUITuning::k_SETUPS[k_ROW_COUNT] = {
    {0x52534F95u, 0, 0, k_FORMAT_FLOAT, 0.0f, 0.0f, 0, ""},
    {0x33899C8Fu, 0, 0, k_FORMAT_INT, 0.0f, 1.0f, 0, ""},
    {0, 0, 0x77AEC011u, k_FORMAT_FLOAT, 500.0f, 2000.0f, 0, "Mass"},
    {0, 0, 0, k_FORMAT_FLOAT, 0.4f, 3.0f, 0, "Inertia X"},
    {0, 0, 0, k_FORMAT_FLOAT, 0.4f, 3.0f, 0, "Inertia Y"},
    {0, 0, 0, k_FORMAT_FLOAT, 0.4f, 3.0f, 0, "Inertia Z"},
    {0, 0, 0, k_FORMAT_FLOAT, 0.3f, 0.7f, 0, "COM Ratio"},
    {0, 0, 0, k_FORMAT_FLOAT, 0.0f, 0.5f, 0, "COM Height"},
    {0x4B83B836u, 0xF8CB9F63u, 0, k_FORMAT_FINAL_DRIVE, 3.25f, 4.75f, 0, ""},
    {0x6F53B5F8u, 0xA3E3FE28u, 0, k_FORMAT_FLOAT, 0.0f, 1.0f, 0, ""},
    {0x54583E42u, 0x9C80885Au, 0xE992CE8Bu, k_FORMAT_WING, 10.0f, 45.0f, 0, ""},
    {0x1B9705A1u, 0x9C80885Au, 0, k_FORMAT_WING, 10.0f, 45.0f, 0, ""},
    {0xB68B6528u, 0xEDE91E98u, 0x94441A03u, k_FORMAT_FLOAT, 0.0f, 1.0f, 0, ""},
    {0x252D466Bu, 0x255251A9u, 0, k_FORMAT_ANGLE, -10.0f, 0.0f, 0, ""},
    {0x18D7DD7Cu, 0x255251A9u, 0, k_FORMAT_ANGLE, -10.0f, 0.0f, 0, ""},
    {0x37F0733Du, 0x369689E3u, 0, k_FORMAT_ANGLE, -2.0f, 2.0f, 0, ""},
    {0x26218AC4u, 0x369689E3u, 0, k_FORMAT_ANGLE, -2.0f, 2.0f, 0, ""},
    {0xEDEA7DC0u, 0xAD19F869u, 0, k_FORMAT_FRONT_LENGTH, 0.075f, 0.25f, 0, ""},
    {0xEDEA7DC0u, 0xAD19F869u, 0, k_FORMAT_REAR_LENGTH, 0.075f, 0.25f, 0, ""},
    {0x2F0C3461u, 0x38492026u, 0xEFA57D88u, k_FORMAT_FRONT_SPRING, 10000.0f, 50000.0f, 0, ""},
    {0xEBABCDF4u, 0x58FE3EF5u, 0, k_FORMAT_ANTI_ROLL, 0.0f, 50000.0f, 0, ""},
    {0x3C4E4A35u, 0x4FDEFBADu, 0, k_FORMAT_DAMPER, 500.0f, 7500.0f, 0, ""},
    {0xB9BCA375u, 0x1113E6CCu, 0, k_FORMAT_DAMPER, 500.0f, 7500.0f, 0, ""},
    {0x2F0C3461u, 0x38492026u, 0x0D8FD2FBu, k_FORMAT_REAR_SPRING, 10000.0f, 50000.0f, 0, ""},
    {0xEBABCDF4u, 0x58FE3EF5u, 0, k_FORMAT_ANTI_ROLL, 0.0f, 50000.0f, 0, ""},
    {0x3C4E4A35u, 0x4FDEFBADu, 0, k_FORMAT_DAMPER, 500.0f, 7500.0f, 0, ""},
    {0xB9BCA375u, 0x1113E6CCu, 0, k_FORMAT_DAMPER, 500.0f, 7500.0f, 0, ""},
};

// Indexed by eFormat. Formats 0 and 1 have fixed patterns in ConvertFormat, and 7 to 11 take their
// string ids from the named constants there, so their places hold 0.
const unsigned int FrontEndUITuning::k_FORMAT_HASHES[12] = {0, 0, 0xACDA7ABBu, 0xD6EF3432u, 0x8CD9CAF1u, 0xBB9A1067u,
                                                            0xD999EC5Cu, 0, 0, 0, 0, 0};

FrontEndUITuning::FrontEndUITuning()
    : m_pListener(nullptr), m_showStats(0), m_rowHeight(64), m_colourRowHeight(32), m_infoTexture(0xD675A4B7u),
      m_infoPressedTexture(0x1FCF22C2u), m_infoSize(0), m_knobTexture(0x2AD223D1u), m_knobHeldTexture(0x4830C22Au),
      m_defaultTexture(0xE19139BDu), m_capWidth(0.0f), m_defaultWidth(16.0f), m_heldKnob(k_NONE),
      m_focusedRow(k_NONE), m_heldInfo(k_NONE), m_maxScroll(0.0f), m_layoutCount(0)
{
    for (unsigned int i = 0; i < 6; ++i)
    {
        m_sliderTextures[i] = FrontEndUISliderTrack::k_set0[i];
        m_colourSliderTextures[i] = FrontEndUISliderTrack::k_set1[i];
    }
    m_uReceivesTouches = 1;
    m_uFocusable = 1;
}

void FrontEndUITuning::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    FrontEndUISliderTrack::MeasureTextures(m_infoTexture, m_sliderTextures[0], m_defaultTexture, m_infoSize, m_capWidth,
                                           m_defaultWidth);
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        // The "%i" conversion also accepts hexadecimal with 0x and octal with a leading 0, so
        // "010" gives 8. A text without a number leaves m_showStats as it was.
        int n = 0;
        if (property.m_key.Compare("knobheld"))
            m_knobHeldTexture = HashValue(property.m_pValue);
        else if (property.m_key.Compare("showstats") && property.m_pValue &&
                 std::sscanf(property.m_pValue, "%i", &n) == 1)
            m_showStats = unsigned(n);
    }
    for (unsigned int r = 0; r < k_ROW_COUNT; ++r)
    {
        Entry& entry = m_entries[r];
        const SetupRow& row = k_SETUPS[r];
        entry.m_sectionId = row.m_sectionId;
        entry.m_min = row.m_min;
        entry.m_max = row.m_max;
        // A hundred steps cross the table's range, which makes 15 for the mass row (500 to 2000).
        // The step is not worked out again when a spring range moves, so the spring rows keep 400.
        entry.m_step = (row.m_max - row.m_min) * 0.01f;
        entry.m_format = row.m_format;
        if (r == 0)
            entry.m_visible = m_showStats ? 1u : 0u;
        else if (r >= 2)
        {
            // A row shows when the setup saves its value and the label has text. Without a manager
            // no label can be read, so the row stays hidden. Row 1 is not touched here and keeps
            // the default of visible.
            bool labelled = false;
            if (g_pKeUIManager)
            {
                KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
                labelled = g_pKeUIManager->GetString(row.m_labelId).GetLength() != 0;
            }
            entry.m_visible = VehicleSetup::GetSavesParam(r - 2) && labelled ? 1u : 0u;
        }
    }
    // The front wing and front length follow their rear rows.
    m_entries[10].m_visible = 0;
    m_entries[17].m_visible = 0;
}

// Works backwards from a colour to its place on the ramp. The lowest byte of the word is red, then
// green, then blue. Pure green has a hue of 1/3, so k is 1 + 6/3 = 3 and the knob 3/8, the green
// stop. Lightness is ignored outside the red and grey case, so a dark and a bright green share one
// knob position.
float FrontEndUITuning::GetColourKnob(unsigned int colourWord)
{
    const Colour rgb(float(colourWord & 0xFFu) / 255.0f, float((colourWord >> 8) & 0xFFu) / 255.0f,
                     float((colourWord >> 16) & 0xFFu) / 255.0f, 1.0f);
    float h = 0.0f;
    float saturation = 0.0f;
    float L = 0.0f;
    KeUIControlColourPicker::RgbToHsl(rgb, h, saturation, L);
    // Reds and greys take the red-to-black or red-to-white ends of the ramp by
    // their lightness; the other hues their place between.
    float k = 0.0f;
    if (h < 0.02f || h > 0.98f)
        k = L <= 0.5f ? 2.0f * L : 2.0f * L + 6.0f;
    else
        k = 1.0f + 6.0f * h;
    return k / 8.0f;
}

KeUIControlBase::Colour FrontEndUITuning::GetColourFromRatios(float ratio, float)
{
    // The clamp keeps both indices within the nine stops. A ratio of 0.3125 gives x = 2.5, so
    // stops 2 and 3 are mixed half and half: yellow and green make (0.5, 1, 0). At a whole x the
    // ceiling equals the floor, so a ratio of 1 reads stop 8 twice and never a tenth one.
    const float x = Clamp(ratio * 8.0f, 0.0f, 8.0f);
    const unsigned int i = unsigned(std::floor(x));
    const unsigned int j = unsigned(std::ceil(x));
    const float f = x - float(i);
    Colour out;
    for (unsigned int c = 0; c < 4; ++c)
        out.c[c] = k_COL_BLENDS[i].c[c] + (k_COL_BLENDS[j].c[c] - k_COL_BLENDS[i].c[c]) * f;
    return out;
}

void FrontEndUITuning::TellListener()
{
    if (m_pListener)
        m_pListener->OnTuningValueChanged(this, m_setup);
}

void FrontEndUITuning::SetSetup(const VehicleSetup& setup, unsigned int keepColour)
{
    // Both values are read before the assignment below overwrites them.
    const unsigned int colour = m_setup.m_uColour;
    const float distance = m_setup.m_fDistance;
    m_setup = setup;
    if (keepColour)
    {
        m_setup.m_uColour = colour;
        m_setup.m_fDistance = distance;
    }
    m_entries[1].m_knob = GetColourKnob(m_setup.m_uColour);
    m_entries[1].m_knobHeight = 0.5f;
    // A value that is not a number (a damaged save or ghost) takes its row's
    // minimum, so that it never reaches the car, the save or a text.
    for (unsigned int i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
    {
        if (!std::isfinite(m_setup.GetParamF32(i)))
            m_setup.SetParamF32(i, m_entries[i + 2].m_min);
    }
    // The first pass places the mass and length knobs, from which ValidateSuspensionParams derives
    // the spring ranges. The second pass then places the spring knobs again, straight from the
    // setup and within the new ranges. With a single pass they would rest on a value read back
    // through the ranges of the previous setup.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (unsigned int i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
        {
            Entry& entry = m_entries[i + 2];
            entry.m_knob = FrontEndUISliderTrack::KnobFromValue(m_setup.GetParamF32(i), entry.m_min, entry.m_max);
        }
        if (pass == 0)
            ValidateSuspensionParams();
    }
    TellListener();
}

void FrontEndUITuning::SetToDefault()
{
    const unsigned int colour = m_setup.m_uColour;
    const float distance = m_setup.m_fDistance;
    m_setup = m_defaultSetup;
    m_setup.m_uColour = colour;
    m_setup.m_fDistance = distance;
    // The colour and the distance are already back in m_setup, so SetSetup need not keep them
    // itself.
    SetSetup(m_setup, 0);
    TellListener();
}

void FrontEndUITuning::UpdateSetupFromKnobs()
{
    // The channels are cut off rather than rounded, so 0.5 becomes 127, and the top byte is set to
    // full alpha. Hidden rows are written back too, which is how the values tied to other rows
    // reach the setup.
    const Colour colour = GetColourFromRatios(m_entries[1].GetValue(), 0.0f);
    const unsigned int red = unsigned(colour.c[0] * 255.0f);
    const unsigned int green = unsigned(colour.c[1] * 255.0f);
    const unsigned int blue = unsigned(colour.c[2] * 255.0f);
    m_setup.m_uColour = red | (green << 8) | (blue << 16) | (0xFFu << 24);
    for (unsigned int i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
        m_setup.SetParamF32(i, m_entries[i + 2].GetValue());
}

// Moves each spring's range to suit the car while keeping its stiffness. With a mass of 1000 and a
// length of 0.115, the minimum is 1000 * 9.81 * 0.25 / 0.1 = 24525 and the maximum 74525. The
// table's shortest length of 0.075 leaves 0.06 to divide by, so the divisor stays positive.
void FrontEndUITuning::ValidateSuspensionParams()
{
    const float mass = m_entries[2].GetValue();
    for (unsigned int p = 0; p < 2; ++p)
    {
        Entry& spring = m_entries[k_STIFF_INDEX[p]];
        // The stiffness has to be read before the range changes, because GetValue depends on m_min
        // and m_max. The knob is then placed anew for that same stiffness.
        const float old = spring.GetValue();
        const float length = m_entries[k_LENGTH_INDEX[p]].GetValue();
        // A quarter of the car's weight compresses the spring by its length less
        // 15 mm at the softest setting.
        spring.m_min = mass * 9.81f * 0.25f / (length - 0.015f);
        spring.m_max = spring.m_min + 50000.0f;
        spring.m_knob = FrontEndUISliderTrack::KnobFromValue(old, spring.m_min, spring.m_max);
    }
}

void FrontEndUITuning::ValidateParam(unsigned int index)
{
    if (index == VehicleSetup::k_REAR_WING)
    {
        // Row 10 is set 5 above row 11, but no higher than the default setup's rear wing. With a
        // default of 30, row 11 at 20 gives 25, and at 28 it gives 30.
        const float target = std::fmin(m_defaultSetup.GetParamF32(VehicleSetup::k_REAR_WING),
                                       m_entries[11].GetValue() + 5.0f);
        m_entries[10].m_knob = FrontEndUISliderTrack::KnobFromValue(target, m_entries[10].m_min, m_entries[10].m_max);
    }
    else if (index == VehicleSetup::k_FRONT_SUSP_LENGTH || index == VehicleSetup::k_REAR_SUSP_LENGTH)
    {
        // The front length shifts from its default by as much as the rear has. With defaults of
        // 0.15 and 0.17, a rear length of 0.19 gives a front length of 0.17.
        const float target = m_defaultSetup.GetParamF32(VehicleSetup::k_FRONT_SUSP_LENGTH) +
                             (m_entries[18].GetValue() - m_defaultSetup.GetParamF32(VehicleSetup::k_REAR_SUSP_LENGTH));
        m_entries[17].m_knob = FrontEndUISliderTrack::KnobFromValue(target, m_entries[17].m_min, m_entries[17].m_max);
        // This has to follow the move of row 17, because it reads both length rows.
        ValidateSuspensionParams();
    }
}

void FrontEndUITuning::ConvertFormat(KeStringT<unsigned short>& outText, eFormat format, float value) const
{
    // Clearing first means that each early return and each rejected pattern below leaves an empty
    // text, not the previous row's.
    outText.IntDeleteAll();
    float topSpeed = 0.0f;
    float frontRest = 0.0f;
    float rearRest = 0.0f;
    if (format >= k_FORMAT_FINAL_DRIVE && format <= k_FORMAT_REAR_SPRING && m_pListener)
        m_pListener->GetVehicleInfo(topSpeed, frontRest, rearRest);
    if (format == k_FORMAT_INT)
    {
        outText.Sprintf("%i", Truncate(value));
        return;
    }
    // Formats past the last one print as plain numbers, which also keeps the index into
    // k_FORMAT_HASHES within its twelve entries.
    if (format > k_FORMAT_REAR_SPRING || format == k_FORMAT_FLOAT)
    {
        outText.Sprintf("%.2f", double(value));
        return;
    }
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    unsigned int id = k_FORMAT_HASHES[format];
    if (format == k_FORMAT_FINAL_DRIVE)
        id = k_FINAL_DRIVE_FORMAT;
    else if (format == k_FORMAT_FRONT_LENGTH || format == k_FORMAT_REAR_LENGTH)
        id = k_LENGTH_FORMAT;
    else if (format == k_FORMAT_FRONT_SPRING || format == k_FORMAT_REAR_SPRING)
        id = k_SPRING_FORMAT;
    const KeStringT<unsigned short> pattern(g_pKeUIManager->GetString(id));
    // A format from the packs is used only when it takes exactly what is passed.
    switch (format)
    {
    case k_FORMAT_ANTI_ROLL:
    case k_FORMAT_DAMPER:
    case k_FORMAT_WING:
        if (GameSaveDataServices::FormatTakes(pattern, "d"))
            outText.Sprintf(pattern.GetText(), Truncate(value));
        break;
    case k_FORMAT_UNUSED:
    case k_FORMAT_ANGLE:
        if (GameSaveDataServices::FormatTakes(pattern, "f"))
            outText.Sprintf(pattern.GetText(), double(value));
        break;
    case k_FORMAT_FINAL_DRIVE:
    {
        const bool metric = GameSaveDataServices::Get().m_uAppUnits != 0;
        // A top speed of 100 mph becomes 160.9 and is printed as 160 in metric units.
        const float speed = topSpeed * (metric ? k_MPH_TO_KMH : 1.0f);
        const KeStringT<unsigned short> unit(
            g_pKeUIManager->GetString(metric ? k_METRIC_SPEED_UNIT : k_IMPERIAL_SPEED_UNIT));
        if (GameSaveDataServices::FormatTakes(pattern, "fds"))
            outText.Sprintf(pattern.GetText(), double(value), Truncate(speed), unit.GetText());
        break;
    }
    case k_FORMAT_FRONT_LENGTH:
    case k_FORMAT_REAR_LENGTH:
        // Lengths are held in metres and printed in centimetres, so 0.125 becomes 12.5.
        if (GameSaveDataServices::FormatTakes(pattern, "f"))
            outText.Sprintf(pattern.GetText(), double(value * 100.0f));
        break;
    case k_FORMAT_FRONT_SPRING:
    case k_FORMAT_REAR_SPRING:
    {
        const float rest = format == k_FORMAT_FRONT_SPRING ? frontRest : rearRest;
        if (GameSaveDataServices::FormatTakes(pattern, "df"))
            outText.Sprintf(pattern.GetText(), Truncate(value), double(rest * 100.0f));
        break;
    }
    default:
        break;
    }
}
