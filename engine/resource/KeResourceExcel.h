#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"
#include "engine/resource/KeExcelRow.h"
#include "engine/resource/KeResourceExcelSheet.h"

#include <cstdint>
#include <string>
#include <vector>

class KeResourceChunkWriter;

// A spreadsheet compiled into typed cells ("<pack>.excel.<file>.xls"), one
// worksheet per source table. Lives in place inside the loaded pack; found by
// name through the resource database and read through KeExcelRow on one
// thread at a time (lookups fill in column hashes).
class KeResourceExcel : public KeCoreRefCounted<KeResourceExcel>
{
public:
    static constexpr const char* k_TypeName = "KeResourceExcel";

    // Compiler-side description of a worksheet (not part of the stored layout).
    struct SourceCell
    {
        uint32_t m_type = KE_EXCEL_EMPTY;
        uint32_t m_bits = 0;  // integer or float bits
        std::string m_text;
    };
    struct SourceColumn
    {
        std::string m_name;  // stored in lower case
        uint32_t m_type = KE_EXCEL_TEXT;
    };
    struct SourceSheet
    {
        std::string m_name;
        std::vector<SourceColumn> m_columns;
        std::vector<std::vector<SourceCell>> m_rows;  // one cell per column, in column order
    };

    uint32_t GetSheetCount() const { return m_sheetCount; }
    // Worksheet i, or null when i is not below the count.
    KeResourceExcelSheet* GetSheet(uint32_t i) const { return i < m_sheetCount ? &m_pSheets[i] : nullptr; }
    // Row i of worksheet sheet, or null.
    const KeExcelRow* GetRow(uint32_t sheet, uint32_t i) const;

    static void RegisterResource(void* payload, uint32_t payloadSize, void* gpu, uint32_t gpuSize, void* context);
    // 1 when every sheet, row, column, cell and text lies inside the payload
    // (aligned). Fills in the sheet and column name hashes first, so that
    // reading the table later writes nothing.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes the table; 0 (with outError) when two columns of a sheet hash alike.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const std::vector<SourceSheet>& sheets,
                               std::string* outError);

private:
    static uint32_t FillHashes(void* payload, uint32_t payloadSize);

public:
    KeStringT<char> m_name;
    KeResourceExcelSheet* m_pSheets;
    uint32_t m_sheetCount;
};
