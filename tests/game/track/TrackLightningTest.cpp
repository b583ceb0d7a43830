/*
 * Checks how a track turns its stage's lighting into lightning flashes, light values, a sky
 * rotation and a lens flare, by calling the track directly and reading its fields. The fixture
 * owns the lighting definition and the stage, and UseStage links them to the track and resets it
 * before a test relies on heading or lightning. From there a flash runs through
 * StartLightningFlash and repeated Update calls, which set the flash value and count lighting
 * messages. ApplyLightMessage is also called alone, to check how one flash strength becomes fill
 * light, sun and sky colour.
 */
#include "game/track/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// A track on a stage of its own, with a lighting definition the test owns,
// and no databases: the lighting, lightning and sky paths only.
class TrackLightningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The intensities 0.4 and 0.6 are the resting values the later tests expect once a flash
        // is over, so changing them here means changing those expectations too.
        m_lighting.m_fAmbientIntensity = 0.4f;
        m_lighting.m_ambientColour = KeCoreColourF32T<0, 1, 2, 3>(0.2f, 0.3f, 0.4f, 1.0f);
        m_lighting.m_fDirectionalIntensity = 0.6f;
        m_stage.m_pLighting = &m_lighting;
    }
    // Reset comes last because it sets the lightning timer from the lighting in use: -1 when
    // lightning is 0, a value from 12 up to 25 when it is 1.
    void UseStage(int lightning, float headingDeg = 90.0f)
    {
        m_lighting.m_lightning = lightning;
        m_lighting.m_fDirectionalHeadingDeg = headingDeg;
        m_track.m_pStage = &m_stage;
        m_track.Reset();
    }

    // The track points at the stage and the stage at the lighting. Members are destroyed in
    // reverse order, so with the track declared last both outlive it.
    LightingDatabase::LightingDef m_lighting;
    TrackDatabase::Stage m_stage;
    Track m_track;
};
}  // namespace

TEST_F(TrackLightningTest, RandomLightningOnlyWhenTheLightingAsks)
{
    UseStage(0);
    EXPECT_FLOAT_EQ(-1.0f, m_track.m_fLightningTimer);
    // 100 updates of 0.5 add up to 50, twice the longest timer of 25, so a strike wrongly
    // scheduled would have come due by now.
    for (int i = 0; i < 100; ++i)
        m_track.Update(0.5f);
    EXPECT_FLOAT_EQ(0.0f, m_track.m_fFlashValue);
    // The debug action flashes whatever the lighting says.
    m_track.StartLightningFlash();
    // The first update samples the curve at its very start, where curve 0 is still 0. Only the
    // second, at about 0.1, can show a positive value.
    m_track.Update(0.1f);
    m_track.Update(0.1f);
    EXPECT_GT(m_track.m_fFlashValue, 0.0f);

    // The timer is random, so one reset could land in range by luck; repeating it makes a wrong
    // bound likelier to show.
    for (int run = 0; run < 20; ++run)
    {
        UseStage(1);
        EXPECT_GE(m_track.m_fLightningTimer, 12.0f);
        EXPECT_LT(m_track.m_fLightningTimer, 25.0f);
    }
}

TEST_F(TrackLightningTest, CurvesPassThroughTheirSamples)
{
    EXPECT_NEAR(1.030733f, Track::GetLightningCurveValue(0, 2.0f / 14.0f), 1e-6f);
    EXPECT_NEAR(0.7013931f, Track::GetLightningCurveValue(1, 8.0f / 14.0f), 1e-6f);
    EXPECT_NEAR(0.9393092f, Track::GetLightningCurveValue(2, 10.0f / 14.0f), 1e-6f);
    EXPECT_FLOAT_EQ(0.0f, Track::GetLightningCurveValue(0, 0.0f));
    // The samples lie 1/14 apart and the scan takes 100 steps between neighbours. The peak of
    // 1.040 falls strictly between samples 2 and 3, above the 1.030733 at sample 2, which straight
    // lines between samples could not give.
    float peak = 0.0f, peakX = 0.0f;
    for (int i = 0; i <= 1400; ++i)
    {
        const float x = float(i) / 1400.0f;
        const float v = Track::GetLightningCurveValue(0, x);
        if (v > peak)
        {
            peak = v;
            peakX = x;
        }
    }
    EXPECT_NEAR(1.040f, peak, 0.002f);
    EXPECT_GT(peakX, 2.0f / 14.0f);
    EXPECT_LT(peakX, 3.0f / 14.0f);
}

TEST_F(TrackLightningTest, AFlashFollowsItsCurveThenPostsOneDarkMessage)
{
    UseStage(0);
    m_track.StartLightningFlash();
    // Set after the start, so the flash lasts exactly 0.6 whatever the start left there.
    m_track.m_fFlashDuration = 0.6f;
    const float dt = 0.05f;
    // Mirrors the flash's age as Update samples it, before the step is added: the first call is
    // compared at almost 0, the second at 0.05 / 0.6.
    float time = 1e-9f;
    while (time <= 0.6f)
    {
        SCOPED_TRACE(time);
        m_track.Update(dt);
        EXPECT_NEAR(Track::GetLightningCurveValue(m_track.m_flashCurve, time / 0.6f), m_track.m_fFlashValue, 1e-5f);
        time += dt;
    }
    // The first update past the end must send strength 0 once, or the lights would stay at the
    // last flash value. The next update sends nothing more.
    const unsigned int before = m_track.m_lightingMessages;
    m_track.Update(dt);
    EXPECT_FLOAT_EQ(0.0f, m_track.m_fFlashValue);
    EXPECT_EQ(before + 1, m_track.m_lightingMessages);
    m_track.Update(dt);
    EXPECT_EQ(before + 1, m_track.m_lightingMessages);
    EXPECT_FLOAT_EQ(0.4f, m_track.m_fillLight.m_fIntensity);
    EXPECT_FLOAT_EQ(0.6f, m_track.m_sunLight.m_fIntensity);
}

TEST_F(TrackLightningTest, LaterThunderIsALaterSound)
{
    // The delay's place between the bounds picks the sound: 3.9 is 2.9 / 3 of the way from 1 to 4,
    // so the second of two, while 1.5 is in the first half. Delays at or past the maximum stay on
    // the last sound. Equal bounds and a count of 0 must still give a valid result.
    const struct
    {
        float delay, minDelay, maxDelay;
        unsigned int count, sound;
    } cases[] = {{3.9f, 1.0f, 4.0f, 2, 1}, {1.5f, 1.0f, 4.0f, 2, 0}, {4.0f, 1.0f, 4.0f, 2, 1},
                 {9.0f, 1.0f, 4.0f, 2, 1}, {2.0f, 2.0f, 2.0f, 2, 0}, {3.0f, 2.0f, 2.0f, 2, 1},
                 {3.9f, 1.0f, 4.0f, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(c.sound, Track::GetThunderSound(c.delay, c.minDelay, c.maxDelay, c.count));
    }
}

TEST_F(TrackLightningTest, FullFlashLightsTheAmbientInTheLightningColour)
{
    UseStage(0);
    m_track.ApplyLightMessage(Track::LightMessage{1.0f});
    EXPECT_EQ(2u, m_track.m_fillLight.m_type);
    EXPECT_NEAR(225.0f / 255.0f, m_track.m_fillLight.m_colour.Red(), 1e-6f);
    EXPECT_NEAR(163.0f / 255.0f, m_track.m_fillLight.m_colour.Green(), 1e-6f);
    EXPECT_NEAR(241.0f / 255.0f, m_track.m_fillLight.m_colour.Blue(), 1e-6f);
    // The flash's 2.5 would light the stage 2.4 times as brightly as a white
    // light: it stops where its strongest channel (blue) is at full white.
    EXPECT_FLOAT_EQ(255.0f / 241.0f, m_track.m_fillLight.m_fIntensity);
    EXPECT_EQ(1u, m_track.m_sunLight.m_type);
    EXPECT_FLOAT_EQ(0.0f, m_track.m_sunLight.m_fIntensity);
    EXPECT_NEAR(225.0f / 255.0f, m_track.m_skyFlashColour.Red(), 1e-6f);

    // A weaker flash stays below white: the stage's ambient blended towards
    // the flash's colour and intensity by its strength.
    m_track.ApplyLightMessage(Track::LightMessage{0.2f});
    // Blending starts from the stage's values, not from the full flash applied before. Blue
    // becomes about 0.509 and intensity 0.82, a product of about 0.42, so the cap at full white
    // does not apply.
    EXPECT_NEAR(0.4f + (241.0f / 255.0f - 0.4f) * 0.2f, m_track.m_fillLight.m_colour.Blue(), 1e-6f);
    EXPECT_NEAR(0.4f * 0.8f + 2.5f * 0.2f, m_track.m_fillLight.m_fIntensity, 1e-6f);
    EXPECT_NEAR(0.6f * 0.8f, m_track.m_sunLight.m_fIntensity, 1e-6f);

    m_track.ApplyLightMessage(Track::LightMessage{0.0f});
    EXPECT_FLOAT_EQ(0.6f, m_track.m_sunLight.m_fIntensity);
    EXPECT_FLOAT_EQ(0.0f, m_track.m_skyFlashColour.Red());
}

TEST_F(TrackLightningTest, TheSkyTurnsWithTheSunHeading)
{
    m_track.m_pSkyDome = KeCoreRefPtr<KeSceneNodeSkyDome>(KeCoreAllocator::New<KeSceneNodeSkyDome>());
    // The dome's turn is the heading minus 90 degrees, so a heading of 90 leaves it unrotated.
    const struct
    {
        float heading;
        float turnDeg;
    } cases[] = {{90.0f, 0.0f}, {0.0f, -90.0f}, {180.0f, 90.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.heading);
        UseStage(0, c.heading);
        m_track.UpdateSkyTransform();
        const KeMatrix4& m = m_track.m_pSkyDome->GetLocalTransform();
        const float a = c.turnDeg * 0.017453292f;
        EXPECT_NEAR(std::cos(a), m.r[0].x, 1e-6f);
        EXPECT_NEAR(-std::sin(a), m.r[0].z, 1e-6f);
        EXPECT_NEAR(std::sin(a), m.r[2].x, 1e-6f);
        EXPECT_NE(0u, m_track.m_pSkyDome->GetWorldDirty());
    }
}

TEST_F(TrackLightningTest, AStageLightDirectionTurnsOnlyThatStage)
{
    UseStage(0, 30.0f);
    m_stage.m_fLightDirectionDeg = 10.0f;
    EXPECT_FLOAT_EQ(10.0f, m_track.GetLightHeadingDeg());
    m_track.OnLightingChanged();
    // The stage's own angle must not be written back into the definition, which other stages could
    // point to as well.
    EXPECT_FLOAT_EQ(30.0f, m_lighting.m_fDirectionalHeadingDeg);
    // The sun points along its heading of 10 degrees.
    const KeVector4 d = m_track.m_sunLight.m_transform.r[2];
    EXPECT_NEAR(std::atan2(d.x, d.z), 10.0f * 0.017453292f, 1e-5f);
    // A negative angle means the stage has none of its own, so the lighting's 30 applies again.
    m_stage.m_fLightDirectionDeg = -1.0f;
    EXPECT_FLOAT_EQ(30.0f, m_track.GetLightHeadingDeg());
}

TEST_F(TrackLightningTest, ASkyPackIsRequestedOnce)
{
    m_track.LoadSkyDome(KeStringT<char>("skydawn"));
    m_track.LoadSkyDome(KeStringT<char>("skydawn"));
    m_track.LoadSkyDome(KeStringT<char>("skynight"));
    // Three requests leave two entries, since the repeated name adds none. Entries hold the full
    // pack path, not the bare name.
    ASSERT_EQ(2u, m_track.m_loadedFiles.GetCount());
    EXPECT_TRUE(m_track.m_loadedFiles[0] == "data/styles/sky/skydawn.res");
}

TEST_F(TrackLightningTest, TheFlareDocumentNamesItsTexture)
{
    // The element is found at any depth, but a missing or empty texture, another element name or
    // an unclosed tag counts as not found.
    const struct
    {
        const char* xml;
        unsigned int found;
        const char* texture;
    } cases[] = {
        {"<LensFlare texture=\"genericfx.texture.flare\"/>", 1, "genericfx.texture.flare"},
        {"<Sky><Sun><LensFlare texture=\"a.texture.b\" size=\"2\"/></Sun></Sky>", 1, "a.texture.b"},
        {"<LensFlare size=\"2\"/>", 0, ""},
        {"<LensFlare texture=\"\"/>", 0, ""},
        {"<Flare texture=\"x\"/>", 0, ""},
        {"<LensFlare texture=\"x\"", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        // Starts with text so that a failed read is seen to clear the output rather than leave the
        // old name in it.
        KeStringT<char> texture("stale");
        EXPECT_EQ(c.found, Track::ReadLensFlare(c.xml, unsigned(std::strlen(c.xml)), texture));
        EXPECT_STREQ(c.texture, texture.GetText() ? texture.GetText() : "");
    }
    // Without the document the stage has no flare and placing it does nothing.
    EXPECT_EQ(0u, m_track.CreateLensFlare());
    m_track.UpdateLensFlare(KeVector4(1, 2, 3, 1), 100.0f);
    EXPECT_EQ(0u, m_track.m_lensFlare.m_exists);
}

TEST_F(TrackLightningTest, TheFlareSitsOnTheDomeTowardTheSun)
{
    UseStage(0, 90.0f);
    m_track.m_lensFlare.m_exists = 1;
    m_track.UpdateLensFlare(KeVector4(10.0f, 0.0f, 0.0f, 1.0f), 100.0f);
    // Heading 90: the sun shines along +x, so the flare sits at -x, raised by
    // the default sun elevation of 30 degrees.
    const KeVector4 p = m_track.m_lensFlare.m_transform.r[3];
    // With the camera at x = 10 and a radius of 100, the flare lands near x = -76.6, y = 50.
    EXPECT_NEAR(10.0f - 100.0f * std::cos(0.5235988f), p.x, 1e-3f);
    EXPECT_NEAR(100.0f * std::sin(0.5235988f), p.y, 1e-3f);
    EXPECT_NEAR(0.0f, p.z, 1e-3f);
    EXPECT_FLOAT_EQ(1.0f, p.w);
}

TEST_F(TrackLightningTest, TheFlareNodeTakesThePlaceColourAndSunDirection)
{
    UseStage(0, 90.0f);
    m_track.m_lensFlare.m_exists = 1;
    m_track.m_lensFlareNode = KeCoreAllocator::New<KeSceneNodeLightFlares>();
    ASSERT_NE(nullptr, m_track.m_lensFlareNode->AddFlare(KeCoreRefPtr<KeRenderTexture>()));
    m_track.UpdateLensFlare(KeVector4(10.0f, 0.0f, 0.0f, 1.0f), 100.0f);
    const KeSceneNodeLightFlares::Flare& flare = *m_track.m_lensFlareNode->GetFlare(0);
    // The node's flare must take the same position row that UpdateLensFlare computed for the
    // track.
    EXPECT_EQ(m_track.m_lensFlare.m_transform.r[3], flare.m_transform.r[3]);
    // Row 2 is where the sun shines: from the flare's place back past the camera.
    EXPECT_NEAR(std::cos(0.5235988f), flare.m_transform.r[2].x, 1e-4f);
    EXPECT_NEAR(-std::sin(0.5235988f), flare.m_transform.r[2].y, 1e-4f);
    EXPECT_FLOAT_EQ(m_track.m_lensFlare.m_colour.Red(), flare.m_colour[0]);
    EXPECT_FLOAT_EQ(1.0f, flare.m_intensity);
    m_track.m_lensFlareNode = nullptr;
}
