/*
 * Pins down the text and icon choices of GlobalUI's static helpers: race times, long durations,
 * finishing positions and weather icons. Each test walks a table of inputs and exact expected
 * results, with the edge cases (infinities, NaN, huge values, unknown weather) beside the ordinary
 * ones. The helpers that make text write into a string the caller passes in.
 */
#include "game/hud/GlobalUI.h"

#include "game/track/LightingDatabase.h"
#include "tests/game/hud/GlobalUITestSupport.h"

#include <gtest/gtest.h>

#include <limits>

TEST(GlobalUITextsTest, RaceTimesReadAsMinutesSecondsAndMilliseconds)
{
    struct Case
    {
        float seconds;
        unsigned int milliseconds, noMinus, plus;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Fractions are cut, not rounded: 59.9999 stays 0:59:999. Minutes don't roll over into hours,
    // so 3600 s reads 60:00:000. The plus flag leaves zero unsigned and doesn't hide a minus.
    // Infinities, NaN and finite values as large as 3.0e38 give dashes, in a shorter form when
    // milliseconds are off.
    const Case cases[] = {
        {65.25f, 1, 0, 0, "1:05:250"},  {65.25f, 0, 0, 0, "1:05"},      {-3.5f, 0, 0, 0, "-0:03"},
        {-3.5f, 0, 1, 0, "0:03"},       {2.0f, 1, 0, 1, "+0:02:000"},   {0.0f, 1, 0, 1, "0:00:000"},
        {59.9999f, 1, 0, 0, "0:59:999"}, {3600.0f, 1, 0, 0, "60:00:000"}, {-1.5f, 1, 0, 1, "-0:01:500"},
        {inf, 1, 0, 0, "- : - - : - - -"}, {-inf, 1, 0, 0, "- : - - : - - -"},
        {std::numeric_limits<float>::quiet_NaN(), 1, 0, 0, "- : - - : - - -"}, {3.0e38f, 1, 0, 0, "- : - - : - - -"},
        {3.0e38f, 0, 0, 0, "- : - -"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        KeStringT<char> out;
        // Old content proves that the result replaces the string instead of being appended.
        out = "old";
        GlobalUI::FormatTime(out, c.seconds, c.milliseconds, c.noMinus, c.plus);
        EXPECT_STREQ(c.text, out.GetText());
    }
}

TEST(GlobalUITextsTest, LongDurationsReadAsHoursMinutesAndSeconds)
{
    struct Case
    {
        float seconds;
        unsigned int noSeconds;
        const char* text;
    };
    const Case cases[] = {{3725.0f, 0, "01:02:05"}, {3725.0f, 1, "01:02:00"}, {-90.0f, 0, "-00:01:30"},
                          {0.0f, 0, "00:00:00"},    {std::numeric_limits<float>::infinity(), 0, "--:--:--"},
                          {1.0e30f, 0, "--:--:--"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        KeStringT<char> out;
        GlobalUI::FormatTimeHoursMinutesSeconds(out, c.seconds, c.noSeconds);
        EXPECT_STREQ(c.text, out.GetText());
    }
}

TEST(GlobalUITextsTest, PositionsAreEnglishOrdinals)
{
    const struct
    {
        unsigned int position;
        // 11, 12 and 13 take "th" although 1, 2 and 3 don't, and the same holds after a hundred:
        // 111th, but 101st.
        const char* text;
    } cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},     {11, "11th"},   {12, "12th"},
                 {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"},   {101, "101st"}, {111, "111th"},
                 {0, "0th"},   {112, "112th"}, {1000, "1000th"}};
    for (const auto& c : cases)
    {
        KeStringT<unsigned short> out;
        GlobalUI::GetPositionString(out, c.position);
        EXPECT_EQ(c.text, GlobalUITestContent::Narrow(out)) << c.position;
    }
}

TEST(GlobalUITextsTest, TheWeatherIconFollowsNightLightningAndWeather)
{
    struct Case
    {
        int night, lightning;
        unsigned int weather;
        const char* icon;
    };
    // Lightning outranks the weather value, by day and by night. The unlisted value 7 falls back
    // to the clear icon.
    const Case cases[] = {
        {0, 0, 0, "WEATHER_ICON_CLEAR"},       {0, 0, 1, "WEATHER_ICON_RAIN"},       {0, 0, 2, "WEATHER_ICON_SNOW"},
        {0, 1, 2, "WEATHER_ICON_STORM"},       {1, 0, 0, "WEATHER_ICON_NIGHT_CLEAR"}, {1, 0, 1, "WEATHER_ICON_NIGHT_RAIN"},
        {1, 1, 0, "WEATHER_ICON_NIGHT_STORM"}, {1, 0, 7, "WEATHER_ICON_NIGHT_CLEAR"},
    };
    LightingDatabase::LightingDef lighting;
    TrackDatabase::Stage stage;
    EXPECT_EQ(0u, GlobalUI::GetWeatherTextureFrom(stage)) << "no lighting, no icon";
    stage.m_pLighting = &lighting;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.icon);
        lighting.m_night = c.night;
        lighting.m_lightning = c.lightning;
        stage.m_weather = c.weather;
        EXPECT_EQ(KeNameHash(c.icon), GlobalUI::GetWeatherTextureFrom(stage));
    }
    // Detaches the local lighting definition before it and the stage are destroyed.
    stage.m_pLighting = nullptr;
}
