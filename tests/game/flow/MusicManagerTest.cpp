// The menu music, heard through OpenAL Soft's loopback device: the test packs
// give the intro and each loop part a pitch of its own, so the captured mix
// tells which one plays when.
#include "game/flow/MusicManager.h"

#include "engine/app/KeAudioLoopbackCapture.h"
#include "engine/app/KeAudioManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr unsigned int k_RATE = 48000;
constexpr float k_FRAME = 1.0f / 60.0f;
constexpr float k_WINDOW = 0.1f;  // s of mix per pitch reading

// The test packs' pitches (Hz): the intro, then parts 1 to 5.
constexpr float k_INTRO_HZ = 440.0f;
constexpr float k_PART_HZ[5] = {262.0f, 523.0f, 659.0f, 784.0f, 988.0f};

class MusicManagerTest : public ::testing::Test
{
protected:
    // Loads pack (none: nothing) and opens audio with a capture of its mix.
    void Open(const char* pack)
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        if (pack)
        {
            m_pack = pack;
            g_pKeResourceManager->LoadResource(KeStringT<char>(pack));
            g_pKeResourceManager->WaitForAllResourcesToLoad();
        }
        m_capture = new KeAudioLoopbackCapture(k_RATE);
        KeAudioManager::Open();
        m_uLoopback = m_capture->Attach();
        m_music = new MusicManager();
    }
    void TearDown() override
    {
        delete m_music;
        KeAudioManager::Close();
        delete m_capture;
        if (g_pKeResourceManager && !m_pack.empty())
            g_pKeResourceManager->UnloadResource(KeStringT<char>(m_pack.c_str()));
        KeResourceManager::Close();
        KeFileManager::Close();
    }

    void Run(float seconds)
    {
        const unsigned int frames = unsigned(seconds / k_FRAME + 0.5f);
        for (unsigned int i = 0; i < frames; ++i)
        {
            m_music->Update(k_FRAME);
            g_pKeAudioManager->Update(k_FRAME);
            m_capture->Capture(k_FRAME);
        }
    }

    // The pitch of each k_WINDOW of the mix captured so far (0 where it is
    // nearly silent), from the left channel's rising zero crossings.
    std::vector<float> Pitches() const
    {
        const std::vector<short>& mix = m_capture->GetSamples();
        const unsigned int window = unsigned(k_WINDOW * float(k_RATE));
        std::vector<float> out;
        for (size_t start = 0; start + size_t(window) * 2 <= mix.size(); start += size_t(window) * 2)
        {
            unsigned int rises = 0;
            double energy = 0.0;
            for (unsigned int i = 1; i < window; ++i)
            {
                const short a = mix[start + (i - 1) * 2], b = mix[start + i * 2];
                rises += a < 0 && b >= 0 ? 1u : 0u;
                energy += double(b) * double(b);
            }
            const bool loud = std::sqrt(energy / window) > 300.0;
            out.push_back(loud ? float(rises) / k_WINDOW : 0.0f);
        }
        return out;
    }

    // Which sound a pitch is: 0 the intro, 1 to 5 the parts, -1 none.
    static int Which(float hz)
    {
        if (hz <= 0.0f)
            return -1;
        if (std::fabs(hz - k_INTRO_HZ) < 25.0f)
            return 0;
        for (int p = 0; p < 5; ++p)
        {
            if (std::fabs(hz - k_PART_HZ[p]) < 25.0f)
                return p + 1;
        }
        return -1;
    }

    // The sounds heard, one entry per run of windows, with each run's length.
    // A window across the change from one sound to the next reads as a pitch
    // between them, perhaps a third sound's, for one window: single-window
    // runs are left out.
    void Runs(std::vector<int>& outSounds, std::vector<unsigned int>& outLengths) const
    {
        std::vector<int> sounds;
        std::vector<unsigned int> lengths;
        for (float hz : Pitches())
        {
            const int sound = Which(hz);
            if (sounds.empty() || sounds.back() != sound)
            {
                sounds.push_back(sound);
                lengths.push_back(0);
            }
            ++lengths.back();
        }
        for (size_t i = 0; i < sounds.size(); ++i)
        {
            if (sounds[i] < 0 || lengths[i] < 2)
                continue;
            if (!outSounds.empty() && outSounds.back() == sounds[i])
            {
                outLengths.back() += lengths[i];
                continue;
            }
            outSounds.push_back(sounds[i]);
            outLengths.push_back(lengths[i]);
        }
    }

    std::string m_pack;
    KeAudioLoopbackCapture* m_capture = nullptr;
    MusicManager* m_music = nullptr;
    unsigned int m_uLoopback = 0;
};
}  // namespace

TEST_F(MusicManagerTest, VolumeEasesAtOnePerSecondAndPausesAtSilence)
{
    Open(nullptr);
    EXPECT_EQ(0u, m_music->GetHasIntro());
    EXPECT_EQ(0u, m_music->GetEffects().GetCount()) << "no effect sounds: an empty group";
    m_music->FadeIn();
    for (unsigned int i = 0; i < 24; ++i)
        m_music->Update(1.0f / 60.0f);
    EXPECT_NEAR(0.4f, m_music->GetVolume(), 1e-4f);
    m_music->FadeOut(0);
    const float expected[] = {0.3f, 0.2f, 0.1f, 0.0f, 0.0f};
    for (float v : expected)
    {
        for (unsigned int i = 0; i < 6; ++i)
            m_music->Update(1.0f / 60.0f);
        EXPECT_NEAR(v, m_music->GetVolume(), 1e-4f);
    }
    EXPECT_EQ(0.0f, m_music->GetVolume()) << "lands exactly on the target";
    EXPECT_EQ(0u, m_music->GetLoop().GetIsPlaying());

    // Without an intro, the jump flag starts the next fade-in at full volume.
    m_music->m_uJumpToTarget = 1;
    m_music->FadeIn();
    m_music->Update(1.0f / 60.0f);
    EXPECT_EQ(1.0f, m_music->GetVolume());
    EXPECT_EQ(0u, m_music->m_uJumpToTarget);
    // With no effect sounds the timer runs out and nothing happens.
    for (unsigned int i = 0; i < 60 * 12; ++i)
        m_music->Update(1.0f / 60.0f);
    EXPECT_EQ(0u, m_music->GetEffects().GetAnyPlaying());
}

TEST_F(MusicManagerTest, PartOnePlaysOnceThenThePartsWanderAlongTheirLinks)
{
    Open("data/musictest/database.res");
    if (!m_uLoopback)
        GTEST_SKIP() << "OpenAL Soft loopback device not available";
    ASSERT_EQ(1u, m_music->GetHasIntro());
    for (unsigned int part = 2; part <= 5; ++part)
        ASSERT_NE(nullptr, m_music->GetPart(part)) << part;
    m_music->FadeIn();
    Run(30.0f);
    std::vector<int> sounds;
    std::vector<unsigned int> lengths;
    Runs(sounds, lengths);
    ASSERT_GT(sounds.size(), 20u);
    EXPECT_EQ(0, sounds[0]) << "the intro first";
    EXPECT_EQ(1, sounds[1]) << "then part 1";
    const bool allowed[6][6] = {
        {false, true, false, false, false, false},  // the intro goes to part 1
        {false, false, true, true, true, false},    // 1 -> 2, 3, 4
        {false, false, false, true, true, true},    // 2 -> 5, 3, 4
        {false, false, true, false, true, true},    // 3 -> 5, 4, 2
        {false, false, true, true, false, true},    // 4 -> 5, 3, 2
        {false, false, true, false, true, false},   // 5 -> 4, 2
    };
    for (size_t i = 1; i < sounds.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(allowed[sounds[i - 1]][sounds[i]]) << sounds[i - 1] << " -> " << sounds[i];
        if (i > 1)
        {
            EXPECT_NE(1, sounds[i]) << "part 1 only once";
        }
        // A part repeated at once would be one run of twice the length.
        if (i + 1 < sounds.size())
        {
            EXPECT_LE(lengths[i], 6u);
        }
    }
}

TEST_F(MusicManagerTest, APartInAnotherFormatIsNeverHeard)
{
    Open("data/musictest/otherrate/database.res");
    if (!m_uLoopback)
        GTEST_SKIP() << "OpenAL Soft loopback device not available";
    m_music->FadeIn();
    Run(30.0f);
    std::vector<int> sounds;
    std::vector<unsigned int> lengths;
    Runs(sounds, lengths);
    ASSERT_GT(sounds.size(), 10u);
    for (int sound : sounds)
        EXPECT_NE(4, sound);
}

TEST_F(MusicManagerTest, ImmediateFadeOutRewindsToTheIntro)
{
    Open("data/musictest/database.res");
    if (!m_uLoopback)
        GTEST_SKIP() << "OpenAL Soft loopback device not available";
    m_music->FadeIn();
    Run(3.0f);
    EXPECT_EQ(1u, m_music->GetLoopStarted());
    m_music->FadeOut(0);
    Run(1.5f);
    EXPECT_EQ(0u, m_music->GetLoop().GetIsPlaying()) << "paused at silence";
    m_music->FadeOut(1);
    EXPECT_EQ(0u, m_music->GetLoopStarted());
    const size_t before = m_capture->GetSamples().size();
    m_music->FadeIn();
    Run(0.6f);
    // The first sound that holds for two windows (one window may straddle
    // the silence and the start).
    const std::vector<float> pitches = Pitches();
    int first = -1;
    for (size_t w = before / 2 / unsigned(k_WINDOW * float(k_RATE)); w + 1 < pitches.size() && first < 0; ++w)
    {
        if (Which(pitches[w]) == Which(pitches[w + 1]))
            first = Which(pitches[w]);
    }
    EXPECT_EQ(0, first) << "the intro again";
}

// The game's own music carries the five effect sounds. Each one waits 5 to
// 10 s (the defaults) counted from the end of the last, the wait standing
// still while an effect plays; none plays over the intro.
TEST_F(MusicManagerTest, EffectsComeFiveToTenSecondsAfterTheLastOneEnded)
{
    Open("data/database/database.res");
    if (!m_uLoopback)
        GTEST_SKIP() << "OpenAL Soft loopback device not available";
    ASSERT_EQ(1u, m_music->GetHasIntro());
    ASSERT_EQ(MusicManager::k_EFFECT_COUNT, m_music->GetEffects().GetCount());
    m_music->FadeIn();
    const KeAudioGroup& effects = m_music->GetEffects();
    unsigned int triggers = 0;
    unsigned int frame = 0;
    unsigned int loopFrame = 0;
    unsigned int endedFrame = 0;  // frame on which the last effect was heard to end (0: none yet)
    unsigned int wasPlaying = 0;
    float timerBefore = m_music->GetEffectTimer();
    std::vector<float> waits;
    for (; frame < unsigned(50.0f / k_FRAME); ++frame)
    {
        Run(k_FRAME);
        if (!loopFrame && m_music->GetLoopStarted())
            loopFrame = frame;
        const unsigned int playing = effects.GetAnyPlaying();
        if (effects.GetTriggerCount() != triggers)
        {
            triggers = effects.GetTriggerCount();
            ASSERT_NE(0u, loopFrame) << "an effect over the intro";
            const float timer = m_music->GetEffectTimer();
            EXPECT_GE(timer, 5.0f);
            EXPECT_LE(timer, 10.0f);
            waits.push_back(timer);
            if (endedFrame)
            {
                // Measured from the end of the last effect.
                EXPECT_NEAR(waits[waits.size() - 2], float(frame - endedFrame) * k_FRAME, 3.0f * k_FRAME);
            }
        }
        else if (wasPlaying && playing)
        {
            EXPECT_EQ(timerBefore, m_music->GetEffectTimer()) << "the wait runs on under an effect, frame " << frame;
        }
        if (wasPlaying && !playing)
            endedFrame = frame;
        wasPlaying = playing;
        timerBefore = m_music->GetEffectTimer();
    }
    EXPECT_GE(waits.size(), 3u) << "about one every 8 s after the 3 s intro";
}
