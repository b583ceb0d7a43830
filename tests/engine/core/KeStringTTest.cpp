/*
 * Pins down how KeStringT behaves in its 8-bit and 16-bit forms: buffer ownership, the cached
 * hash, comparison, searching, editing, formatting and conversion. The state behind these lies in
 * a few fields the tests also read or set directly: m_pData, m_uLength, m_uCapacity, which counts
 * the terminator and is 0 for text the string does not own, and m_uHash, where 0 means not
 * computed. Operations with many edge results run through tables of cases. Units and Wide carry
 * 16-bit text between the strings and the checks.
 */
#include "engine/core/KeStringT.h"

#include "engine/core/KeNameHash.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

typedef KeStringT<char> String8;
typedef KeStringT<unsigned short> String16;

// Copies by GetLength and not up to a terminator, so a wrong stored length shows up as a mismatch
// too.
std::u16string Units(const String16& s)
{
    std::u16string out;
    for (unsigned int i = 0; i < s.GetLength(); ++i)
        out.push_back((char16_t)s[i]);
    return out;
}

// Widens through unsigned char so that a byte such as 0xE9 becomes 0x00E9; a signed char would be
// extended to 0xFFE9.
std::vector<unsigned short> Wide(const char* text)
{
    std::vector<unsigned short> out;
    for (; *text != 0; ++text)
        out.push_back((unsigned char)*text);
    // Sprintf receives only the data pointer, so the terminator has to be part of the vector.
    out.push_back(0);
    return out;
}

}  // namespace

TEST(KeStringTTest, AssignReservesExactlyAndNeverShrinks)
{
    String8 s;
    EXPECT_EQ(s.GetData(), nullptr);
    s = "hello";
    EXPECT_EQ(s.GetLength(), 5u);
    // Five characters and the terminator make 6. Appending six more gives 11 + 1 = 12, with no
    // spare room added for later growth.
    EXPECT_EQ(s.GetCapacity(), 6u);
    s += " world";
    EXPECT_EQ(s.GetCapacity(), 12u);
    EXPECT_TRUE(s == "hello world");
    s = "hi";
    EXPECT_EQ(s.GetCapacity(), 12u);
    s.IntAssign("abcdef", 3);
    EXPECT_TRUE(s == "abc");
    s.IntConcat("xyz", 1);
    EXPECT_TRUE(s == "abcx");
    // Null gives the buffer up, unlike shorter text such as "hi", which stays in the buffer of 12.
    s.IntAssign(nullptr, 0);
    EXPECT_EQ(s.GetData(), nullptr);
    EXPECT_EQ(s.GetCapacity(), 0u);
}

TEST(KeStringTTest, ChangesClearTheCachedHash)
{
    String8 s("Track");
    EXPECT_EQ(s.GetHash(), KeNameHash("Track"));
    s.SetToLower();
    // The field is read directly because GetHash would fill the cache again and hide whether
    // SetToLower had cleared it.
    EXPECT_EQ(s.m_uHash, 0u);
    // Comparing two strings caches the hash of both, so the check after IntInsert starts from a
    // value that really has to be cleared.
    EXPECT_TRUE(s == String8("track"));
    s.IntInsert("X", 0);
    EXPECT_EQ(s.m_uHash, 0u);
    EXPECT_TRUE(s == "Xtrack");
}

TEST(KeStringTTest, SelfAliasingAssignAndConcat)
{
    String8 s("abcdef");
    // A count of 0 takes the text up to its terminator. Source and target overlap in the same
    // buffer here, so the characters must be moved in an order that does not overwrite those still
    // to be read.
    s.IntAssign(s.GetData() + 2, 0);
    EXPECT_TRUE(s == "cdef");
    // Eight characters need a capacity of 9 where "abcdef" reserved 7, so the buffer is replaced
    // while the argument still points into the old one.
    s.IntConcat(s.GetData(), 0);
    EXPECT_TRUE(s == "cdefcdef");
    // The argument is the tail "ef" and the position is 1: "c" + "ef" + "defcdef". The tail has to
    // be read before the insertion shifts or replaces it.
    s.IntInsert(s.GetData() + 6, 1);
    EXPECT_TRUE(s == "cefdefcdef");
}

TEST(KeStringTTest, TextNotOwnedIsCopiedBeforeChange)
{
    char resourceText[] = "Loaded/Name.dds";
    String8 s;
    // A non-null pointer with capacity 0 marks borrowed text. A change must first copy it into a
    // buffer of the string's own, or it would write through to resourceText.
    s.m_pData = resourceText;
    s.m_uLength = 15;
    s.m_uCapacity = 0;
    EXPECT_TRUE(s == "Loaded/Name.dds");
    s.SetToLower();
    EXPECT_TRUE(s == "loaded/name.dds");
    EXPECT_STREQ(resourceText, "Loaded/Name.dds");
    EXPECT_NE(s.GetCapacity(), 0u);

    String8 t;
    t.m_pData = resourceText;
    t.m_uLength = 15;
    // Appending differs from changing in place: the 15 borrowed characters have to be carried over
    // in front of the new one.
    t += "!";
    EXPECT_TRUE(t == "Loaded/Name.dds!");
    EXPECT_STREQ(resourceText, "Loaded/Name.dds");
    // Destroying a string that does not own its text leaves the text alone.
    {
        String8 view;
        view.m_pData = resourceText;
        view.m_uLength = 15;
    }
    EXPECT_STREQ(resourceText, "Loaded/Name.dds");
}

TEST(KeStringTTest, MoveTakesTheBufferAndEmptiesTheSource)
{
    String8 source("Rally");
    // Taken before the move so that there is a cached hash to hand over.
    const unsigned int hash = source.GetHash();
    const char* buffer = source.GetData();

    String8 moved(std::move(source));
    // An equal address proves that the buffer changed hands and was not copied.
    EXPECT_EQ(moved.GetData(), buffer);
    EXPECT_EQ(moved.m_uHash, hash);
    EXPECT_EQ(moved.GetLength(), 5u);
    EXPECT_EQ(moved.GetCapacity(), 6u);
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.m_uHash, 0u);
    EXPECT_EQ(source.GetLength(), 0u);
    EXPECT_EQ(source.GetCapacity(), 0u);
    EXPECT_STREQ(source.GetText(), "");

    // A moved-from string is an ordinary empty one.
    source = "again";
    EXPECT_TRUE(source == "again");

    // Assigning frees the target's own buffer (the sanitizers see a leak otherwise).
    String8 target("a longer text to be freed");
    target = std::move(moved);
    EXPECT_EQ(target.GetData(), buffer);
    EXPECT_TRUE(target == "Rally");
    EXPECT_EQ(moved.GetData(), nullptr);

    // A move onto itself has to leave the string as it was; freeing the target's buffer first
    // would destroy the very text being moved.
    String8& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.GetData(), buffer);
    EXPECT_TRUE(target == "Rally");

    String16 wide;
    KeStringtoKeString16("Etappe", wide);
    String16 wideMoved;
    wideMoved = std::move(wide);
    EXPECT_EQ(Units(wideMoved), u"Etappe");
    EXPECT_EQ(wide.GetData(), nullptr);
}

TEST(KeStringTTest, MovedTextNotOwnedStaysNotOwned)
{
    char resourceText[] = "Loaded/Name.dds";
    String8 view;
    view.m_pData = resourceText;
    view.m_uLength = 15;
    // The move must carry the capacity of 0 along. Any other value would make the new string treat
    // the array as its own and free it.
    String8 moved(std::move(view));
    EXPECT_EQ(moved.GetData(), resourceText);
    EXPECT_EQ(moved.GetCapacity(), 0u);
    moved += "!";
    EXPECT_TRUE(moved == "Loaded/Name.dds!");
    EXPECT_STREQ(resourceText, "Loaded/Name.dds");

    String8 target("owned");
    String8 second;
    second.m_pData = resourceText;
    second.m_uLength = 15;
    // The target gives up its own buffer and becomes a borrower: its capacity drops from 6 to 0.
    target = std::move(second);
    EXPECT_EQ(target.GetData(), resourceText);
    EXPECT_EQ(target.GetCapacity(), 0u);
}

TEST(KeStringTTest, StandardContainersMoveInsteadOfCopying)
{
    // Growth and erasure in a std::vector relocate strings without touching
    // their buffers, because the move operations cannot throw.
    std::vector<String8> strings;
    strings.emplace_back("first");
    const char* first = strings[0].GetData();
    // Forty more elements force the vector to reallocate, and the first string must arrive in the
    // new storage with its old buffer.
    for (int i = 0; i < 40; ++i)
        strings.emplace_back("more");
    EXPECT_EQ(strings[0].GetData(), first);
    const char* last = strings.back().GetData();
    // Erasing the front shifts the later strings down by move assignment, so the last one keeps
    // its buffer although its slot changes.
    strings.erase(strings.begin());
    EXPECT_EQ(strings.back().GetData(), last);
    EXPECT_TRUE(strings.front() == "more");
    // A vector copies its elements during growth when they are copyable and their move constructor
    // may throw, so losing noexcept would bring the copies back without an error.
    static_assert(std::is_nothrow_move_constructible_v<String8>);
    static_assert(std::is_nothrow_move_assignable_v<String16>);
}

TEST(KeStringTTest, CompareRules)
{
    // The table separates a string that never received text from one holding "". Compare treats
    // both as equal to "", but only the first also stands for null.
    String8 s("abcdef");
    String8 none;
    String8 empty("");
    const struct
    {
        const String8* str;
        const char* text;
        // Index in the string at which the comparison begins; the other text is always read from
        // its own beginning. A start past the end, such as 99, matches nothing, not even "".
        unsigned int start;
        // With -1 both texts must end together, so "abc" does not match "abcdef". With 3 only
        // three characters count, so "cdeX" matches from index 2.
        int count;
        bool expected;
    } k_cases[] = {
        {&s, "abcdef", 0, -1, true},   {&s, "abc", 0, -1, false},  {&s, "abc", 0, 3, true},
        {&s, "cdef", 2, -1, true},     {&s, "cdeX", 2, 3, true},   {&s, "", 3, -1, false},
        {&s, nullptr, 0, -1, false},   {&none, nullptr, 0, -1, true}, {&none, "", 0, -1, true},
        {&none, "a", 0, -1, false},    {&empty, "", 0, -1, true},  {&s, "abcdefg", 0, -1, false},
        {&s, "", 99, -1, false},       {&s, "f", 99, -1, false},
    };
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " start " << c.start << " count " << c.count);
        EXPECT_EQ(c.str->Compare(c.text, c.start, c.count), c.expected);
    }
    EXPECT_TRUE(s.Compare(s.GetData()));
    EXPECT_TRUE(s.CompareCaseInsensitive("ABCdef"));
    EXPECT_TRUE(s.CompareCaseInsensitive("CD", 2, 2));
    // This differs from Compare, which accepts "" for a string without text.
    EXPECT_FALSE(none.CompareCaseInsensitive(""));
    EXPECT_FALSE(s.CompareCaseInsensitive(nullptr));
}

TEST(KeStringTTest, EqualityUsesHashThenText)
{
    String8 a("Gravel"), b("Gravel"), c("gravel");
    EXPECT_TRUE(a == b);
    // The comparison itself filled both caches, since nothing asked for a hash before.
    EXPECT_NE(a.m_uHash, 0u);
    EXPECT_NE(b.m_uHash, 0u);
    EXPECT_FALSE(a == c);
    // A stale hash of "Gravel" would make the next comparison fail although the texts are now
    // equal.
    a.SetToLower();
    EXPECT_TRUE(a == c);

    String16 w1, w2;
    KeStringtoKeString16("AB", w1);
    KeStringtoKeString16("AC", w2);
    // The cached hash of UTF-16 text covers its bytes up to the first zero byte.
    EXPECT_EQ(w1.GetHash(), KeNameHash("A"));
    // In little-endian order both texts begin with the bytes 0x41 0x00, so their hashes agree.
    // Equal hashes are therefore not enough, and the text must decide.
    EXPECT_FALSE(w1 == w2);
}

TEST(KeStringTTest, FindFirstCases)
{
    String8 s("abcd");
    // 0xFFFFFFFF is the result for not found. From index 3 only "d" is left, too short for "cd".
    EXPECT_EQ(s.FindFirst("cd", 3), 0xFFFFFFFFu);
    EXPECT_EQ(s.FindFirst("cd", 2), 2u);
    EXPECT_EQ(s.FindFirst("cd", 0), 2u);
    EXPECT_EQ(s.FindFirst("abcde", 0), 0xFFFFFFFFu);
    // An empty search text is reported at the length of the string, 4, and not at the start index.
    EXPECT_EQ(s.FindFirst("", 1), 4u);
    EXPECT_EQ(s.FindFirst('c', 0), 2u);
    EXPECT_EQ(s.FindFirst('c', 3), 0xFFFFFFFFu);
    EXPECT_EQ(s.FindFirst('a', 4), 0xFFFFFFFFu);

    String16 w;
    // The three bytes after "ab" decode to the single unit 0x20AC, so the string has length 3 and
    // the match is at index 2.
    KeUTF8toKeString16("ab\xE2\x82\xAC", w);
    EXPECT_EQ(w.FindFirstInRange(0x2000, 0x20FF, 0), 2u);
    EXPECT_EQ(w.FindFirstInRange(0x2000, 0x20FF, 3), 0xFFFFFFFFu);
}

TEST(KeStringTTest, GetSubStringCases)
{
    String8 s("abcdef");
    String8 out("old");
    // A count of 0 means the rest of the string, and a count reaching past the end, such as 100
    // from index 4, is cut there.
    s.GetSubString(2, 0, out);
    EXPECT_TRUE(out == "cdef");
    s.GetSubString(1, 2, out);
    EXPECT_TRUE(out == "bc");
    s.GetSubString(4, 100, out);
    EXPECT_TRUE(out == "ef");
    // Starting at the length, 6, or beyond it gives an empty result and does not leave the
    // previous output in place.
    s.GetSubString(7, 1, out);
    EXPECT_EQ(out.GetLength(), 0u);
    s.GetSubString(6, 0, out);
    EXPECT_EQ(out.GetLength(), 0u);
    // The output is the source itself, so the piece has to be taken before the old text is given
    // up.
    s.GetSubString(3, 2, s);
    EXPECT_TRUE(s == "de");
}

TEST(KeStringTTest, ReplaceCases)
{
    const struct
    {
        const char* text;
        const char* from;
        const char* to;
        // Matches before this index are left alone: from 2 in "x.y.z" only the second dot is
        // replaced.
        unsigned int start;
        // Nonzero stops after one replacement.
        unsigned int firstOnly;
        // The search goes on behind the inserted text, so "a" to "aa" in "aaa" ends after 3
        // replacements. Matches do not overlap: "aaaa" holds "aa" twice. An empty search text
        // replaces nothing.
        unsigned int expectedCount;
        const char* expected;
    } k_cases[] = {
        {"aaaa", "aa", "b", 0, 0, 2, "bb"},
        {"aaaa", "aa", "b", 0, 1, 1, "baa"},
        {"aaa", "a", "aa", 0, 0, 3, "aaaaaa"},
        {"x.y.z", ".", "", 0, 0, 2, "xyz"},
        {"x.y.z", ".", "/", 2, 0, 1, "x.y/z"},
        {"abc", "abc", "", 0, 0, 1, ""},
        {"abc", "d", "e", 0, 0, 0, "abc"},
        {"abc", "a", "b", 3, 0, 0, "abc"},
        {"abc", "", "", 0, 0, 0, "abc"},
    };
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.from << "->" << c.to);
        String8 s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to, c.start, c.firstOnly), c.expectedCount);
        EXPECT_TRUE(s == c.expected) << s.GetText();
    }
    String8 path("a\\b\\c");
    path.Replace('\\', '/');
    EXPECT_TRUE(path == "a/b/c");
}

TEST(KeStringTTest, FileNameHelpers)
{
    String8 s("data/cars\\body.v2.dds");
    // Both slash forms separate folders, and only the last dot starts the extension, so "body.v2"
    // survives as the bare name.
    EXPECT_STREQ(s.GetFilename(), "body.v2.dds");
    EXPECT_STREQ(s.GetFileExt(), "dds");
    String8 name;
    s.GetFilenameNoExt(name);
    EXPECT_TRUE(name == "body.v2");
    s.SetChopExtension();
    EXPECT_TRUE(s == "data/cars\\body.v2");

    String8 dotInFolder("dir.d/file");
    EXPECT_STREQ(dotInFolder.GetFilename(), "file");
    dotInFolder.GetFilenameNoExt(name);
    EXPECT_TRUE(name == "file");
    // The cut falls at the last dot of the whole path, here index 3, so the file name goes with
    // it. GetFilenameNoExt looks at the name alone and keeps "file".
    dotInFolder.SetChopExtension();
    EXPECT_TRUE(dotInFolder == "dir");

    String8 plain("readme");
    // Without a dot the result is null and not "", so callers must check it before use.
    EXPECT_EQ(plain.GetFileExt(), nullptr);
    EXPECT_STREQ(plain.GetFilename(), "readme");
    plain.SetChopExtension();
    EXPECT_TRUE(plain == "readme");
    String8 none;
    EXPECT_EQ(none.GetFilename(), nullptr);
}

TEST(KeStringTTest, FormatterCases)
{
    // The formatter differs from printf in places callers can see: a leading 0 pads with spaces,
    // strings ignore width and precision, a negative star width does not pad, and %E prints a
    // small e.
    const struct
    {
        const char* expected;
        // Unknown conversions vanish together with their percent sign. In "%lld" the second l is
        // taken as such a conversion, which leaves the d as plain text.
        String8 text;
    } k_cases[] = {
        {"   42", [] { String8 s; s.Sprintf("%05d", 42); return s; }()},
        {"1.50", [] { String8 s; s.Sprintf("%.2f", 1.5); return s; }()},
        {"1.50", [] { String8 s; s.Sprintf("%.02f", 1.5); return s; }()},
        {"2.125", [] { String8 s; s.Sprintf("%.3f", 2.125); return s; }()},
        {"", [] { String8 s; s.Sprintf("%.i", 0); return s; }()},
        {"7", [] { String8 s; s.Sprintf("%.i", 7); return s; }()},
        {"100%", [] { String8 s; s.Sprintf("%d%%", 100); return s; }()},
        {"-3 4294967295", [] { String8 s; s.Sprintf("%i %u", -3, -1); return s; }()},
        {"ff FF 0xff 17", [] { String8 s; s.Sprintf("%x %X %#x %o", 255, 255, 255, 15); return s; }()},
        {"Lap 2/3 Car", [] { String8 s; s.Sprintf("Lap %d/%d %s", 2, 3, "Car"); return s; }()},
        {"[]", [] { String8 s; s.Sprintf("[%s]", (const char*)nullptr); return s; }()},
        {"[ab]", [] { String8 s; s.Sprintf("[%10.1s]", "ab"); return s; }()},
        {"   7|", [] { String8 s; s.Sprintf("%*d|", 4, 7); return s; }()},
        {"7|", [] { String8 s; s.Sprintf("%*d|", -4, 7); return s; }()},
        {"3.14", [] { String8 s; s.Sprintf("%.*f", 2, 3.14159); return s; }()},
        {"1.000000E", [] { String8 s; s.Sprintf("%FE", 1.0); return s; }()},
        {"1.000000e+00", [] { String8 s; s.Sprintf("%E", 1.0); return s; }()},
        {"5", [] { String8 s; s.Sprintf("%ld", 5); return s; }()},
        {"d", [] { String8 s; s.Sprintf("%lld", 5); return s; }()},
        {"ab", [] { String8 s; s.Sprintf("a%qb"); return s; }()},
        {"x", [] { String8 s; s.Sprintf("x%"); return s; }()},
        {"12", [] { String8 s; s.Sprintf("%.-3d", 12); return s; }()},
        {"A!", [] { String8 s; s.Sprintf("%c!", 'A'); return s; }()},
        {"", [] { String8 s("old text"); s.Sprintf("%n", (int*)nullptr); return s; }()},
    };
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(c.text.GetText(), c.expected);
        // Holds for empty results as well: they own a buffer of at least one unit for the
        // terminator.
        EXPECT_GE(c.text.GetCapacity(), c.text.GetLength() + 1);
    }
}

TEST(KeStringTTest, FormatterReadsOwnTextBeforeReplacingIt)
{
    String8 s("stage");
    s.Sprintf("%s_%d", s.GetText(), 4);
    EXPECT_STREQ(s.GetText(), "stage_4");
    // "stage_4" from index 6 is "4". Both arguments point into the text being replaced, so the
    // result must be complete before the old buffer is touched.
    s.Sprintf("[%s|%s]", s.GetText() + 6, s.GetText());
    EXPECT_STREQ(s.GetText(), "[4|stage_4]");
}

TEST(KeStringTTest, FormatterAcrossCharacterTypes)
{
    const std::vector<unsigned short> format16 = Wide("%s=%d");
    const unsigned short name16[] = {0x0141, 'x', 0};

    String16 wide;
    // The argument of %s has the character type of the target string and not that of the format:
    // 16-bit here, and 8-bit for narrow below even though its format is 16-bit.
    wide.Sprintf("%s: %d", name16, 12);
    EXPECT_EQ(Units(wide), u"\u0141x: 12");

    wide.Sprintf(format16.data(), name16, 3);
    EXPECT_EQ(Units(wide), u"\u0141x=3");

    String8 narrow;
    narrow.Sprintf(format16.data(), "speed", 9);
    EXPECT_STREQ(narrow.GetText(), "speed=9");

    // A UTF-16 format character keeps its low byte in an 8-bit target.
    const unsigned short odd[] = {0x0141, 0};
    narrow.Sprintf(odd);
    EXPECT_EQ((unsigned char)narrow[0], 0x41);
}

TEST(KeStringTTest, Conversions)
{
    String16 wide;
    KeStringtoKeString16("caf\xE9", wide);
    EXPECT_EQ(Units(wide), u"caf\u00e9");
    // Null empties the output, which still holds the text of the conversion before.
    KeStringtoKeString16((const char*)nullptr, wide);
    EXPECT_EQ(wide.GetLength(), 0u);

    const unsigned short units[] = {'L', 0x0141, 0x00E9, 'd', 0};
    String8 narrow;
    // The unit 0x0141 does not fit in 8 bits and is dropped, whereas the formatter would keep its
    // low byte. 0x00E9 fits and stays.
    KeString16toKeString(units, narrow);
    // The literal is split because the d would otherwise be read as another digit of the hex
    // escape.
    EXPECT_STREQ(narrow.GetText(), "L\xE9" "d");
    // The hash multiplies its start value 0xFFFFFFFF by 16777619 and then XORs in the byte with
    // its sign extended, so 0xE9 enters as 0xFFFFFFE9.
    EXPECT_EQ(KeNameHash("\xE9"), (0xFFFFFFFFu * 16777619u) ^ 0xFFFFFFE9u);
}

TEST(KeStringTTest, Utf8Decoding)
{
    // Decoding ends at the first byte that cannot be read, keeping what came before: a stray 0x80
    // hides the z after it, and a sequence cut off by the end adds nothing.
    const struct
    {
        const char* bytes;
        std::u16string expected;
    } k_cases[] = {
        {"\xC3\xA9", u"\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"a\x80z", u"a"},
        {"ab\xC3", u"ab"},
        {"\xE2\x82", u""},
        // Four-byte lead bytes are read as three-byte sequences; the 0x80 left over stops.
        {"\xF0\x9F\x98\x80", u"\u07d8"},
        {"", u""},
    };
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(c.bytes);
        String16 out;
        KeUTF8toKeString16(c.bytes, out);
        EXPECT_EQ(Units(out), c.expected);
    }
    unsigned short unit = 0;
    // The result is the number of bytes used. The unit is (0 << 12) | (0x1F << 6) | 0x18 = 0x07D8.
    EXPECT_EQ(utf8_to_ucs2((const unsigned char*)"\xF0\x9F\x98", unit), 3u);
    EXPECT_EQ(unit, (unsigned short)(((0xF0 & 0x0F) << 12) | ((0x9F & 0x3F) << 6) | (0x98 & 0x3F)));
}

TEST(KeStringTTest, ExtractFromStringReadsLikeScanf)
{
    // The prefix picks the base, so 0x1F is 31 and 010 is octal 8. Leading spaces are skipped and
    // reading stops at the first character that does not fit.
    const struct
    {
        const char* text;
        unsigned int ok;
        int value;
    } k_cases[] = {{"0x1F", 1, 31}, {"010", 1, 8}, {"-42", 1, -42}, {" 7abc", 1, 7}, {"abc", 0, 99}, {"", 0, 99}};
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(c.text);
        String16 text;
        KeStringtoKeString16(c.text, text);
        // The value 99 shows that a failed read leaves the output untouched.
        int value = 99;
        EXPECT_EQ(ExtractFromString<int>(text, value), c.ok);
        EXPECT_EQ(value, c.value);
    }
    String16 text;
    // Above 2147483647, the largest 32-bit signed value, so it must be read as unsigned.
    KeStringtoKeString16("4000000000", text);
    unsigned int u = 0;
    EXPECT_EQ(ExtractFromString<unsigned int>(text, u), 1u);
    EXPECT_EQ(u, 4000000000u);
}
