/*
 * Pins down how attributes are picked out of a line of markup and which attribute names refer to a
 * resource. The scanner is called again and again with the same position variable until it finds
 * nothing more, while the name check is a plain yes or no on one word.
 */
#include "tools/kepack/KePackRuleNames.h"

#include <gtest/gtest.h>

#include <string>

// Every NAME="VALUE" a line holds, in order, as "NAME=VALUE;" each.
static std::string Attributes(const std::string& line)
{
    std::string found, name, value;
    size_t at = 0;
    // NextAttribute moves at past what it found, so each call goes on from the last one and the
    // loop ends when it returns 0. The semicolon after every pair keeps an empty value visible:
    // e="" gives "e=;".
    while (KePackRuleNames::NextAttribute(line, at, name, value))
        found += name + "=" + value + ";";
    return found;
}

TEST(KePackRuleNamesTest, FindsEveryQuotedAttributeOfALine)
{
    // A name is the unbroken run of letters, digits and underscores right before the equals sign,
    // so "-x.y_2" yields y_2. Blanks around the sign are allowed, single quotes do not count, and
    // a value without its closing quote is no attribute.
    const struct
    {
        const char* m_line;
        const char* m_found;
    } cases[] = {
        {"<object decal=\"texture.dot\" entity = \"props.entity.tree\"/>",
         "decal=texture.dot;entity=props.entity.tree;"},
        {"<o a=\"x\"b=\"y\"/>", "a=x;b=y;"},
        {"t\t=\t\"tab\" \r", "t=tab;"},
        {"e=\"\" f=\"2\"", "e=;f=2;"},
        // A word without its own ="..." is skipped, and the next one is found.
        {"name x=\"1\"", "x=1;"},
        {"x=y=\"1\"", "y=1;"},
        {"-x.y_2=\"1\"", "y_2=1;"},
        // The value runs to the next quote, whatever lies between.
        {"x=\"a b=\"c\"", "x=a b=;"},
        {"x=\"<a> & 'b'\"", "x=<a> & 'b';"},
        // Nothing to find.
        {"open=\"never closed", ""},
        {"=\"1\" z", ""},
        {"single='quotes'", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_line);
        EXPECT_EQ(c.m_found, Attributes(c.m_line));
    }
}

TEST(KePackRuleNamesTest, OnlyEntityAndTextureAttributesNameResources)
{
    // Case is ignored and the whole word must match. decal and shadow take no number; entity and
    // billtexture may end in digits; texture may have digits and then, only after those, one
    // underscore with more digits. So texture2_1 counts, while texture_1 and texture2_1_3 do not.
    const struct
    {
        const char* m_attribute;
        uint32_t m_names;
    } cases[] = {
        {"entity", 1}, {"entity2", 1}, {"ENTITY12", 1}, {"Entity", 1}, {"decal", 1}, {"DECAL", 1}, {"shadow", 1},
        {"billtexture", 1}, {"billtexture3", 1}, {"BillTexture10", 1}, {"texture", 1}, {"texture2", 1},
        {"texture2_1", 1}, {"TEXTURE10_20", 1},
        {"", 0}, {"entities", 0}, {"entity_2", 0}, {"entity2a", 0}, {"decals", 0}, {"decal1", 0}, {"shadow1", 0},
        {"shadowextscalex", 0}, {"bill", 0}, {"billtextures", 0}, {"billtexture_1", 0}, {"textures", 0},
        {"texture_", 0}, {"texture_1", 0}, {"texture2_", 0}, {"texture2_1_3", 0}, {"texture2__1", 0},
        {"texture2a", 0}, {"replacetexture", 0}, {"name", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_attribute);
        EXPECT_EQ(c.m_names, KePackRuleNames::NamesAResource(c.m_attribute));
    }
}
