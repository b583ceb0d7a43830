// The overlay's shared text formats: times, positions and the weather icon.
#include "game/hud/GlobalUI.h"

#include "engine/core/KeNameHash.h"
#include "game/track/LightingDatabase.h"

#include <cmath>
#include <cstdio>

namespace
{
// Both tables share one order, clear, rain, snow, storm, because GetWeatherTextureFrom picks the
// table first and the place afterwards. A change to one must be made to the other.
const unsigned int k_DAY_HASHES[4] = {KeNameHashConst("WEATHER_ICON_CLEAR"), KeNameHashConst("WEATHER_ICON_RAIN"),
                                      KeNameHashConst("WEATHER_ICON_SNOW"), KeNameHashConst("WEATHER_ICON_STORM")};
const unsigned int k_NIGHT_HASHES[4] = {
    KeNameHashConst("WEATHER_ICON_NIGHT_CLEAR"), KeNameHashConst("WEATHER_ICON_NIGHT_RAIN"),
    KeNameHashConst("WEATHER_ICON_NIGHT_SNOW"), KeNameHashConst("WEATHER_ICON_NIGHT_STORM")};

// The longest time whose minutes (or hours) still fit the formats' int: beyond it
// the conversion would be undefined, so such a time reads as no time at all.
const double k_MAX_SECONDS = 2147483647.0;
}

// Works on the magnitude and puts the sign in front at the end: -75.5 with milliseconds gives
// minute 1, second 15 and 500 ms, so "-1:15:500". Zero gets no sign, even with plusSign. There is
// no hours field: 3600 s reads "60:00".
void GlobalUI::FormatTime(KeStringT<char>& out, float seconds, unsigned int showMilliseconds, unsigned int noMinus,
                          unsigned int plusSign)
{
    const double a = std::fabs((double)seconds);
    if (!std::isfinite(seconds) || a / 60.0 >= k_MAX_SECONDS)
    {
        // The placeholder has the same fields as the time it replaces.
        out = showMilliseconds ? "- : - - : - - -" : "- : - -";
        return;
    }
    const int minutes = (int)std::floor(a / 60.0);
    // In float, as the race clocks count: 59.9999 s must read 59:999, never 60:000.
    const float r = (float)a - (float)minutes * 60.0f;
    const int secs = (int)std::floor(r);
    char text[64];
    if (showMilliseconds)
    {
        // The fraction is cut, not rounded, so the value cannot reach 1000 and need a carry into
        // the seconds.
        const int milliseconds = (int)((r - (float)secs) * 1000.0f);
        std::snprintf(text, sizeof(text), "%i:%02d:%03d", minutes, secs, milliseconds);
    }
    else
        std::snprintf(text, sizeof(text), "%i:%02d", minutes, secs);
    out = text;
    if (seconds < 0.0f && !noMinus)
        out.IntInsert("-", 0);
    if (seconds > 0.0f && plusSign)
        out.IntInsert("+", 0);
}

// The same scheme with hours, in double throughout: 3725 s gives hour 1, 125 s left, minute 2 and
// second 5, so "01:02:05".
void GlobalUI::FormatTimeHoursMinutesSeconds(KeStringT<char>& out, float seconds, unsigned int noSeconds)
{
    const double a = std::fabs((double)seconds);
    if (!std::isfinite(seconds) || a / 3600.0 >= k_MAX_SECONDS)
    {
        out = "--:--:--";
        return;
    }
    const int hours = (int)std::floor(a / 3600.0);
    const double r = a - (double)hours * 3600.0;
    const int minutes = (int)std::floor(r / 60.0);
    // Without seconds the field is still printed, as "00": 3725 s then reads "01:02:00".
    const int secs = noSeconds ? 0 : (int)std::floor(r - (double)minutes * 60.0);
    char text[64];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", hours, minutes, secs);
    out = text;
    if (seconds < 0.0f)
        out.IntInsert("-", 0);
}

// Replaces out with the number and its ending: 21 gives "21st", while 111 has the last two digits
// 11 and so gives "111th".
void GlobalUI::GetPositionString(KeStringT<unsigned short>& out, unsigned int position)
{
    // English ordinals: 11th to 13th of every hundred take "th", like 0.
    const char* suffix = "th";
    const unsigned int lastTwo = position % 100;
    if (lastTwo < 11 || lastTwo > 13)
    {
        switch (position % 10)
        {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%u%s", position, suffix);
    // The loop below appends, so whatever the caller's string held must go first.
    out.IntDeleteAll();
    unsigned short c[2] = {0, 0};
    for (const char* p = text; *p; ++p)
    {
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
}

// Picks day or night first, then the kind of weather. Lightning wins over the stage's weather
// number, and a number other than 1 or 2 shows the clear icon. The result is 0 for a stage without
// lighting.
unsigned int GlobalUI::GetWeatherTextureFrom(const TrackDatabase::Stage& stage)
{
    if (!stage.m_pLighting)
        return 0;
    const unsigned int* table = stage.m_pLighting->m_night ? k_NIGHT_HASHES : k_DAY_HASHES;
    if (stage.m_pLighting->m_lightning)
        return table[3];
    switch (stage.m_weather)
    {
    case 1: return table[1];
    case 2: return table[2];
    default: return table[0];
    }
}
