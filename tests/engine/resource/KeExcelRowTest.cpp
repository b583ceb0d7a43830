/*
 * Builds a small table with KeResourceExcel's own writer, registers the chunk in a resource
 * database and checks what row lookups read back from it. The fixture does the writing,
 * registering and finding by name before each test, and the tests then reach the first sheet's
 * rows through Row(). A column is addressed by the hash of its header or by the index FindColumn
 * gives for that hash. Each getter is handed a default, which is what it returns when the cell
 * can't be read as the type asked for.
 */
#include "engine/resource/KeExcelRow.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceExcel.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// A negative value is kept as its two's complement bits: -1050 is stored as 0xFFFFFBE6.
KeResourceExcel::SourceCell Int(int32_t v)
{
    KeResourceExcel::SourceCell c;
    c.m_type = KE_EXCEL_INT;
    c.m_bits = uint32_t(v);
    return c;
}
KeResourceExcel::SourceCell Uint(uint32_t v)
{
    KeResourceExcel::SourceCell c;
    c.m_type = KE_EXCEL_UINT;
    c.m_bits = v;
    return c;
}
KeResourceExcel::SourceCell Float(float v)
{
    KeResourceExcel::SourceCell c;
    c.m_type = KE_EXCEL_FLOAT;
    // Copies the float's bit pattern; a plain conversion to uint32_t would turn 0.35f into 0.
    std::memcpy(&c.m_bits, &v, 4);
    return c;
}
KeResourceExcel::SourceCell Text(const char* v)
{
    KeResourceExcel::SourceCell c;
    c.m_type = KE_EXCEL_TEXT;
    c.m_text = v;
    return c;
}
// A default-built cell stands for a blank under any column type; the buggy row uses it for
// integers, floats and text.
KeResourceExcel::SourceCell Empty()
{
    return KeResourceExcel::SourceCell();
}

// A small two-sheet table written and registered through the engine's own
// writer and database, read in place.
class KeExcelRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeResourceExcel::SourceSheet cars;
        cars.m_name = "Cars";
        // This need not be the order in the chunk, where columns are sorted by hash, so tests look
        // a column up and don't assume that mass has index 1.
        cars.m_columns = {{"name", KE_EXCEL_TEXT},  {"mass", KE_EXCEL_INT},   {"drag", KE_EXCEL_FLOAT},
                          {"colour", KE_EXCEL_UINT}, {"gears", KE_EXCEL_INT}, {"unlocks", KE_EXCEL_TEXT}};
        // The negative mass and the colour with its top bit set make signed and unsigned reads
        // differ, so mixing them up shows.
        cars.m_rows = {{Text("hatch"), Int(-1050), Float(0.35f), Uint(0xFF2030DCu), Int(5), Text("a;b")},
                       {Text("buggy"), Empty(), Empty(), Uint(7), Empty(), Empty()}};
        KeResourceExcel::SourceSheet empty;
        empty.m_name = "nothing";
        KeResourceChunkWriter writer;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null m_table.
        ASSERT_EQ(1u, KeResourceExcel::WriteChunk(writer, "test.excel.cars.xls", {cars, empty}, nullptr));
        m_pack.Assign(writer.GetCpu(), writer.GetGpu());
        const uint32_t type = KeNameHash(KeResourceExcel::k_TypeName);
        // Both handlers are keyed by the type name's hash and have to be in place before
        // RegisterData meets the chunk.
        m_database.AddRegisterHandler(type, &KeResourceExcel::RegisterResource, 0, 1);
        m_database.AddValidateHandler(type, &KeResourceExcel::Validate);
        ASSERT_EQ(1u, m_database.RegisterData(m_pack.Cpu(), m_pack.CpuSize(), m_pack.Gpu(), m_pack.GpuSize(), nullptr,
                                              500));
        // The name was written in lower case, so finding it in capitals shows that resource names
        // match without regard to case. Column headers don't.
        m_table = m_database.FindResourceByName<KeResourceExcel>("TEST.EXCEL.CARS.XLS");
        ASSERT_NE(nullptr, m_table.Get());
    }

    // Dereferences GetRow's result, which is null past the last row, so i must be 0 or 1.
    const KeExcelRow& Row(uint32_t i) { return *m_table->GetRow(0, i); }

    // Members are destroyed in reverse order: the table reference first, then the database, and
    // last the pack whose memory the table is read from. Keep this order.
    KeResourceTestPack m_pack;
    KeResourceDatabase m_database;
    KeCoreRefPtr<KeResourceExcel> m_table;
};
}  // namespace

TEST_F(KeExcelRowTest, SheetsKeepTheirNamesAndRowCounts)
{
    ASSERT_EQ(2u, m_table->GetSheetCount());
    EXPECT_TRUE(m_table->GetSheet(0)->m_name.CompareCaseInsensitive("cars"));
    // The comparison above ignores case, but the stored hash is that of the name as written,
    // capital included.
    EXPECT_EQ(KeNameHash("Cars"), m_table->GetSheet(0)->m_name.GetHash());
    EXPECT_EQ(2u, m_table->GetSheet(0)->m_rowCount);
    EXPECT_EQ(0u, m_table->GetSheet(1)->m_rowCount);
    // Sheets and rows both have indices 0 and 1 here, so 2 is the first index past the end for
    // each.
    EXPECT_EQ(nullptr, m_table->GetSheet(2));
    EXPECT_EQ(nullptr, m_table->GetRow(0, 2));
    EXPECT_EQ(m_table->GetSheet(0), Row(1).GetSheet());
}

TEST_F(KeExcelRowTest, ReadsTypedCellsByHashedLowerCaseHeader)
{
    EXPECT_STREQ("hatch", Row(0).GetColumnValueAsString(KeNameHash("name"), nullptr));
    EXPECT_EQ(-1050, Row(0).GetColumnValueAsInt(KeNameHash("mass"), 0));
    // As unsigned, -1050 reads as 4294966246.
    EXPECT_EQ(uint32_t(-1050), Row(0).GetColumnValueAsU32(KeNameHash("mass"), 0)) << "same 32 bits, unsigned";
    EXPECT_EQ(0.35f, Row(0).GetColumnValueAsFloat(KeNameHash("drag"), 0.0f));
    EXPECT_EQ(0xFF2030DCu, Row(0).GetColumnValueAsU32(KeNameHash("colour"), 0));
    // The colour 0xFF2030DC reads as -14667556 when taken as signed.
    EXPECT_EQ(int32_t(0xFF2030DCu), Row(0).GetColumnValueAsInt(KeNameHash("colour"), 0)) << "second integer kind";
    EXPECT_STREQ("a;b", Row(0).GetColumnValueAsString(KeNameHash("unlocks"), nullptr)) << "lists stay text";
    EXPECT_EQ(7u, Row(1).GetColumnValueAsU32(KeNameHash("colour"), 0));
}

TEST_F(KeExcelRowTest, WrongTypeMissingColumnOrEmptyCellGivesDefault)
{
    // Which reads must come back with their default (every read here does).
    enum : uint32_t
    {
        // These are bits, so one case can name several kinds of read: FLOATS | TEXTS is 6. INTS
        // stands for both the signed and the unsigned getter.
        INTS = 1,
        FLOATS = 2,
        TEXTS = 4,
        ALL = 7,
    };
    struct Case
    {
        const char* m_what;
        uint32_t m_row;
        const char* m_column;
        uint32_t m_reads;
    };
    // A case names just the reads that must fail, so mass in row 0 leaves out INTS. An empty cell
    // gives the default even to the getter that matches its column's type.
    const Case cases[] = {
        {"integer column read as float or text", 0, "mass", FLOATS | TEXTS},
        {"float column read as integer or text", 0, "drag", INTS | TEXTS},
        {"text column read as a number", 0, "name", INTS | FLOATS},
        {"column not in the sheet", 0, "top_speed", ALL},
        {"header in capitals is another hash", 0, "MASS", ALL},
        {"empty cell in an integer column", 1, "mass", ALL},
        {"empty cell in a float column", 1, "drag", ALL},
        {"empty cell in a text column", 1, "unlocks", ALL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        const uint32_t hash = KeNameHash(c.m_column);
        const KeExcelRow& row = Row(c.m_row);
        if (c.m_reads & INTS)
        {
            // The defaults used here are values that no cell of the table holds, so a match can't
            // come from the data.
            EXPECT_EQ(-7, row.GetColumnValueAsInt(hash, -7));
            EXPECT_EQ(9u, row.GetColumnValueAsU32(hash, 9u));
        }
        if (c.m_reads & FLOATS)
        {
            EXPECT_EQ(2.5f, row.GetColumnValueAsFloat(hash, 2.5f));
        }
        if (c.m_reads & TEXTS)
        {
            EXPECT_STREQ("dflt", row.GetColumnValueAsString(hash, "dflt"));
        }
    }
}

TEST_F(KeExcelRowTest, ZeroColumnHashesAreFilledInByTheFirstLookup)
{
    KeResourceExcelSheet* sheet = m_table->GetSheet(0);
    for (uint32_t c = 0; c < sheet->m_columnCount; ++c)
    {
        // This changes the loaded chunk itself; other tests don't see it, as SetUp builds a new
        // one for each.
        sheet->m_pColumns[c].m_name.m_uHash = 0;
    }
    EXPECT_EQ(5, Row(0).GetColumnValueAsInt(KeNameHash("gears"), 0));
    EXPECT_STREQ("buggy", Row(1).GetColumnValueAsString(KeNameHash("name"), nullptr));
    uint32_t filled = 0;
    for (uint32_t c = 0; c < sheet->m_columnCount; ++c)
    {
        filled += sheet->m_pColumns[c].m_name.m_uHash != 0 ? 1u : 0u;
    }
    // A lookup may stop before it has visited all six columns, so one filled hash is enough here.
    EXPECT_GT(filled, 0u);
    for (uint32_t c = 1; c < sheet->m_columnCount; ++c)
    {
        // Hashes are worked out from the text again, since the stored ones may still be zero.
        // Strictly less also rules out two headers with the same hash.
        EXPECT_LT(KeNameHash(sheet->m_pColumns[c - 1].m_name.GetText()), KeNameHash(sheet->m_pColumns[c].m_name.GetText()))
            << "columns are stored sorted by name hash";
    }
}

TEST_F(KeExcelRowTest, ReadsByColumnIndexGiveWhatReadsByNameGive)
{
    // Every column of the sheet and one it lacks, in both rows (one full, one
    // mostly empty), through every getter: the index the name is found at
    // reads the same value, or the same default, as the name.
    const char* const names[] = {"name", "mass", "drag", "colour", "gears", "unlocks", "top_speed"};
    for (uint32_t r = 0; r < 2; ++r)
    {
        for (const char* name : names)
        {
            SCOPED_TRACE(std::string(name) + " in row " + std::to_string(r));
            const KeExcelRow& row = Row(r);
            const uint32_t hash = KeNameHash(name);
            const uint32_t column = row.FindColumn(hash);
            // Both sides are true for top_speed alone: a column that exists must give an index
            // other than 0xFFFFFFFF.
            EXPECT_EQ(std::strcmp(name, "top_speed") == 0, column == 0xFFFFFFFFu);
            EXPECT_EQ(row.GetColumnValueAsInt(hash, -7), row.GetColumnValueAsIntAt(column, -7));
            EXPECT_EQ(row.GetColumnValueAsU32(hash, 9u), row.GetColumnValueAsU32At(column, 9u));
            EXPECT_EQ(row.GetColumnValueAsFloat(hash, 2.5f), row.GetColumnValueAsFloatAt(column, 2.5f));
            EXPECT_STREQ(row.GetColumnValueAsString(hash, "dflt"), row.GetColumnValueAsStringAt(column, "dflt"));
        }
    }
    // An index past the columns is a missing column, not a read past them.
    const uint32_t count = m_table->GetSheet(0)->m_columnCount;
    // The largest index catches a bounds check that adds one first, which would wrap to 0 and
    // pass.
    for (uint32_t column : {count, count + 1, 0xFFFFFFFFu})
    {
        EXPECT_EQ(-7, Row(0).GetColumnValueAsIntAt(column, -7));
        EXPECT_EQ(9u, Row(0).GetColumnValueAsU32At(column, 9u));
        EXPECT_EQ(2.5f, Row(0).GetColumnValueAsFloatAt(column, 2.5f));
        EXPECT_STREQ("dflt", Row(0).GetColumnValueAsStringAt(column, "dflt"));
    }
}
