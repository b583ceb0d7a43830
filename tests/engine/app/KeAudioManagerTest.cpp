/*
 * Plays generated WAV images through the audio manager and checks streams, cross fades and groups,
 * mostly on OpenAL Soft's loopback device, where playback advances only when a test renders
 * frames. The fixture opens and closes the global manager around each of its tests. A worker
 * thread refills queued buffers and lists finished sources in real time, while Update on the test
 * thread carries out the stops and moves the channel volumes. Rendered time and worker time are
 * independent, so tests poll for the worker, with a bound, before relying on its result.
 */
#include "engine/app/KeAudioManager.h"

#include "engine/app/KeAudioCrossFade.h"
#include "engine/app/KeAudioCrossFadeStream.h"
#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeAudioStream.h"
#include "tests/engine/app/KeAudioTestWav.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
const unsigned int k_RATE = 22050;

// An audio manager on OpenAL Soft's loopback device: the test pulls the mix itself,
// so what was played can be read back sample by sample.
class KeAudioManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before Open, which creates the loopback device from it.
        KeAudioManager_Platform::ms_uLoopbackRateHz = k_RATE;
        KeAudioManager::Open();
        ASSERT_NE(nullptr, g_pKeAudioManager);
        if (!g_pKeAudioManager->m_platform.m_uLoopback)
            GTEST_SKIP() << "OpenAL Soft loopback device not available";
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp as well. The static rate goes back to 0
        // after Close, because it would otherwise carry over into KeAudioManagerNoDeviceTest,
        // which has no fixture to reset it.
        KeAudioManager::Close();
        KeAudioManager_Platform::ms_uLoopbackRateHz = 0;
    }

    // Mixes frames and returns the peak absolute value of the left channel.
    int RenderPeak(unsigned int frames)
    {
        std::vector<short> out(frames * 2);
        g_pKeAudioManager->m_platform.RenderLoopback(out.data(), frames);
        int peak = 0;
        for (unsigned int i = 0; i < frames; ++i)
            peak = std::max(peak, std::abs((int)out[i * 2]));
        return peak;
    }

    // Waits (bounded) for the worker thread to refill a stream's processed buffers.
    bool WaitForRefill(unsigned int previousCount)
    {
        // Gives up after 2000 sleeps of 1 ms, so a stalled worker fails the test instead of
        // hanging it.
        for (int i = 0; i < 2000; ++i)
        {
            if (g_pKeAudioManager->m_platform.GetWorkerRefillCount() > previousCount)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Asks OpenAL itself, since a source can be stopped or paused there while the stream still
    // reports that it is playing.
    static ALint SourceState(const KeAudioStream& stream)
    {
        ALint state = 0;
        alGetSourcei(stream.GetSourceName(), AL_SOURCE_STATE, &state);
        return state;
    }
};
}

TEST_F(KeAudioManagerTest, FormatsDecideWhetherAStreamPlays)
{
    struct Case
    {
        const char* name;
        unsigned int channels, bits;
        bool plays;
    };
    const Case cases[] = {
        {"16-bit stereo", 2, 16, true}, {"8-bit mono", 1, 8, true},     {"16-bit mono", 1, 16, true},
        {"24-bit", 2, 24, false},       {"4 channels", 4, 16, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeAudioTestWav wav;
        wav.Fmt(c.channels, 44100, c.bits).Data16(4000, 1000);
        KeAudioStream stream;
        // SetFileData accepts even the unplayable formats; the refusal shows at Play, which leaves
        // the stream without a source.
        EXPECT_EQ(1u, stream.SetFileData(wav.Size(), wav.Data()));
        stream.Play();
        EXPECT_EQ(c.plays ? 1u : 0u, stream.GetIsPlaying());
        EXPECT_EQ(c.plays, stream.GetSourceName() != 0);
    }
    KeAudioStream empty;
    EXPECT_EQ(0u, empty.SetFileData(0, nullptr));
    empty.Play();
    EXPECT_EQ(0u, empty.GetIsPlaying());
}

TEST_F(KeAudioManagerTest, ShortOneShotPlaysOnceThenIsStoppedByTheNextUpdate)
{
    KeAudioTestWav wav;
    wav.Fmt(1, k_RATE, 16).Data16(1000, 12000);   // 2000 bytes: shorter than one buffer
    KeAudioStream stream;
    stream.SetFileData(wav.Size(), wav.Data());
    stream.Play();
    ASSERT_EQ(1u, stream.GetIsPlaying());
    g_pKeAudioManager->Update(1.0f / 60.0f);
    EXPECT_GT(RenderPeak(500), 1000);
    // Of 1000 frames 500 are left. They end inside this render, whose peak is ignored, so the next
    // one has to be near silence.
    RenderPeak(2000);
    EXPECT_LT(RenderPeak(2000), 50);
    EXPECT_EQ(AL_STOPPED, SourceState(stream));

    // Reaching the end only puts the source on the stop list, some time later and from the worker.
    // The stream counts as playing until Update on this thread empties the list and releases the
    // source.
    for (int i = 0; i < 2000 && g_pKeAudioManager->m_platform.GetStopListSize() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1u, g_pKeAudioManager->m_platform.GetStopListSize());
    EXPECT_EQ(1u, stream.GetIsPlaying());
    g_pKeAudioManager->Update(1.0f / 60.0f);
    EXPECT_EQ(0u, stream.GetIsPlaying());
    EXPECT_EQ(0u, stream.GetSourceName());
    EXPECT_EQ(0u, g_pKeAudioManager->m_platform.GetStopListSize());
}

TEST_F(KeAudioManagerTest, LoopingStreamWrapsWithinABufferAndIsRefilledByTheWorker)
{
    // 1500 bytes of data: every 8096-byte buffer holds the loop several times over.
    KeAudioTestWav wav;
    // 750 frames are 1500 bytes, so an 8096-byte buffer takes a little over five laps, and a
    // refill has to carry on from the middle of the data.
    wav.Fmt(1, k_RATE, 16).Data16(750, 9000);
    KeAudioStream stream;
    stream.m_params.m_uLoop = 1;
    stream.SetFileData(wav.Size(), wav.Data());
    stream.UpdateAudioParams();
    stream.Play();
    g_pKeAudioManager->Update(1.0f / 60.0f);
    EXPECT_EQ(std::string(".KeAudioStreamThread"), g_pKeAudioManager->m_platform.GetWorkerThreadName());

    // Far more than the two queued buffers (2 x 4048 frames) must keep sounding: the
    // worker unqueues each processed buffer and refills it.
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        // Read before rendering: the worker may refill as soon as a buffer is used up, and a later
        // reading could already include that refill and leave the wait with nothing to see.
        unsigned int before = g_pKeAudioManager->m_platform.GetWorkerRefillCount();
        std::vector<short> out(4048 * 2);
        g_pKeAudioManager->m_platform.RenderLoopback(out.data(), 4048);
        // The minimum, not the peak, exposes a single silent frame. 65536 lies above the absolute
        // value of any short.
        int minAbs = 1 << 16;
        // The mixer ramps a new source's gain up over its first samples.
        for (unsigned int i = round == 0 ? 256 : 0; i < 4048; ++i)
            minAbs = std::min(minAbs, std::abs((int)out[i * 2]));
        EXPECT_GT(minAbs, 1000) << "silence inside a looping stream";
        // Without this wait the next render could outrun the worker and find the queue empty.
        ASSERT_TRUE(WaitForRefill(before));
    }
    EXPECT_EQ(AL_PLAYING, SourceState(stream));
}

TEST_F(KeAudioManagerTest, CrossFadeLayersFollowTheReferenceLevel)
{
    KeAudioTestWav low, high;
    low.Fmt(1, k_RATE, 16).Data16(4000, 10000);
    high.Fmt(1, k_RATE, 16).Data16(4000, 10000);
    KeAudioCrossFade fade;
    fade.CreateStreams(2);
    ASSERT_EQ(2u, fade.GetCount());
    // Each layer has four level and volume pairs, joined by straight lines. Layer 0 falls from 1
    // to 0 between 1000 and 2000 while layer 1 rises, so at 1500 both give 0.5; at 5000, past both
    // last levels, both are 0.
    const float levels[2][4] = {{0, 1000, 2000, 3000}, {1000, 2000, 3000, 4000}};
    const float volumes[2][4] = {{1, 1, 0, 0}, {0, 1, 1, 0}};
    for (unsigned int i = 0; i < 2; ++i)
    {
        KeAudioCrossFadeStream* pLayer = fade.GetLayer(i);
        for (unsigned int k = 0; k < 4; ++k)
        {
            pLayer->m_fLevels[k] = levels[i][k];
            pLayer->m_fVolumes[k] = volumes[i][k];
        }
        pLayer->m_fBaseFrequency = 1000.0f;
    }
    fade.GetLayer(0)->m_pStream->SetFileData(low.Size(), low.Data());
    fade.GetLayer(1)->m_pStream->SetFileData(high.Size(), high.Data());

    struct Case
    {
        float level;
        float v0, v1;
    };
    const Case cases[] = {{500, 1, 0}, {1500, 0.5f, 0.5f}, {2500, 0, 1}, {5000, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        fade.SetVolRefLevel(c.level, 1.0f);
        EXPECT_FLOAT_EQ(c.v0, fade.GetLayer(0)->m_fVolume);
        EXPECT_FLOAT_EQ(c.v1, fade.GetLayer(1)->m_fVolume);
    }

    fade.SetFreqRefLevel(1500.0f);
    // Pitch is the reference level over the layer's base frequency: 1500 / 1000.
    EXPECT_FLOAT_EQ(1.5f, fade.GetLayer(0)->m_fPitch);

    // Disabled: nothing plays. Enabled at 2500: only the high layer plays.
    fade.SetVolRefLevel(2500.0f, 1.0f);
    fade.Update();
    EXPECT_EQ(0u, fade.GetLayer(0)->m_pStream->GetIsPlaying());
    // Enabling applies the current volumes at once, without an Update. The playing layer also
    // loops, which the test itself never asked for.
    fade.SetEnabled(1);
    EXPECT_EQ(0u, fade.GetLayer(0)->m_pStream->GetIsPlaying());
    EXPECT_EQ(1u, fade.GetLayer(1)->m_pStream->GetIsPlaying());
    EXPECT_EQ(1u, fade.GetLayer(1)->m_pStream->m_params.m_uLoop);
    EXPECT_FLOAT_EQ(1.5f, fade.GetLayer(1)->m_pStream->GetAppliedParams().m_fPitch);
    g_pKeAudioManager->Update(1.0f / 60.0f);
    int full = RenderPeak(1000);
    EXPECT_GT(full, 1000);

    // Halfway down the high layer's ramp the mix is half as loud.
    fade.SetVolRefLevel(3500.0f, 1.0f);
    fade.Update();
    g_pKeAudioManager->Update(1.0f / 60.0f);
    // Level 3500 lies midway between 3000 (volume 1) and 4000 (volume 0). These frames are thrown
    // away to let the mixer finish moving to the new gain.
    RenderPeak(4000);
    int half = RenderPeak(1000);
    EXPECT_NEAR((double)full * 0.5, (double)half, full * 0.05);

    // Below the high layer's first level the low layer takes over and the high one stops.
    fade.SetVolRefLevel(500.0f, 1.0f);
    fade.Update();
    EXPECT_EQ(1u, fade.GetLayer(0)->m_pStream->GetIsPlaying());
    EXPECT_EQ(0u, fade.GetLayer(1)->m_pStream->GetIsPlaying());
}

TEST_F(KeAudioManagerTest, GroupsStartDisabledAndTriggerInTurn)
{
    KeAudioTestWav wav;
    wav.Fmt(1, k_RATE, 16).Data16(4000, 5000);
    KeAudioGroup group;
    group.CreateStreams(3);
    for (unsigned int i = 0; i < 3; ++i)
        group.GetStream(i)->SetFileData(wav.Size(), wav.Data());
    group.Trigger(0, 1.0f);
    EXPECT_EQ(0u, group.GetAnyPlaying());

    group.SetEnabled(1);
    std::vector<unsigned int> order;
    for (int i = 0; i < 4; ++i)
    {
        // The index advances before playing, so the first trigger lands on 1, and after 2 it wraps
        // to 0.
        group.TriggerNext(0.5f);
        order.push_back(group.GetLastIndex());
        EXPECT_EQ(1u, group.GetStream(group.GetLastIndex())->GetIsPlaying());
        EXPECT_FLOAT_EQ(0.5f, group.GetStream(group.GetLastIndex())->m_fGroupVolume);
    }
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 0, 1}), order);

    group.TriggerRandom(1.0f);
    EXPECT_EQ(1u, group.GetAnyPlaying());
    group.SetEnabled(0);
    EXPECT_EQ(0u, group.GetAnyPlaying());
    group.Trigger(7, 1.0f);
    EXPECT_EQ(0u, group.GetAnyPlaying());
}

TEST_F(KeAudioManagerTest, ChannelsFadeAtTwoPerSecond)
{
    g_pKeAudioManager->m_fChannelTargets[3] = 0.0f;
    // Each step is 2 / 60 = 1/30, so 29 frames leave about 0.033. The 30th brings it to about zero
    // and the 31st absorbs float rounding; the exact 0 below shows that the fade stops at its
    // target.
    for (int frame = 0; frame < 29; ++frame)
        g_pKeAudioManager->Update(1.0f / 60.0f);
    EXPECT_GT(g_pKeAudioManager->m_fChannelVolumes[3], 0.0f);
    g_pKeAudioManager->Update(1.0f / 60.0f);
    g_pKeAudioManager->Update(1.0f / 60.0f);
    EXPECT_EQ(0.0f, g_pKeAudioManager->m_fChannelVolumes[3]);
    EXPECT_EQ(1.0f, g_pKeAudioManager->m_fChannelVolumes[2]);

    // A stream's gain is volume x group volume x its channel x channel 0.
    KeAudioStream stream;
    stream.m_uChannel = 2;
    stream.m_fVolume = 0.5f;
    stream.m_fGroupVolume = 0.5f;
    // Written directly and not followed by Update, which would move channel 2 back towards its
    // target. The product is 0.5 to the fourth power, 0.0625.
    g_pKeAudioManager->m_fChannelVolumes[2] = 0.5f;
    g_pKeAudioManager->m_fChannelVolumes[0] = 0.5f;
    stream.UpdateAudioParams();
    EXPECT_FLOAT_EQ(0.0625f, stream.GetAppliedParams().m_fGain);
}

TEST_F(KeAudioManagerTest, GoingInactivePausesSourcesAndSlowsTheWorker)
{
    KeAudioTestWav wav;
    wav.Fmt(1, k_RATE, 16).Data16(4000, 5000);
    KeAudioStream stream;
    stream.m_params.m_uLoop = 1;
    stream.SetFileData(wav.Size(), wav.Data());
    stream.Play();
    g_pKeAudioManager->OnSetActive(0);
    // Paused sources use up no buffers, so the worker can wait 256 ms between passes instead of
    // 16.
    EXPECT_EQ(256u, g_pKeAudioManager->m_platform.GetSleepIntervalMs());
    EXPECT_EQ(AL_PAUSED, SourceState(stream));
    EXPECT_EQ(1u, stream.GetIsPlaying());
    g_pKeAudioManager->OnSetActive(1);
    EXPECT_EQ(16u, g_pKeAudioManager->m_platform.GetSleepIntervalMs());
    EXPECT_EQ(AL_PLAYING, SourceState(stream));
}

TEST(KeAudioManagerNoDeviceTest, WithoutAnOutputTheManagerStaysSilent)
{
    // ALSOFT_DRIVERS names a backend that does not exist: no device opens.
    const char* pOld = std::getenv("ALSOFT_DRIVERS");
    // Copied because setenv may invalidate the pointer that getenv returned; pOld is only tested
    // for null afterwards.
    std::string old = pOld ? pOld : "";
    setenv("ALSOFT_DRIVERS", "nosuchbackend", 1);
    KeAudioManager::Open();
    ASSERT_NE(nullptr, g_pKeAudioManager);
    KeAudioTestWav wav;
    wav.Fmt(1, 22050, 16).Data16(100, 5);
    {
        // The inner scope destroys the stream while the manager still exists.
        KeAudioStream stream;
        stream.SetFileData(wav.Size(), wav.Data());
        stream.Play();
        g_pKeAudioManager->Update(1.0f / 60.0f);
        if (!g_pKeAudioManager->m_platform.HasContext())
        {
            EXPECT_EQ(0u, stream.GetIsPlaying());
        }
    }
    KeAudioManager::Close();
    EXPECT_EQ(nullptr, g_pKeAudioManager);
    if (pOld)
        setenv("ALSOFT_DRIVERS", old.c_str(), 1);
    else
        unsetenv("ALSOFT_DRIVERS");
}
