/*
 * Builds small shader and material packs from text files in a temporary folder, loads them and
 * compares the resulting objects with the text. Put writes the sources, Build runs the pack
 * builder on the demo folder, Register loads the result into memory that the fixture holds, and
 * Unregister takes it out again and frees it; loading tests call them in that order. Other tests
 * call ReadShader and then ExpandVariants to look at the source text of the variants, or
 * WriteBlobSource to check containers written as C++ arrays. Faulty sources must fail with an
 * error that names the file.
 */
#include "tools/kepack/KePackShader.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceDatabase.h"
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackDump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
// A pack folder "demo" beside a shared "shaders" folder, as under data/.
class KePackShaderTest : public ::testing::Test
{
protected:
    KePackShaderTest()
    {
        char pattern[] = "/tmp/kepackshaderXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(m_root + "/demo");
        std::filesystem::create_directories(m_root + "/shaders");
        std::filesystem::create_directories(m_root + "/out");
        const char* vertex = "attribute vec3 _p;\nvoid main() { gl_Position = vec4(_p, 1.0); }\n";
        const char* fragment = "precision mediump float;\nuniform vec4 g_tint;\nvoid main() { gl_FragColor = g_tint; }\n";
        // The shader descriptions name their vertex and fragment texts without a folder, so both
        // folders get a copy of each.
        for (const char* folder : {"/demo/", "/shaders/"})
        {
            Put(folder + std::string("plain.vert"), vertex);
            Put(folder + std::string("tint.frag"), fragment);
        }
        // The pixel uniforms are declared at 2 and 7 on purpose, with a gap between them. Loading
        // packs local registers tightly, so g_first lands in register 0 and the two registers of
        // g_tint in 1 and 2. Materials still address g_tint by its declared number, 7.
        Put("/demo/tint.shd", "level 3\nvertex plain.vert\nfragment tint.frag\nattribute _p 0\n"
                              "uniform vertex g_worldViewProj matrix global 0 4 perobject\n"
                              "uniform pixel g_first vector local 2 1 default 1 2 3 4\n"
                              "uniform pixel g_tint vector local 7 2 default 1 1 1 1 0 0 0 0\n");
        Put("/shaders/shared.shd", "vertex plain.vert\nfragment tint.frag\nattribute _p 0\n"
                                   "uniform pixel g_tint vector local 0 1 default 0.5 0.5 0.5 1\n");
    }
    ~KePackShaderTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    void Put(const std::string& file, const std::string& text)
    {
        // The path is simply appended to the root, so file has to begin with a slash. The stream
        // closes at the end of the statement, and an existing file is replaced.
        std::ofstream(m_root + file, std::ios::binary) << text;
    }
    uint32_t Build(std::string& error) { return KePackBuilder::Build(m_root + "/demo", m_root + "/out", error); }
    // Registers the built pack in database (with the renderer's handlers);
    // Unregister undoes it. Returns 1 when the pack registered.
    uint32_t Register(KeResourceDatabase& database)
    {
        std::ifstream in(m_root + "/out/demo.cpu", std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as the
        // declaration of a function.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_packSize = uint32_t(bytes.size());
        // The database works on this block in place, so it comes from the engine's allocator with
        // 16-byte alignment and stays in m_pack until Unregister. A plain vector would be gone
        // when this function returns.
        m_pack = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(m_packSize, 16));
        std::memcpy(m_pack, bytes.data(), bytes.size());
        KeRenderResourceRegistration::InstallHandlers(database);
        KeCoreInterlockedS32 done;
        char text[256] = {};
        // A pack of shaders and materials has no GPU part here, hence the null pointer and zero
        // size.
        const uint32_t ok = database.RegisterData(m_pack, m_packSize, nullptr, 0, &done, 0xFFFFFFFFu, text, sizeof(text));
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one. Callers assert on the result themselves.
        EXPECT_EQ(1u, ok) << text;
        return ok;
    }
    void Unregister(KeResourceDatabase& database)
    {
        // The data leaves the database while its handlers are still installed, and the memory is
        // freed last, when no resource made from it remains registered.
        database.UnregisterData(m_pack, m_packSize, nullptr, 0);
        KeRenderResourceRegistration::RemoveHandlers(database);
        KeCoreAllocator::ms_pFreeFunc(m_pack);
        m_pack = nullptr;
    }

    std::string m_root;
    uint8_t* m_pack = nullptr;
    uint32_t m_packSize = 0;
};
} // namespace

TEST_F(KePackShaderTest, ShadersAndMaterialsLoadAsWritten)
{
    Put("/demo/pack.txt", "shader tint tint.shd\nmaterial glow glow.mat\nmaterial other other.mat\n");
    // The first pass sets single state options and overrides g_tint: two registers need eight
    // numbers after the 7. The second pass gives its whole state as one 64-bit word and no
    // constants, so it shows what a pass keeps from the shader.
    Put("/demo/glow.mat", "name2 Glow\n"
                          "texture 1 somewhere.texture.noise sampler=0x9 colour=0x11223344\n"
                          "pass tint cull=none blend=on src=4 dst=5 depthwrite=off alpharef=128\n"
                          "const pixel 7 0 1 0 1 0.25 0.25 0.25 0.25\n"
                          "pass tint state=0x0002A001003E67C1\n");
    Put("/demo/other.mat", "pass shared depthtest=off\n");
    std::string error;
    ASSERT_EQ(1u, Build(error)) << error;

    KeResourceDatabase database;
    ASSERT_EQ(1u, Register(database));

    // Get hands out a plain pointer and the temporary reference ends with the statement. From here
    // on the database keeps the object alive, so these pointers may be used only until Unregister.
    KeRenderShader* shader = database.FindResourceByName<KeRenderShader>("tint.shader").Get();
    ASSERT_NE(nullptr, shader);
    ASSERT_NE(nullptr, shader->GetDef());
    EXPECT_EQ(3u, shader->GetDef()->GetShaderLevel());
    // Index 1 is the pixel stage. The count is one register for g_first plus two for g_tint, not
    // the 9 that the declared numbers would span.
    EXPECT_EQ(3u, shader->GetDef()->GetLocalRegisterCount(1));
    EXPECT_EQ(KeVector4(1.0f, 2.0f, 3.0f, 4.0f), shader->GetDefaultConstants(1)[0]);

    KeRenderMaterial* glow = database.FindResourceByName<KeRenderMaterial>("demo.material.glow").Get();
    ASSERT_NE(nullptr, glow);
    EXPECT_TRUE(glow->GetSecondName() == "Glow");
    EXPECT_EQ(nullptr, glow->GetTexture(1)) << "a texture of another pack resolves when that pack is in";
    EXPECT_EQ(0x9u, glow->GetSamplerState(1).m_packed);
    EXPECT_EQ(0x11223344u, glow->GetSamplerState(1).m_colour);
    ASSERT_EQ(2u, glow->GetPassCount());
    const KeRenderBlendState& state = glow->GetPass(0)->m_state;
    EXPECT_EQ(2u, state.GetCullMode());
    EXPECT_EQ(1u, state.GetBlendEnable());
    EXPECT_EQ(0u, state.GetDepthWrite());
    // The pass does not mention depthtest, so this is the default; the other material turns it
    // off.
    EXPECT_EQ(1u, state.GetDepthTest());
    EXPECT_EQ(4u, state.GetSrcColour());
    EXPECT_EQ(5u, state.GetDstColour());
    EXPECT_EQ(128u, state.GetAlphaRef());
    EXPECT_EQ(0x0002A001003E67C1ull, glow->GetPass(1)->m_state.GetWord());
    // g_tint (declared 7) follows g_first: local registers 1 and 2.
    const KeVector4* pixel = glow->GetPass(0)->m_pPixelConstants;
    // Register 0 was not overridden and still has the shader's default for g_first. The next two
    // hold the material's eight numbers, split four to a register.
    EXPECT_EQ(KeVector4(1.0f, 2.0f, 3.0f, 4.0f), pixel[0]);
    EXPECT_EQ(KeVector4(0.0f, 1.0f, 0.0f, 1.0f), pixel[1]);
    EXPECT_EQ(KeVector4(0.25f, 0.25f, 0.25f, 0.25f), pixel[2]);
    EXPECT_EQ(KeVector4(1.0f, 1.0f, 1.0f, 1.0f), glow->GetPass(1)->m_pPixelConstants[1]);
    // The pass with its own values draws with a shader of the material's own
    // (same definition, those values as defaults), so an instance of the
    // material, which starts from its shaders' defaults, keeps them; the pass
    // without keeps the shared shader.
    KeRenderShader* own = glow->GetPass(0)->m_shader.Get();
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(own, database.FindResourceByName<KeRenderShader>("demo.material.glow.tint.shader").Get());
    EXPECT_EQ(shader->GetDef(), own->GetDef());
    EXPECT_EQ(shader, glow->GetPass(1)->m_shader.Get());
    {
        // The inner block releases the instance before the pack is unregistered at the end of the
        // test.
        KeCoreRefPtr<KeRenderMaterial> instance = glow->Instance();
        ASSERT_TRUE(instance);
        for (uint32_t r = 0; r < 3; ++r)
            EXPECT_EQ(pixel[r], instance->GetPass(0)->m_pPixelConstants[r]) << r;
        EXPECT_EQ(KeVector4(1.0f, 1.0f, 1.0f, 1.0f), instance->GetPass(1)->m_pPixelConstants[1]);
    }

    // A shader of the shared folder: the material gets its constants, the shader
    // itself resolves once its own pack is registered.
    KeRenderMaterial* other = database.FindResourceByName<KeRenderMaterial>("demo.material.other").Get();
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(nullptr, other->GetPass(0)->m_shader.Get());
    EXPECT_EQ(0u, other->GetPass(0)->m_state.GetDepthTest());

    Unregister(database);
}

// Solid model surfaces draw with the twins that never discard, so a software
// rasteriser keeps its early depth test for them; blended and alpha-tested
// ones, and shaders without twins, keep the discarding variants.
TEST_F(KePackShaderTest, SolidModelMaterialsDrawWithTheTwinsThatNeverDiscard)
{
    Put("/shaders/shadowcaster.shd", "vertex plain.vert\nfragment tint.frag\nattribute _p 0\n");
    // lit asks for light, shadow, opaque and instance variants, while cut asks for light variants
    // alone. cut therefore has neither shadowed nor opaque shaders to choose from, which the
    // notwins case relies on.
    Put("/demo/lit.shd", "vertex plain.vert\nfragment tint.frag\nattribute _p 0\nlightvariants\n"
                         "shadowvariants\nopaquevariants\ninstancevariant 2\n");
    Put("/demo/cut.shd", "vertex plain.vert\nfragment tint.frag\nattribute _p 0\nlightvariants\n");
    // In the expected names l and d count lights and directional lights, s marks shadows and a
    // final o the opaque twin: lit_l1d1so is one light, directional, shadowed, never discarding.
    // Either blending or an alpha reference is enough to lose the o. Instanced materials use the
    // one instance variant for both passes checked.
    struct Case
    {
        const char* material;
        const char* passes; // the material's modelpasses statement
        const char* lit;    // shader of the pass of two lights, one of them directional
        const char* sun;    // shader of pass 16 (the sun, shadowed where the shader has it)
    } cases[] = {
        {"solid", "modelpasses lit cull=back", "lit_l2d1o", "lit_l1d1so"},
        {"blended", "modelpasses lit cull=back blend=on src=4 dst=5 depthwrite=off", "lit_l2d1", "lit_l1d1s"},
        {"cutout", "modelpasses lit cull=none alpharef=128", "lit_l2d1", "lit_l1d1s"},
        {"solidinstanced", "modelpasses lit instanced cull=back", "lit_insto", "lit_insto"},
        {"blendedinstanced", "modelpasses lit instanced blend=on src=4 dst=5", "lit_inst", "lit_inst"},
        {"notwins", "modelpasses cut cull=back", "cut_l2d1", "cut_l1d1"},
    };
    // Both shaders are listed ahead of the materials that use them, and each case adds its own
    // material file, so a single build covers the whole table.
    std::string manifest = "shader lit lit.shd\nshader cut cut.shd\n";
    for (const Case& c : cases)
    {
        Put("/demo/" + std::string(c.material) + ".mat", std::string(c.passes) + "\n");
        manifest += "material " + std::string(c.material) + " " + c.material + ".mat\n";
    }
    Put("/demo/pack.txt", manifest);
    std::string error;
    ASSERT_EQ(1u, Build(error)) << error;
    KeResourceDatabase database;
    ASSERT_EQ(1u, Register(database));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.material);
        KeRenderMaterial* material =
            database.FindResourceByName<KeRenderMaterial>(("demo.material." + std::string(c.material)).c_str()).Get();
        ASSERT_NE(nullptr, material);
        // Stops the test if the pass count is off, since the passes below are fetched by index.
        ASSERT_EQ(KePackShader::k_modelPassCount, material->GetPassCount());
        KeRenderShader* lit = database.FindResourceByName<KeRenderShader>((std::string(c.lit) + ".shader").c_str()).Get();
        KeRenderShader* sun = database.FindResourceByName<KeRenderShader>((std::string(c.sun) + ".shader").c_str()).Get();
        ASSERT_NE(nullptr, lit);
        ASSERT_NE(nullptr, sun);
        // GetLitPass takes the number of lights and how many of them are directional, and gives
        // the index of the pass, which saves the test from repeating the pass layout.
        EXPECT_EQ(lit, material->GetPass(KePackShader::GetLitPass(2, 1))->m_shader.Get());
        EXPECT_EQ(sun, material->GetPass(16)->m_shader.Get());
    }
    Unregister(database);

    // The twins are the variants headed by the define that drops the discard.
    KePackShader::Source source;
    // ReadShader parses one description file, and ExpandVariants turns the result into the list of
    // variants. It gets the path as well.
    ASSERT_EQ(1u, KePackShader::ReadShader(m_root + "/demo/lit.shd", "lit", source, error)) << error;
    std::vector<KePackShader::Source> variants;
    ASSERT_EQ(1u, KePackShader::ExpandVariants(source, m_root + "/demo/lit.shd", variants, error)) << error;
    // The opaque twins double the list: 31 variants come first, followed by their 31 twins in the
    // same order. The twin of entry 0 is entry 31 and that of entry 30 is entry 61.
    ASSERT_EQ(62u, variants.size());
    for (size_t i = 0; i < 31; ++i)
    {
        const KePackShader::Source& twin = variants[31 + i];
        EXPECT_EQ(variants[i].m_def.m_name + "o", twin.m_def.m_name);
        // The define has to be the very first line, ahead of any other define, and the rest of the
        // text must be the same to the last character.
        EXPECT_EQ("#define KE_OPAQUE 1\n" + variants[i].m_def.m_fragmentSource, twin.m_def.m_fragmentSource);
        EXPECT_EQ(std::string::npos, variants[i].m_def.m_fragmentSource.find("KE_OPAQUE")) << i;
    }
}

TEST_F(KePackShaderTest, FamilyWritesOneShaderPerVariantHeadedByItsDefines)
{
    // The vertex text uses KIND without defining it, so it depends on the define that the
    // expansion puts in front.
    Put("/demo/family.vert", "attribute vec3 _p;\nvoid main() { gl_Position = vec4(_p, float(KIND)); }\n");
    Put("/demo/variants.txt", "variant dir\nvariant dir_low QUALITY=0 SPOT\n");
    // define applies to the whole family, and the variant lines come in through an included file
    // next to this one.
    Put("/demo/family.shd", "vertex family.vert\nfragment tint.frag\nattribute _p 0\ndefine KIND 3\n"
                            "include variants.txt\nuniform pixel g_tint vector local 44 1 default 1 0 0 1\n");
    KePackShader::Source source;
    std::string error;
    ASSERT_EQ(1u, KePackShader::ReadShader(m_root + "/demo/family.shd", "family", source, error)) << error;
    std::vector<KePackShader::Source> variants;
    ASSERT_EQ(1u, KePackShader::ExpandVariants(source, m_root + "/demo/family.shd", variants, error)) << error;
    ASSERT_EQ(2u, variants.size());
    EXPECT_EQ("family.dir", variants[0].m_def.m_name);
    EXPECT_EQ("family.dir_low", variants[1].m_def.m_name);
    // Finding the text at position 0 means that the source starts with it. The dir variant has no
    // defines of its own, so the shader text follows right after the family's KIND.
    EXPECT_EQ(0u, variants[0].m_def.m_vertexSource.find("#define KIND 3\nattribute"));
    // The family's defines come first, then those of the variant in the order listed. SPOT has no
    // value and becomes 1, and both stages get the same heading, here seen on the fragment side.
    EXPECT_EQ(0u, variants[1].m_def.m_fragmentSource.find("#define KIND 3\n#define QUALITY 0\n#define SPOT 1\nprecision"));
    EXPECT_EQ(1u, variants[1].m_defaults[1].size()) << "every variant keeps the constant table";

    Put("/demo/pack.txt", "shader family family.shd\n");
    // Expansion was tested directly above; this checks that a plain shader entry in a manifest
    // accepts a family as well.
    ASSERT_EQ(1u, Build(error)) << error;
}

TEST_F(KePackShaderTest, MalformedSourcesAreErrorsWithFileAndLine)
{
    struct Case
    {
        const char* what;
        const char* source; // written as bad.shd or bad.mat
        const char* kind;
        const char* where;
    };
    const Case cases[] = {
        {"unknown statement", "vertex plain.vert\nfragment tint.frag\nblend on\n", "shader", "bad.shd:3: unknown"},
        {"defaults on a global", "uniform vertex g_a vector global 3 1 default 1 2 3 4\n", "shader", "bad.shd:1:"},
        {"defaults of the wrong size", "uniform pixel g_a vector local 3 2 default 1 2 3 4\n", "shader", "bad.shd:1:"},
        {"attribute past 15", "attribute _p 16\n", "shader", "bad.shd:1: attribute"},
        {"missing fragment text", "vertex plain.vert\nfragment none.frag\n", "shader", "bad.shd:0: cannot read"},
        {"global past register 255",
         "vertex plain.vert\nfragment tint.frag\nuniform vertex g_a vector global 255 2\n", "shader",
         "bad.shd:0: a uniform does not fit"},
        {"unknown shader", "pass nowhere\n", "material", "bad.mat:1:"},
        {"bad pass option", "pass tint cull=sideways\n", "material", "bad.mat:1: bad pass option \"cull=sideways\""},
        {"no copies", "pass tint copies=0\n", "material", "bad.mat:1: bad pass option \"copies=0\""},
        {"copies of model passes", "modelpasses tint copies=2\n", "material", "bad.mat:1: bad pass option"},
        {"constant before any pass", "const pixel 7 1 1 1 1\n", "material", "bad.mat:1: unknown or incomplete"},
        {"constant of a global", "pass tint\nconst vertex 0 1 1 1 1\n", "material", "bad.mat:2: expected: const"},
        {"texture slot 8", "texture 8 a.texture\n", "material", "bad.mat:1: expected: texture"},
        {"variant define without a value", "variant low QUALITY=\n", "shader", "bad.shd:1: variant defines"},
        {"variant named twice", "variant low\nvariant low\n", "shader", "bad.shd:2: variant \"low\" is listed twice"},
        {"variant name with a capital", "variant Low\n", "shader", "bad.shd:1: unknown"},
        {"nested include", "include nested.txt\n", "shader", "nested.txt:1: an included file cannot hold include"},
        {"include outside the folder", "include ../shaders/shared.shd\n", "shader", "bad.shd:1:"},
        {"opaque twins of nothing", "vertex plain.vert\nfragment tint.frag\nopaquevariants\n", "shader",
         "bad.shd:0: opaquevariants needs"},
        {"family with light variants", "vertex plain.vert\nfragment tint.frag\nlightvariants\nvariant low\n",
         "shader", "bad.shd:0: a shader family cannot"},
    };
    // Serves the nested include case. The error there names the included file and its line, not
    // bad.shd.
    Put("/demo/nested.txt", "include nested.txt\n");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = std::string("bad.") + (std::strcmp(c.kind, "shader") == 0 ? "shd" : "mat");
        Put("/demo/" + file, c.source);
        // The working tint shader always goes in first, because the material cases draw with it.
        // Only the second entry can fail.
        Put("/demo/pack.txt", std::string("shader tint tint.shd\n") + c.kind + " bad " + file + "\n");
        std::string error;
        EXPECT_EQ(0u, Build(error));
        EXPECT_NE(std::string::npos, error.find(c.where)) << error;
    }
    // The folder is new for this test and every build in it failed, so a file found here would
    // have come from one of the bad sources.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/out/demo.cpu")) << "no broken pack is written";
}

TEST(KePackShaderBlobTest, BlobSourceDefinesEveryNamedContainer)
{
    // This test has no fixture folder: it reads the project's own shaders and writes into the
    // build folder, then deletes its file at the end.
    const std::string out = std::string(KE_TEST_BUILD_DIR) + "/kepack-blob-test.cpp";
    std::string error;
    ASSERT_EQ(1u, KePackShader::WriteBlobSource(std::string(KE_TEST_SOURCE_DIR) + "/data/shaders",
                                                {"shaderposcol", "shaderzprepass"}, out, error))
        << error;
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The opening bracket at the end of a symbol ties the match to the definition of the array.
    // The GPU arrays are defined too, though their size is 0, so code that names both parts still
    // links.
    for (const char* symbol : {"__shaderposcol_shader_cpu_ptr[", "__shaderposcol_shader_cpu_size",
                               "__shaderposcol_shader_gpu_ptr[", "__shaderposcol_shader_gpu_size = 0u",
                               "__shaderzprepass_shader_cpu_ptr["})
        EXPECT_NE(std::string::npos, text.find(symbol)) << symbol;
    // An unknown name has to fail with the missing description file in the message.
    EXPECT_EQ(0u, KePackShader::WriteBlobSource(std::string(KE_TEST_SOURCE_DIR) + "/data/shaders", {"nosuchshader"},
                                                out, error));
    EXPECT_NE(std::string::npos, error.find("nosuchshader.shd")) << error;
    std::remove(out.c_str());
}

// A family compiled in: every variant's definition before every shader (a
// shader's reference resolves only to a definition already registered), named
// "BASE.VARIANT" with dotted variant names.
TEST_F(KePackShaderTest, BlobOfAFamilyHoldsEveryDefinitionBeforeEveryShader)
{
    // One variant has no defines and the other has two, and both names contain a dot, which must
    // pass through unchanged into the resource names.
    Put("/demo/family.shd", "vertex plain.vert\nfragment tint.frag\nattribute _p 0\n"
                            "variant no_blur.0\nvariant blur_1.1 BLUR=1 HDR\n");
    const std::string out = m_root + "/out/blob.cpp";
    std::string error;
    ASSERT_EQ(1u, KePackShader::WriteBlobSource(m_root + "/demo", {"family"}, out, error)) << error;
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = text.find("__family_shader_cpu_ptr[");
    ASSERT_NE(std::string::npos, start);
    // The search ends at the brace that closes the CPU array, so bytes of later arrays are not
    // picked up.
    const size_t end = text.find("};", start);
    std::vector<uint8_t> bytes;
    for (size_t at = text.find("0x", start); at < end; at = text.find("0x", at + 2))
        bytes.push_back(uint8_t(std::strtoul(text.substr(at, 4).c_str(), nullptr, 16)));
    uint8_t* pack = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(bytes.size()), 16));
    std::memcpy(pack, bytes.data(), bytes.size());
    char* listing = nullptr;
    size_t listingSize = 0;
    // open_memstream collects what is written to the FILE in a buffer that it allocates. Pointer
    // and size are valid only after a flush or close, so the stream is closed before listing is
    // read, and the buffer has to go back through free.
    FILE* listed = open_memstream(&listing, &listingSize);
    const uint32_t dumped = KePackDump::DumpBytes("blob", pack, uint32_t(bytes.size()), nullptr, 0, listed, error);
    std::fclose(listed);
    const std::string dump(listing ? listing : "");
    std::free(listing);
    KeCoreAllocator::ms_pFreeFunc(pack);
    // Checked only after the stream, the listing and the pack have been released, so a failing
    // dump does not leak them.
    ASSERT_EQ(1u, dumped) << error;
    size_t last = 0;
    for (const char* name : {"\"family.no_blur.0.def.shader\"", "\"family.blur_1.1.def.shader\"",
                             "\"family.no_blur.0.shader\"", "\"family.blur_1.1.shader\""})
    {
        // Every search starts where the previous name was found, which is what tests the order and
        // not just the presence. The quotes in the names make the match exact.
        const size_t at = dump.find(name, last);
        EXPECT_NE(std::string::npos, at) << name << " in order in\n" << dump;
        // After a miss the position stays where it was, so the remaining names are still looked
        // for and the later failures mean something.
        last = at == std::string::npos ? last : at;
    }

    // Dots only join parts: never first, last or doubled.
    for (const char* bad : {"variant .blur\n", "variant blur.\n", "variant blur..1\n"})
    {
        SCOPED_TRACE(bad);
        Put("/demo/bad.shd", std::string("vertex plain.vert\nfragment tint.frag\n") + bad);
        KePackShader::Source source;
        EXPECT_EQ(0u, KePackShader::ReadShader(m_root + "/demo/bad.shd", "bad", source, error));
        EXPECT_NE(std::string::npos, error.find("bad.shd:3:")) << error;
    }
}
