/*
 * Checks pack textures from single texels up to a finished pack. The lower tests call the
 * generators, the mip chain, the format conversion and the PNG reader directly and look at RGBA
 * bytes. The upper ones write a manifest into a scratch folder, run KePackBuilder::Build on it,
 * and then either load the output through KeResourceDatabase or look for the line number in the
 * error. Drawn pictures and synthesised sounds must also come out the same on a second run.
 */
#include "tools/kepack/KePackTexture.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackHudTextures.h"
#include "tools/kepack/KePackWeatherSound.h"
#include "tools/kepack/KePackTrackTextures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
// A scratch pack folder under the test's build directory.
class KePackTextureTest : public ::testing::Test
{
protected:
    // The folder carries the test's name, so tests do not meet each other's files. It is removed
    // first, because output left by an earlier run could hide a build that wrote nothing.
    void SetUp() override
    {
        m_dir = std::string(KE_TEST_BUILD_DIR) + "/kepack_texture_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::system(("rm -rf '" + m_dir + "' && mkdir -p '" + m_dir + "/pack' '" + m_dir + "/out'").c_str());
    }

    void WriteManifest(const std::string& text)
    {
        std::ofstream(m_dir + "/pack/pack.txt") << text;
    }

    // rgba must hold width * height * 4 bytes. The row stride of 0 tells libpng that rows are
    // packed without gaps, first row on top. A failed ASSERT leaves only this helper, and the test
    // goes on without the file.
    void WritePng(const std::string& file, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
    {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = width;
        image.height = height;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&image, (m_dir + "/pack/" + file).c_str(), 0, rgba.data(), 0, nullptr));
    }

    // A file that cannot be opened reads as an empty vector, so callers see a missing output as a
    // size or content mismatch.
    std::vector<uint8_t> ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

// Nothing checks the size here: rgba must hold four bytes for each of the width * height texels.
KePackTexture::Image Texels(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
{
    KePackTexture::Image image;
    image.m_width = width;
    image.m_height = height;
    image.m_rgba = std::move(rgba);
    return image;
}
} // namespace

TEST_F(KePackTextureTest, GeneratedPatterns)
{
    KePackTexture::Image image;
    std::string error;
    // Colours are written as RRGGBBAA, so 0x11223344 is stored as the bytes 11 22 33 44, red first
    // and alpha last. The picture takes 4 * 4 * 4 = 64 bytes.
    ASSERT_TRUE(KePackTexture::Generate("checker", 4, 4, 0x11223344u, 0xAABBCCDDu, 2, image, error));
    EXPECT_EQ(image.m_rgba.size(), 64u);
    EXPECT_EQ(image.m_rgba[0], 0x11);          // (0, 0): first colour
    EXPECT_EQ(image.m_rgba[3], 0x44);
    EXPECT_EQ(image.m_rgba[2 * 4], 0xAA);      // (2, 0): the next cell
    // Texel (x, y) starts at (y * width + x) * 4, here byte 40. One cell right and one cell down
    // change the colour twice, which gives the first one again.
    EXPECT_EQ(image.m_rgba[(2 * 4 + 2) * 4], 0x11); // (2, 2): back to the first

    // Red rises from 0 to 255 along a row and green down the rows, while blue is taken from the
    // given colour, here 0x80. The 5 x 3 size would expose a mix-up of width and height.
    ASSERT_TRUE(KePackTexture::Generate("gradient", 5, 3, 0x000080FFu, 0, 1, image, error));
    EXPECT_EQ(image.m_rgba[0], 0);
    EXPECT_EQ(image.m_rgba[4 * 4], 255);        // right end of the first row
    EXPECT_EQ(image.m_rgba[(2 * 5) * 4 + 1], 255); // bottom row green
    EXPECT_EQ(image.m_rgba[2], 0x80);

    // One thing is wrong in each case: an unknown pattern, an empty side, a side over the limit,
    // and a checker whose cells have no size.
    struct Refused
    {
        const char* pattern;
        uint32_t width, height, cell;
    } refused[] = {{"stripes", 4, 4, 1}, {"solid", 0, 4, 1}, {"solid", 4, 4097, 1}, {"checker", 4, 4, 0}};
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.pattern);
        // Without this the message of the case before would satisfy the check for a non-empty
        // error.
        error.clear();
        EXPECT_FALSE(KePackTexture::Generate(r.pattern, r.width, r.height, 0, 0, r.cell, image, error));
        EXPECT_FALSE(error.empty());
    }
}

// The welcome picture: a white wheel rim on a blue disc, clear corners, the
// same bytes every time; a size too small for it is refused.
TEST_F(KePackTextureTest, TheWelcomePictureIsAWhiteWheelOnABlueDisc)
{
    KePackTexture::Image image;
    std::string error;
    ASSERT_TRUE(KePackHudTextures::Draw("welcomeicon", 64, 64, image, error)) << error;
    // Points into the image's own bytes, so a pointer from here must not be used after the image
    // is drawn again.
    auto texel = [&image](uint32_t x, uint32_t y) { return &image.m_rgba[(size_t(y) * 64 + x) * 4]; };
    // The rim, 0.56 of the half width out, just below the spokes' line.
    const uint8_t* rim = texel(50, 34);
    EXPECT_EQ(255, rim[0]);
    EXPECT_EQ(255, rim[3]);
    // Texel (56, 18) lies about 0.87 of the half width from the centre, well outside the rim at
    // 0.56.
    const uint8_t* disc = texel(32 + 24, 32 - 14);  // between rim and disc edge
    EXPECT_LT(disc[0], disc[2]) << "blue";
    EXPECT_EQ(255, disc[3]);
    EXPECT_EQ(0, texel(0, 0)[3]) << "a clear corner";
    // A copy is needed, because the second Draw writes to the same image.
    const std::vector<uint8_t> first = image.m_rgba;
    ASSERT_TRUE(KePackHudTextures::Draw("welcomeicon", 64, 64, image, error));
    EXPECT_EQ(first, image.m_rgba);
    EXPECT_FALSE(KePackHudTextures::Draw("welcomeicon", 4, 64, image, error));
}

// The slider rows' info button: a slider's value text may reach 15 of the
// button's 44 units into its square, so everything there stays transparent;
// the disc is blue, green while held, with a white i on it.
TEST_F(KePackTextureTest, TheInfoButtonLeavesTheLeftOfItsSquareToTheValueText)
{
    struct Case
    {
        const char* pattern;
        bool blue;
    };
    for (const Case& c : {Case{"infoicon", true}, Case{"infoheld", false}})
    {
        SCOPED_TRACE(c.pattern);
        for (uint32_t side : {44u, 64u})
        {
            KePackTexture::Image image;
            std::string error;
            ASSERT_TRUE(KePackHudTextures::Draw(c.pattern, side, side, image, error)) << error;
            auto texel = [&](uint32_t x, uint32_t y) { return &image.m_rgba[(size_t(y) * side + x) * 4]; };
            // This is 15/44 of the side, rounded up to whole texels: 15 for a side of 44, and for
            // 64 it is 22, since the exact value is 21.8.
            const uint32_t clear = (15 * side + 43) / 44;
            for (uint32_t y = 0; y < side; ++y)
            {
                for (uint32_t x = 0; x < clear; ++x)
                    ASSERT_EQ(0, texel(x, y)[3]) << side << ": " << x << ", " << y;
            }
            // The disc beside the i's stem, and the stem itself.
            const uint32_t cx = uint32_t(0.68f * float(side));
            // The i stands at 0.68 of the width, column 29 of 44 or 43 of 64. An eighth of the
            // side further right, 5 or 8 texels, is past the stem but still on the disc.
            const uint8_t* disc = texel(cx + side / 8, side / 2);
            EXPECT_EQ(255, disc[3]);
            // Comparing blue with green serves both pictures: it must hold for the blue disc and
            // must not for the held one.
            EXPECT_EQ(c.blue, disc[2] > disc[1]) << "blue, or green while held";
            const uint8_t* stem = texel(cx, uint32_t(0.6f * float(side)));
            EXPECT_EQ(255, stem[0]);
            EXPECT_EQ(255, stem[1]);
            EXPECT_EQ(255, stem[3]);
        }
    }
    KePackTexture::Image image;
    std::string error;
    EXPECT_FALSE(KePackHudTextures::Draw("infoicon", 4, 4, image, error));
}

// The trophy's rays are all alpha: tinted and turned behind the trophy, no
// corner may show as a square, and spokes stand out from the gaps between them.
TEST_F(KePackTextureTest, TheTrophyRaysAreSpokesInTheAlphaWithClearCorners)
{
    KePackTexture::Image image;
    std::string error;
    ASSERT_TRUE(KePackHudTextures::Draw("rays", 128, 128, image, error)) << error;
    // The fourth byte of a texel is its alpha, hence the + 3.
    auto alpha = [&image](uint32_t x, uint32_t y) { return image.m_rgba[(size_t(y) * 128 + x) * 4 + 3]; };
    for (uint32_t y = 0; y < 128; ++y)
    {
        for (uint32_t x = 0; x < 128; ++x)
        {
            // Maps texel centres to -1..1 across the picture: column 0 becomes -0.992 and column
            // 96 becomes 0.508. A squared length of 1 or more is then outside the circle that
            // touches the four sides.
            const float u = (float(x) + 0.5f) / 64.0f - 1.0f, v = (float(y) + 0.5f) / 64.0f - 1.0f;
            if (u * u + v * v >= 1.0f)
            {
                ASSERT_EQ(0, alpha(x, y)) << x << ", " << y;
            }
            // Clear texels are checked as well, since filtering mixes their colour into the
            // visible neighbours. An ASSERT stops at the first bad texel instead of reporting up
            // to 16384 of them.
            ASSERT_EQ(255, image.m_rgba[(size_t(y) * 128 + x) * 4]) << "white, tinted by the layout";
        }
    }
    // Halfway out: on the spoke along u, and in the gap 15 degrees round.
    EXPECT_GT(alpha(96, 64), 60);
    // Texel (95, 56) is as far from the centre as the one above, about 0.51 of the half width, so
    // only the angle can explain the lower alpha.
    EXPECT_LT(alpha(64 + 31, 64 - 8), 20);
    EXPECT_GT(alpha(64, 64), 150) << "the glow at the centre";
}

TEST_F(KePackTextureTest, ChainAveragesDownToOneTexel)
{
    // 3 x 2: the odd column is averaged with itself.
    const KePackTexture::Image top = Texels(3, 2, {0, 0, 0, 0,   100, 0, 0, 0, 200, 0, 0, 0,
                                                   0, 0, 0, 0,   100, 0, 0, 0, 201, 0, 0, 0});
    // Sides are halved and rounded down, so 3 x 2 goes straight to 1 x 1. The texel is the mean of
    // the first two columns, 202 / 4 = 50. The 200 and 201 in the third column do not enter, or
    // the value would be near 100.
    const std::vector<KePackTexture::Image> chain = KePackTexture::BuildChain(top, 1);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1].m_width, 1u);
    EXPECT_EQ(chain[1].m_height, 1u);
    EXPECT_EQ(chain[1].m_rgba[0], 50); // (0 + 100 + 0 + 100 + 2) / 4
    // With 0 as the second argument the chain is the top level alone.
    EXPECT_EQ(KePackTexture::BuildChain(top, 0).size(), 1u);
    // The levels are 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1: a side that has reached 1 stays there
    // while the other goes on halving.
    EXPECT_EQ(KePackTexture::BuildChain(Texels(16, 4, std::vector<uint8_t>(256, 9)), 1).size(), 5u);

    // Stored layouts: level after level, at the format's texel size.
    const std::vector<KePackTexture::Image> white = {Texels(1, 1, {255, 255, 255, 7})};
    // The alpha of 7 differs from the other channels, so it shows where alpha is kept. RGB8 and L8
    // drop it.
    EXPECT_EQ(KePackTexture::Convert(white, KE_RENDER_TEXTURE_FORMAT_RGBA8), (std::vector<uint8_t>{255, 255, 255, 7}));
    EXPECT_EQ(KePackTexture::Convert(white, KE_RENDER_TEXTURE_FORMAT_RGB8), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(KePackTexture::Convert(white, KE_RENDER_TEXTURE_FORMAT_L8), (std::vector<uint8_t>{255}));
    // The 3 x 2 level has 6 texels and the last level 1, stored without padding: 28 bytes.
    EXPECT_EQ(KePackTexture::Convert(chain, KE_RENDER_TEXTURE_FORMAT_RGBA8).size(), (6u + 1u) * 4u);
}

TEST_F(KePackTextureTest, PngReadsAsRgba)
{
    // All 24 bytes differ, so swapped channels, columns or rows would show. The low alphas also
    // show that the colours are not multiplied by alpha.
    const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    WritePng("small.png", 3, 2, rgba);
    KePackTexture::Image image;
    std::string error;
    ASSERT_TRUE(KePackTexture::ReadPng(m_dir + "/pack/small.png", image, error)) << error;
    EXPECT_EQ(image.m_width, 3u);
    EXPECT_EQ(image.m_height, 2u);
    EXPECT_EQ(image.m_rgba, rgba);

    // The eight signature bytes are right and only what follows is not, so the reader has to fail
    // beyond the signature check.
    std::ofstream(m_dir + "/pack/broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
    EXPECT_FALSE(KePackTexture::ReadPng(m_dir + "/pack/broken.png", image, error));
    EXPECT_FALSE(KePackTexture::ReadPng(m_dir + "/pack/missing.png", image, error));
}

TEST_F(KePackTextureTest, ManifestTexturesLoadThroughTheDatabase)
{
    WritePng("photo.png", 2, 2, std::vector<uint8_t>(16, 200));
    // The alphas are 255, 128, 0 and 255. The single 128 is what makes this texture blended and
    // not just cut out.
    WritePng("soft.png", 2, 2, {10, 20, 30, 255, 10, 20, 30, 128, 10, 20, 30, 0, 10, 20, 30, 255});
    // Four ways to the alpha bits: checker is solid, photo loses its alpha of 200 through
    // format=rgb, wire alternates between alpha 255 and 0, and soft has a value in between.
    WriteManifest("texture checker generate width=8 height=4 mips=full\n"
                  "texture photo photo.png format=rgb\n"
                  "texture wire generate width=4 height=4 cell=1 colour=A0A0A0FF colour2=00000000\n"
                  "texture soft soft.png\n");
    std::string error;
    ASSERT_TRUE(KePackBuilder::Build(m_dir + "/pack", m_dir + "/out", error)) << error;

    const std::vector<uint8_t> cpuBytes = ReadFile(m_dir + "/out/pack.cpu");
    const std::vector<uint8_t> gpuBytes = ReadFile(m_dir + "/out/pack.gpu");
    // Packs arrive 16-aligned.
    auto aligned = [](size_t size) {
        // aligned_alloc wants a size that is a multiple of the alignment. The rounding gives 16
        // bytes for an empty file and 32 for a single byte, so zero bytes are never requested.
        // Such memory goes back through free, hence the deleter.
        return std::unique_ptr<uint8_t, void (*)(void*)>(
            static_cast<uint8_t*>(std::aligned_alloc(16, (size + 31) / 16 * 16)), &std::free);
    };
    auto cpu = aligned(cpuBytes.size());
    auto gpu = aligned(gpuBytes.size());
    std::copy(cpuBytes.begin(), cpuBytes.end(), cpu.get());
    std::copy(gpuBytes.begin(), gpuBytes.end(), gpu.get());

    // The engine's own checks, with a handler that does no GL work.
    KeResourceDatabase database;
    const uint32_t type = KeNameHash(KeRenderTexture::k_TypeName);
    // Both handlers are in place before RegisterData, so the textures are validated by
    // KeRenderTexture's own check as they are registered.
    database.AddRegisterHandler(type, [](void*, uint32_t, void*, uint32_t, void*) {}, 0, 1);
    database.AddValidateHandler(type, &KeRenderTexture::ValidateResource);
    ASSERT_EQ(database.RegisterData(cpu.get(), uint32_t(cpuBytes.size()), gpu.get(), uint32_t(gpuBytes.size()),
                                    nullptr, 0xFFFFFFFFu),
              1u);
    const KeCoreRefPtr<KeRenderTexture> checker = database.FindResourceByName<KeRenderTexture>("pack.texture.checker");
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->GetWidth(), 8u);
    EXPECT_EQ(checker->GetHeight(), 4u);
    // The levels are 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(checker->GetMipCount(), 4u);
    EXPECT_EQ(checker->GetFormat(), uint32_t(KE_RENDER_TEXTURE_FORMAT_RGBA8));
    EXPECT_EQ(checker->m_platform.m_pCpuCopy[0], 255); // white first cell
    const KeCoreRefPtr<KeRenderTexture> photo = database.FindResourceByName<KeRenderTexture>("pack.texture.photo");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->GetFormat(), uint32_t(KE_RENDER_TEXTURE_FORMAT_RGB8));
    // Four texels of three bytes make 12, so index 11 is the last one.
    EXPECT_EQ(photo->m_platform.m_pCpuCopy[11], 200);
    // The alpha bits say what the texels' alpha holds, and the loader takes both.
    const uint32_t alphaBits = KeRenderTexture::k_flagAlphaCut | KeRenderTexture::k_flagAlphaBlend;
    EXPECT_EQ(0u, checker->m_flags & alphaBits) << "all solid";
    EXPECT_EQ(0u, photo->m_flags & alphaBits) << "no alpha stored";
    const KeCoreRefPtr<KeRenderTexture> wire = database.FindResourceByName<KeRenderTexture>("pack.texture.wire");
    const KeCoreRefPtr<KeRenderTexture> soft = database.FindResourceByName<KeRenderTexture>("pack.texture.soft");
    ASSERT_TRUE(wire);
    ASSERT_TRUE(soft);
    EXPECT_EQ(KeRenderTexture::k_flagAlphaCut, wire->m_flags & alphaBits) << "clear or solid";
    EXPECT_EQ(KeRenderTexture::k_flagAlphaBlend, soft->m_flags & alphaBits) << "partly clear";
    // The pack is taken out with the pointers and sizes it was registered with, while the buffers
    // still live. They are declared before the database and so are freed after it.
    database.UnregisterData(cpu.get(), uint32_t(cpuBytes.size()), gpu.get(), uint32_t(gpuBytes.size()));
}

TEST_F(KePackTextureTest, ManifestErrorsNameTheLine)
{
    // Each message must hold the manifest's line number and, in most cases, the option at fault.
    // The case with a leading empty line shows that empty lines count too.
    struct Case
    {
        const char* manifest;
        const char* message;
    } cases[] = {
        {"texture a generate format=dxt\n", "pack.txt:1: format="},
        {"\ntexture a generate mips=3\n", "pack.txt:2: mips="},
        {"texture a generate pattern=stripes\n", "pack.txt:1: pattern="},
        {"texture a generate width=wide\n", "pack.txt:1: width="},
        {"texture a missing.png\n", "pack.txt:1: "},
        {"texture a generate pattern=skyglow sun=95\n", "pack.txt:1: skyglow takes"},
        {"texture a generate pattern=skyglow top=blue\n", "pack.txt:1: skyglow takes"},
        {"texture a generate pattern=rain layer=5\n", "pack.txt:1: rain takes layer="},
        {"binary a.wav generate sound=wind\n", "pack.txt:1: sound= takes"},
        {"binary a.wav generate sound=rain seconds=60\n", "pack.txt:1: seconds="},
        {"binary a.wav generate sound=thunder seed=x\n", "pack.txt:1: seed="},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.manifest);
        // Opening the file for writing empties it, so no line of the case before is left to fail
        // first.
        WriteManifest(c.manifest);
        std::string error;
        EXPECT_FALSE(KePackBuilder::Build(m_dir + "/pack", m_dir + "/out", error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The track world's generated pictures and sounds: weather layers carry
// their streaks in red only where something falls, a sky is brightest
// round its sun, and a synthesised sound is a 16-bit mono PCM WAV whose
// bytes depend only on its options.
TEST_F(KePackTextureTest, TrackPicturesAndSoundsAreGeneratedAlike)
{
    WriteManifest("texture rain generate pattern=rain layer=2 width=32 height=64\n"
                  "texture sky generate pattern=skyglow width=64 height=32 sun=30\n"
                  "binary rain.wav generate sound=rain seconds=1 seed=3\n"
                  "binary 0xc1b40e95 generate sound=thunder seconds=1 seed=1\n");
    std::string error;
    ASSERT_TRUE(KePackBuilder::Build(m_dir + "/pack", m_dir + "/out", error)) << error;
    // Both outputs are read into memory now, because the second Build writes to the same paths.
    const std::vector<uint8_t> first = ReadFile(m_dir + "/out/pack.cpu");
    const std::vector<uint8_t> firstGpu = ReadFile(m_dir + "/out/pack.gpu");
    ASSERT_TRUE(KePackBuilder::Build(m_dir + "/pack", m_dir + "/out", error)) << error;
    EXPECT_EQ(first, ReadFile(m_dir + "/out/pack.cpu"));
    EXPECT_EQ(firstGpu, ReadFile(m_dir + "/out/pack.gpu"));

    std::vector<uint8_t> wav;
    ASSERT_EQ(1u, KePackWeatherSound::Synthesise({{"sound", "rain"}, {"seconds", "1"}, {"seed", "3"}}, wav, error));
    // Makes sure that the header reads below, up to byte 43, stay inside the vector.
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(0, std::memcmp(wav.data(), "RIFF", 4));
    EXPECT_EQ(0, std::memcmp(wav.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(1, wav[20] | (wav[21] << 8));   // PCM
    EXPECT_EQ(1, wav[22] | (wav[23] << 8));   // mono
    EXPECT_EQ(16, wav[34] | (wav[35] << 8));  // bits
    const uint32_t dataBytes = uint32_t(wav[40]) | uint32_t(wav[41]) << 8 | uint32_t(wav[42]) << 16 |
                               uint32_t(wav[43]) << 24;
    // The size field at byte 40 must cover everything behind the header, with no bytes left over.
    EXPECT_EQ(wav.size() - 44u, dataBytes);

    KePackTexture::Image rain, sky;
    ASSERT_EQ(1u, KePackTrackTextures::Draw("rain", 32, 64, {{"layer", "2"}}, rain, error));
    unsigned int lit = 0, dark = 0;
    // Steps over whole texels and looks at red alone. More dark than lit means that the streaks
    // cover less than half of the 2048 texels.
    for (size_t i = 0; i < rain.m_rgba.size(); i += 4)
    {
        (rain.m_rgba[i] > 64 ? lit : dark) += 1;
        EXPECT_EQ(255, rain.m_rgba[i + 3]);
    }
    EXPECT_GT(lit, 0u);
    EXPECT_GT(dark, lit);
    ASSERT_EQ(1u, KePackTrackTextures::Draw("skyglow", 64, 32, {{"sun", "30"}}, sky, error));
    // The sun sits at u 0.5 and at two thirds of the way to the horizon.
    auto brightness = [&](uint32_t x, uint32_t y) {
        const uint8_t* t = &sky.m_rgba[(size_t(y) * 64 + x) * 4];
        // The sum is made in int, so three channels can reach 765 without wrapping.
        return int(t[0]) + t[1] + t[2];
    };
    // With sun=30 the sun stands a third of the way up, so two thirds down the 32 rows is row 21,
    // and u 0.5 is column 32. It is compared once along its row and once up its column.
    EXPECT_GT(brightness(32, 21), brightness(0, 21));
    EXPECT_GT(brightness(32, 21), brightness(32, 2));
}
