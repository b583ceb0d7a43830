/*
 * Checks typed reading of XML attributes and inner text, and the name lookups underneath it. The
 * fixture parses one small document before each test, and the accessors then look up an element or
 * attribute by name, convert its text and return 1, or return 0 and leave the destination alone. A
 * flag chooses between reading the value at once and binding, which only records where the value
 * should go. The element tests after the fixture build their own documents to settle which of
 * several similar names a search returns, and in what order it visits the tree.
 */
#include "engine/core/KeCoreXML.h"

#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRect.h"
#include "engine/core/KeCoreXMLFileLoader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// GoogleTest builds a new fixture object for each test, so children, attributes or bindings that
// one test adds to the tree do not reach the next.
class KeCoreXMLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string text =
            "<style name=\"Forest\" lanes=\"2\" grip=\"0.9\" tint=\"0.5 0.5 1 0.25\" area=\"0 0 640 360\">"
            "  <sky colour=\"1 0.5 0.25 1\" layers=\"3\" height=\"120.5\"/>"
            "  <fog><density>0.02</density><start>-15</start></fog>"
            "  <Look_Ahead_At_Min_Speed>2.5</Look_Ahead_At_Min_Speed>"
            "  <wet>1</wet>"
            "  <sun>0.1 0.2 0.3 0.4</sun>"
            "  <ambient>10 20 30</ambient>"
            "  <torque>1,0,6000,100,250,180</torque>"
            "</style>";
        // The text is a local that is gone once SetUp returns, while the tests read the tree
        // afterwards, so the tree must hold its own copies of names and values.
        m_loader.LoadFile(text.data(), static_cast<unsigned int>(text.size()));
        // The 0 asks for a plain lookup that creates nothing and gives null when the child is
        // missing.
        m_style = m_loader.FindChild("style", 0);
    }

    KeCoreXMLFileLoader m_loader;
    // Points into the tree owned by m_loader and is valid only until that loader loads again or is
    // destroyed.
    KeCoreXMLElement* m_style = nullptr;
};

}  // namespace

TEST_F(KeCoreXMLTest, AttributeAccessors)
{
    ASSERT_NE(m_style, nullptr);
    KeStringT<char> name;
    // The final 1 means read now; 0 would bind the destination instead. The name is given in
    // capitals on purpose, since lookups ignore case.
    EXPECT_EQ(KeCoreXML::AccessAttributeAsString8(m_style, "NAME", name, 1), 1u);
    EXPECT_STREQ(name.GetText(), "Forest");
    unsigned int lanes = 0;
    EXPECT_EQ(KeCoreXML::AccessAttributeAsU32(m_style, "lanes", lanes, 1), 1u);
    EXPECT_EQ(lanes, 2u);
    int signedLanes = 0;
    EXPECT_EQ(KeCoreXML::AccessAttributeAsS32(m_style, "lanes", signedLanes, 1), 1u);
    EXPECT_EQ(signedLanes, 2);
    float grip = 0.0f;
    EXPECT_EQ(KeCoreXML::AccessAttributeAsFloat(m_style, "grip", grip, 1), 1u);
    // 0.9 has no exact float form, so the comparison allows rounding. Values such as 0.25 and
    // 120.5 are exact in binary and are compared directly.
    EXPECT_FLOAT_EQ(grip, 0.9f);
    KeCoreColourF32 tint;
    EXPECT_EQ(KeCoreXML::AccessAttributeAsRGBAf(m_style, "tint", tint, 1), 1u);
    EXPECT_EQ(tint.Alpha(), 0.25f);
    KeCoreRect area;
    EXPECT_EQ(KeCoreXML::AccessAttributeAsRect(m_style, "area", area, 1), 1u);
    EXPECT_TRUE(area == KeCoreRect(0, 0, 640, 360));

    KeStringT<char> colour;
    EXPECT_EQ(KeCoreXML::AccessAttributeOnChildAsString(m_style, "sky", "colour", colour, 1), 1u);
    EXPECT_STREQ(colour.GetText(), "1 0.5 0.25 1");
    unsigned int layers = 0;
    EXPECT_EQ(KeCoreXML::AccessAttributeOnChildAsU32(m_style, "SKY", "layers", layers, 1), 1u);
    EXPECT_EQ(layers, 3u);
    float height = 0.0f;
    EXPECT_EQ(KeCoreXML::AccessAttributeOnChildAsFloat(m_style, "sky", "height", height, 1), 1u);
    EXPECT_EQ(height, 120.5f);
}

TEST_F(KeCoreXMLTest, MissingPiecesReturnZeroAndLeaveDestination)
{
    // The destinations start with recognisable values so that any write on a failed lookup shows.
    // The calls cover a null element, a missing attribute, a missing child and a missing attribute
    // on an existing child, and one of them uses bind mode.
    float value = 42.0f;
    unsigned int count = 7;
    KeStringT<char> text("untouched");
    EXPECT_EQ(KeCoreXML::AccessAttributeAsFloat(nullptr, "grip", value, 1), 0u);
    EXPECT_EQ(KeCoreXML::AccessAttributeAsFloat(m_style, "missing", value, 1), 0u);
    EXPECT_EQ(KeCoreXML::AccessAttributeOnChildAsFloat(m_style, "nochild", "height", value, 1), 0u);
    EXPECT_EQ(KeCoreXML::AccessAttributeOnChildAsU32(m_style, "sky", "noattr", count, 1), 0u);
    EXPECT_EQ(KeCoreXML::AccessAttributeOnChildAsString(m_style, "sky", "noattr", text, 0), 0u);
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat(m_style, "nothing", value, 1, 1), 0u);
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat(nullptr, "wet", value, 1, 1), 0u);
    EXPECT_EQ(value, 42.0f);
    EXPECT_EQ(count, 7u);
    EXPECT_STREQ(text.GetText(), "untouched");
}

TEST_F(KeCoreXMLTest, InnerAccessorsAndRecursion)
{
    float density = 0.0f;
    // A grandchild is found only with recurse set.
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat(m_style, "density", density, 1, 0), 0u);
    // A destination that is not found keeps its old value, so this 0 is the initial one and not a
    // parsed number.
    EXPECT_EQ(density, 0.0f);
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat(m_style, "density", density, 1, 1), 1u);
    EXPECT_FLOAT_EQ(density, 0.02f);
    int start = 0;
    // The search starts at the loader's root, so it has to descend through style and fog to reach
    // start.
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsS32(&m_loader, "start", start, 1, 1), 1u);
    EXPECT_EQ(start, -15);
    unsigned int wetU = 0;
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsU32(m_style, "wet", wetU, 1, 0), 1u);
    EXPECT_EQ(wetU, 1u);
    bool wet = false;
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsBool(m_style, "WET", wet, 1, 0), 1u);
    EXPECT_TRUE(wet);
    float lookAhead = 0.0f;
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat(&m_loader, "look_ahead_at_min_speed", lookAhead, 1, 1), 1u);
    EXPECT_EQ(lookAhead, 2.5f);

    // One text of four numbers feeds both calls: the three-float form takes 0.1 0.2 0.3 and leaves
    // the fourth unread.
    float sun3[3] = {}, sun4[4] = {};
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat3(m_style, "sun", sun3, 1, 0), 1u);
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat4(m_style, "sun", sun4, 1, 0), 1u);
    EXPECT_EQ(sun3[2], 0.3f);
    EXPECT_EQ(sun4[3], 0.4f);
    KeCoreColourF32 rgbaf, rgbf;
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsRGBAf(m_style, "sun", rgbaf, 1, 0), 1u);
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsRGBf(m_style, "sun", rgbf, 1, 0), 1u);
    EXPECT_EQ(rgbaf.Alpha(), 0.4f);
    // The RGB form ignores the fourth number, 0.4, and sets alpha to opaque.
    EXPECT_EQ(rgbf.Alpha(), 1.0f);
    KeCoreColourU8 rgba, rgb;
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsRGBA(m_style, "ambient", rgba, 1, 0), 1u);
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsRGB(m_style, "ambient", rgb, 1, 0), 1u);
    // The text holds three numbers only, so the RGBA form has to fill in alpha by itself and gives
    // 255, the same as the RGB form.
    EXPECT_TRUE(rgba == KeCoreColourU8(10, 20, 30, 255));
    EXPECT_TRUE(rgb == KeCoreColourU8(10, 20, 30, 255));
    KeCoreDataCurve torque;
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsCurve(m_style, "torque", torque, 1, 0), 1u);
    EXPECT_EQ(torque.GetCount(), 3u);
    // The expected result fits three samples, 100, 250 and 180, spread evenly from 0 to 6000: 3000
    // is the middle of that range and gives the middle sample.
    EXPECT_EQ(torque.LinearLookup(3000.0f), 250.0f);

    // Bind mode on an inner value records the destination on the child's inner attribute.
    float bound = 5.0f;
    EXPECT_EQ(KeCoreXML::AccessInnerAttributeAsFloat(m_style, "density", bound, 0, 1), 1u);
    // Binding returns 1 because the element was found, yet the value 0.02 is not written.
    EXPECT_EQ(bound, 5.0f);
    KeCoreXMLElement* densityElement = m_style->FindChildRecurse("density", nullptr);
    ASSERT_NE(densityElement, nullptr);
    EXPECT_EQ(densityElement->m_innerValue.m_bindType, unsigned(KeCoreXMLAttribute::k_BIND_F32));
    // The address itself is stored, so a bound variable must live for as long as the binding may
    // be used.
    EXPECT_EQ(densityElement->m_innerValue.m_pBound, &bound);
}

TEST_F(KeCoreXMLTest, FindAndCreate)
{
    KeCoreXMLElement* parent = nullptr;
    KeCoreXMLElement* start = m_loader.FindChildRecurse("start", &parent);
    ASSERT_NE(start, nullptr);
    // The parent reported is the element directly above the match, not the one the search began
    // from.
    EXPECT_STREQ(parent->m_name.GetText(), "fog");
    EXPECT_EQ(m_style->FindChild("fog", 0), parent);

    EXPECT_EQ(m_style->FindChild("new", 0), nullptr);
    // With 1 a missing child is created and appended after the existing ones, so the order of the
    // parsed children does not change.
    KeCoreXMLElement* created = m_style->FindChild("new", 1);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(m_style->m_children[m_style->m_children.GetCount() - 1], created);
    // Asking for creation again under another case returns the existing child, so repeated calls
    // do not add duplicates.
    EXPECT_EQ(m_style->FindChild("NEW", 1), created);

    KeCoreXMLAttribute* attribute = m_style->FindAttribute("added", 1);
    ASSERT_NE(attribute, nullptr);
    // A created attribute starts with an empty value.
    EXPECT_EQ(attribute->m_value.GetLength(), 0u);
    EXPECT_EQ(m_style->FindAttribute("ADDED", 0), attribute);
}

// Names that share their start, or differ only in case, each find their own
// attribute or child; a name that is only the start of one finds nothing.
TEST(KeCoreXMLElementTest, NamesSharingTheirStartFindTheirOwn)
{
    // The longest name comes first on purpose: a lookup that compared only the length of
    // "friction" would stop at friction_slide_angle and return 3 instead of 1.
    const std::string text = "<s friction_slide_angle=\"3\" Friction=\"1\" friction_slide=\"2\">"
                             "<Spec_Power/><spec/><spec_p/></s>";
    KeCoreXMLFileLoader loader;
    loader.LoadFile(text.data(), static_cast<unsigned int>(text.size()));
    KeCoreXMLElement* s = loader.FindChild("s", 0);
    ASSERT_NE(s, nullptr);
    // A null value marks a name that must not be found: one too short, one with a character too
    // many, and the empty name.
    const struct
    {
        const char* m_name;
        const char* m_value;
    } attributes[] = {{"friction", "1"}, {"FRICTION_SLIDE", "2"}, {"friction_slide_angle", "3"}, {"fric", nullptr},
                      {"friction_slide_angle_", nullptr}, {"", nullptr}};
    for (const auto& c : attributes)
    {
        SCOPED_TRACE(c.m_name);
        KeCoreXMLAttribute* attribute = s->FindAttribute(c.m_name, 0);
        if (c.m_value == nullptr)
        {
            EXPECT_EQ(attribute, nullptr);
            continue;
        }
        ASSERT_NE(attribute, nullptr);
        KeStringT<char> value;
        attribute->AccessAsString8(value, 1);
        EXPECT_STREQ(value.GetText(), c.m_value);
    }
    const char* const children[] = {"spec_power", "SPEC", "spec_P"};
    // The names are listed in document order, so index i is also the position of the expected
    // child.
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(s->FindChild(children[i], 0), s->m_children[i]) << children[i];
    EXPECT_EQ(s->FindChild("spe", 0), nullptr);
}

TEST(KeCoreXMLElementTest, RecursiveSearchVisitsDirectChildrenBeforeDeeper)
{
    // x is both a grandchild under the first child and a direct child further
    // on: the direct child wins. Among grandchildren, the first child's subtree
    // is searched (completely) before the second child's.
    const std::string text = "<r><a><b><x id=\"deep\"/></b></a><c><x id=\"second\"/></c><x id=\"direct\"/></r>"
                             "<s><a><b><y id=\"deep\"/></b></a><c><y id=\"shallow\"/></c></s>";
    KeCoreXMLFileLoader loader;
    loader.LoadFile(text.data(), static_cast<unsigned int>(text.size()));
    KeStringT<char> id;
    // Null may be passed when the caller does not need the parent.
    KeCoreXMLElement* x = loader.FindChild("r", 0)->FindChildRecurse("x", nullptr);
    ASSERT_NE(x, nullptr);
    KeCoreXML::AccessAttributeAsString8(x, "id", id, 1);
    EXPECT_STREQ(id.GetText(), "direct");
    KeCoreXMLElement* y = loader.FindChild("s", 0)->FindChildRecurse("y", nullptr);
    ASSERT_NE(y, nullptr);
    KeCoreXML::AccessAttributeAsString8(y, "id", id, 1);
    // The deep y lies three levels below s and the shallow one two. A search going level by level
    // would return "shallow", so this result proves that the first child's subtree is finished
    // first.
    EXPECT_STREQ(id.GetText(), "deep");
}
