/*
 * Takes option maps through KePackSound to finished WAV bytes and decodes those bytes again to
 * judge them. Read turns options into a Recipe, Synthesise turns the Recipe into bytes, and U32At
 * and SampleAt pick header fields and samples back out. The last test goes the other way: wrong
 * options and wrong manifest words must be refused with a message that names them.
 */
#include "tools/kepack/KePackSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Builds the value byte by byte, lowest first, so the result does not depend on the host's byte
// order or on alignment. The caller must make sure that at + 3 lies inside the vector.
uint32_t U32At(const std::vector<uint8_t>& w, size_t at)
{
    return uint32_t(w[at]) | uint32_t(w[at + 1]) << 8 | uint32_t(w[at + 2]) << 16 | uint32_t(w[at + 3]) << 24;
}

int16_t SampleAt(const std::vector<uint8_t>& w, size_t i)
{
    // Samples start behind the 44 header bytes, so sample 12 is bytes 68 and 69. Going through
    // uint16_t keeps the bit pattern: 0xFFFF comes out as -1.
    return int16_t(uint16_t(w[44 + 2 * i] | w[45 + 2 * i] << 8));
}

KePackSound::Recipe Read(const std::map<std::string, std::string>& options)
{
    KePackSound::Recipe r;
    std::string error;
    EXPECT_EQ(1u, KePackSound::ReadRecipe(options, r, error)) << error;
    return r;
}
}  // namespace

TEST(KePackSoundTest, RecipeMakesA16BitMonoWav)
{
    const std::vector<uint8_t> wav = KePackSound::Synthesise(Read({{"length", "0.5"}, {"freq", "441"}, {"gain", "0.5"}}));
    // Half a second at 22050 Hz is 11025 samples of two bytes. It is an ASSERT because the reads
    // below index the vector unchecked.
    ASSERT_EQ(44u + 2u * 11025u, wav.size());
    EXPECT_EQ(0, std::memcmp(wav.data(), "RIFF", 4));
    EXPECT_EQ(wav.size() - 8, U32At(wav, 4));
    EXPECT_EQ(0, std::memcmp(wav.data() + 8, "WAVEfmt ", 8));
    // Two 16-bit fields are read as one word: the low half is at byte 20, the high half at 22.
    EXPECT_EQ(1u, U32At(wav, 20) & 0xFFFF);          // PCM
    EXPECT_EQ(1u, U32At(wav, 20) >> 16);             // mono
    EXPECT_EQ(22050u, U32At(wav, 24));
    EXPECT_EQ(16u, U32At(wav, 32) >> 16);            // bits per sample
    EXPECT_EQ(0, std::memcmp(wav.data() + 36, "data", 4));
    EXPECT_EQ(2u * 11025u, U32At(wav, 40));
    // A pure tone at gain 0.5: peaks near half scale, a quarter period (12.5
    // samples at 441 Hz) after the start.
    int peak = 0;
    for (size_t i = 0; i < 11025; ++i)
        peak = std::max(peak, std::abs(int(SampleAt(wav, i))));
    EXPECT_NEAR(16384, peak, 40);
    // Sample 12 is at 0.24 of a cycle, where the sine is 0.998, so about 16352 is due.
    EXPECT_NEAR(16384, SampleAt(wav, 12), 400);
}

TEST(KePackSoundTest, LoopsJoinAndEnvelopesFade)
{
    // A loop keeps whole cycles: its last sample leads into its first.
    const std::vector<uint8_t> loop =
        KePackSound::Synthesise(Read({{"length", "0.3"}, {"freq", "123"}, {"loop", "1"}, {"gain", "0.8"}}));
    const size_t n = (loop.size() - 44) / 2;
    const float step = std::fabs(float(SampleAt(loop, 0)) - float(SampleAt(loop, n - 1)));
    // The bound is the steepest step of a 130 Hz sine at this gain, about 971. Uncorrected, 0.3 s
    // of 123 Hz is 36.9 cycles, and the seam would jump by some 15000.
    EXPECT_LT(step, 32767.0f * 0.8f * 2.0f * 3.1416f * 130.0f / 22050.0f);
    // A release ends in silence; an attack starts from it.
    const std::vector<uint8_t> shot = KePackSound::Synthesise(
        Read({{"length", "0.2"}, {"noise", "1"}, {"attack", "0.05"}, {"release", "0.05"}, {"gain", "1"}}));
    const size_t m = (shot.size() - 44) / 2;
    EXPECT_EQ(0, SampleAt(shot, 0));
    EXPECT_GE(40, std::abs(int(SampleAt(shot, m - 1))));
    // The same recipe gives the same bytes.
    EXPECT_EQ(shot, KePackSound::Synthesise(
                        Read({{"length", "0.2"}, {"noise", "1"}, {"attack", "0.05"}, {"release", "0.05"}, {"gain", "1"}})));
}

TEST(KePackSoundTest, BadRecipesAreNamed)
{
    const struct
    {
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"length", "0", "length="},       {"freq", "nan", "freq="},        {"gain", "2", "gain="},
        {"harmonics", "1,x", "harmonics="}, {"loop", "2", "does not know"}, {"colour", "red", "does not know"},
        {"rate", "100", "does not know"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        KePackSound::Recipe r;
        std::string error;
        EXPECT_EQ(0u, KePackSound::ReadRecipe({{c.key, c.value}}, r, error));
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
    KeResourceChunkWriter writer;
    uint32_t handled = 0;
    std::string error;
    // The return value 0 together with handled 1 means that the line was AddEntry's to judge and
    // was wrong.
    EXPECT_EQ(0u, KePackSound::AddEntry(writer, "pack.txt:4: ", "demo", {"sound", "a.wav", "file.wav"}, {}, handled,
                                         error));
    EXPECT_EQ(1u, handled);
    EXPECT_EQ(0u, error.find("pack.txt:4: expected: sound NAME.wav synth")) << error;
    EXPECT_EQ(0u, KePackSound::AddEntry(writer, "pack.txt:5: ", "demo", {"speech", "a.wav", "espeak-ng"},
                                         {{"text", "rm;-rf"}}, handled, error));
    EXPECT_NE(std::string::npos, error.find("text= takes letters")) << error;
    // A binary line is not a failure: the call returns 1 and handled 0 leaves the line to others.
    EXPECT_EQ(1u, KePackSound::AddEntry(writer, "pack.txt:6: ", "demo", {"binary", "a", "b"}, {}, handled, error));
    EXPECT_EQ(0u, handled);
}
