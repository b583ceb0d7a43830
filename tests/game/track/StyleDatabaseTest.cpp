/*
 * Loads StyleDatabase from small XML documents and checks its lookups by name and index, its
 * defaults, and how it treats damaged documents. Build puts textures and documents into a pack,
 * registers it and opens the database, which reads everything then. The tests go through the
 * global g_pStyleDatabase, and some close it and open it again over a second pack to see another
 * terrain style document. Textures are compared by the hash of their full resource name, and a
 * recorder standing in for the UI shows which ones were handed over to it.
 */
#include "game/track/StyleDatabase.h"

#include "engine/core/KeCoreXMLElement.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

namespace
{
// Each odd entry serves a check below: a strip and a fence whose textures are not in the pack, a
// fence that names itself, a border that names an unknown fence, a road with no texture, and two
// roads whose names differ only in case.
const char k_TERRAIN_STYLES[] = R"(<TerrainStyles>
  <RumbleStrips>
    <Def texture="rumble" name="red" width="1.5" chance="0.5"/>
    <Def texture="rumble_missing"/>
  </RumbleStrips>
  <FenceDefs>
    <Def name="tape" texture="tape" height="1.0" width="0.2" alpharef="90"/>
    <Def name="posts" texture="posts" height="1.4" def="posts"/>
    <Def name="banner" texture="not_loaded" def="tape" def="posts"/>
  </FenceDefs>
  <FenceBorder>
    <Def name="mixed" def="posts" def="nobody" def="tape"/>
  </FenceBorder>
  <CornerRunoffs>
    <Def texture="gravel" name="trap"><Surface friction="0.5"/></Def>
  </CornerRunoffs>
  <Roads>
    <RoadDef><Texture name="tarmac"/><BorderWidth value="0.7"/><RumbleOffset value="0.25"/>
      <Surface skid="tyre" idlesound="roll.wav" friction="1.1" friction_slide="0.9" wet_particle_def=""/></RoadDef>
    <RoadDef><BorderWidth value="9"/></RoadDef>
    <RoadDef><Texture name="gravel"/><Bump cross_section_index="2" track_bump_scale="1.4"/></RoadDef>
    <RoadDef><Texture name="TARMAC"/><BorderWidth value="3"/></RoadDef>
  </Roads>
  <Terrains>
    <TerrainDef><Texture1 name="sand"/><Texture2 name="rock"/><SteepTexture name="rock"/>
      <TextureBlend name="blend" darkmin="0.6"/></TerrainDef>
  </Terrains>
</TerrainStyles>)";

// The element's own name is the name of the sky. Only the second names a texture, so the first
// shows the default.
const char k_SKIES[] = R"(<Skies>
  <day bloom_mul="0.25" sun_angle="55" flare_col="1 0.5 0.25 1"/>
  <dusk texture="dusk_orange" sky_mul="0.8"/>
</Skies>)";

// The type picks the group. The names come with and without a folder, with either slash and with
// or without an extension, and are all found as terraintextures.texture plus the bare name. Rock
// is listed under two types on purpose.
const char k_TEXTURES[] = R"(<TerrainTextures><includefiles>
  <file name="ground/grass.png" type="0"/>
  <file name="dirt" type="0"/>
  <file name="ground\mud.dds" type="0"/>
  <file name="rock" type="1"/>
  <file name="rock" type="3"/>
  <file name="blendnoise" type="7"/>
  <file name="sand"/>
  <file name="not_loaded" type="2"/>
</includefiles></TerrainTextures>)";

// The base packs as a test sees them: every style document of the fixture,
// the textures the fixture names, and a recorder in place of the UI.
class StyleDatabaseTest : public ::testing::Test
{
protected:
    // Everything is added before Register, and the database is opened last because Open reads the
    // documents. Passing false for withCorners leaves the corners document out altogether, which
    // is not the same as an empty one.
    void Build(const char* terrainStyles, bool withCorners = true)
    {
        TrackTest::AddTexture(m_pack, "terrainstyles.texture.rumble");
        TrackTest::AddTexture(m_pack, "terrainstyles.texture.tape");
        TrackTest::AddTexture(m_pack, "terrainstyles.texture.posts");
        // The last argument is a second name held by the texture. The texture groups are sorted by
        // it, not by the resource name.
        TrackTest::AddTexture(m_pack, "terraintextures.texture.gravel", "gravel");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.tarmac", "Tarmac");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.sand", "sand");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.rock", "Rock");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.grass", "Grass");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.dirt", "Dirt");
        // Given a second name unlike its resource name, to show which of the two decides the
        // order.
        TrackTest::AddTexture(m_pack, "terraintextures.texture.mud", "damp");
        TrackTest::AddTexture(m_pack, "terraintextures.texture.blendnoise", "Blend");
        TrackTest::AddXml(m_pack, "terrainstyles.binary.terrainstyles.xml", terrainStyles);
        // Two usable sets, one of them without a name. The other element and the nested TSO must
        // both be passed over.
        TrackTest::AddXml(m_pack, "terrainobjectsstyles.binary.terrainobjectsstyles.xml",
                          "<TSO name=\"pine\"/><TSO/><Other name=\"x\"/><Group><TSO name=\"inner\"/></Group>");
        if (withCorners)
            TrackTest::AddXml(m_pack, "corners.binary.corners.xml", "<TSO name=\"cones\"/>");
        TrackTest::AddXml(m_pack, "signs.binary.signs.xml", "<Signposts name=\"arrows\"/>");
        TrackTest::AddXml(m_pack, "skies.binary.skies.xml", k_SKIES);
        TrackTest::AddXml(m_pack, "terraintextures.binary.terraintextures.xml", k_TEXTURES);
        ASSERT_EQ(1u, m_pack.Register());
        StyleDatabase::Open();
        ASSERT_NE(nullptr, g_pStyleDatabase);
    }
    // Some tests have already closed the database themselves, so this can be a second Close in a
    // row.
    void TearDown() override { StyleDatabase::Close(); }

    // The id as the styles store it. Texture below looks the loaded resource up by the folded hash
    // instead.
    static unsigned int Id(const char* name) { return KeNameHash(name); }
    static KeRenderTexture* Texture(const char* name)
    {
        return static_cast<KeRenderTexture*>(
            g_pKeResourceManager->GetDatabase().FindResourceByHash(KeNameHashFolded(name)));
    }

    // Members are destroyed in reverse order, so the pack goes first, then the UI recorder, then
    // the resource scope.
    TrackTest::ResourceScope m_resources;
    TrackTest::RecordingUILink m_ui;
    TrackTest::Pack m_pack;
};
}  // namespace

TEST_F(StyleDatabaseTest, LookupsByNameGiveIndexZeroButTheEmptyStyleWhenUnknown)
{
    Build(k_TERRAIN_STYLES);
    const StyleDatabase& db = *g_pStyleDatabase;
    // The built-in "None" strip comes first, so a stage asking for none gets it.
    EXPECT_EQ(0u, db.GetRumbleStripStyleIndex(KeStringT<char>("none")));
    EXPECT_EQ(1u, db.GetRumbleStripStyleIndex(KeStringT<char>("RED")));
    // A Def with neither name nor loaded texture keeps its texture's name; its texture id stays 0.
    ASSERT_EQ(3u, db.GetRumbleStripStyles().GetCount());
    EXPECT_EQ(KeStringT<char>("rumble_missing"), db.GetRumbleStripStyles()[2].m_name);
    EXPECT_EQ(0u, db.GetRumbleStripStyles()[2].m_texture);
    EXPECT_EQ(Id("terrainstyles.texture.rumble"), db.GetRumbleStripStyles()[1].m_texture);

    // The RoadDef without a Texture is skipped; the unknown name gives index 0,
    // which is a real road, while the style lookup gives the defaults.
    ASSERT_EQ(3u, db.GetRoadStyles().GetCount());
    EXPECT_EQ(0u, db.GetRoadStyleIndex(KeStringT<char>("cobbles")));
    const StyleDatabase::RoadStyle& unknown = db.GetRoadStyle(KeStringT<char>("cobbles"));
    // The empty name is how a caller can tell that the style was not found. An index of 0 cannot
    // tell, since it may be a real match.
    EXPECT_TRUE(unknown.m_name.IsEmpty());
    EXPECT_FLOAT_EQ(0.5f, unknown.m_fBorderWidth);
    EXPECT_FLOAT_EQ(1.0f, unknown.m_surface.m_fFriction);
    // Two roads of one name: lookups find the first.
    EXPECT_FLOAT_EQ(0.7f, db.GetRoadStyle(KeStringT<char>("tarmac")).m_fBorderWidth);
    EXPECT_EQ(1u, db.GetRoadStyleIndex(KeStringT<char>("Gravel")));
    const StyleDatabase::RoadStyle& gravel = db.GetRoadStyles()[1];
    EXPECT_EQ(2u, gravel.m_crossSectionIndex);
    EXPECT_FLOAT_EQ(1.4f, gravel.m_fTrackBumpScale);
    // A separate flag records whether the element was there, so an offset of 0 that was asked for
    // differs from none at all.
    EXPECT_EQ(0u, gravel.m_rumbleOffsetGiven);
    EXPECT_EQ(1u, db.GetRoadStyles()[0].m_rumbleOffsetGiven);
    EXPECT_EQ(Id("terraintextures.texture.gravel"), gravel.m_texture);

    // Index 0 is what unknown names get, so the document's first runoff is at 1.
    EXPECT_EQ(1u, db.GetCornerRunoffStyleIndex(KeStringT<char>("trap")));
    EXPECT_EQ(0u, db.GetCornerRunoffStyleIndex(KeStringT<char>("nothing")));
    // The fixture gives no width here, so 2 is the default.
    EXPECT_FLOAT_EQ(2.0f, db.GetCornerRunoffStyle(KeStringT<char>("trap")).m_fRunoffBorderWidth);
    EXPECT_FLOAT_EQ(0.5f, db.GetCornerRunoffStyle(KeStringT<char>("trap")).m_surface.m_fFriction);
}

TEST_F(StyleDatabaseTest, FenceDefinitionsBorrowTheFirstLayerOfTheDefinitionsTheyName)
{
    Build(k_TERRAIN_STYLES);
    const StyleDatabase& db = *g_pStyleDatabase;
    // The built-in "None" and "mixed".
    ASSERT_EQ(2u, db.GetFenceBorderStyles().GetCount());
    EXPECT_EQ(KeStringT<char>("None"), db.GetFenceBorderStyles()[0].m_name);
    const StyleDatabase::FenceBorderStyle& mixed = db.GetFenceBorderStyle(KeStringT<char>("mixed"));
    // Three "def" attributes, one naming nobody: the two known ones, in document order.
    ASSERT_EQ(2u, mixed.m_defs.GetCount());
    const StyleDatabase::FenceBorderStyle::Def& posts = mixed.m_defs[0];
    const StyleDatabase::FenceBorderStyle::Def& tape = mixed.m_defs[1];
    EXPECT_EQ(KeStringT<char>("posts"), posts.m_name);
    EXPECT_EQ(KeStringT<char>("tape"), tape.m_name);
    // Naming itself gives a second copy of its own first layer.
    ASSERT_EQ(2u, posts.m_layers.GetCount());
    for (unsigned int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Id("terrainstyles.texture.posts"), posts.m_layers[i].m_texture);
        EXPECT_FLOAT_EQ(1.4f, posts.m_layers[i].m_fHeight);
    }
    ASSERT_EQ(1u, tape.m_layers.GetCount());
    EXPECT_EQ(90u, tape.m_layers[0].m_alphaRef);
    EXPECT_FLOAT_EQ(0.2f, tape.m_layers[0].m_fWidth);

    // A definition whose texture is not loaded keeps its own layer's shape
    // with texture 0 (a fence still stands where nothing is drawn), then what
    // it borrowed (tape's layer, then posts' first layer). It is reachable
    // only through a border style, so look at it through one built on the fly.
    StyleDatabase::Close();
    // Replacing zero characters inserts the new border in front of "mixed".
    const std::string withBanner = std::string(k_TERRAIN_STYLES).replace(
        std::string(k_TERRAIN_STYLES).find("<Def name=\"mixed\""), 0, "<Def name=\"only_banner\" def=\"banner\"/>");
    // This pack holds a document under the same name as one in m_pack, and the database must find
    // this one. It brings no textures, so those of tape and posts still come from m_pack, which
    // stays registered.
    TrackTest::Pack second;
    TrackTest::AddXml(second, "terrainstyles.binary.terrainstyles.xml", withBanner);
    ASSERT_EQ(1u, second.Register());
    StyleDatabase::Open();
    const StyleDatabase::FenceBorderStyle& banner = g_pStyleDatabase->GetFenceBorderStyle(KeStringT<char>("only_banner"));
    ASSERT_EQ(1u, banner.m_defs.GetCount());
    // One of its own, one from tape and one from posts. Posts has two by then, but only its first
    // is taken.
    ASSERT_EQ(3u, banner.m_defs[0].m_layers.GetCount());
    EXPECT_EQ(0u, banner.m_defs[0].m_layers[0].m_texture);
    EXPECT_EQ(Id("terrainstyles.texture.tape"), banner.m_defs[0].m_layers[1].m_texture);
    EXPECT_EQ(Id("terrainstyles.texture.posts"), banner.m_defs[0].m_layers[2].m_texture);
}

TEST_F(StyleDatabaseTest, TerrainsAndSurfacesKeepTheirDocumentedDefaults)
{
    Build(k_TERRAIN_STYLES);
    const StyleDatabase& db = *g_pStyleDatabase;
    ASSERT_EQ(1u, db.GetTerrainStyles().GetCount());
    const StyleDatabase::TerrainStyle& terrain = db.GetTerrainStyles()[0];
    // The style has no name of its own in the document, so one is made from its first two
    // textures.
    EXPECT_EQ(KeStringT<char>("sand_rock"), terrain.m_name);
    EXPECT_EQ(Id("terraintextures.texture.sand"), terrain.m_texture1);
    EXPECT_EQ(Id("terraintextures.texture.rock"), terrain.m_steepTexture);
    EXPECT_EQ(Id("terraintextures.texture."), terrain.m_texture3High) << "an absent name hashes the prefix alone";
    // Only darkmin is given, so darkmax keeps its default of 1.
    EXPECT_FLOAT_EQ(0.6f, terrain.m_fDarkMin);
    EXPECT_FLOAT_EQ(1.0f, terrain.m_fDarkMax);
    // No Surface element: every hash stays 0 and the grip stays 1.
    EXPECT_EQ(0u, terrain.m_surface.m_skidSound);
    EXPECT_EQ(0u, terrain.m_surface.m_skid);
    EXPECT_FLOAT_EQ(1.0f, terrain.m_surface.m_fFrictionSlide);

    // Three cases to keep apart: with no Surface element the hashes are 0, with a Surface that
    // lacks the attribute they are 0xFFFFFFFF, and with an empty attribute they are 0 again.
    const StyleDatabase::SurfaceDef& road = db.GetRoadStyles()[0].m_surface;
    EXPECT_EQ(0xFFFFFFFFu, road.m_skidSound) << "Surface without skidsound";
    EXPECT_EQ(0xFFFFFFFFu, road.m_particleDef);
    EXPECT_EQ(0u, road.m_wetParticleDef) << "an empty wet_particle_def means none";
    // Sounds are hashed as written, extension included, while the skid name gets the terrain
    // texture prefix first.
    EXPECT_EQ(Id("roll.wav"), road.m_idleSound);
    EXPECT_EQ(Id("terraintextures.texture.tyre"), road.m_skid);
    EXPECT_FLOAT_EQ(1.1f, road.m_fFriction);
    EXPECT_FLOAT_EQ(0.9f, road.m_fFrictionSlide);
    // This Surface gives nothing but a friction.
    const StyleDatabase::SurfaceDef& trap = db.GetCornerRunoffStyles()[1].m_surface;
    EXPECT_EQ(Id("terraintextures.texture."), trap.m_skid) << "an absent skid hashes the prefix alone";
}

TEST_F(StyleDatabaseTest, LoadedRoadAndTerrainTexturesAreShownByTheUIUntilClose)
{
    Build(k_TERRAIN_STYLES);
    // The road under its style's name; the terrain's first, second and steep textures under their own ids.
    EXPECT_EQ(Texture("terraintextures.texture.tarmac"), m_ui.m_textures[Id("tarmac")]);
    EXPECT_EQ(Texture("terraintextures.texture.gravel"), m_ui.m_textures[Id("gravel")]);
    EXPECT_EQ(Texture("terraintextures.texture.sand"), m_ui.m_textures[Id("terraintextures.texture.sand")]);
    EXPECT_EQ(Texture("terraintextures.texture.rock"), m_ui.m_textures[Id("terraintextures.texture.rock")]);
    // Rock is both the second and the steep texture but counts once, and the second road named
    // TARMAC adds no entry of its own.
    EXPECT_EQ(4u, m_ui.m_textures.size());
    // Close has to take back every texture it handed over, or the UI would go on holding them.
    StyleDatabase::Close();
    EXPECT_TRUE(m_ui.m_textures.empty());
}

TEST_F(StyleDatabaseTest, SetsSkiesAndTextureGroups)
{
    // Built without the corners document.
    Build(k_TERRAIN_STYLES, false);
    const StyleDatabase& db = *g_pStyleDatabase;
    EXPECT_EQ(1u, db.GetNumCornerObjectSets()) << "without corners only the null entry";
    EXPECT_EQ(KeStringT<char>("none"), db.GetCornerObjectSetName(0));
    EXPECT_EQ(nullptr, db.GetCornerObjectSet(KeStringT<char>("cones")));
    // Terrain object sets have no null entry in front, unlike corners and signs: pine is at 0 and
    // the nameless TSO at 1. So the 0 returned for "none" below is the fallback and really means
    // pine.
    ASSERT_EQ(2u, db.GetNumTerrainObjectSets());
    EXPECT_EQ(KeStringT<char>("none"), db.GetTerrainObjectSetName(1)) << "a TSO without a name";
    EXPECT_EQ(0u, db.GetTerrainObjectSetIndex(KeStringT<char>("none"))) << "and it can never be found";
    EXPECT_NE(nullptr, db.GetTerrainObjectSet(KeStringT<char>("PINE")));
    EXPECT_EQ(nullptr, db.GetTerrainObjectSet(KeStringT<char>("inner"))) << "only top-level elements are sets";
    // The null entry and "arrows", which is why "arrows" is at 1.
    EXPECT_EQ(2u, db.GetNumSignSets());
    EXPECT_EQ(1u, db.GetSignSetIndex(KeStringT<char>("arrows")));

    ASSERT_EQ(2u, db.GetNumSkies());
    EXPECT_EQ(&db.GetSky(0), &db.GetSky(7)) << "past the end gives the first sky";
    EXPECT_EQ(KeStringT<char>("day"), db.GetSky(0).m_texture);
    EXPECT_FLOAT_EQ(55.0f, db.GetSky(0).m_fSunAngle);
    // The four numbers of flare_col fill the components in order, so the second is 0.5.
    EXPECT_FLOAT_EQ(0.5f, db.GetSky(0).m_flareColour.c[1]);
    EXPECT_EQ(KeStringT<char>("dusk_orange"), db.GetSky(1).m_texture);
    EXPECT_EQ(1u, db.GetSkyIndex(KeStringT<char>("DUSK")));
    EXPECT_EQ(0u, db.GetSkyIndex(KeStringT<char>("dusk_orange"))) << "found by name, never by texture";

    // Group 0 by the first letter of the second name: Dirt, damp (mud), Grass;
    // D and d compare equal, so dirt and mud keep their document order.
    ASSERT_EQ(3u, db.GetNumTerrainTextures(0));
    EXPECT_EQ(Texture("terraintextures.texture.dirt"), db.GetTerrainTexture(0, 0));
    EXPECT_EQ(Texture("terraintextures.texture.mud"), db.GetTerrainTexture(1, 0));
    EXPECT_EQ(Texture("terraintextures.texture.grass"), db.GetTerrainTexture(2, 0));
    // Past the end of a group the answer is null, whereas GetSky falls back to the first entry.
    EXPECT_EQ(nullptr, db.GetTerrainTexture(3, 0));
    // Its single entry names a texture that is not in the pack.
    EXPECT_EQ(0u, db.GetNumTerrainTextures(2)) << "a texture that is not loaded is skipped";
    // Type 7 and no type both go to group 4.
    ASSERT_EQ(2u, db.GetNumTerrainTextures(4));
    EXPECT_EQ(Texture("terraintextures.texture.blendnoise"), db.GetTerrainTexture(0, 4));
    EXPECT_EQ(Texture("terraintextures.texture.sand"), db.GetTerrainTexture(1, 4));
    // Group 5 answers for the first group that holds the texture.
    KeRenderTexture* rock = Texture("terraintextures.texture.rock");
    // Rock was listed under types 1 and 3 and is the first of each.
    EXPECT_EQ(0u, db.GetTerrainTextureIndex(rock, 3));
    EXPECT_EQ(0u, db.GetTerrainTextureIndex(rock, 5));
    // The index is the place within the group where it was found: sand is second in group 4, so 1.
    // The index alone does not say which group that was.
    EXPECT_EQ(1u, db.GetTerrainTextureIndex(Texture("terraintextures.texture.sand"), 5));
}

TEST(StyleDatabaseWeatherTest, NamesFoldCaseAndUnknownNamesAreSun)
{
    // An unknown, empty or null name gives sun, so a caller cannot tell a bad name from a real
    // "sun".
    const struct
    {
        const char* name;
        StyleDatabase::eWeatherType type;
    } cases[] = {{"sun", StyleDatabase::WEATHER_SUN}, {"RAIN", StyleDatabase::WEATHER_RAIN},
                 {"Snow", StyleDatabase::WEATHER_SNOW}, {"hail", StyleDatabase::WEATHER_SUN},
                 {"", StyleDatabase::WEATHER_SUN},      {nullptr, StyleDatabase::WEATHER_SUN}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(c.type, StyleDatabase::GetWeather(c.name));
    }
    // The reverse lookup gives the name in lower case.
    EXPECT_STREQ("rain", StyleDatabase::GetWeatherName(StyleDatabase::WEATHER_RAIN));
}

// A document cut short, or with a tag left open, is reported and left out:
// no built-in entries, as with a missing document, and never a valid empty one.
TEST_F(StyleDatabaseTest, BrokenDocumentsAreLeftOutNotReadAsEmpty)
{
    const std::string whole = k_TERRAIN_STYLES;
    // Cutting the text in half leaves the root element open. The temporary string lives until
    // Build returns, and by then the document has been read.
    Build(whole.substr(0, whole.size() / 2).c_str());
    const StyleDatabase& db = *g_pStyleDatabase;
    // Not even the built-in "None" is there, unlike the whole but empty document below, which
    // gives 1.
    EXPECT_EQ(0u, db.GetRumbleStripStyles().GetCount());
    EXPECT_EQ(0u, db.GetFenceBorderStyles().GetCount());
    EXPECT_EQ(0u, db.GetRoadStyles().GetCount());
    // The index is 0 although the list is empty, so a caller must check the count before using it.
    EXPECT_EQ(0u, db.GetRumbleStripStyleIndex(KeStringT<char>("red")));
    EXPECT_TRUE(db.GetRoadStyle(KeStringT<char>("tarmac")).m_name.IsEmpty());
    // The other documents still count.
    EXPECT_EQ(2u, db.GetNumSkies());

    StyleDatabase::Close();
    // Registered under the same document name as the broken one, and it has to be found in its
    // place.
    TrackTest::Pack empty;
    TrackTest::AddXml(empty, "terrainstyles.binary.terrainstyles.xml", "<TerrainStyles></TerrainStyles>");
    ASSERT_EQ(1u, empty.Register());
    StyleDatabase::Open();
    EXPECT_EQ(1u, g_pStyleDatabase->GetRumbleStripStyles().GetCount()) << "a whole empty document has the built-ins";
}
