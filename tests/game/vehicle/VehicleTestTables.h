#pragma once

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// In-memory tables for the car tests, written with the engine's own table
// writer and registered with the resource manager's database as the game's
// database pack is. The pack is unregistered when it goes.
namespace VehicleTest
{
class TablePack
{
public:
    TablePack()
    {
        if (!g_pKeResourceManager)
        {
            KeResourceManager::Open(KeResourceManagerParams());
            m_opened = true;
        }
    }
    TablePack(const TablePack&) = delete;
    TablePack& operator=(const TablePack&) = delete;
    ~TablePack()
    {
        if (m_registered)
            g_pKeResourceManager->GetDatabase().UnregisterData(m_cpu, m_cpuSize, m_gpu, m_gpuSize);
        std::free(m_cpu);
        std::free(m_gpu);
        if (m_opened)
            KeResourceManager::Close();
    }

    // A worksheet from text: "name:type" header cells (int, float, text when
    // untyped) and comma-separated rows, an empty cell being empty.
    void AddTable(const char* name, const std::string& header, const std::vector<std::string>& rows)
    {
        KeResourceExcel::SourceSheet sheet;
        sheet.m_name = "sheet1";
        for (const std::string& column : Split(header))
        {
            KeResourceExcel::SourceColumn c;
            const size_t colon = column.find(':');
            c.m_name = column.substr(0, colon);
            const std::string type = colon == std::string::npos ? "text" : column.substr(colon + 1);
            c.m_type = type == "int" ? KE_EXCEL_INT : type == "float" ? KE_EXCEL_FLOAT : KE_EXCEL_TEXT;
            sheet.m_columns.push_back(c);
        }
        for (const std::string& line : rows)
        {
            std::vector<std::string> cells = Split(line);
            cells.resize(sheet.m_columns.size());
            std::vector<KeResourceExcel::SourceCell> row;
            for (size_t i = 0; i < cells.size(); ++i)
            {
                KeResourceExcel::SourceCell cell;
                if (!cells[i].empty())
                {
                    cell.m_type = sheet.m_columns[i].m_type;
                    if (cell.m_type == KE_EXCEL_TEXT)
                        cell.m_text = cells[i];
                    else if (cell.m_type == KE_EXCEL_FLOAT)
                    {
                        const float f = std::strtof(cells[i].c_str(), nullptr);
                        std::memcpy(&cell.m_bits, &f, 4);
                    }
                    else
                        cell.m_bits = uint32_t(std::strtoll(cells[i].c_str(), nullptr, 0));
                }
                row.push_back(cell);
            }
            sheet.m_rows.push_back(row);
        }
        std::string error;
        ASSERT_EQ(1u, KeResourceExcel::WriteChunk(m_writer, name, {sheet}, &error)) << error;
    }

    // Registers what was written; 1 when the database took it.
    unsigned int Register()
    {
        m_cpuSize = uint32_t(m_writer.GetCpu().size());
        m_gpuSize = uint32_t(m_writer.GetGpu().size());
        m_cpu = static_cast<uint8_t*>(std::aligned_alloc(128, Round(m_cpuSize)));
        m_gpu = static_cast<uint8_t*>(std::aligned_alloc(128, Round(m_gpuSize)));
        if (m_cpuSize)
            std::memcpy(m_cpu, m_writer.GetCpu().data(), m_cpuSize);
        if (m_gpuSize)
            std::memcpy(m_gpu, m_writer.GetGpu().data(), m_gpuSize);
        KeCoreInterlockedS32 done;
        const uint32_t ok = g_pKeResourceManager->GetDatabase().RegisterData(m_cpu, m_cpuSize, m_gpu, m_gpuSize, &done,
                                                                            0xFFFFFFF0u);
        m_registered = ok && done.Get() == KeResourceDatabase::k_DoneLoaded;
        return m_registered ? 1u : 0u;
    }

private:
    static size_t Round(size_t n) { return n == 0 ? 128 : (n + 127) / 128 * 128; }
    // Cells split at commas; a cell in double quotes may hold commas.
    static std::vector<std::string> Split(const std::string& line)
    {
        std::vector<std::string> cells(1);
        bool quoted = false;
        for (char c : line)
        {
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                cells.emplace_back();
            else
                cells.back() += c;
        }
        return cells;
    }

    KeResourceChunkWriter m_writer;
    uint8_t* m_cpu = nullptr;
    uint8_t* m_gpu = nullptr;
    uint32_t m_cpuSize = 0;
    uint32_t m_gpuSize = 0;
    bool m_registered = false;
    bool m_opened = false;
};
}  // namespace VehicleTest
