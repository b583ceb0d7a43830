/*
 * Checks that KeResourceExcel refuses bad input at both ends: WriteChunk when a table is built,
 * and Validate when relocated payload bytes are read as a table. The second test writes one sound
 * chunk, then for each case takes a new pack, turns the stored offsets into addresses, damages at
 * most one field and calls Validate directly, with no database involved.
 */
#include "engine/resource/KeResourceExcel.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/resource/KeResourceTestPack.h"

#include <gtest/gtest.h>

#include <string>

TEST(KeResourceExcelTest, WriterRefusesTwoColumnsWithOneHash)
{
    KeResourceExcel::SourceSheet sheet;
    sheet.m_name = "s";
    // No rows are given, so the columns alone must cause the refusal.
    sheet.m_columns = {{"same", KE_EXCEL_INT}, {"same", KE_EXCEL_INT}};
    KeResourceChunkWriter writer;
    std::string error;
    EXPECT_EQ(0u, KeResourceExcel::WriteChunk(writer, "x", {sheet}, &error));
    EXPECT_NE(std::string::npos, error.find("same"));
}

TEST(KeResourceExcelTest, ValidatorRejectsRecordsOutsideThePayload)
{
    KeResourceExcel::SourceSheet sheet;
    sheet.m_name = "s";
    sheet.m_columns = {{"a", KE_EXCEL_TEXT}};
    KeResourceExcel::SourceCell cell;
    cell.m_type = KE_EXCEL_TEXT;
    cell.m_text = "hello";
    sheet.m_rows = {{cell}, {cell}};
    KeResourceChunkWriter writer;
    ASSERT_EQ(1u, KeResourceExcel::WriteChunk(writer, "t", {sheet}, nullptr));

    // Relocate by hand the way the database does, then break one field at a time.
    struct Case
    {
        const char* m_what;
        void (*m_break)(KeResourceExcel* table);
    };
    // The first case changes nothing and must pass, which shows that the later refusals come from
    // the damage and not from the relocation by hand.
    const Case cases[] = {
        {"sound table", [](KeResourceExcel*) {}},
        {"sheet count too large", [](KeResourceExcel* t) { t->m_sheetCount = 1000000; }},
        {"row count too large", [](KeResourceExcel* t) { t->m_pSheets[0].m_rowCount = 0x10000000; }},
        {"column count too large", [](KeResourceExcel* t) { t->m_pSheets[0].m_columnCount = 0x10000000; }},
        {"cell index past the row", [](KeResourceExcel* t) { t->m_pSheets[0].m_pColumns[0].m_cellIndex = 1000000; }},
        {"row of another sheet",
         [](KeResourceExcel* t) { reinterpret_cast<void**>(&t->m_pSheets[0].m_pRows[1])[1] = t; }},
        {"cells not aligned",
         [](KeResourceExcel* t) {
             uint8_t** cells = reinterpret_cast<uint8_t**>(&t->m_pSheets[0].m_pRows[0]);
             // Two bytes further on, the pointer still leads into the payload, so the alignment is
             // what has to give it away.
             cells[0] += 2;
         }},
        {"text outside the payload",
         [](KeResourceExcel* t) {
             KeResourceExcelCell** cells = reinterpret_cast<KeResourceExcelCell**>(&t->m_pSheets[0].m_pRows[0]);
             // 64 bytes before the payload is 32 bytes before the pack itself, so reading the text
             // ahead of checking its address would leave the buffer.
             cells[0]->m_pText = reinterpret_cast<const char*>(t) - 64;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        KeResourceTestPack pack(writer);
        uint8_t* payload = pack.Cpu() + 32;
        const uint32_t payloadSize = pack.Peek<uint32_t>(12);
        const uint8_t* relocs = pack.Cpu() + pack.Peek<uint32_t>(8) + 32;
        uint32_t count;
        std::memcpy(&count, relocs, 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t slot, stored;
            std::memcpy(&slot, relocs + 4 + i * 8, 4);
            // The file keeps a 4-byte payload offset in a slot 8 bytes wide; the address copied
            // back below fills the whole slot.
            std::memcpy(&stored, payload + slot, 4);
            uint8_t* address = payload + stored;
            std::memcpy(payload + slot, &address, 8);
        }
        KeResourceExcel* table = reinterpret_cast<KeResourceExcel*>(payload);
        c.m_break(table);
        // c refers to the array element itself, so its address picks out the sound case; with a
        // loop copy the comparison would fail and 0 would be expected there too.
        EXPECT_EQ(&c == &cases[0] ? 1u : 0u, KeResourceExcel::Validate(payload, payloadSize, nullptr, 0));
    }
}
