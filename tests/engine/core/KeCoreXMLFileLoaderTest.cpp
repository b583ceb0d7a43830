/*
 * Checks the XML loader on well-formed, sloppy, truncated and hostile input, in 8-bit text and
 * UTF-16. The loader is itself the root element of the tree it builds, so a test loads bytes and
 * then walks or prints that same object. Parse loads a string and has Dump flatten the tree to one
 * line, which lets a table of cases compare whole trees as strings. ToUtf16 widens the same text
 * so that both encodings can be held to one expected result. The bounds tests mostly compare no
 * tree: they hand over exactly sized heap copies and rely on a memory checker to notice a stray
 * read.
 */
#include "engine/core/KeCoreXMLFileLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A string literal with its embedded zero bytes, without the terminator.
#define KE_BYTES(literal) std::string(literal, sizeof(literal) - 1)

namespace {

// The tree as one line of text: name[attr=value,...]{inner}(children...).
// Compares trees structurally in one assertion.
std::string Dump(const KeCoreXMLElement& element)
{
    std::string out = element.m_name.GetText();
    if (element.m_attributes.GetCount() > 0)
    {
        out += "[";
        for (unsigned int i = 0; i < element.m_attributes.GetCount(); ++i)
        {
            const KeCoreXMLAttribute* a = element.m_attributes[i];
            KeStringT<char> value;
            // Names are 8-bit strings but values are kept as 16-bit units, so a value has to be
            // converted before it can join the output line.
            KeString16toKeString(a->m_value, value);
            out += std::string(i ? "," : "") + a->m_name.GetText() + "=" + value.GetText();
        }
        out += "]";
    }
    if (element.m_innerValue.m_value.GetLength() > 0)
    {
        KeStringT<char> inner;
        KeString16toKeString(element.m_innerValue.m_value, inner);
        out += std::string("{") + inner.GetText() + "}";
    }
    if (element.m_children.GetCount() > 0)
    {
        out += "(";
        // Recurses once per tree level, so Dump suits shallow trees only; the deep nesting test
        // does not call it.
        for (unsigned int i = 0; i < element.m_children.GetCount(); ++i)
            out += (i ? " " : "") + Dump(*element.m_children[i]);
        out += ")";
    }
    return out;
}

// Dump can take the loader directly because the loader is the root element. The result is a string
// of its own, so it stays valid after the local loader and its tree are gone.
std::string Parse(const std::string& text)
{
    KeCoreXMLFileLoader loader;
    loader.LoadFile(text.data(), static_cast<unsigned int>(text.size()));
    return Dump(loader);
}

// The same text as UTF-16 little-endian with the byte-order mark.
std::vector<unsigned char> ToUtf16(const std::string& text)
{
    // Each byte becomes one unit with a zero high byte, low byte first: "<a" turns into FF FE 3C
    // 00 61 00. Only characters up to 255 can be made this way; the test of larger units writes
    // its bytes by hand.
    std::vector<unsigned char> bytes = {0xFF, 0xFE};
    for (unsigned char c : text)
    {
        bytes.push_back(c);
        bytes.push_back(0);
    }
    return bytes;
}

}  // namespace

TEST(KeCoreXMLFileLoaderTest, ParsesDocuments)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* tree;
    };
    // The expected trees pin down the lenient behaviour. For y="" the attribute list stops there,
    // so z is lost as well and only x=1 remains. In <a><b></x><c/></a> the closing tag x still
    // closes b, which makes c a sibling of b and not its child.
    const Case cases[] = {
        {"two bytes", "<a", "XMLLoadFileRoot"},
        {"no tag", "just some text", "XMLLoadFileRoot"},
        {"nested", "<a><b>1</b><c/></a>", "XMLLoadFileRoot(a(b{1} c))"},
        {"prolog and comments", "<?xml version=\"1.0\"?>\n<!-- top -->\n<a>\n  <!-- inside --><b/>\n</a>",
         "XMLLoadFileRoot(a(b))"},
        {"comment holding >", "<!-- a > b --><c/>", "XMLLoadFileRoot(c)"},
        {"self-closing equals open-close", "<a/><a></a>", "XMLLoadFileRoot(a a)"},
        {"attributes", "<car name=\"Rally One\" mass = \"1200\"/>", "XMLLoadFileRoot(car[name=Rally One,mass=1200])"},
        {"empty value ends attributes", "<a x=\"1\" y=\"\" z=\"3\"/>", "XMLLoadFileRoot(a[x=1])"},
        {"single quotes do not delimit", "<a x='1' y=\"2\"/>", "XMLLoadFileRoot(a[x=2])"},
        {"closing tag with other name", "<a><b></x><c/></a>", "XMLLoadFileRoot(a(b c))"},
        {"inner text keeps trailing blanks", "<a>\n\t  hello world  </a>", "XMLLoadFileRoot(a{hello world  })"},
        {"inner text like a declaration", "<a>!x</a>", "XMLLoadFileRoot(a)"},
        {"tab separates name", "<a\tx=\"1\"></a>", "XMLLoadFileRoot(a[x=1])"},
        {"name starts at first letter", "< 9a/>", "XMLLoadFileRoot(a)"},
        {"top-level closing tag", "</a>", "XMLLoadFileRoot(a)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.text), c.tree);
    }
}

// Readers that must not take a broken file for an empty one ask whether the
// whole document was read; the tree itself stays as forgiving as before.
TEST(KeCoreXMLFileLoaderTest, TellsWholeDocumentsFromBrokenOnes)
{
    struct Case
    {
        const char* name;
        std::string text;
        unsigned int wellFormed;
    };
    // Several inputs here yield a usable tree and are still reported as 0: <a><b></x></a> closes b
    // under a wrong name, and <a/></a> closes an element that is not open. Closing names are
    // compared without regard to case, so </ROADS> does end <Roads>.
    const Case cases[] = {
        {"nested and empty-element tags", "<a><b>1</b><c/></a>", 1},
        {"declaration and comment", "<?xml version=\"1.0\"?><!-- c --><a x=\"1\"/>", 1},
        {"closing name in other case", "<Roads><RoadDef></roaddef></ROADS>", 1},
        {"two top-level elements", "<a/><b></b>", 1},
        {"too short", "<a", 0},
        {"no element", "just some text", 0},
        {"only a comment", "<!-- nothing -->", 0},
        {"element left open", "<a><b/>", 0},
        {"tag cut by the end", "<a></a", 0},
        {"closing tag with other name", "<a><b></x></a>", 0},
        {"top-level closing tag", "<a/></a>", 0},
        {"tag without a name", "<a><123/></a>", 0},
    };
    // One loader serves all cases, so the flag has to be worked out afresh by each load. A result
    // left over from the preceding case would fail wherever the expected value changes.
    KeCoreXMLFileLoader loader;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        loader.LoadFile(c.text.data(), static_cast<unsigned int>(c.text.size()));
        EXPECT_EQ(loader.IsWellFormed(), c.wellFormed);
        // The wide form must give the same answer although its byte count differs: "<a" is 2 bytes
        // in one form and 6 in the other, and both count as broken.
        const std::vector<unsigned char> wide = ToUtf16(c.text);
        loader.LoadFile(wide.data(), static_cast<unsigned int>(wide.size()));
        EXPECT_EQ(loader.IsWellFormed(), c.wellFormed);
    }
}

TEST(KeCoreXMLFileLoaderTest, Utf16GivesSameTreeAsEightBit)
{
    const std::string text = "<?xml?><style sky=\"dusk\"><fog>0.5 0.5</fog><!-- c --><sun x=\"1\"/></style>";
    const std::vector<unsigned char> utf16 = ToUtf16(text);
    KeCoreXMLFileLoader loader;
    loader.LoadFile(utf16.data(), static_cast<unsigned int>(utf16.size()));
    EXPECT_EQ(loader.IsUTF16(), 1u);
    // Comparing with the 8-bit parse of the same text avoids writing the expected tree twice, and
    // also shows that neither the byte-order mark nor the zero high bytes end up in names or
    // values.
    EXPECT_EQ(Dump(loader), Parse(text));

    // Units above 255 stay in values and vanish from names.
    const unsigned char wide[] = {0xFF, 0xFE, '<', 0, 'a', 0, 0x41, 0x01, ' ', 0, 'v', 0, '=', 0,
                                  '"', 0,    0xAC, 0x20, '"', 0, '/', 0, '>', 0};
    // The 24 bytes are the mark and 11 units. The pair 0x41, 0x01 is the unit 0x0141 and is
    // dropped from the name, leaving "a"; the pair 0xAC, 0x20 is 0x20AC and survives as a value of
    // length one.
    loader.LoadFile(wide, sizeof(wide));
    ASSERT_EQ(loader.m_children.GetCount(), 1u);
    EXPECT_STREQ(loader.m_children[0]->m_name.GetText(), "a");
    ASSERT_EQ(loader.m_children[0]->m_attributes.GetCount(), 1u);
    EXPECT_EQ(loader.m_children[0]->m_attributes[0]->m_value.GetLength(), 1u);
    EXPECT_EQ(loader.m_children[0]->m_attributes[0]->m_value[0], 0x20AC);
}

TEST(KeCoreXMLFileLoaderTest, ReloadReplacesTree)
{
    KeCoreXMLFileLoader loader;
    const std::string first = "<a><b/></a><c/>";
    loader.LoadFile(first.data(), static_cast<unsigned int>(first.size()));
    EXPECT_EQ(loader.m_children.GetCount(), 2u);
    const std::string second = "<d/>";
    loader.LoadFile(second.data(), static_cast<unsigned int>(second.size()));
    EXPECT_EQ(Dump(loader), "XMLLoadFileRoot(d)");
    // A null pointer with a non-zero size must not be read. It counts as an empty document and
    // still discards the tree of the previous load, leaving the bare root.
    loader.LoadFile(nullptr, 100);
    EXPECT_EQ(Dump(loader), "XMLLoadFileRoot");
}

TEST(KeCoreXMLFileLoaderTest, TruncatedDocumentsKeepWhatWasRead)
{
    // Every prefix of a real document, in both encodings and copied into an
    // exactly sized heap block so the address sanitiser sees any read past its
    // end. Each must parse to some tree without reading outside the bytes.
    const std::string text =
        "<?xml version=\"1.0\"?><codriver><call name=\"left 3\" dist=\"120\">L3</call>"
        "<!-- over > crest --><call name=\"crest\"/><curve>1,0,10,5,6</curve></codriver>";
    const std::vector<unsigned char> utf16 = ToUtf16(text);
    for (int encoding = 0; encoding < 2; ++encoding)
    {
        const unsigned char* bytes = encoding ? utf16.data() : reinterpret_cast<const unsigned char*>(text.data());
        const size_t size = encoding ? utf16.size() : text.size();
        // The bound is inclusive, so the empty and the complete document are both tried. In the
        // UTF-16 pass an odd n cuts a unit in half.
        for (size_t n = 0; n <= size; ++n)
        {
            std::vector<unsigned char> exact(bytes, bytes + n);
            KeCoreXMLFileLoader loader;
            // With n = 0 the vector owns no bytes and its data() need not be null, so null is
            // passed explicitly.
            loader.LoadFile(exact.empty() ? nullptr : exact.data(), static_cast<unsigned int>(n));
            (void)Dump(loader);
        }
    }
    // Cut inside the second call's attribute: the first call is complete.
    const std::string cut = text.substr(0, text.find("crest\"/>"));
    // The cut falls just after the opening quote of the second call's name, so that call has no
    // finished tag and is left out. The codriver element was never closed either, but it is kept
    // with the child it had already received.
    EXPECT_EQ(Parse(cut), "XMLLoadFileRoot(codriver(call[name=left 3,dist=120]{L3}))");
}

TEST(KeCoreXMLFileLoaderTest, HostileInputStaysInBounds)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Cases with zero bytes go through KE_BYTES because building a string from a plain literal
    // would stop at the first zero. The odd UTF-16 cases end in half a unit, which a loader
    // reading two bytes at a time could overrun by one.
    const Case cases[] = {
        {"unterminated tag", "<a x=\"1\" y=\"2"},
        {"unterminated attribute", "<a x=\"1></a>"},
        {"unterminated comment", "<a><!-- never closed"},
        {"only opening brackets", std::string(1000, '<')},
        {"odd utf16 length", KE_BYTES("\xFF\xFE<\0a\0>\0x")},
        {"odd utf16 ending in <", KE_BYTES("\xFF\xFE<\0a\0>\0<")},
        {"utf16 cut inside a tag", KE_BYTES("\xFF\xFE<\0a\0 \0x\0=\0\"\0")},
        {"embedded zeros", KE_BYTES("<a\0b x=\"\0\"/>\0<c>\0</c>")},
        {"high bytes", "<\xE9l\xE9ment v=\"\xFF\"/>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> exact(c.bytes.begin(), c.bytes.end());
        KeCoreXMLFileLoader loader;
        loader.LoadFile(exact.data(), static_cast<unsigned int>(exact.size()));
        (void)Dump(loader);
    }
}

TEST(KeCoreXMLFileLoaderTest, DeepNestingNeedsNoRecursion)
{
    // Deep enough that a recursive parser, search or destructor would overflow
    // the stack.
    const int depth = 100000;
    std::string text;
    // Each "<a>" takes 3 characters and the leaf text 14, so the extra 16 covers it and the string
    // grows without reallocating.
    text.reserve(depth * 3 + 16);
    // None of these elements is closed, so each one nests inside the previous one and the leaf
    // ends up below 100000 of them.
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += "<leaf>7</leaf>";
    KeCoreXMLFileLoader loader;
    loader.LoadFile(text.data(), static_cast<unsigned int>(text.size()));
    KeCoreXMLElement* parent = nullptr;
    // The upper-case name relies on the search ignoring case. The second argument receives the
    // element that directly holds the match, here the innermost a, whose only child is the leaf.
    KeCoreXMLElement* leaf = loader.FindChildRecurse("LEAF", &parent);
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(parent->m_name.GetText(), "a");
    EXPECT_EQ(parent->m_children.GetCount(), 1u);
}
