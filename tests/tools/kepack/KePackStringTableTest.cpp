/*
 * Feeds small CSV texts to KePackStringTable::Read through a real file and checks either the
 * entries or the error. The fixture owns the file's path, and its Read writes the text there
 * before parsing it. One test follows texts to their 16-bit units, the other matches each
 * malformed source with the line its error must name.
 */
#include "tools/kepack/KePackStringTable.h"

#include "engine/core/KeNameHash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{
class KePackStringTableTest : public ::testing::Test
{
protected:
    KePackStringTableTest()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kepackstringsXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_path = std::string(made ? made : "/tmp") + "/strings.csv";
    }
    ~KePackStringTableTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_path).parent_path(), ignored);
    }
    uint32_t Read(const std::string& csv, std::vector<KeUIResourceStringTable::SourceEntry>& entries,
                  std::string& error)
    {
        // Binary mode keeps cut UTF-8 and line ends as given. The temporary stream closes at the
        // end of the statement, so the bytes are in the file before Read opens it.
        std::ofstream(m_path, std::ios::binary) << csv;
        return KePackStringTable::Read(m_path, entries, error);
    }
    std::string m_path;
};

TEST_F(KePackStringTableTest, MissingTranslationsTakeTheEnglishText)
{
    std::vector<KeUIResourceStringTable::SourceEntry> entries;
    std::string error;
    // The second record spans two lines: its quoted text holds a comma, a doubled quote and a line
    // break.
    ASSERT_TRUE(Read("id,en,fr,ru\nok,OK,,\xd0\x9e\xd0\x9a\n\"0x0000abcd\",\"a,\"\"b\"\"\nc\",x,\n", entries, error))
        << error;
    ASSERT_EQ(2u, entries.size());
    auto textOf = [](const KeUIResourceStringTable::SourceEntry& entry, const char* language) {
        // Texts are keyed by the hash of the language code. A language without an entry gives an
        // empty text, which fails the comparison.
        for (const auto& text : entry.m_texts)
        {
            if (text.first == KeNameHash(language))
                return text.second;
        }
        return std::vector<unsigned short>{};
    };
    EXPECT_EQ((std::vector<unsigned short>{'O', 'K'}), textOf(entries[0], "fr"));
    EXPECT_EQ((std::vector<unsigned short>{0x41E, 0x41A}), textOf(entries[0], "ru"));
    EXPECT_EQ("0x0000abcd", entries[1].m_id);
    EXPECT_EQ((std::vector<unsigned short>{'a', ',', '"', 'b', '"', '\n', 'c'}), textOf(entries[1], "ru"));
}

TEST_F(KePackStringTableTest, MalformedSourcesNameTheirLine)
{
    struct Case
    {
        const char* csv;
        const char* where;
    };
    const Case cases[] = {
        {"name,en\n", "strings.csv:1:"},                            // first column is not the id
        {"id,english\n", "strings.csv:1:"},                         // not a language code
        {"id,en\nlap,Lap %i\n", "strings.csv:2:"},                  // a conversion no caller passes
        {"id,en,args\nlap,Lap %i of %s,%i %i\n", "strings.csv:2:"}, // text and callers disagree
        {"id,en,fr,args\nlap,Lap %i,Tour,%i\n", "strings.csv:2:"},  // one language drops it
        {"id,en\nbad,\xc3\n", "strings.csv:2:"},                    // cut UTF-8 sequence
        {"id,en\nbad,\xf0\x9f\x98\x80\n", "strings.csv:2:"},        // beyond 16 bits
        {"id,en\na,x\na,y\n", "strings.csv:3:"},                    // id given twice
        {"id,en\n\"open,x\n", "strings.csv:2:"},                    // quote never closes
        {"", "strings.csv:1:"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.csv);
        std::vector<KeUIResourceStringTable::SourceEntry> entries;
        std::string error;
        EXPECT_FALSE(Read(c.csv, entries, error));
        EXPECT_NE(std::string::npos, error.find(c.where)) << error;
    }
    std::vector<KeUIResourceStringTable::SourceEntry> entries;
    std::string error;
    // The width in %2i does not make it differ from %i, and %% takes no argument, so both texts
    // match the two conversions in args.
    EXPECT_TRUE(Read("id,en,fr,args\nlap,Lap %i of %i (100%%),Tour %2i sur %i,%i %i\n", entries, error)) << error;
}
} // namespace
