/*
 * Checks how CSV text becomes a typed sheet and how bad text is reported. The fixture turns a
 * literal string into a real file in a scratch directory; ReadSheet takes that path, fills a
 * SourceSheet and hands back an error string. Columns carry a type and cells carry raw bits or
 * text, so the tests look at both levels.
 */
#include "tools/kepack/KePackCsv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace
{
class KePackCsvTest : public ::testing::Test
{
protected:
    KePackCsvTest()
    {
        char pattern[] = "/tmp/kepackcsvXXXXXX";
        const char* made = ::mkdtemp(pattern);
        m_dir = made ? made : "/tmp";
    }
    ~KePackCsvTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Write(const std::string& text)
    {
        const std::string path = m_dir + "/sheet.csv";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller reads the path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string m_dir;
};
}  // namespace

TEST_F(KePackCsvTest, SplitsQuotedCellsAndTrimsPlainOnes)
{
    std::vector<std::string> cells;
    // Commas inside quotes do not split, a doubled quote yields one quote character, and the blank
    // after the last comma counts as a fifth, empty cell.
    ASSERT_EQ(1u, KePackCsv::SplitLine(" a , \"b,c\" ,\"say \"\"hi\"\"\",, ", cells));
    EXPECT_EQ((std::vector<std::string>{"a", "b,c", "say \"hi\"", "", ""}), cells);
    EXPECT_EQ(0u, KePackCsv::SplitLine("a,\"open", cells));
}

TEST_F(KePackCsvTest, InfersOrTakesDeclaredColumnTypes)
{
    const std::string path = Write(
        "Name,Count,Ratio,Mask,Whole:float,Code:text,Items\n"
        "hatch,3,0.5,0xff,2,007,a;b\n"
        "buggy,-4,1,0x10,,12,\n");
    KeResourceExcel::SourceSheet sheet;
    std::string error;
    ASSERT_EQ(1u, KePackCsv::ReadSheet(path, "cars", sheet, error)) << error;
    EXPECT_EQ("cars", sheet.m_name);
    ASSERT_EQ(7u, sheet.m_columns.size());
    // One fractional cell makes Ratio a float column although its second cell is 1, and the
    // hexadecimal cells give Mask an unsigned type.
    const uint32_t types[] = {KE_EXCEL_TEXT, KE_EXCEL_INT, KE_EXCEL_FLOAT, KE_EXCEL_UINT,
                              KE_EXCEL_FLOAT, KE_EXCEL_TEXT, KE_EXCEL_TEXT};
    const char* names[] = {"name", "count", "ratio", "mask", "whole", "code", "items"};
    for (size_t c = 0; c < 7; ++c)
    {
        SCOPED_TRACE(names[c]);
        EXPECT_EQ(names[c], sheet.m_columns[c].m_name) << "headers are stored in lower case";
        EXPECT_EQ(types[c], sheet.m_columns[c].m_type);
    }
    ASSERT_EQ(2u, sheet.m_rows.size());
    // The cell holds the raw 32-bit pattern, so -4 is compared as 0xFFFFFFFC.
    EXPECT_EQ(uint32_t(-4), sheet.m_rows[1][1].m_bits);
    float ratio;
    std::memcpy(&ratio, &sheet.m_rows[1][2].m_bits, 4);
    EXPECT_EQ(1.0f, ratio) << "an integer in a float column is stored as a float";
    EXPECT_EQ(0xFFu, sheet.m_rows[0][3].m_bits);
    EXPECT_EQ(KE_EXCEL_EMPTY, sheet.m_rows[1][4].m_type);
    EXPECT_EQ("007", sheet.m_rows[0][5].m_text);
    EXPECT_EQ("a;b", sheet.m_rows[0][6].m_text);
}

TEST_F(KePackCsvTest, MalformedSourceNamesFileAndLine)
{
    struct Case
    {
        const char* m_text;
        const char* m_where;
    };
    const Case cases[] = {
        {"a,b\n1,2\n3,\"4\n", ":3: unterminated quote"},
        {"a\n\n1,2\n", ":3: 2 cells but only 1 columns"},
        {"a:int\n1\nx\n", ":3: cell \"x\" in column \"a\" is not int"},
        {"a:float\n1e999\n", ":2: cell"},
        {"a:number\n", ":1: unknown column type"},
        {"a,A\n", ":1: column \"a\" appears twice"},
        {"a,,b\n", ":1: empty column name"},
        {"", ":1: no header row"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_text);
        KeResourceExcel::SourceSheet sheet;
        std::string error;
        const std::string path = Write(c.m_text);
        EXPECT_EQ(0u, KePackCsv::ReadSheet(path, "s", sheet, error));
        // Position 0 means the message starts with the path.
        EXPECT_EQ(0u, error.find(path)) << error;
        EXPECT_NE(std::string::npos, error.find(c.m_where)) << error;
    }
}
