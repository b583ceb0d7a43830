/*
 * Exercises the procedural model generator from option text to packed data. Options go through
 * ParseRecipe into a Recipe, Generate turns the recipe into a node list plus a separate outline
 * node, and the tests inspect names, parent links, placement, triangle winding and materials in
 * memory. The refusal tests check both the message and that the caller's recipe is left as it was.
 * The last test instead reads packs already compiled into the build directory, registers them in a
 * resource database and looks up the same names there, so it needs the data build to have run
 * first.
 */
#include "tools/kepack/KePackCarModel.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "tests/engine/resource/KeResourceTestPack.h"
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace
{
typedef KePackCarModel::Node Node;

// Six times the signed volume a closed mesh encloses: positive when its
// triangles wind counter-clockwise seen from outside.
double SignedVolume(const KePackModel::Mesh& mesh)
{
    // Each term is the triple product a . (b x c), six times the signed volume of the tetrahedron
    // that the triangle forms with the origin. The corners (1,0,0), (0,1,0), (0,0,1) give 1, and
    // swapping two of them gives -1. Over a closed mesh the parts outside it cancel, so the origin
    // may lie anywhere; for an open mesh the sum depends on its position and says nothing about
    // facing.
    double sum = 0.0;
    // Corners are stored unindexed, three to a triangle. Writing the bound as t + 2 < size keeps
    // an empty mesh from wrapping the unsigned size below zero, and gives it a volume of 0.
    for (size_t t = 0; t + 2 < mesh.m_corners.size(); t += 3)
    {
        const float* a = mesh.m_corners[t].m_p;
        const float* b = mesh.m_corners[t + 1].m_p;
        const float* c = mesh.m_corners[t + 2].m_p;
        sum += double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
               double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
               double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
    }
    return sum;
}

// Matches the whole name and returns the first hit, or null when there is none. The pointer refers
// into the given vector, so it holds only until that vector is refilled or resized.
const Node* Find(const std::vector<Node>& nodes, const std::string& name)
{
    for (const Node& n : nodes)
    {
        if (n.m_name == name)
            return &n;
    }
    return nullptr;
}

// Builds a path such as data/kesta_hatch/kesta_hatch.cpu below the build directory. A file that
// cannot be opened yields an empty vector instead of an error, which is why the caller asserts
// that the .cpu data is not empty.
std::vector<uint8_t> ReadBuilt(const std::string& pack, const char* extension)
{
    std::ifstream in(std::string(KE_TEST_BUILD_DIR) + "/data/" + pack + "/" + pack + extension, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(KePackCarModelTest, EveryNodeTheGameLooksForWithAFewHundredTriangles)
{
    std::vector<Node> nodes;
    Node outline;
    KePackCarModel::Generate(KePackCarModel::Recipe(), nodes, outline);
    const char* const k_names[] = {
        "ke_model_wheelfl",    "ke_model_wheelfr",    "ke_model_wheelrl",    "ke_model_wheelrr",
        "ke_model_strutfl",    "ke_model_strutfr",    "ke_model_strutrl",    "ke_model_strutrr",
        "ke_model_wishbonefl", "ke_model_wishbonefr", "ke_model_wishbonerl", "ke_model_wishbonerr",
        "ke_transform_hinge",  "ke_model_headlights", "ke_model_reverse",    "ke_model_brakes",
        "ke_model_rearlights", "ke_model_wiper1",     "ke_model_wiper2",     "ke_transform_headlight",
        "ke_transform_bonnetcamera", "ke_transform_flare1", "ke_transform_flare2", "ke_transform_exhaust1",
        "ke_transform_exhaust2",     "ke_model_body"};
    // EXPECT rather than ASSERT, so one run reports every absent name.
    for (const char* name : k_names)
        EXPECT_NE(nullptr, Find(nodes, name)) << name;
    EXPECT_EQ(nullptr, Find(nodes, "ke_transform_flare3")) << "flare numbering stops after 2";
    // Drawn parts carry triangles, reference points none; parents come first.
    size_t triangles = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        const bool drawn = nodes[i].m_name.rfind("ke_model_", 0) == 0;
        // Comparing the two flags checks both directions: a ke_model_ node without triangles
        // fails, and so does a reference point that has some.
        EXPECT_EQ(drawn, !nodes[i].m_mesh.m_triangleParts.empty()) << nodes[i].m_name;
        // Roots have parent -1, so the index is cast to signed; compared as unsigned, -1 would
        // become the largest value and every root would fail. Node 0 can therefore only be a root,
        // and one forward pass over the list meets each parent before its children.
        EXPECT_LT(nodes[i].m_parent, int32_t(i));
        triangles += nodes[i].m_mesh.m_triangleParts.size();
    }
    // The limits are inclusive and cover the node list only; the outline is returned apart from it
    // and is not counted.
    EXPECT_GE(triangles, 200u);
    EXPECT_LE(triangles, 900u);
    EXPECT_EQ("ke_model_outline", outline.m_name);
    EXPECT_GT(outline.m_mesh.m_triangleParts.size(), 0u);
}

TEST(KePackCarModelTest, WheelsHangFromStrutsOnTheHardPointsAndArmsReachTheirStruts)
{
    KePackCarModel::Recipe recipe;
    std::vector<Node> nodes;
    Node outline;
    KePackCarModel::Generate(recipe, nodes, outline);
    // The index packs two choices: bit 0 picks the side and w < 2 picks the axle, so w = 2 is the
    // left wheel on the rear axle. The three name tables must keep this same order.
    for (unsigned int w = 0; w < 4; ++w)
    {
        SCOPED_TRACE(w);
        const Node* strut = Find(nodes, KePackCarModel::k_strutNames[w]);
        const Node* wheel = Find(nodes, KePackCarModel::k_wheelNames[w]);
        const Node* arm = Find(nodes, KePackCarModel::k_wishboneNames[w]);
        ASSERT_TRUE(strut && wheel && arm);
        // Left wheels (0, 2) at +x, front wheels (0, 1) on the front axle.
        EXPECT_FLOAT_EQ((w & 1) ? -recipe.m_track : recipe.m_track, strut->m_local.r[3].x);
        EXPECT_FLOAT_EQ(recipe.m_hardPointY, strut->m_local.r[3].y);
        EXPECT_FLOAT_EQ(w < 2 ? recipe.m_frontAxle : recipe.m_rearAxle, strut->m_local.r[3].z);
        // Compares addresses, so the parent index has to select the very strut found by name, not
        // merely one with equal contents.
        EXPECT_EQ(&nodes[size_t(wheel->m_parent)], strut);
        EXPECT_EQ(KeVector4(0, 0, 0, 1), wheel->m_local.r[3]) << "the wheel hangs at its strut's origin";
        // The wheel is a disc about x of the recipe's radius.
        float reach = 0.0f;
        // The distance is measured in the y-z plane and leaves x out, since x runs along the axle
        // and the wheel's width must not add to its radius.
        for (const KePackModel::Vertex& v : wheel->m_mesh.m_corners)
            reach = std::fmax(reach, std::sqrt(v.m_p[1] * v.m_p[1] + v.m_p[2] * v.m_p[2]));
        EXPECT_NEAR(recipe.m_wheelRadius, reach, 1e-4f);
        // The arm's far end, carried through the arm node, lies below its strut.
        float farX = 0.0f;
        // Keeps the x of greatest magnitude together with its sign. For corners at 0, -0.2 and
        // -0.5 it gives -0.5, where a plain maximum would give 0 and lose the direction tested
        // below.
        for (const KePackModel::Vertex& v : arm->m_mesh.m_corners)
            farX = std::fabs(v.m_p[0]) > std::fabs(farX) ? v.m_p[0] : farX;
        // Applies just the x scale and the translation of the arm's matrix. A node that mirrors x
        // has a negative r[0].x, so an arm modelled along -x can still reach a strut at +x.
        const float worldX = arm->m_local.r[0].x * farX + arm->m_local.r[3].x;
        EXPECT_NEAR(strut->m_local.r[3].x, worldX, 0.06f);
        // The game tilts the front-left arm with the opposite sign: its arm runs
        // along +x, every other one along -x.
        EXPECT_EQ(w == 0, farX > 0.0f);
    }
}

TEST(KePackCarModelTest, ClosedPartsFaceOutwardAndUseTheCarMaterials)
{
    std::vector<Node> nodes;
    Node outline;
    KePackCarModel::Generate(KePackCarModel::Recipe(), nodes, outline);
    // Gathers the part names of all nodes while checking each against the known materials; the set
    // is read again after the loop, when the reflective names are looked up.
    const std::vector<std::string>& known = KePackCarModel::GetMaterialNames();
    std::set<std::string> used;
    for (const Node& n : nodes)
    {
        for (const std::string& part : n.m_mesh.m_partNames)
        {
            used.insert(part);
            EXPECT_NE(known.end(), std::find(known.begin(), known.end(), part)) << part;
        }
        // Lamps are flat lenses; every other part is closed.
        if (n.m_mesh.m_triangleParts.empty() || n.m_name.find("lights") != std::string::npos ||
            n.m_name == "ke_model_brakes" || n.m_name == "ke_model_reverse")
            continue;
        // Reached only by nodes that have triangles and are not lamps. The volume is taken in the
        // node's own space, where its placement plays no part. The lamps are left out because a
        // flat sheet encloses nothing.
        EXPECT_GT(SignedVolume(n.m_mesh), 0.0) << n.m_name;
    }
    EXPECT_GT(SignedVolume(outline.m_mesh), 0.0);
    // A set counts a name as 0 or 1, so this asks that at least one node is really drawn with each
    // reflective material.
    for (const std::string& name : KePackCarModel::GetReflectiveNames())
        EXPECT_EQ(1u, used.count(name)) << name;
}

TEST(KePackCarModelTest, RecipesThatCannotMakeACarAreRefused)
{
    struct Case
    {
        const char* key;
        const char* value;
        const char* words;  // expected in the message
    };
    // Each case holds one bad option and a fragment of its message, so the rest of the wording may
    // change. The radii 0 and nan take different paths: the first is a number out of range, the
    // second is not accepted as a number. Seven hex digits show that the length of a colour is
    // checked as well as its characters.
    const Case cases[] = {
        {"width", "1.2", "do not fit"},         {"length", "3.0", "do not fit"},
        {"height", "0.9", "do not fit"},        {"rearaxle", "2.0", "ahead of the rear axle"},
        {"wheelradius", "0", "above 0"},        {"wheelradius", "nan", "number"},
        {"paint", "red", "RRGGBB"},              {"paint", "1234567", "RRGGBB"},
        {"colour", "FFFFFF", "unknown option"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        KePackCarModel::Recipe recipe;
        // A marker value: a parser that stored length=3.0 before checking the fit, or reset the
        // recipe to its defaults, would overwrite it.
        recipe.m_length = 99.0f;
        std::string error;
        EXPECT_EQ(0u, KePackCarModel::ParseRecipe({{c.key, c.value}}, recipe, error));
        EXPECT_NE(std::string::npos, error.find(c.words)) << error;
        EXPECT_EQ(99.0f, recipe.m_length) << "a refused recipe changes nothing";
    }
    KePackCarModel::Recipe recipe;
    std::string error;
    ASSERT_EQ(1u, KePackCarModel::ParseRecipe({{"length", "4.6"}, {"paint", "1E3CC8"}, {"outline", "x.entity"}}, recipe,
                                              error))
        << error;
    // Compared exactly, so the text must parse to the same float as the literal.
    EXPECT_EQ(4.6f, recipe.m_length);
    // The six hex digits are kept as one number with red highest: 1E, 3C and C8 are red 30, green
    // 60 and blue 200.
    EXPECT_EQ(0x1E3CC8u, recipe.m_paint);
}

TEST(KePackCarModelTest, TrailerAndMissileShapesCarryTheNodesTheGameReads)
{
    // The trailer pack's recipe.
    std::string error;
    KePackCarModel::Recipe trailer;
    ASSERT_EQ(1u, KePackCarModel::ParseRecipe({{"shape", "trailer"}, {"length", "2.0"}, {"width", "1.4"},
                                               {"height", "0.95"}, {"frontaxle", "1.9"}, {"rearaxle", "0"},
                                               {"track", "0.85"}, {"hardpointy", "0.3"}, {"wheelradius", "0.3"},
                                               {"wheelwidth", "0.2"}},
                                              trailer, error))
        << error;
    std::vector<Node> nodes;
    Node outline;
    KePackCarModel::Generate(trailer, nodes, outline);
    // A trailer has no outline shape, which matches the refusal of outline= for anything but a car
    // in ShapesThatCannotBeMadeAreRefused.
    EXPECT_TRUE(outline.m_mesh.m_triangleParts.empty());
    // Most positions follow from the recipe: the wheels sit at x = +/-track (0.85) and y =
    // hardpointy (0.3), the box spans half the width 1.4 to each side (0.7) and half the length
    // 2.0 to each end (1.0), its top is the height 0.95, and the hinge takes frontaxle (1.9) as
    // its z.
    const struct
    {
        const char* name;
        float x, y, z;
    } k_NODES[] = {{"ke_model_wheelleft", 0.85f, 0.3f, 0.0f},         {"ke_model_wheelright", -0.85f, 0.3f, 0.0f},
                   {"ke_transform_boxmin", -0.7f, 0.35f, -1.0f},      {"ke_transform_boxmax", 0.7f, 0.95f, 1.0f},
                   {"ke_transform_boxextentwidth", 0.65f, 0.95f, 1.0f}, {"ke_transform_hinge", 0.0f, 0.5f, 1.9f}};
    for (const auto& expected : k_NODES)
    {
        SCOPED_TRACE(expected.name);
        const Node* n = Find(nodes, expected.name);
        ASSERT_NE(nullptr, n);
        // With no parent, a node's local translation is also its position in the model, so it can
        // be compared directly.
        EXPECT_EQ(-1, n->m_parent);
        EXPECT_NEAR(expected.x, n->m_local.r[3].x, 1e-6f);
        EXPECT_NEAR(expected.y, n->m_local.r[3].y, 1e-6f);
        EXPECT_NEAR(expected.z, n->m_local.r[3].z, 1e-6f);
    }
    // The game reads a wheel's radius as half its model's height.
    const Node* wheel = Find(nodes, "ke_model_wheelleft");
    // The starting values are the wrong way round on purpose: corners of a wheel of radius 0.3 lie
    // within -0.3..0.3, so the first one replaces both. The result is (0.3 - -0.3) / 2 = 0.3.
    float low = 1.0f, high = -1.0f;
    for (const KePackModel::Vertex& v : wheel->m_mesh.m_corners)
    {
        low = std::min(low, v.m_p[1]);
        high = std::max(high, v.m_p[1]);
    }
    EXPECT_NEAR(0.3f, (high - low) * 0.5f, 1e-5f);
    // Unlike the car there are no lamps to exempt, so every drawn trailer part must be closed and
    // face outward.
    for (const Node& n : nodes)
    {
        if (n.m_mesh.m_triangleParts.empty())
            continue;
        EXPECT_GT(SignedVolume(n.m_mesh), 0.0) << n.m_name;
    }

    KePackCarModel::Recipe missile;
    ASSERT_EQ(1u, KePackCarModel::ParseRecipe({{"shape", "missile"}, {"length", "1.6"}, {"width", "0.18"}}, missile,
                                              error))
        << error;
    // Refills the vector that held the trailer. Pointers found in it before, such as wheel, must
    // not be used after this call, and the count of two at the end shows that no trailer node
    // stays behind.
    KePackCarModel::Generate(missile, nodes, outline);
    const Node* body = Find(nodes, "ke_model_missile");
    const Node* tail = Find(nodes, "ke_transform_particles");
    ASSERT_TRUE(body && tail);
    EXPECT_TRUE(tail->m_mesh.m_triangleParts.empty());
    float back = 1.0f, front = -1.0f;
    for (const KePackModel::Vertex& v : body->m_mesh.m_corners)
    {
        back = std::min(back, v.m_p[2]);
        front = std::max(front, v.m_p[2]);
    }
    // The body is centred on its origin, so the nose lies at half the length: 1.6 / 2 = 0.8.
    EXPECT_NEAR(0.8f, front, 1e-5f) << "the nose points along +z";
    EXPECT_LT(tail->m_local.r[3].z, back) << "the trail leaves from behind the tail";
    EXPECT_EQ(2u, nodes.size());
}

TEST(KePackCarModelTest, ShapesThatCannotBeMadeAreRefused)
{
    // The numbers break one rule each. A box 1.8 wide reaches 0.9 to the side, past the wheel
    // centre at 0.85. A box 2 long ends at z = 1, ahead of a hitch at 0.8. A missile 0.18 wide
    // needs a length of at least 0.72, so 0.5 is too short.
    const struct
    {
        std::map<std::string, std::string> options;
        const char* words;
    } k_CASES[] = {
        {{{"shape", "boat"}}, "car, trailer or missile"},
        {{{"shape", "trailer"}, {"outline", "x.entity"}}, "cars only"},
        {{{"shape", "trailer"}, {"width", "1.8"}, {"track", "0.85"}, {"wheelwidth", "0.2"}}, "beside the box"},
        {{{"shape", "trailer"}, {"length", "2"}, {"rearaxle", "0"}, {"frontaxle", "0.8"}, {"width", "1"},
          {"track", "0.8"}},
         "hitch"},
        {{{"shape", "trailer"}, {"rearaxle", "1"}, {"frontaxle", "0.5"}}, "hitch (frontaxle=) must lie ahead"},
        {{{"shape", "missile"}, {"length", "0.5"}, {"width", "0.18"}}, "four times"},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.words);
        KePackCarModel::Recipe recipe;
        std::string error;
        EXPECT_EQ(0u, KePackCarModel::ParseRecipe(c.options, recipe, error));
        EXPECT_NE(std::string::npos, error.find(c.words)) << error;
        // A new recipe is a car, so a parser that stored the trailer or missile shape before
        // refusing the rest would show here.
        EXPECT_EQ(KePackCarModel::SHAPE_CAR, recipe.m_shape) << "a refused recipe changes nothing";
    }
}

// The built car pack, over the built shaders pack: the entity and its outline
// under the game's names, nodes found by name, the materials with their
// reflecting twins, the slot textures and the blob shadow.
TEST(KePackCarModelTest, BuiltPackCarriesTheGameNames)
{
    const std::vector<uint8_t> shaders = ReadBuilt("shaders", ".cpu");
    const std::vector<uint8_t> carCpu = ReadBuilt("kesta_hatch", ".cpu");
    ASSERT_FALSE(shaders.empty());
    ASSERT_FALSE(carCpu.empty());
    KeResourceTestPack shaderPack(shaders, {});
    KeResourceTestPack carPack(carCpu, ReadBuilt("kesta_hatch", ".gpu"));
    KeResourceDatabase database;
    // The handlers go in before any data is registered, and the shaders are registered before the
    // car pack that is built over them.
    KeSceneNodeImage::InstallHandlers(database);
    ASSERT_EQ(1u, database.RegisterData(shaderPack.Cpu(), shaderPack.CpuSize(), shaderPack.Gpu(), shaderPack.GpuSize(),
                                        nullptr, 0xFFFFFFFFu));
    ASSERT_EQ(1u, database.RegisterData(carPack.Cpu(), carPack.CpuSize(), carPack.Gpu(), carPack.GpuSize(), nullptr,
                                        0xFFFFFFFFu));
    KeCoreRefPtr<KeSceneNodeBase> entity =
        KeSceneNodeImage::FindDefinition(database, "kesta_hatch.kesta_hatch.node.kesta_hatch.entity");
    ASSERT_NE(nullptr, entity);
    // Compares the exact class, which is what makes the static_cast on the next line valid.
    ASSERT_EQ(&KeSceneNodeDefEntity::ms_RTTI, entity->GetActualClassRTTI());
    const KeSceneNodeDefEntity& def = static_cast<const KeSceneNodeDefEntity&>(*entity);
    for (const char* name : {"ke_model_wheelfl", "ke_model_brakes", "ke_transform_hinge", "ke_transform_flare2"})
        EXPECT_NE(0xFFFFFFFFu, def.FindRecord(name)) << name;
    // 0xFFFFFFFF is FindRecord's answer for no match. This name is a mere prefix of real ones and
    // must not be found.
    EXPECT_EQ(0xFFFFFFFFu, def.FindRecord("ke_model_wheel"));
    const uint32_t wheel = def.FindRecord("ke_model_wheelrl");
    ASSERT_NE(0xFFFFFFFFu, wheel);
    // A record stores its parent as a record index, the same kind of value that FindRecord
    // returns, so the two can be compared.
    EXPECT_EQ(def.FindRecord("ke_model_strutrl"), def.GetRecord(wheel).m_uParent);
    KeCoreRefPtr<KeSceneNodeBase> outline =
        KeSceneNodeImage::FindDefinition(database, "kesta_hatch.kesta_hatch.node.kesta_hatch_outline.entity");
    ASSERT_NE(nullptr, outline);
    // Materials and textures by name, as the pack lists its chunks.
    std::string listing;
    {
        char* text = nullptr;
        size_t length = 0;
        FILE* out = ::open_memstream(&text, &length);
        ASSERT_NE(nullptr, out);
        std::string error;
        const std::string path = std::string(KE_TEST_BUILD_DIR) + "/data/kesta_hatch/kesta_hatch.res";
        EXPECT_EQ(1u, KePackDump::Dump(path, out, error)) << error;
        // open_memstream sets text and length reliably only after a flush or close, so the stream
        // is closed before they are read. The buffer then belongs to the caller and is released
        // with free.
        std::fclose(out);
        listing.assign(text, length);
        std::free(text);
    }
    // The search includes both quotes, so a material is not taken as present just because its
    // twin, the same name with "full" added, is listed.
    for (const std::string& m : KePackCarModel::GetMaterialNames())
        EXPECT_NE(std::string::npos, listing.find("\"kesta_hatch.kesta_hatch.material." + m + "\"")) << m;
    for (const std::string& m : KePackCarModel::GetReflectiveNames())
        EXPECT_NE(std::string::npos, listing.find("\"kesta_hatch.kesta_hatch.material." + m + "full\"")) << m;
    for (const char* t : {"shadow", "colour", "outline", "cubeenv", "day_cube_env"})
        EXPECT_NE(std::string::npos, listing.find(std::string("\"kesta_hatch.texture.") + t + "\"")) << t;
    // The slot textures carry the slot's name as their second name.
    EXPECT_NE(std::string::npos, listing.find("second name \"day_cube_env\""));
    // Undone in reverse: the car pack leaves before the shaders it was built over, and the
    // handlers are removed once no data is registered.
    database.UnregisterData(carPack.Cpu(), carPack.CpuSize(), carPack.Gpu(), carPack.GpuSize());
    database.UnregisterData(shaderPack.Cpu(), shaderPack.CpuSize(), shaderPack.Gpu(), shaderPack.GpuSize());
    KeSceneNodeImage::RemoveHandlers(database);
}
