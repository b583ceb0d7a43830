/*
 * Draws one quad per case with a single shader program, reads one pixel back and compares it with
 * a colour computed on the CPU. The fixture loads the built pack and compiles programs on request;
 * PixelDraw collects uniforms, attributes and textures by name or location, and its Draw sends
 * them to GL and returns the pixel. SetUpTrackDraw and TrackTerms are two halves of one model for
 * road and terrain: the first feeds the constants to the GPU, the second puts the same constants
 * through the formulas, so a change to one needs the matching change in the other.
 */
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "game/track/TrackWaterNode.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

// Small headless draws of the road, terrain and water programs with chosen
// constants and one-texel textures, read back and compared with the same
// formulas worked out on the CPU.
namespace
{
// Components are left unclamped here, so intermediate sums may pass 1; ExpectNear clamps the
// expected colour just before comparing.
struct Rgb
{
    float r, g, b;
};
Rgb operator*(const Rgb& a, const Rgb& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb operator*(const Rgb& a, float s) { return {a.r * s, a.g * s, a.b * s}; }
Rgb operator+(const Rgb& a, const Rgb& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
// Behaves as GLSL mix does: t = 0 gives a, t = 1 gives b, and t itself is not clamped.
Rgb Mix(const Rgb& a, const Rgb& b, float t) { return a * (1.0f - t) + b * t; }
float Mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// Takes 0xRRGGBB: 0xC86432 gives 200, 100 and 50 over 255, about (0.784, 0.392, 0.196). Red is not
// masked, so nothing may be set above the low 24 bits.
Rgb Texel(unsigned int rgb) { return {float(rgb >> 16) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f}; }

const unsigned int k_WIDTH = 64, k_HEIGHT = 48;
// The pixel read back, and its centre in clip space.
const unsigned int k_PX = 32, k_PY = 24;
// The half moves from the pixel's corner to its centre: 32.5 / 64 * 2 - 1 = 0.015625 here, and
// 24.5 / 48 * 2 - 1 = about 0.0208 for y. The CPU formulas use these as the point's position,
// because the quad is drawn with identity matrices.
const float k_CX = (float(k_PX) + 0.5f) / float(k_WIDTH) * 2.0f - 1.0f;
const float k_CY = (float(k_PY) + 0.5f) / float(k_HEIGHT) * 2.0f - 1.0f;

// One draw: a quad over the whole view at clip z 0 (the world-view-projection
// is the identity), the other attributes the same at every corner.
class PixelDraw
{
public:
    // The program id is read once, here, so the shader must already be compiled, which the
    // fixture's Shader does. A null shader or one without a definition gives id 0, and ok() is
    // then false.
    explicit PixelDraw(KeRenderShader* shader)
        : m_program(shader && shader->GetDef() ? shader->GetDef()->GetPlatform().GetProgram() : 0u)
    {
    }
    ~PixelDraw()
    {
        for (GLuint texture : m_textures)
            glDeleteTextures(1, &texture);
    }
    bool ok() const { return m_program != 0; }
    void Vector(const char* name, float x, float y, float z, float w) { m_vectors[name] = {x, y, z, w}; }
    void Attribute(unsigned int location, float x, float y, float z, float w) { m_attributes[location] = {x, y, z, w}; }
    // The second number is the kind Draw switches on: 0 for a 2D texture, 1 for a cube map, 2 for
    // a 2D depth texel whose alpha is 0 instead of 255.
    void Texture(const char* name, unsigned int rgb) { m_samplers[name] = {rgb, 0}; }
    void Cube(const char* name, unsigned int rgb) { m_samplers[name] = {rgb, 1}; }
    // A shadow map texel: depth packed into red, green and blue, alpha 0.
    void DepthTexture(const char* name, unsigned int rgb) { m_samplers[name] = {rgb, 2}; }
    // Eye position (the translation of the inverse view).
    void Eye(float x, float y, float z) { m_eye = {x, y, z, 1.0f}; }

    // Sets all the state the draw depends on, since earlier draws share the same GL context. The
    // textures it makes stay in m_textures until the destructor deletes them.
    Rgb Draw()
    {
        glUseProgram(m_program);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // GL matrices are column by column, so elements 12 to 14 are the translation, which is
        // where the eye position goes.
        float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, m_eye[0], m_eye[1], m_eye[2], 1};
        // A name the program does not use gets location -1, and GL silently ignores uniform calls
        // on -1. One list of names can therefore serve road, terrain, shadow and water programs
        // alike, but a misspelt name goes unnoticed too.
        for (const char* name : {"g_worldViewProj", "g_world", "g_fShadowMapWorldProj0", "g_fShadowMapWorldProj1",
                                 "g_fShadowMapWorldView0", "g_fShadowMapWorldView1"})
            glUniformMatrix4fv(glGetUniformLocation(m_program, name), 1, GL_FALSE, identity);
        glUniformMatrix4fv(glGetUniformLocation(m_program, "g_viewInverse"), 1, GL_FALSE, view);
        for (const auto& v : m_vectors)
            glUniform4f(glGetUniformLocation(m_program, v.first.c_str()), v.second[0], v.second[1], v.second[2],
                        v.second[3]);
        // Each sampler gets a texture unit of its own, numbered in the map's name order. The order
        // itself is of no importance, as the sampler uniform is set to the same unit below.
        int unit = 0;
        for (const auto& s : m_samplers)
        {
            GLuint texture = 0;
            glGenTextures(1, &texture);
            m_textures.push_back(texture);
            glActiveTexture(GL_TEXTURE0 + unit);
            const unsigned char texel[4] = {(unsigned char)(s.second.first >> 16),
                                            (unsigned char)(s.second.first >> 8), (unsigned char)s.second.first,
                                            (unsigned char)(s.second.second == 2 ? 0 : 255)};
            const GLenum target = s.second.second == 1 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
            glBindTexture(target, texture);
            if (s.second.second == 1)
            {
                // A cube map is complete only when all six faces are defined with the same size
                // and format; the face enums are consecutive, so adding the index reaches each
                // one.
                for (GLenum face = 0; face < 6; ++face)
                    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                 texel);
            }
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            // With a single texel, every coordinate and every level-of-detail bias reads the same
            // colour, which is what lets the CPU side use Texel values in place of sampling.
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glUniform1i(glGetUniformLocation(m_program, s.first.c_str()), unit);
            ++unit;
        }
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        std::vector<float> positions;
        // Only w is taken from attribute 0; its x, y and z are replaced by the corner. The road
        // and terrain tests pass their terrain blend through this w, and the water test passes 1.
        for (const auto& c : corners)
            positions.insert(positions.end(), {c[0], c[1], 0.0f, m_attributes[0][3]});
        // With no buffer bound, the attribute pointer is read as a plain memory address. The
        // vector must therefore stay alive and unresized until glDrawArrays has run.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, positions.data());
        for (const auto& a : m_attributes)
        {
            if (a.first == 0)
                continue;
            // GL uses the constant set by glVertexAttrib4f only while the attribute's array is
            // disabled; an array left enabled would take its place.
            glDisableVertexAttribArray(a.first);
            glVertexAttrib4f(a.first, a.second[0], a.second[1], a.second[2], a.second[3]);
        }
        glViewport(0, 0, k_WIDTH, k_HEIGHT);
        // With depth test, blending and culling off, the quad's colour reaches the pixel whatever
        // its alpha, depth or winding. The black clear gives a known result should nothing be
        // drawn.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        // The pointer refers to a local vector, so the array is switched off before that memory
        // goes away.
        glDisableVertexAttribArray(0);
        unsigned char pixel[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(k_PX, k_PY, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f};
    }

private:
    GLuint m_program;
    std::map<std::string, std::vector<float> > m_vectors;
    // Attribute 0 has an entry from the start, so Draw can read its w even when a test never sets
    // it.
    std::map<unsigned int, std::vector<float> > m_attributes = {{0, {0, 0, 0, 0}}};
    std::map<std::string, std::pair<unsigned int, unsigned int> > m_samplers;
    std::vector<float> m_eye = {0, 0, 0, 1};
    std::vector<GLuint> m_textures;
};

Rgb Saturate(const Rgb& c)
{
    auto s = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    return {s(c.r), s(c.g), s(c.b)};
}

void ExpectNear(const Rgb& expected, const Rgb& actual)
{
    // Two steps of an 8-bit channel, 2 / 255 or about 0.0078, plus a little slack for float error.
    // The expected colour is clamped first because the value read back cannot leave 0 to 1.
    const float tolerance = 2.0f / 255.0f + 1e-4f;
    const Rgb e = Saturate(expected);
    EXPECT_NEAR(e.r, actual.r, tolerance);
    EXPECT_NEAR(e.g, actual.g, tolerance);
    EXPECT_NEAR(e.b, actual.b, tolerance);
}

// The packs and the manager for every draw of one test.
class TrackShaderPixelTest : public ::testing::Test
{
protected:
    // The render target has the size Draw uses for its viewport, so the read pixel and its clip
    // position agree.
    TrackShaderPixelTest() : m_scope(0, 2097152, k_WIDTH, k_HEIGHT), m_database(1) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
        m_scope.manager().Synchronise();
    }
    void TearDown() override
    {
        m_database.UnloadAll();
        m_scope.manager().Synchronise();
    }
    // Returns null when the pack has no shader of that name. It compiles before returning, so a
    // PixelDraw built from the result finds the program id ready.
    KeRenderShader* Shader(const std::string& name)
    {
        KeRenderShader* shader = m_database.Find<KeRenderShader>(name.c_str());
        if (shader && shader->GetDef())
            shader->GetDef()->RenderThreadEnsureCompiled(m_scope.manager().GetContext());
        return shader;
    }

    // The manager is declared before the database, so it is built first and destroyed last.
    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
};

// The stage's textures and style values for the road and terrain draws.
const unsigned int k_TRACK = 0xC86432, k_TRACK2 = 0x0A0A0A, k_T1 = 0x28A03C, k_T2 = 0x785A3C, k_T3 = 0x5A5A64,
                   k_BLEND = 0x408000, k_RUNOFF = 0x969696;
const float k_BLEND_CONST[4] = {0.1f, 0.9f, 0.35f, 1.0f};    // blendlower, blendupper, darkmin, darkmax
const float k_UV_PARAMS[4] = {0.25f, 2.5f, 1.5f, 0.5f};      // rockscale, rockmul, darkuvmul, darkuvscale
const float k_SPEC[4] = {0.3f, 0.3f, 0.3f, 8.0f};
const Rgb k_SUN = {0.6f, 0.5f, 0.4f}, k_AMBIENT = {0.2f, 0.2f, 0.25f};

// Each texture has its own colour, so sampling the wrong one shows up in the result. TextureTrack2
// and TextureRunoff1 are bound but have no part in TrackTerms: a program that mixed them in for
// the first road style would miss the expected colour.
void SetUpTrackDraw(PixelDraw& draw, float terrainBlend, float heightLow, float heightHigh)
{
    draw.Attribute(0, 0, 0, 0, terrainBlend);
    draw.Attribute(1, 0, 1, 0, 0);  // straight up, first road style
    draw.Attribute(2, 0, 0, 0, 0);
    // TrackTerms repeats this height of 100 as a literal in its view vector; change both together.
    draw.Eye(0, 100, 0);
    draw.Vector("g_vClipMul", 1, 1, 1, 1);
    draw.Vector("g_fLightDirection0", 0, -1, 0, 0);
    draw.Vector("g_fLightColour0", k_SUN.r, k_SUN.g, k_SUN.b, 1);
    draw.Vector("g_fLightAmbient", k_AMBIENT.r, k_AMBIENT.g, k_AMBIENT.b, 1);
    draw.Vector("m_blendScale", 0.02f, 0.02f, 1, 1);
    draw.Vector("m_uvscales", 0.2f, 0.2f, 1, 1);
    draw.Vector("m_trackHeightBlend", heightLow, heightHigh, 0, 0);
    draw.Vector("m_lodBias", -3, -2, 0, 0);
    draw.Vector("m_blendConst", k_BLEND_CONST[0], k_BLEND_CONST[1], k_BLEND_CONST[2], k_BLEND_CONST[3]);
    // Both specular sets hold the same values, so the expected highlight does not depend on which
    // of them a program reads.
    draw.Vector("m_specularConst1", k_SPEC[0], k_SPEC[1], k_SPEC[2], k_SPEC[3]);
    draw.Vector("m_specularConst2", k_SPEC[0], k_SPEC[1], k_SPEC[2], k_SPEC[3]);
    draw.Vector("m_trackUVParams", k_UV_PARAMS[0], k_UV_PARAMS[1], k_UV_PARAMS[2], k_UV_PARAMS[3]);
    draw.Texture("TextureTrack", k_TRACK);
    draw.Texture("Texture1", k_T1);
    draw.Texture("Texture2", k_T2);
    draw.Texture("TextureBlend", k_BLEND);
    draw.Texture("TextureTrack2", k_TRACK2);
    draw.Texture("TextureRunoff1", k_RUNOFF);
    draw.Texture("Texture3", k_T3);
}

// The terms of the full-quality programs for the one-texel textures, at the
// read pixel (its height is the clip y).
struct TrackTerms
{
    // R is the road colour, T the terrain colour, L the direct plus ambient light and S the
    // specular highlight. D is a darkening factor that the tests apply to R and T but not to S.
    Rgb R, T, L, S;
    float D;
    // The two heights must differ, since their difference is a divisor below.
    explicit TrackTerms(float heightLow, float heightHigh)
    {
        const Rgb blend = Texel(k_BLEND);
        // Red of the blend texel picks a place between blendlower and blendupper: 64 / 255 is
        // about 0.251, so r = 0.1 + 0.8 * 0.251, about 0.301.
        const float r = Mix(k_BLEND_CONST[0], k_BLEND_CONST[1], blend.r);
        const float g = blend.g;  // the far blend sample: one texel
        // Green darkens from darkmax towards darkmin: 128 / 255 gives 1 - 0.65 * 0.502, about
        // 0.674. The first sample is multiplied by darkuvmul, and the average is (0.674 * 1.5 +
        // 0.674) / 2, about 0.842.
        D = (Mix(k_BLEND_CONST[3], k_BLEND_CONST[2], g) * k_UV_PARAMS[2] +
             Mix(k_BLEND_CONST[3], k_BLEND_CONST[2], blend.g)) * 0.5f;
        // Position within the height band, clamped and then smoothed as GLSL smoothstep does. The
        // point's height is about 0.02, so the band 5 to 6 gives 0 (Texture1) and the band -6 to
        // -5 gives 1 (Texture3). Texture2 then covers about 30 percent of either.
        float h = (k_CY - heightLow) / (heightHigh - heightLow);
        h = h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
        h = h * h * (3.0f - 2.0f * h);
        T = Mix(Mix(Texel(k_T1), Texel(k_T3), h), Texel(k_T2), r);
        R = Texel(k_TRACK);
        L = k_SUN + k_AMBIENT;
        // Sun straight down on an upright normal, eye straight above: the
        // reflection meets the view at the pixel's small angle.
        const float vx = -k_CX, vy = 100.0f - k_CY;
        // The reflected sun points straight up, so its dot product with the view is the view's
        // normalised y. That is practically 1 here, and S comes to about 0.3 of the sun colour.
        const float rv = vy / std::sqrt(vx * vx + vy * vy);
        S = k_SUN * Rgb{k_SPEC[0], k_SPEC[1], k_SPEC[2]} * std::pow(rv, k_SPEC[3]);
    }
};
}  // namespace

TEST_F(TrackShaderPixelTest, RoadTerrainBlendTakesTheRoadWithSpecularAndTheTerrainWithout)
{
    KeRenderShader* shader = Shader("trackshaderfull.dir.shader");
    ASSERT_NE(nullptr, shader);
    const TrackTerms terms(5.0f, 6.0f);
    // Pure road, pure terrain, and a mixture in which both the colour blend and the fading of the
    // highlight matter.
    for (float t : {0.0f, 1.0f, 0.25f})
    {
        SCOPED_TRACE(t);
        PixelDraw draw(shader);
        ASSERT_TRUE(draw.ok());
        SetUpTrackDraw(draw, t, 5.0f, 6.0f);
        // The highlight fades with the road's share and is not darkened by D. For t = 0 the red
        // channel is 0.784 * 0.842 * 0.8 + 0.18, about 0.708.
        const Rgb expected = Mix(terms.R * terms.D, terms.T * terms.D, t) * terms.L + terms.S * (1.0f - t);
        ExpectNear(expected, draw.Draw());
    }
}

TEST_F(TrackShaderPixelTest, TerrainTakesTheLowTextureBelowTheBandAndTheHighOneAbove)
{
    KeRenderShader* shader = Shader("trackshaderterrain.dir.shader");
    ASSERT_NE(nullptr, shader);
    struct Case
    {
        const char* what;
        float low, high;
    } cases[] = {
        {"below the band: Texture1", 5.0f, 6.0f},
        {"above the band: Texture3", -6.0f, -5.0f},
        {"equal heights below the point: a step to Texture3, no division by zero", -5.0f, -5.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PixelDraw draw(shader);
        SetUpTrackDraw(draw, 1.0f, c.low, c.high);
        Rgb expected;
        // TrackTerms would divide by zero for equal heights. The point lies above -5, so a step
        // there gives the same full Texture3 as a band from -6 to -5, which stands in for it.
        if (c.low == c.high)
        {
            const TrackTerms above(-6.0f, -5.0f);
            expected = above.T * above.D * above.L;
        }
        else
        {
            const TrackTerms terms(c.low, c.high);
            expected = terms.T * terms.D * terms.L;
        }
        ExpectNear(expected, draw.Draw());
    }
}

TEST_F(TrackShaderPixelTest, WaterIsItsOwnColourFromAboveAndTheReflectionAtGrazingAngles)
{
    KeRenderShader* shader = Shader("watershaderdirnospec.shader");
    ASSERT_NE(nullptr, shader);
    const unsigned int k_FRESNEL = 0x3C6478, k_SKY = 0xC8DCF0;
    const Rgb sun = {0.5f, 0.5f, 0.45f}, ambient = {0.3f, 0.3f, 0.35f};
    // Add and mul sum to 1, so the reflectivity runs from 0.3 seen head on to 1 at the flattest
    // angle.
    const float mul = 0.7f, add = 0.3f, power = 3.0f;
    struct Case
    {
        const char* what;
        float eyeY, eyeZ;        // the eye, over the middle of the view
        unsigned int normal;     // the normal map's texel
        float normalMul;
    } cases[] = {
        {"from above", 100.0f, 0.0f, 0x808080, 0.3f},
        {"at a grazing angle", 0.2f, 100.0f, 0x808080, 0.3f},
        {"Normal Mul 0: upright whatever the map", 100.0f, 0.0f, 0xFF2000, 0.0f},
        {"a tilt beyond 1: no height, still a colour", 100.0f, 0.0f, 0xFFFF00, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PixelDraw draw(shader);
        draw.Attribute(0, 0, 0, 0, 1);
        draw.Attribute(1, 0.5f, 0.5f, 0, 0);
        draw.Eye(0, c.eyeY, c.eyeZ);
        draw.Vector("g_vClipMul", 1, 1, 1, 1);
        draw.Vector("m_vOffset", 0, 0, 0, 0);
        draw.Vector("m_NormalScale", 1, 1, 1, 1);
        draw.Vector("m_lodBias", -2, 0, 0, 0);
        // The order is mul, add, normal mul, power; the CPU formula below uses the same four
        // values.
        draw.Vector("m_fReflectivityXY_NormZ", mul, add, c.normalMul, power);
        draw.Vector("g_fLightDirection0", 0, -0.8f, 0.6f, 0);
        draw.Vector("g_fLightColour0", sun.r, sun.g, sun.b, 1);
        draw.Vector("g_fLightAmbient", ambient.r, ambient.g, ambient.b, 1);
        draw.Texture("NormalMapTex", c.normal);
        draw.Cube("CubeMap", k_SKY);
        draw.Texture("Fresnel", k_FRESNEL);

        // The same on the CPU: the quad lies at clip (x, y, 0), y up in the
        // water's frame being the quad's own y.
        const Rgb n0 = Texel(c.normal);
        // Red and green tilt the normal along x and z; the map's blue is not used, and the upright
        // part is rebuilt from the other two.
        const float dx = (n0.r + n0.r - 1.0f) * c.normalMul, dy = (n0.g + n0.g - 1.0f) * c.normalMul;
        // Without the max, a tilt longer than 1 would take the root of a negative number. Texel
        // 0xFFFF00 at normalMul 1 gives 1 - 1 - 1 = -1, so up becomes 0.
        const float up = std::sqrt(std::max(1.0f - dx * dx - dy * dy, 0.0f));
        // The length is 1 unless up was clamped, and a clamped up means the tilt is at least 1
        // long, so the division below cannot be by zero.
        const float nl = std::sqrt(dx * dx + up * up + dy * dy);
        const float n[3] = {dx / nl, up / nl, dy / nl};
        float v[3] = {-k_CX, c.eyeY - k_CY, c.eyeZ};
        const float vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (float& x : v)
            x /= vl;
        // In the over-tilted case the normal lies flat and the eye is almost overhead, leaving a
        // dot product just below 0. The clamp makes it 0, so f reaches 1 and the expected colour
        // is the sky alone.
        const float nv = std::min(std::max(n[0] * v[0] + n[1] * v[1] + n[2] * v[2], 0.0f), 1.0f);
        const float f = add + mul * std::min(std::max(std::pow(1.0f - nv, power), 0.0f), 1.0f);
        // The 0.8 is the downward part of the light direction, which is the diffuse term of an
        // upright normal. It is the same for every case and does not follow the tilted normal.
        const Rgb light = ambient + sun * 0.8f;
        const Rgb expected = Mix(Texel(k_FRESNEL) * light, Texel(k_SKY), f);
        // These two checks test the CPU model itself, to prove the cases reach the ends of the
        // curve. The normalMul condition leaves out the over-tilted case, which is also seen from
        // above but has f = 1.
        if (c.eyeY > 50.0f && c.normalMul < 0.5f)
        {
            EXPECT_NEAR(add, f, 0.01f) << "seen from above the reflectivity is Fresnel Add";
        }
        if (c.eyeY < 1.0f)
        {
            // With the eye at height 0.2 and distance 100, nv is about 0.003 and f about 0.994,
            // past the limit of 0.965.
            EXPECT_GT(f, add + mul * 0.95f) << "at a grazing angle it nears Add + Mul";
        }
        ExpectNear(expected, draw.Draw());
    }
}

// Every water program compiles and links, under the names the node finds
// them by, and so do the alpha-tested lit programs of the cut-out fences.
TEST_F(TrackShaderPixelTest, EveryWaterAndFenceProgramCompilesAndLinks)
{
    std::vector<std::string> names(std::begin(TrackWaterNode::k_SHADERS), std::end(TrackWaterNode::k_SHADERS));
    // The second number never exceeds the first, which makes 1 + 2 + 3 + 4 + 5 = 15 pairs and,
    // with and without the "s", 30 names such as "modelalphatest_l2d1s.shader".
    for (unsigned int n = 0; n <= 4; ++n)
        for (unsigned int d = 0; d <= n; ++d)
            for (const char* shadow : {"", "s"})
                names.push_back("modelalphatest_l" + std::to_string(n) + "d" + std::to_string(d) + shadow +
                                ".shader");
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        KeRenderShader* shader = Shader(name);
        ASSERT_NE(nullptr, shader);
        EXPECT_NE(0u, shader->GetDef()->GetPlatform().GetProgram());
    }
}

// The shadowed terrain programs with one cascade whose look-up lands on a
// one-texel map: a stored depth of 0 shadows fully (half the direct light,
// all the ambient); a stored depth equal to the look-up depth is lit by the
// one-sample programs and shadowed by the four-sample ones.
TEST_F(TrackShaderPixelTest, ShadowHalvesTheDirectLightAndEqualDepthsDependOnTheSampleCount)
{
    // Depth 0 stays exactly 0 through the varyings, so the equal case is
    // exact on the GPU as well.
    struct Case
    {
        const char* shader;
        unsigned int texel;   // the map's stored depth, red first
        float depth;          // the look-up depth
        float lit;            // share of the direct light expected
    } cases[] = {
        {"trackshaderterrain.shadow_dir.shader", 0x000000, 0.5f, 0.5f},
        {"trackshaderterrain.shadow_dir_nospec.shader", 0x000000, 0.5f, 0.5f},
        {"trackshaderterrain.shadow_dir_med.shader", 0x000000, 0.5f, 0.5f},
        {"trackshaderterrain.shadow_dir_low.shader", 0x000000, 0.5f, 0.5f},
        {"trackshaderterrain.shadow_dir.shader", 0x000000, 0.0f, 0.5f},
        {"trackshaderterrain.shadow_dir_nospec.shader", 0x000000, 0.0f, 0.5f},
        {"trackshaderterrain.shadow_dir_med.shader", 0x000000, 0.0f, 1.0f},
        {"trackshaderterrain.shadow_dir_low.shader", 0x000000, 0.0f, 1.0f},
        {"trackshaderterrain.shadow_dir.shader", 0xFF0000, 0.5f, 1.0f},
        {"trackshaderterrain.shadow_dir_med.shader", 0xFF0000, 0.5f, 1.0f},
    };
    // The band lies above the point, so the height blend is 0 and Texture1 is the lower layer in
    // every case.
    const TrackTerms terms(5.0f, 6.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.shader << " texel " << std::hex << c.texel);
        KeRenderShader* shader = Shader(c.shader);
        ASSERT_NE(nullptr, shader);
        PixelDraw draw(shader);
        ASSERT_TRUE(draw.ok());
        // A terrain blend of 1 removes the highlight, so programs with and without specular share
        // one expected colour.
        SetUpTrackDraw(draw, 1.0f, 5.0f, 6.0f);
        // Both look-ups at the pixel at the case's depth (the view's z is 0:
        // depth = (0 - z) x 1); the point's clip depth 0 lies within the
        // first cascade, far before the fade.
        draw.Vector("g_fShadowMapFarZInvFarZ", 0, 1, -c.depth, 0);
        draw.Vector("g_fShadowMapDistances", 10, 20, 30, 40);
        draw.Vector("g_fShadowMapActive", 1, 1, 0, 0);
        draw.Vector("g_fShadowMapTexNumInvNum", 2, 0.5f, 100, 200);
        draw.Vector("g_fShadowRandomMapScale", 0.001f, 0.001f, 0, 0);
        draw.DepthTexture("ShadowMap0", c.texel);
        // The "_low" programs are expected to show plain Texture1, without the Texture2 blend or
        // the darkening.
        const bool low = std::string(c.shader).find("_low") != std::string::npos;
        // Shadow scales the sun only: in red, a lit share of 0.5 gives 0.6 * 0.5 + 0.2 = 0.5,
        // against 0.8 when fully lit.
        const Rgb light = k_SUN * c.lit + k_AMBIENT;
        const Rgb expected = low ? Texel(k_T1) * light : terms.T * terms.D * light;
        ExpectNear(expected, draw.Draw());
    }
}
