/*
 * Feeds small XML snippets to the side-object rule readers and compares the resulting fields with
 * hand-worked values. Text is parsed by Doc, an element is handed to ExtractFrom together with a
 * TSOTest::Resources table, and names in the XML resolve against what the test registered there
 * beforehand. The single-rule tests come first, followed by inheritance between documents, limit
 * checks, and the track-wide and sign-post collections built from such rules. Pointers expected in
 * a rule are the ones returned by AddEntity and AddTexture, so the table has to outlive the rule.
 */
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeNameHash.h"
#include "game/track/TSOCorner.h"
#include "game/track/TSOObject.h"
#include "game/track/TSOSignPosts.h"
#include "game/track/TSOTrackCommon.h"
#include "tests/game/track/TSOTestResources.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A parsed document whose first top-level element is the rule under test.
class Doc
{
public:
    explicit Doc(const std::string& text)
    {
        m_loader.LoadFile(text.data(), unsigned(text.size()));
    }
    // The loader is itself the root element, so the first top-level element is its first child.
    // Text without any element gives null, which the caller passes on.
    KeCoreXMLElement* First() { return m_loader.m_children.GetCount() ? m_loader.m_children[0] : nullptr; }
    KeCoreXMLElement& Root() { return m_loader; }

private:
    KeCoreXMLFileLoader m_loader;
};

// The document is destroyed on return, so whatever the rule keeps from the XML, such as its name,
// must be its own copy and not a pointer into the elements.
TSOObject Read(const std::string& xml, const TSOResources& resources, const char* prefix = "decals")
{
    Doc doc(xml);
    TSOObject rule;
    rule.ExtractFrom(prefix, doc.First(), resources);
    return rule;
}
}  // namespace

TEST(TSOObjectTest, ScalarSettingsAsWritten)
{
    TSOTest::Resources res;
    struct Case
    {
        const char* m_xml;
        // A pointer to member lets one table check different float fields, each row parsing a
        // fresh rule so that no value carries over.
        float TSOObject::* m_field;
        float m_expected;
    };
    // Random offsets are written as percentages, so 25 becomes 0.25. A lone billwidth also sets
    // the depth, but an explicit billdepth holds whichever order the two are written in. An
    // objectgap of 0.5 is raised to 1, while a missing one gives 10. The upper-case attribute
    // shows that letter case doesn't matter.
    const Case cases[] = {
        {"<object posxrand=\"25\"/>", &TSOObject::m_fPosXRand, 0.25f},
        {"<object poszrand=\"50\"/>", &TSOObject::m_fPosZRand, 0.5f},
        {"<object billwidth=\"2\"/>", &TSOObject::m_fDepth, 2.0f},
        {"<object billwidth=\"2\" billdepth=\"3\"/>", &TSOObject::m_fDepth, 3.0f},
        {"<object billdepth=\"3\" billwidth=\"2\"/>", &TSOObject::m_fWidth, 2.0f},
        {"<object/>", &TSOObject::m_fWidth, 1.0f},
        {"<object/>", &TSOObject::m_fHeight, 1.0f},
        {"<object/>", &TSOObject::m_fDepth, 1.0f},
        {"<object objectgap=\"0.5\"/>", &TSOObject::m_fObjectGap, 1.0f},
        {"<object objectgap=\"7\"/>", &TSOObject::m_fObjectGap, 7.0f},
        {"<object/>", &TSOObject::m_fObjectGap, 10.0f},
        {"<object MAXORIENTANGLE=\"12\"/>", &TSOObject::m_fMaxOrientAngleDeg, 12.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_xml);
        EXPECT_FLOAT_EQ(c.m_expected, Read(c.m_xml, res).*c.m_field);
    }
}

TEST(TSOObjectTest, TypeFlagsPatternsAndCornerTypes)
{
    TSOTest::Resources res;
    const struct
    {
        const char* m_xml;
        // The attribute is a bit number counted from 1, not a mask: 3 gives 1 << 2 = 4, and 0 sets
        // no bit. The position wraps at 32, so 33 lands on the same bit as 1.
        unsigned int m_typeFlags;
        unsigned int m_pattern;
    } cases[] = {
        {"<object typeflags=\"3\"/>", 4, 0},   {"<object typeflags=\"1\"/>", 1, 0},
        {"<object typeflags=\"0\"/>", 0, 0},   {"<object typeflags=\"33\"/>", 1, 0},
        {"<object pattern=\"STACK\"/>", 0, 2}, {"<object pattern=\"brick\"/>", 0, 1},
        {"<object pattern=\"Line\"/>", 0, 3},  {"<object pattern=\"wall\"/>", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_xml);
        const TSOObject rule = Read(c.m_xml, res);
        EXPECT_EQ(c.m_typeFlags, rule.m_typeFlags);
        EXPECT_EQ(c.m_pattern, rule.m_pattern);
    }

    // An unknown pattern leaves an earlier one in place.
    Doc doc("<a pattern=\"brick\"/><b pattern=\"wall\"/>");
    // Both elements are read into one rule, because ExtractFrom layers attributes over what is
    // already there and doesn't start from defaults.
    TSOObject rule;
    rule.ExtractFrom("decals", doc.Root().m_children[0], res);
    rule.ExtractFrom("decals", doc.Root().m_children[1], res);
    EXPECT_EQ(unsigned(TSOObject::PATTERN_BRICK), rule.m_pattern);

    // The sign of cornertype carries the direction and its magnitude the type: -3 is type 3 with
    // direction 2, and 4 is type 4 with direction 1. Zero and a missing attribute both leave type
    // and direction at 0.
    const struct
    {
        const char* m_xml;
        unsigned int m_type;
        unsigned int m_direction;
    } corners[] = {
        {"<c cornertype=\"-3\"/>", 3, 2},
        {"<c cornertype=\"4\"/>", 4, 1},
        {"<c cornertype=\"0\"/>", 0, 0},
        {"<c/>", 0, 0},
    };
    for (const auto& c : corners)
    {
        SCOPED_TRACE(c.m_xml);
        Doc d(c.m_xml);
        TSOCorner corner;
        corner.ExtractFrom("signs", "decals", d.First(), nullptr, res);
        EXPECT_EQ(c.m_type, corner.m_type);
        EXPECT_EQ(c.m_direction, corner.m_direction);
    }
}

TEST(TSOObjectTest, SizesComeFromEntitiesThenDecal)
{
    TSOTest::Resources res;
    res.AddEntity("decals.box", KeVector4(-2, 0, -3), KeVector4(2, 2, 3));
    res.AddEntity("decals.thin", KeVector4(-0.5f, 0, -0.5f), KeVector4(0.5f, 5, 0.5f));
    res.AddTexture("decals.tall", 256, 512);

    // The box spans -2..2, 0..2 and -3..3, so the size is 4 by 2 by 6, and the three bill sizes of
    // 9 are overridden once an entity resolves.
    TSOObject rule = Read("<object entity=\"box\" billwidth=\"9\" billheight=\"9\" billdepth=\"9\"/>", res);
    ASSERT_EQ(1u, rule.m_entities.GetCount());
    EXPECT_FLOAT_EQ(4.0f, rule.m_fWidth);
    EXPECT_FLOAT_EQ(2.0f, rule.m_fHeight);
    EXPECT_FLOAT_EQ(6.0f, rule.m_fDepth);

    // The largest size per axis over all entities.
    rule = Read("<object entity=\"thin\" entity2=\"box\"/>", res);
    EXPECT_FLOAT_EQ(4.0f, rule.m_fWidth);
    EXPECT_FLOAT_EQ(5.0f, rule.m_fHeight);
    EXPECT_FLOAT_EQ(6.0f, rule.m_fDepth);

    // The aspect is height over width, 512 / 256 = 2, so a decal 2 wide is 4 long. The size checks
    // are lower bounds because the rule must cover the decal but may be larger.
    rule = Read("<object decal=\"tall\" decalwidth=\"2\"/>", res);
    EXPECT_FLOAT_EQ(2.0f, rule.m_fDecalAspect);
    EXPECT_GE(rule.m_fDepth, 4.0f);
    EXPECT_GE(rule.m_fWidth, 2.0f);
}

TEST(TSOObjectTest, EntityListAndNameResolution)
{
    TSOTest::Resources res;
    KeSceneNodeDefEntity* plain = res.AddEntity("rock", KeVector4(), KeVector4(1, 1, 1));
    KeSceneNodeDefEntity* packed = res.AddEntity("terrainobjects.pine", KeVector4(), KeVector4(1, 1, 1));
    // Registered so that its absence from the result can only come from the numbering gap at
    // entity5, not from a failed lookup.
    KeSceneNodeDefEntity* third = res.AddEntity("terrainobjects.bush", KeVector4(), KeVector4(1, 1, 1));

    // entity2 is read without "entity"; an unresolved name does not end the run;
    // the first missing numbered one does.
    TSOObject rule = Read("<object entity2=\"pine\" entity3=\"nothing\" entity4=\"rock\" entity6=\"bush\"/>", res,
                          "terrainobjects");
    // The pine is found under the prefixed name and the rock under its bare name, so both
    // spellings have to be tried. Skipping the unresolved entity3 closes the list up and leaves no
    // null entry.
    ASSERT_EQ(2u, rule.m_entities.GetCount());
    EXPECT_EQ(packed, rule.m_entities[0]);
    EXPECT_EQ(plain, rule.m_entities[1]);
    (void)third;

    // A texture candidate keeps the prefixed hash whether or not that resolves.
    res.AddTexture("grass", 4, 4);
    rule = Read("<object replacetexture=\"Face\" texture1=\"grass\" texture2=\"missing\"/>", res, "signs");
    ASSERT_EQ(1u, rule.m_replaceSets.GetCount());
    // The name to be replaced goes through KeNameHash, while candidates go through
    // KeNameHashFolded. Swapping the two would break matching for names with capitals.
    EXPECT_EQ(KeNameHash("Face"), rule.m_replaceSets[0].m_replaceHash);
    ASSERT_EQ(2u, rule.m_replaceSets[0].m_candidates.GetCount());
    EXPECT_EQ(KeNameHashFolded("grass"), rule.m_replaceSets[0].m_candidates[0]);
    EXPECT_EQ(KeNameHashFolded("signs.missing"), rule.m_replaceSets[0].m_candidates[1]);

    // Second and later sets use textureI_J; a set without candidates still counts.
    rule = Read("<object replacetexture=\"a\" replacetexture2=\"b\" texture2_1=\"grass\" replacetexture3=\"c\"/>", res);
    ASSERT_EQ(3u, rule.m_replaceSets.GetCount());
    EXPECT_EQ(0u, rule.m_replaceSets[0].m_candidates.GetCount());
    EXPECT_EQ(1u, rule.m_replaceSets[1].m_candidates.GetCount());
    EXPECT_EQ(0u, rule.m_replaceSets[2].m_candidates.GetCount());
}

TEST(TSOObjectTest, XmlSourceInheritance)
{
    TSOTest::Resources res;
    // Names inside the source document resolve with its own xmlfile prefix, so "log" means
    // woods.log, while "rock" in the outer element still uses the caller's decals prefix.
    KeSceneNodeDefEntity* log = res.AddEntity("woods.log", KeVector4(), KeVector4(1, 1, 3));
    KeSceneNodeDefEntity* rock = res.AddEntity("decals.rock", KeVector4(), KeVector4(1, 1, 1));
    KeRenderTexture* leaf = res.AddTexture("woods.leaf", 8, 8);
    KeRenderTexture* fern = res.AddTexture("woods.fern", 8, 8);
    KeRenderTexture* moss = res.AddTexture("decals.moss", 8, 8);
    // The resource name is put together as xmlfile, ".binary.", xmlsource and ".xml". The leading
    // "other" object makes sure that the source is picked by name and not by position.
    res.AddDocument("woods.binary.forest.xml",
                    "<object name=\"other\" chance=\"1\"/>"
                    "<object name=\"logs\" entity=\"log\" chance=\"50\" posxrand=\"20\" replacetexture=\"bark\" "
                    "texture1=\"leaf\" billtexture=\"leaf\" billtexture2=\"fern\"/>");

    // Its own entity is appended, its own replace set discards the inherited
    // ones, its own first billboard texture replaces only the first.
    TSOObject rule = Read("<object xmlsource=\"FOREST\" xmlfile=\"woods\" object=\"Logs\" entity=\"rock\" "
                          "replacetexture=\"stone\" billtexture=\"moss\"/>",
                          res);
    // Inherited entries come first, which shows that the source is read before the element's own
    // attributes are applied on top.
    ASSERT_EQ(2u, rule.m_entities.GetCount());
    EXPECT_EQ(log, rule.m_entities[0]);
    EXPECT_EQ(rock, rule.m_entities[1]);
    EXPECT_EQ(50u, rule.m_chance);
    EXPECT_FLOAT_EQ(0.2f, rule.m_fPosXRand);  // scaled once, in the source
    ASSERT_EQ(1u, rule.m_replaceSets.GetCount());
    EXPECT_EQ(KeNameHash("stone"), rule.m_replaceSets[0].m_replaceHash);
    ASSERT_EQ(2u, rule.m_billTextures.GetCount());
    EXPECT_EQ(moss, rule.m_billTextures[0]);
    EXPECT_EQ(fern, rule.m_billTextures[1]);
    (void)leaf;

    // The node's direct use: an empty object name takes the first "object".
    TSOObject first;
    // With no name given, the "other" object is taken, hence the chance of 1 and not the 50 of the
    // logs.
    EXPECT_EQ(1u, first.ExtractFromXMLSource("forest", "", "woods", res));
    EXPECT_EQ(1u, first.m_chance);
    // No document, or no matching element: 0 and the rule unchanged.
    TSOObject untouched;
    EXPECT_EQ(0u, untouched.ExtractFromXMLSource("nothing", "", "woods", res));
    EXPECT_EQ(0u, untouched.ExtractFromXMLSource("forest", "absent", "woods", res));
    // 10 is the default chance, so neither failed call has written anything to the rule.
    EXPECT_EQ(10u, untouched.m_chance);
}

TEST(TSOObjectTest, XmlSourceCycleStopsAndKeepsWhatWasRead)
{
    TSOTest::Resources res;
    res.AddEntity("loop.stone", KeVector4(), KeVector4(1, 1, 1));
    // Each document names itself again; every level appends its entity.
    res.AddDocument("loop.binary.self.xml", "<object xmlsource=\"self\" xmlfile=\"loop\" entity=\"stone\"/>");
    TSOObject rule;
    EXPECT_EQ(1u, rule.ExtractFromXMLSource("self", "", "loop", res));
    // Every level adds one stone, so the entity count equals the number of levels read. The
    // recursion ends at the depth limit without undoing earlier levels, and the outermost call
    // still returns 1.
    EXPECT_EQ(TSOObject::k_MAX_SOURCE_DEPTH, rule.m_entities.GetCount());
    // One report for the whole chain: the levels above the one that was refused must not repeat it
    // as they return.
    ASSERT_EQ(1u, res.m_reports.size());
    EXPECT_NE(std::string::npos, res.m_reports[0].find("loop.binary.self.xml"));
}

TEST(TSOObjectTest, MalformedSourceIsReportedAndIgnored)
{
    TSOTest::Resources res;
    // Neither element is closed, so parsing fails even though a chance of 5 was already readable.
    // The rule must keep its default of 10, which means nothing is applied from a partly parsed
    // document.
    res.AddDocument("woods.binary.broken.xml", "<object chance=\"5\"><object>");
    TSOObject rule;
    EXPECT_EQ(0u, rule.ExtractFromXMLSource("broken", "", "woods", res));
    EXPECT_EQ(10u, rule.m_chance);
    ASSERT_EQ(1u, res.m_reports.size());
    EXPECT_NE(std::string::npos, res.m_reports[0].find("woods.binary.broken.xml"));
}

TEST(TSOObjectTest, CheckRefusesCountsAboveLimitsAndNonFiniteNumbers)
{
    TSOTest::Resources res;
    // The first row sits exactly on three limits, 64, 32 and 16, and passes; 65, 33 and 17 are the
    // first refused values. A count of -1 must not slip through as a small number. 1e39 is beyond
    // the largest float, about 3.4e38, so it is refused as not finite although it is written as an
    // ordinary number.
    const struct
    {
        const char* m_xml;
        unsigned int m_ok;
        const char* m_mention;
    } cases[] = {
        {"<object name=\"fine\" clusteraverage=\"64\" posxmaxnum=\"32\" patternmaxheight=\"16\"/>", 1, ""},
        {"<object name=\"big\" clusteraverage=\"65\"/>", 0, "clusteraverage"},
        {"<object name=\"wrapped\" clusterrandom=\"-1\"/>", 0, "clusterrandom"},
        {"<object name=\"rows\" posxmaxnum=\"1000000\"/>", 0, "posxmaxnum"},
        {"<object name=\"rows2\" posxminnum=\"33\"/>", 0, "posxminnum"},
        {"<object name=\"strips\" stripx=\"100\"/>", 0, "stripx"},
        {"<object name=\"tall\" patternmaxheight=\"17\"/>", 0, "patternmaxheight"},
        {"<object name=\"low\" patternminheight=\"99\"/>", 0, "patternminheight"},
        {"<object name=\"nan\" mindist=\"nan\"/>", 0, "finite"},
        {"<object name=\"inf\" scalex=\"inf\"/>", 0, "finite"},
        {"<object name=\"huge\" objectgap=\"1e39\"/>", 0, "finite"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_xml);
        KeStringT<char> message;
        const TSOObject rule = Read(c.m_xml, res);
        EXPECT_EQ(c.m_ok, rule.Check(message));
        if (!c.m_ok)
        {
            // The message has to name both the offending attribute and the rule, so that a
            // designer can find the element in a large style file.
            const std::string text = message.GetText();
            EXPECT_NE(std::string::npos, text.find(c.m_mention)) << text;
            EXPECT_NE(std::string::npos, text.find(rule.m_name.GetText())) << text;
        }
    }
}

TEST(TSOTrackCommonTest, SlotsFromDecalAndObjectElements)
{
    TSOTest::Resources res;
    KeRenderTexture* line = res.AddTexture("decals.startline", 64, 16);
    KeSceneNodeDefEntity* gantry = res.AddEntity("decals.gantry", KeVector4(-5, 0, -1), KeVector4(5, 6, 1));
    Doc decals("<style><InfoDecals><startdecal decal=\"startline\" decalwidth=\"8\" mindist=\"1\"/>"
               "<sideflags chance=\"77\"/><gridposition decal=\"startline\"/>"
               "<dotdecal chance=\"3\"/><dotdecal chance=\"4\"/></InfoDecals></style>");
    Doc objects("<root><style><InfoObjects><startobject entity=\"gantry\" mindist=\"2\"/>"
                "<NoService chance=\"9\"/></InfoObjects></style></root>");
    TSOTrackCommon common;
    // The two sources are passed at different depths: InfoDecals is a direct child of the element
    // given, while InfoObjects sits below root and style, so the reader has to search downwards
    // for it.
    common.ExtractFrom("decals", decals.First(), objects.Root(), res);

    // One slot merges both documents. The decal is read first and the object second, so mindist
    // ends as 2 while decalwidth, which the object doesn't mention, stays 8.
    const TSOObject& start = common.m_slots[TSOTrackCommon::SLOT_START];
    EXPECT_EQ(line, start.m_pDecal);
    ASSERT_EQ(1u, start.m_entities.GetCount());
    EXPECT_EQ(gantry, start.m_entities[0]);
    EXPECT_FLOAT_EQ(2.0f, start.m_fMinDist);  // the object's attribute over the decal's
    EXPECT_FLOAT_EQ(8.0f, start.m_fDecalWidth);
    EXPECT_EQ(line, common.m_slots[TSOTrackCommon::SLOT_GRID_POSITION].m_pDecal);
    EXPECT_EQ(4u, common.m_slots[TSOTrackCommon::SLOT_DOT].m_chance);  // the later one wins
    EXPECT_EQ(9u, common.m_slots[TSOTrackCommon::SLOT_NO_SERVICE].m_chance);
    // "sideflags" is an object slot only.
    EXPECT_EQ(10u, common.m_slots[TSOTrackCommon::SLOT_SIDE_FLAGS].m_chance);

    // Without "InfoDecals" or "InfoObjects" the slots stay as they were.
    TSOTrackCommon none;
    Doc empty("<style/>");
    // The decal element is a pointer and may be null, while the object root is a reference and
    // must exist.
    none.ExtractFrom("decals", nullptr, empty.Root(), res);
    EXPECT_EQ(nullptr, none.m_slots[TSOTrackCommon::SLOT_START].m_pDecal);
}

TEST(TSOSignPostsTest, CornerInfoAndGenericSigns)
{
    TSOTest::Resources res;
    res.AddTexture("signs.left3", 64, 64);
    KeRenderTexture* arrow = res.AddTexture("decals.arrowleft", 64, 128);
    // The attributes of cornerinfo describe the sign shared by the corners, and each child adds
    // one corner. The generic block works the same way, with its children as rules.
    Doc set("<signset><cornerinfo entity=\"post\" mindist=\"1.5\" minplacement=\"20\" angleformax=\"80\">"
            "<corner_l3 texture=\"left3\" cornertype=\"3\"/><corner_r3 texture=\"right3\" cornertype=\"-3\"/>"
            "</cornerinfo><generic chancebetweencorners=\"2\" mindistratio=\"0.3\"><a/><b chance=\"5\"/></generic>"
            "<ignored/></signset>");
    // A corner finds its decal through the tag name: corner_l3 in the sign set pairs with
    // corner_l3 under TSO, and corner_r3 has no partner here.
    Doc decals("<style><TSO><corner_l3 decal=\"arrowleft\" decalwidth=\"3\"/></TSO></style>");
    TSOSignPosts signs;
    signs.ExtractFrom("signs", "decals", *set.First(), decals.First(), res);

    EXPECT_FLOAT_EQ(1.5f, signs.m_sign.m_fMinDist);
    EXPECT_FLOAT_EQ(20.0f, signs.m_fMinPlacement);
    // maxplacement isn't written in the set, so 50 is its default.
    EXPECT_FLOAT_EQ(50.0f, signs.m_fMaxPlacement);
    EXPECT_FLOAT_EQ(80.0f, signs.m_fAngleForMaxDeg);
    ASSERT_EQ(2u, signs.m_corners.GetCount());
    EXPECT_EQ(KeNameHashFolded("signs.left3"), signs.m_corners[0].m_textureHash);
    EXPECT_EQ(1u, signs.m_corners[0].m_direction);
    EXPECT_EQ(arrow, signs.m_corners[0].m_object.m_pDecal);
    // Unresolved: still the prefixed name's hash; no object element: defaults.
    EXPECT_EQ(KeNameHashFolded("signs.right3"), signs.m_corners[1].m_textureHash);
    EXPECT_EQ(nullptr, signs.m_corners[1].m_object.m_pDecal);
    EXPECT_EQ(2u, signs.m_chanceBetweenCorners);
    EXPECT_FLOAT_EQ(0.3f, signs.m_fMinDistRatio);
    ASSERT_EQ(2u, signs.m_generic.GetCount());
    EXPECT_EQ(5u, signs.m_generic[1].m_chance);

    // A second read starts the lists and values afresh.
    Doc other("<signset><generic/></signset>");
    // Unlike TSOObject, whose reads pile up, this reader clears itself first. The minimum
    // placement returns from 20 to its default of 10, and corners from the earlier set don't
    // linger.
    signs.ExtractFrom("signs", "decals", *other.First(), nullptr, res);
    EXPECT_EQ(0u, signs.m_corners.GetCount());
    EXPECT_EQ(0u, signs.m_generic.GetCount());
    EXPECT_FLOAT_EQ(10.0f, signs.m_fMinPlacement);
}
