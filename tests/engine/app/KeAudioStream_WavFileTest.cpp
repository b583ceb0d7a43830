/*
 * Feeds generated RIFF images to the reader and checks how it finds the chunks, reads to the end
 * and passes on to linked readers. OpenFromMemory refuses null or empty input, while a damaged
 * image can still open with 1 and show itself only by a zero rate or data size. ReadData reports
 * the end on a separate read that returns no bytes, and with a linked reader that same read makes
 * the follower current.
 */
#include "engine/app/KeAudioStream_WavFile.h"

#include "tests/engine/app/KeAudioTestWav.h"

#include <gtest/gtest.h>

TEST(KeAudioStreamWavFileTest, ChunkWalkFindsFormatAndData)
{
    struct Case
    {
        const char* name;
        KeAudioTestWav wav;
        unsigned int expectRate;
        unsigned int expectDataBytes;
    };
    // Raw takes the declared size first and then the bytes really written. The format counts only
    // once data has been found after it, so a fmt chunk alone gives rate 0. RIFF chunks start at
    // even offsets, hence 8 bytes for a declared 7. A data chunk claiming 1000 with 10 present is
    // cut to 10, and a size near 2^32 must not wrap the walk's position.
    Case cases[] = {
        {"plain 16-bit stereo", KeAudioTestWav().Fmt(2, 44100, 16).Data16(100, 5), 44100, 200},
        {"bext before fmt plays", KeAudioTestWav().Bext().Fmt(1, 22050, 16).Data16(10, 5), 22050, 20},
        {"bext after fmt hides the data", KeAudioTestWav().Fmt(1, 22050, 16).Bext().Data16(10, 5), 0, 0},
        {"unknown chunks are skipped", KeAudioTestWav().Raw("LIST", 6, 6).Fmt(1, 8000, 8).Data16(4, 1), 8000, 8},
        {"an odd chunk's pad byte is skipped", KeAudioTestWav().Raw("LIST", 7, 8).Fmt(1, 8000, 8).Data16(4, 1), 8000,
         8},
        {"data before fmt", KeAudioTestWav().Data16(4, 1).Fmt(1, 8000, 16), 0, 0},
        {"no data chunk", KeAudioTestWav().Fmt(1, 8000, 16), 0, 0},
        {"chunk size past the end", KeAudioTestWav().Fmt(1, 8000, 16).Raw("junk", 0xFFFFFFF0u, 4), 0, 0},
        {"data longer than the image is cut", KeAudioTestWav().Fmt(1, 8000, 16).Raw("data", 1000, 10), 8000, 10},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeAudioStream_WavFile reader;
        ASSERT_EQ(1u, reader.OpenFromMemory(c.wav.Data(), c.wav.Size()));
        EXPECT_EQ(c.expectRate, reader.GetFormat().m_uSampleRate);
        EXPECT_EQ(c.expectDataBytes, reader.GetDataSize());
    }
}

TEST(KeAudioStreamWavFileTest, MalformedImagesNeverReadOutside)
{
    KeAudioTestWav good;
    good.Fmt(2, 44100, 16).Data16(64, 1234);
    // Every truncation of a real image, and a few corrupted headers.
    for (unsigned int size = 1; size < good.Size(); ++size)
    {
        SCOPED_TRACE(size);
        // An exact-sized copy, so that a read past the cut leaves the allocation rather than
        // landing in the rest of the good image.
        std::vector<unsigned char> cut(good.m_bytes.begin(), good.m_bytes.begin() + size);
        KeAudioStream_WavFile reader;
        EXPECT_EQ(1u, reader.OpenFromMemory(cut.data(), size));
        unsigned char buffer[512];
        unsigned int ended = 0;
        unsigned int total = 0;
        // The uncut image has only 128 data bytes, so one read can take them all and the repeats
        // go on past the end.
        for (int i = 0; i < 4; ++i)
            total += reader.ReadData(buffer, sizeof(buffer), ended);
        EXPECT_LE(total, size);
    }
    std::vector<unsigned char> notRiff = good.m_bytes;
    notRiff[0] = 'X';
    KeAudioStream_WavFile reader;
    reader.OpenFromMemory(notRiff.data(), (unsigned int)notRiff.size());
    EXPECT_EQ(0u, reader.GetFormat().m_uChannels);
    EXPECT_EQ(0u, reader.GetDataSize());
    EXPECT_EQ(0u, reader.OpenFromMemory(nullptr, 10));
    EXPECT_EQ(0u, reader.OpenFromMemory(notRiff.data(), 0));
}

TEST(KeAudioStreamWavFileTest, ReadsToTheEndThenReportsEndedAndRewinds)
{
    KeAudioTestWav wav;
    wav.Fmt(1, 8000, 16).Data16(10, 77);
    KeAudioStream_WavFile reader;
    reader.OpenFromMemory(wav.Data(), wav.Size());
    unsigned char buffer[64];
    unsigned int ended = 0;
    EXPECT_EQ(16u, reader.ReadData(buffer, 16, ended));
    EXPECT_EQ(0u, ended);
    // 20 bytes in all: 16, then a short read of 4 that does not yet count as the end, then 0 with
    // ended set.
    EXPECT_EQ(4u, reader.ReadData(buffer, 16, ended));
    EXPECT_EQ(0u, ended);
    EXPECT_EQ(0u, reader.ReadData(buffer, 16, ended));
    EXPECT_EQ(1u, ended);
    reader.Reset(1);
    EXPECT_EQ(20u, reader.ReadData(buffer, 64, ended));
    EXPECT_EQ(77, (short)(buffer[0] | (buffer[1] << 8)));
}

TEST(KeAudioStreamWavFileTest, LinkedSourceContinuesWhenTheFirstEnds)
{
    KeAudioTestWav a, b, other;
    a.Fmt(1, 8000, 16).Data16(2, 1);
    b.Fmt(1, 8000, 16).Data16(3, 2);
    other.Fmt(2, 8000, 16).Data16(3, 2);
    KeAudioStream_WavFile first, second, mismatched;
    first.OpenFromMemory(a.Data(), a.Size());
    second.OpenFromMemory(b.Data(), b.Size());
    mismatched.OpenFromMemory(other.Data(), other.Size());
    EXPECT_EQ(0u, first.AddLinkedStream(nullptr));
    // Refused for its channel count, 2 against 1, the only format value that differs.
    EXPECT_EQ(0u, first.AddLinkedStream(&mismatched));
    EXPECT_EQ(1u, first.AddLinkedStream(&second));

    short samples[8];
    unsigned int ended = 0;
    // The buffer holds 16 bytes but the read stops after the first source's 4 and does not run on
    // into the second. The empty read that follows switches over, so ended does not mean that
    // nothing more comes.
    EXPECT_EQ(4u, first.ReadData(samples, sizeof(samples), ended));
    EXPECT_EQ(0u, first.ReadData(samples, sizeof(samples), ended));
    EXPECT_EQ(1u, ended);
    EXPECT_EQ(6u, first.ReadData(samples, sizeof(samples), ended));
    EXPECT_EQ(2, samples[0]);
    // A full reset makes the first source current again.
    first.Reset(1);
    EXPECT_EQ(4u, first.ReadData(samples, sizeof(samples), ended));
    EXPECT_EQ(1, samples[0]);
}

// A source that runs out picks its follower from its own links: a chain of
// parts goes a, b, c, b, c ... and never back to a, which only b's and c's
// links could name.
TEST(KeAudioStreamWavFileTest, EachEndedSourcePicksItsFollowerFromItsOwnLinks)
{
    KeAudioTestWav wavs[3];
    KeAudioStream_WavFile parts[3];
    for (unsigned int i = 0; i < 3; ++i)
    {
        wavs[i].Fmt(1, 8000, 16).Data16(2, short(i + 1));
        parts[i].OpenFromMemory(wavs[i].Data(), wavs[i].Size());
    }
    KeAudioStream_WavFile& a = parts[0];
    ASSERT_EQ(1u, a.AddLinkedStream(&parts[1]));
    ASSERT_EQ(1u, parts[1].AddLinkedStream(&parts[2]));
    ASSERT_EQ(1u, parts[2].AddLinkedStream(&parts[1]));
    std::vector<short> heard;
    short samples[2];
    unsigned int ended = 0;
    // Each part takes two reads, one full and one empty that moves on, so 12 reads yield 6
    // samples. The reads all go through the first part, whichever is current. A part visited again
    // gives a full read once more, so it has been rewound by then.
    for (unsigned int read = 0; read < 12; ++read)
    {
        if (a.ReadData(samples, sizeof(samples), ended) == sizeof(samples))
            heard.push_back(samples[0]);
    }
    const std::vector<short> expected = {1, 2, 3, 2, 3, 2};
    EXPECT_EQ(expected, heard);
}
