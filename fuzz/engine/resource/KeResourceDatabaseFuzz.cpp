// Feeds arbitrary bytes to the pack loader as a ".cpu" stream (the first four
// bytes choose the ".gpu" size) and reads every object the engine accepted:
// packs, compiled-in blobs and downloads all pass through this code.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeExcelRow.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "engine/resource/KeResourceSpline.h"
#include "engine/core/KeSplineResource.h"

#include <cstdint>
#include <cstring>

namespace
{
// Chooses the reader by the chunk's type hash and trusts the payload to have that layout, so call
// it only for fixed-up chunks of a loaded pack. Other types add nothing and return 0.
uint32_t ReadEverything(const KeResourceChunkHeader* h, void* payload)
{
    uint32_t sum = 0;
    if (h->m_typeId == KeNameHash(KeResourceBinary::k_TypeName))
    {
        const KeResourceBinary* b = static_cast<const KeResourceBinary*>(payload);
        for (uint32_t i = 0; i < b->GetSize(); ++i)
            sum += b->GetData()[i];
    }
    else if (h->m_typeId == KeNameHash(KeResourceHeightMap::k_TypeName))
    {
        const KeResourceHeightMap* m = static_cast<const KeResourceHeightMap*>(payload);
        // Samples below, far above and near the start of the grid. Comparing with zero avoids
        // converting a float to an unsigned integer, which is undefined when the value is out of
        // range.
        sum += uint32_t(m->GetRawValue(-1, -1) > 0.0f) + uint32_t(m->GetRawValue(100000, 100000) > 0.0f) +
               uint32_t(m->GetRawValue(3, 2) > 0.0f);
    }
    else if (h->m_typeId == KeNameHash(KeResourceExcel::k_TypeName))
    {
        const KeResourceExcel* t = static_cast<const KeResourceExcel*>(payload);
        for (uint32_t s = 0; s < t->GetSheetCount(); ++s)
        {
            KeResourceExcelSheet* sheet = t->GetSheet(s);
            for (uint32_t r = 0; r < sheet->m_rowCount; ++r)
            {
                const KeExcelRow* row = t->GetRow(s, r);
                for (uint32_t c = 0; c < sheet->m_columnCount; ++c)
                {
                    // Goes through the public lookup by hashing the column's name again, then asks
                    // for the cell in four types whatever the column really stores.
                    const uint32_t hash = KeNameHash(sheet->m_pColumns[c].m_name.GetText());
                    sum += row->GetColumnValueAsU32(hash, 0) + uint32_t(row->GetColumnValueAsInt(hash, 0));
                    sum += uint32_t(row->GetColumnValueAsFloat(hash, 0.0f) != 0.0f);
                    const char* text = row->GetColumnValueAsString(hash, "");
                    sum += uint32_t(std::strlen(text));
                }
                // This hash comes from no column name, so it drives the lookup towards its
                // fallback value.
                sum += row->GetColumnValueAsU32(0x12345678u, 1);
            }
        }
    }
    else if (h->m_typeId == KeNameHash(KeResourceSpline::k_TypeName))
    {
        const KeSplineResource* spline = static_cast<const KeSplineResource*>(payload);
        for (uint32_t i = 0; spline->m_count && i < spline->m_count; ++i)
            sum += uint32_t(spline->m_pPoints[i].x != 0.0f);
        // A spline has count + degree + 1 knots: 4 points of degree 3 need 8. The test on m_count
        // matters here, since an empty spline would otherwise still read degree + 1 knots.
        for (uint32_t i = 0; spline->m_count && i < spline->m_count + spline->m_degree + 1; ++i)
            sum += uint32_t(spline->m_pKnots[i] > 0.5f);
    }
    return sum;
}

// Stands in as the spline's register handler; its validator is still installed, and ReadEverything
// reads the payload in place.
void NoOp(void*, uint32_t, void*, uint32_t, void*)
{
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 24))
        return 0;
    uint32_t gpuSize;
    std::memcpy(&gpuSize, data, 4);
    // Keeps the size between 0 and 8191; 10000, for example, becomes 1808.
    gpuSize %= 8192;
    const uint32_t cpuSize = uint32_t(size - 4);
    // The extra byte keeps the request above zero when the input is only the four size bytes.
    uint8_t* cpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(cpuSize + 1, 16));
    uint8_t* gpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(gpuSize + 1, 16));
    std::memcpy(cpu, data + 4, cpuSize);
    // A fixed fill makes a run repeatable and leaves no uninitialised bytes to read.
    std::memset(gpu, 0x5A, gpuSize);

    // Handlers are added once, to a database that outlives each input.
    static KeResourceDatabase* s_pDatabase = nullptr;
    if (!s_pDatabase)
    {
        s_pDatabase = KeCoreAllocator::New<KeResourceDatabase>();
        const uint32_t binary = KeNameHash(KeResourceBinary::k_TypeName);
        const uint32_t excel = KeNameHash(KeResourceExcel::k_TypeName);
        const uint32_t height = KeNameHash(KeResourceHeightMap::k_TypeName);
        s_pDatabase->AddRegisterHandler(binary, &KeResourceBinary::RegisterResource, 0, 1);
        s_pDatabase->AddRegisterHandler(excel, &KeResourceExcel::RegisterResource, 0, 1);
        s_pDatabase->AddRegisterHandler(height, &KeResourceHeightMap::RegisterResource, 0, 1);
        s_pDatabase->AddValidateHandler(binary, &KeResourceBinary::Validate);
        s_pDatabase->AddValidateHandler(excel, &KeResourceExcel::Validate);
        s_pDatabase->AddValidateHandler(height, &KeResourceHeightMap::Validate);
        const uint32_t spline = KeNameHash(KeResourceSpline::k_TypeName);
        s_pDatabase->AddRegisterHandler(spline, &NoOp, 0, 1);
        s_pDatabase->AddValidateHandler(spline, &KeResourceSpline::Validate);
    }
    KeCoreInterlockedS32 done;
    char error[KeResourceDatabase::k_ErrorTextSize];
    // The outcome is taken from done, not from the return value, so done has to stay alive until
    // the loop below sees it change.
    s_pDatabase->RegisterData(cpu, cpuSize, gpu, gpuSize, &done, 3, error, sizeof(error));
    // Every pass handles at least one chunk, so this ends.
    while (done.Get() == 0)
        s_pDatabase->Update();

    volatile uint32_t sink = 0;
    if (done.Get() == KeResourceDatabase::k_DoneLoaded)
    {
        uint32_t offset = 0;
        // A chunk is followed by its relocation chunk, and one step skips both: m_next values of
        // 64 and 32 move offset by 96. Nothing here checks the steps, so the walk is only for a
        // loaded pack.
        while (offset < cpuSize)
        {
            const KeResourceChunkHeader* h = reinterpret_cast<const KeResourceChunkHeader*>(cpu + offset);
            const KeResourceChunkHeader* r = reinterpret_cast<const KeResourceChunkHeader*>(cpu + offset + h->m_next);
            // The object starts right after its header, and is read only once the header is marked
            // as fixed up.
            if (h->m_fixedUp)
                sink = sink + ReadEverything(h, cpu + offset + sizeof(KeResourceChunkHeader));
            offset += h->m_next + r->m_next;
        }
    }
    // Runs whether or not the load succeeded, and must come before the buffers are freed.
    s_pDatabase->UnregisterData(cpu, cpuSize, gpu, gpuSize);
    KeCoreAllocator::ms_pFreeFunc(cpu);
    KeCoreAllocator::ms_pFreeFunc(gpu);
    return 0;
}
