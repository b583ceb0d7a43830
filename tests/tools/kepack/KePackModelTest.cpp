/*
 * Checks the model side of the packer from source text to laid-out buffers. ReadObj and the shape
 * generators fill a Mesh of loose triangle corners with a part number per triangle; BuildLayout
 * merges equal corners, splits them into segments under a vertex limit and repeats them for
 * instancing. Malformed sources and options go through the whole builder, as the messages have to
 * name file and line. The last test turns to shaders: it expands one source into its variants,
 * whose order the checks index into.
 */
#include "tools/kepack/KePackModel.h"

#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexStream.h"
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackShader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace
{
class KePackModelTest : public ::testing::Test
{
protected:
    KePackModelTest()
    {
        char pattern[] = "/tmp/kepackmodelXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_root = made ? made : "/tmp";
        std::filesystem::create_directories(m_root + "/demo");
        std::filesystem::create_directories(m_root + "/out");
    }
    ~KePackModelTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    void Put(const std::string& file, const std::string& text)
    {
        std::ofstream(m_root + "/demo/" + file, std::ios::binary) << text;
    }
    uint32_t Build(std::string& error) { return KePackBuilder::Build(m_root + "/demo", m_root + "/out", error); }
    std::string m_root;
};

// Distinct vertices of a mesh's corners.
size_t DistinctCorners(const KePackModel::Mesh& mesh)
{
    // Vertices are compared as raw bytes, so two corners at one position with different normals
    // count twice, and 0.0 differs from -0.0.
    std::set<std::string> seen;
    for (const KePackModel::Vertex& v : mesh.m_corners)
        seen.insert(std::string(reinterpret_cast<const char*>(&v), sizeof(v)));
    return seen.size();
}
} // namespace

TEST_F(KePackModelTest, ObjFacesFanOutByMaterialWithFlatNormalsWhereNoneAreGiven)
{
    // The quad becomes the triangles 1-2-3 and 1-3-4. Negative numbers count back from the latest
    // vertex: with four given, -4 -3 -2 mean 1, 2 and 3.
    Put("two.obj", "# a quad and a triangle\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
                   "usemtl paint\nf 1 2 3 4\nusemtl glass\nf 1/1/1 3/1/1 4/1/1\nusemtl paint\nf -4 -3 -2\n");
    KePackModel::Mesh mesh;
    std::string error;
    ASSERT_EQ(1u, KePackModel::ReadObj(m_root + "/demo/two.obj", mesh, error)) << error;
    // Parts are numbered by first use, and returning to paint reuses part 0, so the four triangles
    // carry 0, 0, 1, 0.
    EXPECT_EQ((std::vector<std::string>{"paint", "glass"}), mesh.m_partNames);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 1, 0}), mesh.m_triangleParts);
    ASSERT_EQ(12u, mesh.m_corners.size());
    // Counter-clockwise in x-y seen from +z: the flat normal is +z.
    EXPECT_FLOAT_EQ(1.0f, mesh.m_corners[0].m_n[2]);
    // Corner 4 is the middle one of the second fan triangle 1-3-4, which is vertex 3 at (1,1,0).
    EXPECT_FLOAT_EQ(1.0f, mesh.m_corners[4].m_p[0]);
}

TEST_F(KePackModelTest, MalformedSourcesAreErrorsWithFileAndLine)
{
    // Coordinates must be real numbers and corners must name existing vertices: 9 is refused when
    // three are given. A file with vertices but no face is an error too.
    const struct
    {
        const char* text;
        const char* expect;
    } cases[] = {
        {"v 0 0\n", "bad.obj:1:"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "bad.obj:4: a face before any \"usemtl\""},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 9\n", "bad.obj:5: corner \"9\""},
        {"v 0 0 0\nusemtl a\nf 1 2\n", "bad.obj:3: a face needs at least 3 corners"},
        {"v 0 0 0\nusemtl a\nf 1/x/1 1 1\n", "bad.obj:3:"},
        {"v 0 0 0\nbevel 3\n", "bad.obj:2: unknown statement"},
        {"v 0 0 nan\n", "bad.obj:1:"},
        {"v 0 0 0\n", "bad.obj:1: no faces"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        Put("bad.obj", c.text);
        Put("pack.txt", "model m bad.obj\n");
        std::string error;
        EXPECT_EQ(0u, Build(error));
        EXPECT_NE(std::string::npos, error.find(c.expect)) << error;
    }
    // These cases fail on the manifest line itself. A wheel has two parts, so a single material is
    // too few for it.
    const struct
    {
        const char* line;
        const char* expect;
    } options[] = {
        {"model m generate shape=sphere materials=a\n", "pack.txt:1: expected: model NAME generate"},
        {"model m generate shape=cube\n", "pack.txt:1: a generated model needs materials="},
        {"model m generate shape=wheel materials=a\n", "pack.txt:1: materials= lists"},
        {"model m generate shape=cone segments=2 materials=a\n", "pack.txt:1: expected"},
        {"model m generate shape=cube materials=a instances=33\n", "pack.txt:1: instances="},
        {"light l generate type=torch\n", "pack.txt:1: expected: light"},
        {"light l generate cone=180\n", "pack.txt:1: expected: light"},
        {"light l sun.txt\n", "pack.txt:1: expected: light"},
        {"model m generate shape=cube materials=a\n", "pack.txt:1:"}, // material never written
    };
    for (const auto& c : options)
    {
        SCOPED_TRACE(c.line);
        Put("pack.txt", c.line);
        std::string error;
        EXPECT_EQ(0u, Build(error));
        EXPECT_NE(std::string::npos, error.find(c.expect)) << error;
    }
    EXPECT_FALSE(std::filesystem::exists(m_root + "/out/demo.cpu"));
}

TEST_F(KePackModelTest, LayoutSplitsForSixteenBitIndicesAndRepeatsInstancedCopies)
{
    KePackModel::Mesh cone;
    KePackModel::GenerateCone(0.5f, 1.0f, 64, cone);
    const size_t distinct = DistinctCorners(cone);
    KePackModel::Layout whole;
    std::string error;
    ASSERT_EQ(1u, KePackModel::BuildLayout(cone, 1, 65536, whole, error)) << error;
    ASSERT_EQ(1u, whole.m_segments.size());
    // Equal corners are merged into one vertex, so the count equals the number of distinct
    // corners, while the triangle count stays as it was.
    EXPECT_EQ(distinct, whole.m_segments[0].m_vertexCount);
    EXPECT_EQ(cone.m_triangleParts.size(), whole.m_segments[0].m_triangleCount);

    // A small index limit splits the same triangles over several segments,
    // none holding more vertices than the limit and none losing a triangle.
    KePackModel::Layout split;
    ASSERT_EQ(1u, KePackModel::BuildLayout(cone, 1, 40, split, error)) << error;
    EXPECT_GT(split.m_segments.size(), 1u);
    uint32_t triangles = 0;
    for (const KePackModel::Layout::Segment& s : split.m_segments)
    {
        EXPECT_LE(s.m_vertexCount, 40u);
        triangles += s.m_triangleCount;
        // Indices count from the segment's own first vertex, so each must stay below that
        // segment's vertex count.
        for (uint32_t i = 0; i < s.m_triangleCount * 3; ++i)
            EXPECT_LT(split.m_indices[s.m_firstIndex + i], s.m_vertexCount);
    }
    EXPECT_EQ(cone.m_triangleParts.size(), triangles);

    // Four copies: the vertices four times over with w = the copy, indices of
    // copy j shifted by j times the copy's vertices.
    KePackModel::Layout instanced;
    ASSERT_EQ(1u, KePackModel::BuildLayout(cone, 4, 65536, instanced, error)) << error;
    ASSERT_EQ(1u, instanced.m_segments.size());
    EXPECT_EQ(36u, instanced.m_stride);
    EXPECT_EQ(distinct * 4, instanced.m_segments[0].m_vertexCount);
    EXPECT_EQ(whole.m_indices.size() * 4, instanced.m_indices.size());
    float w = 0.0f;
    // Vertex 3 * distinct + 1 is the second vertex of copy 3. Skipping 12 bytes passes its three
    // position floats and reaches w, which holds the copy number.
    std::memcpy(&w, &instanced.m_vertices[(distinct * 3 + 1) * 36 + 12], 4);
    EXPECT_FLOAT_EQ(3.0f, w);
    // Index 5 of copy 2 lies after two full index lists and equals index 5 of the single copy plus
    // 2 * distinct.
    EXPECT_EQ(whole.m_indices[5] + 2 * distinct, instanced.m_indices[whole.m_indices.size() * 2 + 5]);

    // Even one triangle repeated 32 times needs 96 vertices, more than the limit of 64, so
    // splitting cannot help and the layout is refused.
    EXPECT_EQ(0u, KePackModel::BuildLayout(cone, 32, 64, instanced, error));
}

TEST(KePackModelShapeTest, GeneratedShapesAreClosedAndFaceOutwards)
{
    KePackModel::Mesh cube, cone, wheel;
    KePackModel::GenerateCube(2.0f, cube);
    KePackModel::GenerateCone(0.5f, 1.0f, 16, cone);
    KePackModel::GenerateWheel(0.3f, 0.2f, 12, wheel);
    EXPECT_EQ(12u, cube.m_triangleParts.size());
    // A cube has 8 positions, but each meets three faces with different normals, so 6 x 4 = 24
    // vertices stay distinct.
    EXPECT_EQ(24u, DistinctCorners(cube));
    EXPECT_EQ(2u, wheel.m_partNames.size());
    for (const KePackModel::Mesh* mesh : {&cube, &cone, &wheel})
    {
        // The winding normal of every triangle agrees with its vertex normals.
        for (size_t t = 0; t < mesh->m_triangleParts.size(); ++t)
        {
            const float* a = mesh->m_corners[t * 3].m_p;
            const float* b = mesh->m_corners[t * 3 + 1].m_p;
            const float* c = mesh->m_corners[t * 3 + 2].m_p;
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product of two edges points to the side from which the corners run
            // counter-clockwise.
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            const float* vn = mesh->m_corners[t * 3].m_n;
            // The comparison is strict, so a triangle without area fails too: its cross product is
            // zero.
            EXPECT_GT(n[0] * vn[0] + n[1] * vn[1] + n[2] * vn[2], 0.0f) << "triangle " << t;
        }
    }
}

TEST(KePackModelVariantTest, LightVariantsGetTheirPassesAndDefines)
{
    // Every (light count, directional count) pair has its own pass, 1 to 15.
    std::set<uint32_t> passes;
    for (uint32_t n = 0; n <= 4; ++n)
        for (uint32_t d = 0; d <= n; ++d)
            passes.insert(KePackShader::GetLitPass(n, d));
    // The loops give 1 + 2 + 3 + 4 + 5 = 15 pairs. Fifteen different whole numbers from 1 to 15
    // leave no gap and no repeat.
    EXPECT_EQ(15u, passes.size());
    EXPECT_EQ(1u, *passes.begin());
    EXPECT_EQ(15u, *passes.rbegin());
    // Pass numbers do not follow the loop order, in which (4,3) would be the fourteenth pair.
    EXPECT_EQ(12u, KePackShader::GetLitPass(4, 3));

    KePackShader::Source source;
    std::string error;
    const std::string path = std::string(KE_TEST_SOURCE_DIR) + "/data/shaders/model.shd";
    ASSERT_EQ(1u, KePackShader::ReadShader(path, "model", source, error)) << error;
    std::vector<KePackShader::Source> variants;
    ASSERT_EQ(1u, KePackShader::ExpandVariants(source, path, variants, error)) << error;
    // Fifteen lit variants, the same fifteen shadowed, one instanced, and a
    // twin of each of those for solid surfaces.
    ASSERT_EQ(62u, variants.size());
    // Within a block the variants run by light count, then directional count: n(n+1)/2 + d gives 3
    // + 1 = 4 for two lights with one directional. The shadowed block repeats this order from
    // index 15.
    EXPECT_EQ("model_l2d1", variants[4].m_def.m_name);
    // Position 0 means the defines come first, ahead of the shader text they steer.
    EXPECT_EQ(0u, variants[4].m_def.m_fragmentSource.find("#define KE_LIGHTS 2\n#define KE_DIRECTIONAL 1\n"));
    EXPECT_EQ(std::string::npos, variants[4].m_def.m_fragmentSource.find("KE_SHADOW 1"));
    const KePackShader::Source& shadowed = variants[15 + 4];
    EXPECT_EQ("model_l2d1s", shadowed.m_def.m_name);
    EXPECT_EQ(0u, shadowed.m_def.m_fragmentSource.find("#define KE_LIGHTS 2\n#define KE_DIRECTIONAL 1\n"
                                                       "#define KE_SHADOW 1\n"));
    // The shadowed ones read the shadow registers and the atlas on unit 7.
    const auto declares = [](const KePackShader::Source& v, uint32_t stage, uint32_t reg) {
        for (const auto& uniform : v.m_def.m_uniforms[stage])
            if (uniform.m_global && uniform.m_register == reg)
                return true;
        return false;
    };
    for (uint32_t reg : {178u, 190u, 194u, 206u, 210u})
        EXPECT_TRUE(declares(shadowed, 0, reg)) << reg;
    for (uint32_t reg : {18u, 19u, 20u, 21u})
        EXPECT_TRUE(declares(shadowed, 1, reg)) << reg;
    EXPECT_FALSE(declares(variants[4], 1, 20));
    // Guards the back() calls below, which are undefined on an empty vector.
    ASSERT_FALSE(shadowed.m_def.m_samplers.empty());
    EXPECT_EQ("ShadowMap0", shadowed.m_def.m_samplers.back().m_name);
    EXPECT_EQ(7u, shadowed.m_def.m_samplers.back().m_index);
    // The instanced variant follows the two blocks of fifteen, at index 30. It adds two uniforms
    // to stage 0, and the instance array comes last with a count of 64.
    const KePackShader::Source& instanced = variants[30];
    EXPECT_EQ("model_inst", instanced.m_def.m_name);
    EXPECT_EQ(variants[0].m_def.m_uniforms[0].size() + 2, instanced.m_def.m_uniforms[0].size());
    EXPECT_EQ(std::string(KeModelResourceModelSegment::k_INSTANCE_NAME), instanced.m_def.m_uniforms[0].back().m_name);
    EXPECT_EQ(64u, instanced.m_def.m_uniforms[0].back().m_count);
}
