/*
 * Serves both ends of a compiled spreadsheet: WriteChunk lays out sheets, columns, rows and cells
 * in the form that is later read in place, and Validate checks that a stored table stays inside
 * its payload. Validate first has FillHashes write the name hashes, then walks from the sheets
 * down to the text of each cell. Both halves share one layout, so the byte offsets in WriteChunk
 * have to match the record structs. GetRow checks only its two indexes and relies on the table's
 * pointers being good.
 */
#include "engine/resource/KeResourceExcel.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <algorithm>

using KeResourceBounds::Contains;
using KeResourceBounds::ContainsAligned;
using KeResourceBounds::ContainsText;

const KeExcelRow* KeResourceExcel::GetRow(uint32_t sheet, uint32_t i) const
{
    const KeResourceExcelSheet* s = GetSheet(sheet);
    if (!s || i >= s->m_rowCount)
    {
        return nullptr;
    }
    return &s->m_pRows[i];
}

void KeResourceExcel::RegisterResource(void*, uint32_t, void*, uint32_t, void*)
{
}

namespace
{
// Row record as stored: the two pointers KeExcelRow keeps private.
struct StoredRow
{
    const KeResourceExcelCell* m_pCells;
    const KeResourceExcelSheet* m_pSheet;
};

uint32_t ValidateName(const void* payload, uint32_t payloadSize, const KeStringT<char>& name)
{
    if (!name.m_pData)
    {
        return 1;
    }
    return ContainsText(payload, payloadSize, name.m_pData);
}
}  // namespace

uint32_t KeResourceExcel::FillHashes(void* payload, uint32_t payloadSize)
{
    KeResourceExcel* table = static_cast<KeResourceExcel*>(payload);
    if (table->m_sheetCount == 0)
    {
        return 1;
    }
    // The size is worked out in 64 bits: 89478486 sheets of 48 bytes are 4294967328 bytes, which
    // 32 bits would wrap to 32.
    if (!ContainsAligned(payload, payloadSize, table->m_pSheets, uint64_t(table->m_sheetCount) * sizeof(KeResourceExcelSheet),
                         alignof(KeResourceExcelSheet)))
    {
        return 0;
    }
    for (uint32_t s = 0; s < table->m_sheetCount; ++s)
    {
        KeResourceExcelSheet& sheet = table->m_pSheets[s];
        if (!ValidateName(payload, payloadSize, sheet.m_name))
        {
            return 0;
        }
        sheet.m_name.GetHash();
        if (sheet.m_columnCount == 0)
        {
            continue;
        }
        if (!ContainsAligned(payload, payloadSize, sheet.m_pColumns,
                             uint64_t(sheet.m_columnCount) * sizeof(KeResourceExcelColumn), alignof(KeResourceExcelColumn)))
        {
            return 0;
        }
        for (uint32_t c = 0; c < sheet.m_columnCount; ++c)
        {
            KeResourceExcelColumn& column = sheet.m_pColumns[c];
            // A column must have header text because KeNameHash reads it just below, and
            // ValidateName alone would let a null through.
            if (!column.m_name.m_pData || !ValidateName(payload, payloadSize, column.m_name))
            {
                return 0;
            }
            if (column.m_name.m_uHash == 0)
            {
                column.m_name.m_uHash = KeNameHash(column.m_name.m_pData);
            }
        }
    }
    return 1;
}

uint32_t KeResourceExcel::Validate(const void* payloadIn, uint32_t payloadSize, const void*, uint32_t)
{
    // The sheet count is the last field read from the object itself and ends at byte 44 (offset 40
    // plus 4), so a shorter payload cannot be read at all.
    if (payloadSize < 44)
    {
        return 0;
    }
    // Readers cache hashes inside the records. Records may overlap in a
    // crafted table, so every cached hash is written first and the whole
    // table is checked afterwards; reading it never changes it again.
    void* payload = const_cast<void*>(payloadIn);
    if (!FillHashes(payload, payloadSize))
    {
        return 0;
    }
    const KeResourceExcel* table = static_cast<const KeResourceExcel*>(payload);
    if (table->m_sheetCount == 0)
    {
        return 1;
    }
    if (!ContainsAligned(payload, payloadSize, table->m_pSheets, uint64_t(table->m_sheetCount) * sizeof(KeResourceExcelSheet),
                         alignof(KeResourceExcelSheet)))
    {
        return 0;
    }
    for (uint32_t s = 0; s < table->m_sheetCount; ++s)
    {
        const KeResourceExcelSheet& sheet = table->m_pSheets[s];
        if (!ValidateName(payload, payloadSize, sheet.m_name))
        {
            return 0;
        }
        if (sheet.m_columnCount &&
            !ContainsAligned(payload, payloadSize, sheet.m_pColumns,
                             uint64_t(sheet.m_columnCount) * sizeof(KeResourceExcelColumn), alignof(KeResourceExcelColumn)))
        {
            return 0;
        }
        if (sheet.m_rowCount &&
            !ContainsAligned(payload, payloadSize, sheet.m_pRows, uint64_t(sheet.m_rowCount) * sizeof(KeExcelRow),
                             alignof(KeExcelRow)))
        {
            return 0;
        }
        uint64_t cellsPerRow = 0;
        for (uint32_t c = 0; c < sheet.m_columnCount; ++c)
        {
            const KeResourceExcelColumn& column = sheet.m_pColumns[c];
            // Lookups hash the header text when the stored hash is 0.
            if (!column.m_name.m_pData || !ValidateName(payload, payloadSize, column.m_name))
            {
                return 0;
            }
            // A row needs cells up to the highest index a column names: indexes 2, 0 and 1 make 3
            // cells. Adding 1 in 64 bits keeps index 0xFFFFFFFF from wrapping to 0, which would
            // skip the cell checks below.
            cellsPerRow = std::max<uint64_t>(cellsPerRow, uint64_t(column.m_cellIndex) + 1);
        }
        for (uint32_t r = 0; r < sheet.m_rowCount; ++r)
        {
            const StoredRow* row = reinterpret_cast<const StoredRow*>(&sheet.m_pRows[r]);
            // The cells are measured against this sheet's columns, so a row that points to another
            // sheet could be looked up with indexes its cells do not cover.
            if (row->m_pSheet != &sheet)
            {
                return 0;
            }
            if (cellsPerRow == 0)
            {
                // The loop goes on even without cells, so that the sheet pointer of the remaining
                // rows is still tested.
                continue;
            }
            if (!ContainsAligned(payload, payloadSize, row->m_pCells, cellsPerRow * sizeof(KeResourceExcelCell),
                                 alignof(KeResourceExcelCell)))
            {
                return 0;
            }
            for (uint64_t c = 0; c < cellsPerRow; ++c)
            {
                const KeResourceExcelCell& cell = row->m_pCells[c];
                // Only a text cell uses the union as a pointer; in other types the same bytes are
                // a number. A null text pointer is accepted, so readers have to allow for it.
                if (cell.m_type == KE_EXCEL_TEXT && cell.m_pText && !ContainsText(payload, payloadSize, cell.m_pText))
                {
                    return 0;
                }
            }
        }
    }
    return 1;
}

// All column names are hashed and compared before the first call to the writer, so a clash returns
// 0 with nothing added to the chunk.
uint32_t KeResourceExcel::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                     const std::vector<SourceSheet>& sheets, std::string* outError)
{
    // Columns are stored sorted by name hash so lookups can bisect; a row's
    // cells stay in source order and each column records where its cell is.
    struct Order
    {
        uint32_t m_hash;
        uint32_t m_index;
    };
    std::vector<std::vector<Order>> orders(sheets.size());
    for (size_t s = 0; s < sheets.size(); ++s)
    {
        for (uint32_t c = 0; c < sheets[s].m_columns.size(); ++c)
        {
            orders[s].push_back({KeNameHash(sheets[s].m_columns[c].m_name.c_str()), c});
        }
        // For equal hashes the stable sort keeps the source order, so the error text names the
        // earlier column first.
        std::stable_sort(orders[s].begin(), orders[s].end(),
                         [](const Order& a, const Order& b) { return a.m_hash < b.m_hash; });
        for (size_t c = 1; c < orders[s].size(); ++c)
        {
            // Equal hashes are neighbours after the sort, so comparing each with the one before
            // finds every clash. FindColumn searches by hash alone and could reach only one of the
            // two.
            if (orders[s][c].m_hash == orders[s][c - 1].m_hash)
            {
                if (outError)
                {
                    *outError = "sheet \"" + sheets[s].m_name + "\": columns \"" +
                                sheets[s].m_columns[orders[s][c - 1].m_index].m_name + "\" and \"" +
                                sheets[s].m_columns[orders[s][c].m_index].m_name + "\" have the same name hash";
                }
                return 0;
            }
        }
    }

    writer.BeginObject(KeNameHash(k_TypeName), 0, name);
    const uint32_t fields = writer.Alloc(16, 8);  // sheets pointer at 32, sheet count at 40
    const uint32_t sheetArray = writer.Alloc(uint32_t(sheets.size() * sizeof(KeResourceExcelSheet)), 16);
    writer.PutPointer(fields, sheetArray);
    writer.PutU32(fields + 8, uint32_t(sheets.size()));

    for (size_t s = 0; s < sheets.size(); ++s)
    {
        const SourceSheet& src = sheets[s];
        const uint32_t sheet = sheetArray + uint32_t(s * sizeof(KeResourceExcelSheet));
        const uint32_t columnCount = uint32_t(src.m_columns.size());
        const uint32_t rowCount = uint32_t(src.m_rows.size());
        writer.PutStoredString(sheet, src.m_name.c_str());
        // Offsets follow KeResourceExcelSheet: the name takes bytes 0 to 23, then come the row
        // count at 24, column count at 28, rows pointer at 32 and columns pointer at 40.
        writer.PutU32(sheet + 24, rowCount);
        writer.PutU32(sheet + 28, columnCount);

        const uint32_t columns = writer.Alloc(columnCount * uint32_t(sizeof(KeResourceExcelColumn)), 16);
        writer.PutPointer(sheet + 40, columns);
        for (uint32_t c = 0; c < columnCount; ++c)
        {
            const Order& o = orders[s][c];
            const uint32_t column = columns + c * uint32_t(sizeof(KeResourceExcelColumn));
            writer.PutStoredString(column, src.m_columns[o.m_index].m_name.c_str());
            writer.PutU32(column + 24, src.m_columns[o.m_index].m_type);
            // Source columns with hashes 90, 10 and 50 are stored as 10, 50, 90 with cell indexes
            // 1, 2 and 0, so the cells need no reordering.
            writer.PutU32(column + 28, o.m_index);
        }

        const uint32_t rows = writer.Alloc(rowCount * uint32_t(sizeof(KeExcelRow)), 16);
        writer.PutPointer(sheet + 32, rows);
        for (uint32_t r = 0; r < rowCount; ++r)
        {
            const uint32_t row = rows + r * uint32_t(sizeof(KeExcelRow));
            const uint32_t cells = writer.Alloc(columnCount * uint32_t(sizeof(KeResourceExcelCell)), 16);
            // Without columns the cells pointer is not written; Validate does not look at it then,
            // as its count of cells per row is 0.
            if (columnCount)
            {
                writer.PutPointer(row, cells);
            }
            writer.PutPointer(row + 8, sheet);
            for (uint32_t c = 0; c < columnCount; ++c)
            {
                const uint32_t cell = cells + c * uint32_t(sizeof(KeResourceExcelCell));
                const SourceCell empty;
                // A row may be shorter or longer than the column list. With 3 columns, a row of 2
                // cells gets an empty third and a row of 4 loses its fourth.
                const SourceCell& value = c < src.m_rows[r].size() ? src.m_rows[r][c] : empty;
                writer.PutU32(cell + 8, value.m_type);
                // The type sits after the 8-byte union. Text needs all 8 bytes for its pointer, a
                // number only the first 4, and an empty cell gets its type alone.
                if (value.m_type == KE_EXCEL_TEXT)
                {
                    writer.PutPointer(cell, writer.AppendText(value.m_text.c_str()));
                }
                else if (value.m_type != KE_EXCEL_EMPTY)
                {
                    writer.PutU32(cell, value.m_bits);
                }
            }
        }
    }
    return writer.EndChunk();
}
