// Opening the style, lighting and track databases from the loaded base packs,
// against the work no reader can skip: the XML reader over the six style
// documents and one typed read of every cell of the three tables, on the same
// bytes in the same process.
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeExcelRow.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "game/flow/GameDatabase.h"

#include "bench/game/track/TrackLoadBenchSetup.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace
{
// The base packs the build compiled, loaded once for every benchmark.
void EnsurePacks()
{
    static const bool s_opened = TrackLoadBench::OpenPacks();
    (void)s_opened;
}

void BM_TrackDatabases_OpenAndParse(benchmark::State& state)
{
    EnsurePacks();
    for (auto _ : state)
    {
        StyleDatabase::Open();
        LightingDatabase::Open();
        TrackDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
        benchmark::DoNotOptimize(g_pTrackDatabase->GetNumRallies());
        TrackDatabase::Close();
        StyleDatabase::Close();
        LightingDatabase::Close();
        // The game's frame drains the exposed-variable change queue (no tool
        // is connected). Undrained, the queue sits at its cap of 16384
        // changes and every variable the databases remove scans all of it,
        // which the game never pays.
        KeExposedVarsManager::GetInstance()->Update();
    }
}
BENCHMARK(BM_TrackDatabases_OpenAndParse)->Unit(benchmark::kMicrosecond);

void BM_XmlReaderAndCellReads_Baseline(benchmark::State& state)
{
    EnsurePacks();
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    const char* const tables[3] = {"database.excel.lighting.xls", "database.excel.rallys.xls",
                                   "database.excel.tracks.xls"};
    for (auto _ : state)
    {
        unsigned int sum = 0;
        for (const char* name : StyleDatabase::k_RESOURCE_NAMES)
        {
            const KeResourceBinary* binary = static_cast<const KeResourceBinary*>(
                db.FindResourceByHash(KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
            if (!binary)
                continue;
            KeCoreXMLFileLoader document;
            document.LoadFile(binary->GetData(), binary->GetSize());
            sum += document.m_children.GetCount();
        }
        for (const char* name : tables)
        {
            const KeResourceExcel* table = static_cast<const KeResourceExcel*>(
                db.FindResourceByHash(KeNameHashFolded(name), KeNameHash(KeResourceExcel::k_TypeName)));
            for (unsigned int s = 0; table && s < table->GetSheetCount(); ++s)
            {
                KeResourceExcelSheet* sheet = table->GetSheet(s);
                for (unsigned int r = 0; r < sheet->m_rowCount; ++r)
                {
                    const KeExcelRow* row = table->GetRow(s, r);
                    for (unsigned int c = 0; c < sheet->m_columnCount; ++c)
                    {
                        const KeResourceExcelColumn& column = sheet->m_pColumns[c];
                        const unsigned int hash = KeNameHash(column.m_name.GetText());
                        if (column.m_type == KE_EXCEL_FLOAT)
                            sum += row->GetColumnValueAsFloat(hash, 0.0f) > 0.0f ? 1u : 0u;
                        else if (column.m_type == KE_EXCEL_TEXT)
                            sum += unsigned(std::strlen(row->GetColumnValueAsString(hash, "")));
                        else
                            sum += row->GetColumnValueAsU32(hash, 0);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_XmlReaderAndCellReads_Baseline)->Unit(benchmark::kMicrosecond);
}  // namespace
