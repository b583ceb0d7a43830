#include "game/vehicle/ServiceCoDriver.h"

#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/game/vehicle/VehicleAudioTestPack.h"

#include <gtest/gtest.h>

namespace
{
// The co-driver's voice through the loopback device, so that whether a line
// is still playing is decided by the test, not by a clock.
class ServiceCoDriverVoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeAudioManager_Platform::ms_uLoopbackRateHz = 22050;
        KeAudioManager::Open();
        if (!g_pKeResourceManager)
        {
            KeResourceManager::Open(KeResourceManagerParams());
            m_openedResources = true;
        }
        if (!g_pKeAudioManager || !g_pKeAudioManager->m_platform.m_uLoopback)
            GTEST_SKIP() << "OpenAL Soft loopback device not available";
    }
    void TearDown() override
    {
        if (m_openedResources)
            KeResourceManager::Close();
        KeAudioManager::Close();
        KeAudioManager_Platform::ms_uLoopbackRateHz = 0;
    }
    bool m_openedResources = false;
};
}  // namespace

TEST_F(ServiceCoDriverVoiceTest, MissingOrBrokenVoiceIsSilentAndCallsStillPass)
{
    const char* const documents[] = {nullptr, "", "<CoDriverRoot vol_mul=\"0.5\"><EasyLeft><line/>", "<Other/>"};
    for (const char* xml : documents)
    {
        SCOPED_TRACE(xml ? xml : "(no document)");
        AudioPack pack;
        if (xml)
            pack.Add("codriver.binary.codriver.xml", xml);
        ASSERT_TRUE(pack.Register());
        ServiceCoDriver coDriver(nullptr);
        coDriver.Create();
        EXPECT_EQ(1.0f, coDriver.m_fVolumeMul);
        coDriver.PushMessage(ServiceCoDriver::EASY_LEFT);
        coDriver.PushMessage(ServiceCoDriver::HARD_RIGHT);
        coDriver.UpdateQueue();
        coDriver.UpdateQueue();
        EXPECT_EQ(0u, coDriver.GetAnyPlaying());
        EXPECT_EQ(2u, coDriver.GetSpoken().size());
    }
}

TEST_F(ServiceCoDriverVoiceTest, OneLineAtATime)
{
    AudioPack pack;
    pack.Add("codriver.binary.codriver.xml",
             "<Doc><CoDriverRoot vol_mul=\"0.8\"><Calls><EasyLeft><line file=\"el1\"/><line file=\"el2\"/></EasyLeft>"
             "<HardRight><line file=\"hr1\"/><line file=\"missing\"/></HardRight></Calls></CoDriverRoot></Doc>");
    for (const char* name : {"codriver.binary.el1.wav", "codriver.binary.el2.wav", "codriver.binary.hr1.wav"})
        pack.AddWav(name);
    ASSERT_TRUE(pack.Register());
    ServiceCoDriver coDriver(nullptr);
    coDriver.Create();
    EXPECT_FLOAT_EQ(0.8f, coDriver.m_fVolumeMul);
    // Types that share a name share the lines; a missing line keeps an empty stream.
    EXPECT_EQ(2u, coDriver.GetVoice(ServiceCoDriver::EASY_LEFT).GetCount());
    EXPECT_EQ(2u, coDriver.GetVoice(ServiceCoDriver::EASY_LEFT_0).GetCount());
    EXPECT_EQ(2u, coDriver.GetVoice(ServiceCoDriver::HARD_RIGHT).GetCount());
    EXPECT_EQ(0u, coDriver.GetVoice(ServiceCoDriver::GRAVEL).GetCount());

    coDriver.PushMessage(ServiceCoDriver::EASY_LEFT);
    coDriver.PushMessage(ServiceCoDriver::MEDIUM_RIGHT);
    coDriver.UpdateQueue();
    ASSERT_EQ(1u, coDriver.GetAnyPlaying());
    unsigned int playing = 0;
    for (unsigned int line = 0; line < 2; ++line)
    {
        KeAudioStream* stream = const_cast<KeAudioGroup&>(coDriver.GetVoice(ServiceCoDriver::EASY_LEFT)).GetStream(line);
        if (stream->GetIsPlaying())
        {
            ++playing;
            EXPECT_FLOAT_EQ(0.8f, stream->m_fGroupVolume);
            EXPECT_EQ(17u, stream->m_uChannel);
        }
    }
    EXPECT_EQ(1u, playing);
    // While a line plays the next call waits, and no collision call is taken.
    coDriver.UpdateQueue();
    EXPECT_EQ(1u, coDriver.GetSpoken().size());
    EXPECT_EQ(1u, coDriver.GetQueueCount());
    coDriver.PushMessage(ServiceCoDriver::SLOW_US_DOWN);
    EXPECT_EQ(1u, coDriver.GetQueueCount());
    // Reset stops the voice; the waiting call is said next.
    coDriver.Reset();
    EXPECT_EQ(0u, coDriver.GetAnyPlaying());
    coDriver.UpdateQueue();
    ASSERT_EQ(2u, coDriver.GetSpoken().size());
    EXPECT_EQ(ServiceCoDriver::MEDIUM_RIGHT, coDriver.GetSpoken()[1]);

    // A line is being said for its own length (0.1 s) in race time, however
    // fast the device plays it, so a run's calls fall on the same frames.
    coDriver.Reset();
    coDriver.PushMessage(ServiceCoDriver::EASY_LEFT);
    coDriver.UpdateQueue();
    ASSERT_EQ(3u, coDriver.GetSpoken().size());
    coDriver.PushMessage(ServiceCoDriver::HARD_LEFT);
    const float frame = 1.0f / 60.0f;
    for (unsigned int i = 0; i < 5; ++i)
        coDriver.Step(frame, 0, 0.0f, 0.0f);
    EXPECT_EQ(1u, coDriver.GetAnyPlaying());
    EXPECT_EQ(3u, coDriver.GetSpoken().size()) << "said before the line before it ended";
    for (unsigned int i = 0; i < 2; ++i)
        coDriver.Step(frame, 0, 0.0f, 0.0f);
    ASSERT_EQ(4u, coDriver.GetSpoken().size());
    EXPECT_EQ(ServiceCoDriver::HARD_LEFT, coDriver.GetSpoken()[3]);
}
