/*
 * Compresses generated images to ETC1 blocks and decodes them again, checking colour error, the
 * layout of mip levels and images, refusal of sizes that cannot be coded, and equal bytes for
 * different thread counts. Images lie one after the other, each with its levels from largest to
 * smallest, and the blocks follow the same order. The level count passed to Compress is read and
 * written, so the tests set it again before reusing it. The last test uploads blocks to GL and
 * compares the driver's decoded texels with those of Decompress.
 */
#include "engine/render/KeRenderTextureCompressETC1.h"

#include "engine/render/KeRenderEtc1Block.h"
#include "engine/render/KeRenderManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// RGBA images the tests compress: a flat colour, a smooth gradient, a checker of
// 4 x 4 cells (one colour per block).
std::vector<uint8_t> Flat(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i)
    {
        image[i * 4] = r;
        image[i * 4 + 1] = g;
        image[i * 4 + 2] = b;
        // An alpha that is neither 0 nor 255, so a decoded 255 cannot have been carried over from
        // the source.
        image[i * 4 + 3] = 7;
    }
    return image;
}

// Red rises along x, green along y and blue along the diagonal, each from 0 to 255. Both sides
// must be at least 2, since the divisors are w - 1 and h - 1; at the smallest size used here, 4 x
// 4, red runs 0, 85, 170, 255.
std::vector<uint8_t> Gradient(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            uint8_t* t = &image[(size_t(y) * w + x) * 4];
            t[0] = uint8_t(x * 255 / (w - 1));
            t[1] = uint8_t(y * 255 / (h - 1));
            t[2] = uint8_t((x + y) * 255 / (w + h - 2));
            t[3] = 0;
        }
    return image;
}

std::vector<uint8_t> Checker(uint32_t w, uint32_t h)
{
    std::vector<uint8_t> image(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // The cells line up with the 4 x 4 blocks, so a block never mixes the two colours and
            // can be coded as closely as a flat image.
            const bool dark = ((x / 4) + (y / 4)) % 2 != 0;
            uint8_t* t = &image[(size_t(y) * w + x) * 4];
            t[0] = dark ? 30 : 230;
            t[1] = dark ? 60 : 200;
            t[2] = dark ? 90 : 20;
            t[3] = 255;
        }
    return image;
}

// Codes and decodes one image of one level on the calling thread. It uses EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns one.
std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& image, uint32_t w, uint32_t h)
{
    KeCoreArray<unsigned char> blocks;
    unsigned int levels = 1;
    EXPECT_EQ(1u, KeRenderTextureCompressETC1::Compress(image.data(), 4, w, h, 1, levels, blocks, 1));
    std::vector<uint8_t> decoded(size_t(w) * h * 4, 0);
    EXPECT_EQ(1u, KeRenderTextureCompressETC1::Decompress(&blocks[0], decoded.data(), w, h, 1, 1, 1));
    return decoded;
}

// Peak signal-to-noise ratio in decibels over red, green and blue; alpha is left out because the
// blocks do not store it. Both images must have the same size.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (i % 4 == 3)
            continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++count;
    }
    const double mse = sum / double(count);
    // Equal images have no error to divide by, so they get a fixed 99, above the limit tested
    // here.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

int MaxChannelError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}
} // namespace

TEST(KeRenderTextureCompressETC1Test, RoundTripStaysWithinItsErrorBounds)
{
    const uint8_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {100, 150, 200}, {13, 240, 77}, {128, 128, 128}};
    for (const auto& c : colours)
    {
        SCOPED_TRACE(testing::Message() << int(c[0]) << " " << int(c[1]) << " " << int(c[2]));
        const std::vector<uint8_t> flat = Flat(8, 8, c[0], c[1], c[2]);
        const std::vector<uint8_t> decoded = RoundTrip(flat, 8, 8);
        // A 5-bit base colour lies within 4 of any channel value, and the smallest modifier adds
        // or takes 2 more, which gives the 6. For example 100 is nearest to base 12, which expands
        // to 99.
        EXPECT_LE(MaxChannelError(flat, decoded), 6);
        for (size_t i = 3; i < decoded.size(); i += 4)
            ASSERT_EQ(255, decoded[i]) << "alpha is dropped and decodes as 255";
    }
    const std::vector<uint8_t> gradient = Gradient(64, 64);
    // 35 dB allows a mean squared error of about 20.6, or roughly 4.5 steps per channel. A
    // gradient needs an average like this, because its blocks hold many colours and single texels
    // may be further off.
    EXPECT_GE(Psnr(gradient, RoundTrip(gradient, 64, 64)), 35.0);
    const std::vector<uint8_t> checker = Checker(32, 32);
    EXPECT_LE(MaxChannelError(checker, RoundTrip(checker, 32, 32)), 6);
}

TEST(KeRenderTextureCompressETC1Test, LevelsStopAtFourTexelsAndFollowEachOther)
{
    // 64 x 32 with 6 levels stored: only 64 x 32 to 8 x 4 can be coded; each level
    // a flat colour of its own, so a level's blocks show where it was read from.
    const uint8_t colours[6][3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {250, 250, 10}, {0, 0, 0}, {0, 0, 0}};
    std::vector<uint8_t> source;
    for (uint32_t l = 0; l < 6; ++l)
    {
        const std::vector<uint8_t> level = Flat(std::max(64u >> l, 1u), std::max(32u >> l, 1u), colours[l][0],
                                                colours[l][1], colours[l][2]);
        source.insert(source.end(), level.begin(), level.end());
    }
    KeCoreArray<unsigned char> blocks;
    unsigned int levels = 6;
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Compress(source.data(), 4, 64, 32, 1, levels, blocks, 1));
    EXPECT_EQ(4u, levels);
    // A block takes 8 bytes for 16 texels, half a byte per texel: 64 x 32 gives 16 x 8 blocks or
    // 1024 bytes, then 256, 64 and 16. The fifth level would be 4 x 2, too low for a block. The
    // offsets below are the running sums of these sizes.
    ASSERT_EQ(1024u + 256u + 64u + 16u, blocks.GetCount());
    const uint32_t offsets[4] = {0, 1024, 1280, 1344};
    for (uint32_t l = 0; l < 4; ++l)
    {
        SCOPED_TRACE(l);
        uint8_t texels[64];
        // In level 0, which has 16 blocks per row, block 17 is the second block of the second row,
        // so the check also covers a block away from the start. The other levels are read at their
        // first block.
        KeRenderEtc1Block::Decode(&blocks[offsets[l] + (l == 0 ? 8 * 17 : 0)], texels);
        EXPECT_NEAR(colours[l][0], texels[0], 6);
        EXPECT_NEAR(colours[l][1], texels[1], 6);
        EXPECT_NEAR(colours[l][2], texels[2], 6);
    }

    // Two levels of 16 x 16: 128 bytes for the first, the next 32 for the second,
    // not a byte more (the source is exactly that long).
    std::vector<uint8_t> two;
    for (uint32_t l = 0; l < 2; ++l)
    {
        const std::vector<uint8_t> level = Flat(16u >> l, 16u >> l, colours[l][0], colours[l][1], colours[l][2]);
        two.insert(two.end(), level.begin(), level.end());
    }
    KeCoreArray<unsigned char> twoBlocks;
    levels = 2;
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Compress(two.data(), 4, 16, 16, 1, levels, twoBlocks, 1));
    // Copied to a vector of exactly 160 bytes, so that a decoder reading further would leave the
    // allocation.
    std::vector<uint8_t> exact(&twoBlocks[0], &twoBlocks[0] + twoBlocks.GetCount());
    ASSERT_EQ(160u, exact.size());
    std::vector<uint8_t> decoded((256 + 64) * 4, 0);
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Decompress(exact.data(), decoded.data(), 16, 16, 1, 2, 1));
    // Level 0 has 256 texels and level 1 has 64, so texels 255, 256 and 319 are the ends of the
    // two levels. Level 0 is checked in red and level 1 in green, the channels where each has 250
    // and the other 10.
    EXPECT_NEAR(250, decoded[255 * 4], 6) << "last texel of level 0";
    EXPECT_NEAR(250, decoded[256 * 4 + 1], 6) << "first texel of level 1";
    EXPECT_NEAR(250, decoded[319 * 4 + 1], 6) << "last texel of level 1";
}

TEST(KeRenderTextureCompressETC1Test, ImagesUnderFourTexelsGiveNothing)
{
    const std::vector<uint8_t> image = Flat(8, 3, 1, 2, 3);
    KeCoreArray<unsigned char> blocks;
    // Filled beforehand, so the zero count below shows that a refused Compress empties the array
    // and does not just leave it alone.
    blocks.SetCount(5);
    unsigned int levels = 3;
    EXPECT_EQ(0u, KeRenderTextureCompressETC1::Compress(image.data(), 4, 8, 3, 1, levels, blocks, 1));
    EXPECT_EQ(0u, blocks.GetCount());
    // The pattern shows whether the refused call wrote anything: with a width of 3 no level can be
    // decoded, whatever the height.
    std::vector<uint8_t> untouched(64, 0xAB);
    const uint8_t block[8] = {};
    EXPECT_EQ(0u, KeRenderTextureCompressETC1::Decompress(block, untouched.data(), 3, 16, 1, 4, 1));
    EXPECT_EQ(std::vector<uint8_t>(64, 0xAB), untouched);
    // Zero levels are refused even for a size that could be decoded. Both buffers are far smaller
    // than a 16 x 16 level needs (128 bytes in, 1024 out), so the call has to return before it
    // touches them.
    EXPECT_EQ(0u, KeRenderTextureCompressETC1::Decompress(block, untouched.data(), 16, 16, 1, 0, 1));
}

TEST(KeRenderTextureCompressETC1Test, ThreadCountDoesNotChangeABit)
{
    // Two images of a full chain, RGB texels (3 bytes).
    const uint32_t w = 64, h = 64;
    std::vector<uint8_t> source;
    for (uint32_t image = 0; image < 2; ++image)
        for (uint32_t l = 0; l < 5; ++l)
        {
            const std::vector<uint8_t> rgba = Gradient(w >> l, h >> l);
            // Drops alpha to make 3-byte texels. The product binds tighter than the xor, so image
            // 0 keeps its red and image 1 has it xored with 40; the two images differ, and blocks
            // put in the wrong image would show.
            for (size_t i = 0; i < rgba.size(); i += 4)
                source.insert(source.end(), {uint8_t(rgba[i] ^ image * 40), rgba[i + 1], rgba[i + 2]});
        }
    // Compared with a later reading and not with zero, since another test in this process may
    // already have started workers.
    const unsigned int startedBefore = KeRenderTextureCompressETC1::GetStartedThreadCount();
    KeCoreArray<unsigned char> single, threaded;
    unsigned int levelsSingle = 5, levelsThreaded = 5;
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Compress(source.data(), 3, w, h, 2, levelsSingle, single, 1));
    EXPECT_EQ(startedBefore, KeRenderTextureCompressETC1::GetStartedThreadCount()) << "maxThreads 1 starts none";
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Compress(source.data(), 3, w, h, 2, levelsThreaded, threaded, 8));
    ASSERT_EQ(single.GetCount(), threaded.GetCount());
    EXPECT_EQ(0, std::memcmp(&single[0], &threaded[0], single.GetCount()));

    const size_t texels = 2 * (64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4);
    std::vector<uint8_t> a(texels * 4), b(texels * 4);
    // Asks for 7 levels where 64 x 64 has only 5 of at least 4 x 4. The targets have room for 5
    // per image, so the decoder must stop there and go on with the second image right after.
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Decompress(&single[0], a.data(), w, h, 2, 7, 1));
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Decompress(&single[0], b.data(), w, h, 2, 7, 8));
    EXPECT_EQ(a, b);
}

TEST(KeRenderTextureCompressETC1Test, WorkersStartOnceAndServeCallsFromSeveralThreads)
{
    // A picture with levels of odd block rows and a second image, coded on one
    // thread for the reference.
    const uint32_t w = 96, h = 40;
    std::vector<uint8_t> source;
    for (uint32_t image = 0; image < 2; ++image)
        for (uint32_t l = 0; l < 2; ++l)
        {
            std::vector<uint8_t> level = Gradient(w >> l, h >> l);
            const std::vector<uint8_t> checker = Checker(w >> l, h >> l);
            // A step of 3 over 4-byte texels moves through the channels, and the start differs per
            // image. This puts hard edges into the gradient and makes the two images unlike each
            // other.
            for (size_t i = image; i < level.size(); i += 3)
                level[i] = checker[i];
            source.insert(source.end(), level.begin(), level.end());
        }
    KeCoreArray<unsigned char> reference;
    unsigned int levels = 2;
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Compress(source.data(), 4, w, h, 2, levels, reference, 1));
    const std::vector<uint8_t> blocks(&reference[0], &reference[0] + reference.GetCount());
    std::vector<uint8_t> decoded(source.size());
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Decompress(blocks.data(), decoded.data(), w, h, 2, 2, 1));

    // The first threaded calls start the workers; later ones, also from
    // several threads at once (so that some find them busy), start none and
    // give the same bytes.
    KeCoreArray<unsigned char> first;
    levels = 2;
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Compress(source.data(), 4, w, h, 2, levels, first, 8));
    std::vector<uint8_t> firstDecoded(source.size());
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Decompress(blocks.data(), firstDecoded.data(), w, h, 2, 2, 8));
    // Read after one threaded call of each kind, so workers started by either are already counted.
    const unsigned int started = KeRenderTextureCompressETC1::GetStartedThreadCount();
    std::atomic<unsigned int> wrong{0};
    std::vector<std::thread> callers;
    for (unsigned int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (unsigned int round = 0; round < 5; ++round)
            {
                KeCoreArray<unsigned char> coded;
                unsigned int codedLevels = 2;
                std::vector<uint8_t> back(source.size());
                if (!KeRenderTextureCompressETC1::Compress(source.data(), 4, w, h, 2, codedLevels, coded, 8) ||
                    coded.GetCount() != blocks.size() || std::memcmp(&coded[0], blocks.data(), blocks.size()) != 0 ||
                    !KeRenderTextureCompressETC1::Decompress(blocks.data(), back.data(), w, h, 2, 2, 8) ||
                    back != decoded)
                    ++wrong;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(std::vector<uint8_t>(&first[0], &first[0] + first.GetCount()), blocks);
    EXPECT_EQ(decoded, firstDecoded);
    EXPECT_EQ(0u, wrong.load()) << "calls at once coded or decoded other bytes";
    EXPECT_EQ(started, KeRenderTextureCompressETC1::GetStartedThreadCount()) << "workers started again";
}

TEST(KeRenderTextureCompressETC1Test, DecoderAgreesWithTheDriversDecoder)
{
    // Unthreaded: the test thread holds the GL context. Our blocks go to GL as
    // ETC1, are drawn texel for texel with nearest sampling and read back.
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString returns null when no context is current, and strstr must not be given that.
    ASSERT_NE(nullptr, extensions);
    ASSERT_NE(nullptr, std::strstr(extensions, "GL_OES_compressed_ETC1_RGB8_texture"));

    // Blocks of every kind: coded from a gradient and a checker, plus raw bytes
    // that exercise both modes, both flips and every table.
    std::vector<uint8_t> image = Gradient(64, 48);
    const std::vector<uint8_t> checker = Checker(64, 48);
    // Half the bytes are the upper 24 rows, or 6 whole block rows, so no block mixes checker and
    // gradient.
    for (size_t i = 0; i < image.size() / 2; ++i)
        image[i] = checker[i];
    KeCoreArray<unsigned char> coded;
    unsigned int levels = 1;
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Compress(image.data(), 4, 64, 48, 1, levels, coded, 1));
    std::vector<uint8_t> blocks(&coded[0], &coded[0] + coded.GetCount());
    uint32_t seed = 12345;
    // Overwrites the first 40 of the 192 blocks, all in the checker half, so coded blocks of both
    // pictures remain. The fixed seed gives the same bytes on every run; the top byte is used
    // because the low bits of such a generator repeat after few steps.
    for (size_t i = 0; i < 40 * 8; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        blocks[i] = uint8_t(seed >> 24);
    }
    std::vector<uint8_t> ours(64 * 48 * 4);
    ASSERT_EQ(1u, KeRenderTextureCompressETC1::Decompress(blocks.data(), ours.data(), 64, 48, 1, 1, 1));

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter needs mipmaps, and in GL ES 2 a height of 48, not a power of
    // two, also needs clamped edges. Without these settings the texture would be incomplete and
    // sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL rejects a data size that does not match the format and dimensions; 64 x 48 needs 1536
    // bytes.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_ETC1_RGB8_OES, 64, 48, 0, GLsizei(blocks.size()), blocks.data());
    ASSERT_EQ(GLenum(GL_NO_ERROR), glGetError());

    const char* vertex = "attribute vec2 p; varying vec2 uv; void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fragment = "precision mediump float; uniform sampler2D t; varying vec2 uv; "
                           "void main() { gl_FragColor = texture2D(t, uv); }";
    auto compile = [](GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    // An attribute binding takes effect at the next link, so it has to come before glLinkProgram.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Also catches a shader that did not compile, since such a program cannot link.
    ASSERT_EQ(GL_TRUE, linked);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 48);
    // Depth test, culling and blending could drop or change pixels if earlier rendering left them
    // on, and the comparison below allows no difference.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // With a buffer bound, GL would take the quad pointer below as an offset into that buffer and
    // not as an address.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glEnableVertexAttribArray(0);
    // The quad fills a viewport as large as the texture, so each pixel centre falls on a texel
    // centre: pixel 0 samples at 0.5 / 64, the middle of texel 0.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    std::vector<uint8_t> driver(64 * 48 * 4);
    // Rows come back from the bottom up, which is texel row 0 first, so both arrays have the same
    // order without a flip. A row is 256 bytes, so the default pack alignment of 4 adds no
    // padding.
    glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, driver.data());
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    // The render manager's caches no longer know what is bound.
    scope.manager().GetContext().Reset();

    // Texel row 0 of the texture is drawn at the window's bottom row.
    uint32_t mismatches = 0;
    // Alpha is compared too: an RGB texture samples with alpha 1, which reads back as the 255 that
    // Decompress writes.
    for (size_t i = 0; i < ours.size(); ++i)
        mismatches += ours[i] != driver[i] ? 1u : 0u;
    EXPECT_EQ(0u, mismatches);
}
