/*
 * Keeps a setup per car hash and the current car, and writes and reads these and the damage values
 * as chunks. Setups come into being on first access, filled from the tables' defaults. A saved
 * setup is a header pointing to a list of hash and value pairs, and loading matches by hash, not
 * position, so parameters can be reordered between saves. The garage parses a chunk into locals
 * and changes its members only once all of it was accepted.
 */
#include "game/savedata/GameSaveDataGarage.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/vehicle/ServiceDamage.h"

#include <cstring>
#include <string>

// The first car of the table is the starting car; with an empty table the current car stays 0.
GameSaveDataGarage::GameSaveDataGarage() : m_uCurrentCar(0)
{
    const GameSaveDataTables& tables = GameSaveDataServices::Get().m_tables;
    if (!tables.m_cars.empty())
        m_uCurrentCar = tables.m_cars[0].GetNameHash();
}

// A car of 0 means the current one. An unknown car gets a default setup stored under its hash, so
// even a mere look adds an entry that StoreChunks will write.
VehicleSetup* GameSaveDataGarage::AccessSetup(uint32_t car)
{
    if (car == 0)
        car = m_uCurrentCar;
    auto it = m_setups.find(car);
    if (it == m_setups.end())
        it = m_setups.emplace(car, GameSaveDataServices::Get().m_tables.GetDefaultSetup(car)).first;
    return &it->second;
}

void GameSaveDataGarage::SetSetup(const VehicleSetup& setup, uint32_t car)
{
    VehicleSetup* stored = AccessSetup(car);
    // The distance belongs to the car, not to the setup being applied, so it is saved across the
    // assignment.
    const float distance = stored->m_fDistance;
    *stored = setup;
    stored->m_fDistance = distance;
}

void GameSaveDataGarage::UpdateCarDistance(uint32_t car, float d)
{
    VehicleSetup* setup = AccessSetup(car);
    // The -1 set by ResetNewCarDistance counts as 0 here: a first drive of 2.5 gives 2.5, not 1.5.
    setup->m_fDistance = (setup->m_fDistance > 0.0f ? setup->m_fDistance : 0.0f) + d;
}

void GameSaveDataGarage::ResetNewCarDistance(uint32_t car)
{
    AccessSetup(car)->m_fDistance = -1.0f;
}

float GameSaveDataGarage::GetDifficultyScaleFromCurrCar() const
{
    return GameSaveDataServices::Get().m_tables.GetDifficultyScale(m_uCurrentCar);
}

// Writes 24 bytes whose layout RestoreSetup relies on: hash at 0, colour at 4, pair count at 8,
// version 1 at 10, distance at 12 and the list pointer at 16. The caller must mark listLabel later
// in the same chunk.
void GameSaveDataGarage::OutputSetupHeader(KeSaveDataChunkBuilder& builder, uint32_t carHash,
                                           const VehicleSetup& setup, const char* listLabel)
{
    builder.AddCpu4(carHash);
    builder.AddCpu4(setup.m_uColour);
    builder.AddCpu2(uint16_t(VehicleSetup::k_PARAM_COUNT));
    builder.AddCpu2(1);
    uint32_t distanceBits;
    std::memcpy(&distanceBits, &setup.m_fDistance, 4);
    builder.AddCpu4(distanceBits);
    builder.PointerTo("%s", listLabel);
}

void GameSaveDataGarage::OutputSetupData(KeSaveDataChunkBuilder& builder, const VehicleSetup& setup)
{
    for (uint32_t i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
    {
        builder.AddCpu4(VehicleSetup::GetParamHash(i));
        builder.AddCpu4(setup.m_uParams[i]);
    }
}

// Reads one header and its list in either layout. outSetup is assigned only on success, but
// outCarHash and outHeaderSize may already be set when this returns false. The caller adds
// outHeaderSize to its offset to find the next header.
bool GameSaveDataGarage::RestoreSetup(GameSaveDataChunk& chunk, uint32_t offset, VehicleSetup& outSetup,
                                      uint32_t& outCarHash, uint32_t& outHeaderSize)
{
    // Both layouts hold the version at byte 10, so it can be read before the header's size is
    // known. If that read fails it gives 0, and the Failed test below ends the call.
    const uint16_t headerVersion = chunk.U16(offset + 10);
    const uint32_t size = headerVersion ? k_SETUP_HEADER_SIZE : k_SETUP_HEADER_V0_SIZE;
    if (chunk.Failed() || uint64_t(offset) + size > chunk.GetSize())
    {
        chunk.Refuse("setup header outside the chunk");
        return false;
    }
    outHeaderSize = size;
    outCarHash = chunk.U32(offset);
    const uint32_t count = chunk.U16(offset + 8);
    uint32_t list = 0;
    bool isNull = true;
    if (headerVersion)
        chunk.Pointer(offset + 16, uint64_t(count) * 8, list, isNull);
    else
    {
        // Old headers: a 4-byte payload offset at 12.
        const uint32_t raw = chunk.U32(offset + 12);
        isNull = raw == 0;
        list = raw;
        // Checking raw first keeps the subtraction from wrapping. A count of 10 needs 80 bytes, so
        // in a 200-byte chunk the list may start at 120 at the latest.
        if (!isNull && (raw > chunk.GetSize() || uint64_t(count) * 8 > chunk.GetSize() - raw))
            chunk.Refuse("setup list outside the chunk");
    }
    if (chunk.Failed())
        return false;
    // Starting from the car's defaults gives a value to parameters that the list does not mention.
    VehicleSetup setup = GameSaveDataServices::Get().m_tables.GetDefaultSetup(outCarHash);
    setup.m_uColour = chunk.U32(offset + 4);
    // Old headers have no distance field; their byte 12 holds the list offset.
    setup.m_fDistance = headerVersion ? chunk.F32(offset + 12) : 0.0f;
    if (chunk.Failed())
        return false;
    // Every setup of a load (the garage's and each ghost's) reads all its
    // pairs, so the parameters' hashes and saved flags are asked once.
    struct Params
    {
        uint32_t m_uHashes[VehicleSetup::k_PARAM_COUNT];
        bool m_bSaved[VehicleSetup::k_PARAM_COUNT];
    };
    static const Params s_params = [] {
        Params params{};
        for (uint32_t i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
        {
            params.m_uHashes[i] = VehicleSetup::GetParamHash(i);
            params.m_bSaved[i] = VehicleSetup::GetSavesParam(i);
        }
        return params;
    }();
    // The list's count * 8 bytes were checked to lie inside the chunk above.
    const uint8_t* pairs = isNull ? nullptr : chunk.GetData() + list;
    for (uint32_t i = 0; pairs && i < count; ++i)
    {
        uint32_t pair[2];
        std::memcpy(pair, pairs + i * 8, sizeof(pair));
        // Writers list the parameters in their own order, so pair i is almost
        // always parameter i; any other hash is looked up.
        const uint32_t param = i < VehicleSetup::k_PARAM_COUNT && s_params.m_uHashes[i] == pair[0]
                                   ? i
                                   : VehicleSetup::GetParamIdFromHash(pair[0]);
        // An id outside the range and a parameter that is not saved are both passed over, leaving
        // the default in place.
        if (param < VehicleSetup::k_PARAM_COUNT && s_params.m_bSaved[param])
            setup.m_uParams[param] = pair[1];
    }
    outSetup = setup;
    return true;
}

void GameSaveDataGarage::StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t headerVersion) const
{
    builder.BeginChunk(k_TYPE_ID, k_TYPE_ID);
    builder.AddCpu4(m_uCurrentCar);
    builder.AddCpu4(uint32_t(m_setups.size()));
    const uint32_t n = uint32_t(m_setups.size());
    uint32_t i = 0;
    for (auto it = m_setups.begin(); it != m_setups.end(); ++it, ++i)
        builder.PointerTo(headerVersion == 0 ? "header0" : "header%u", i);
    // Old headers are 20 bytes and carry a plain payload offset of their list:
    // the lists start at the first multiple of 8 after the headers.
    const uint32_t firstList = (8 + 8 * n + k_SETUP_HEADER_V0_SIZE * n + 7) / 8 * 8;
    i = 0;
    for (auto it = m_setups.begin(); it != m_setups.end(); ++it, ++i)
    {
        if (headerVersion == 0)
        {
            // 20-byte headers are contiguous, so only the first is marked.
            if (i == 0)
                builder.MarkCpu("header0");
            builder.AddCpu4(it->first);
            builder.AddCpu4(it->second.m_uColour);
            builder.AddCpu2(uint16_t(VehicleSetup::k_PARAM_COUNT));
            builder.AddCpu2(0);
            // With 3 setups the pointers and headers end at 8 + 24 + 60 = 92, so firstList is 96
            // and setup i has its list i list sizes further on. This must agree with the order in
            // which the lists are written below.
            builder.AddCpu4(firstList + i * k_PARAM_LIST_SIZE);
            builder.AddCpu4(0);
            continue;
        }
        builder.MarkCpu("header%u", i);
        OutputSetupHeader(builder, it->first, it->second, ("list" + std::to_string(i)).c_str());
    }
    i = 0;
    for (auto it = m_setups.begin(); it != m_setups.end(); ++it, ++i)
    {
        builder.MarkCpu("list%u", i);
        OutputSetupData(builder, it->second);
    }
    builder.EndChunk();
}

// Only the first header pointer is followed; the others are found by stepping over each header's
// size, so headers must lie back to back. A count larger than the headers present ends in a
// refusal when a header or its list falls outside the chunk.
bool GameSaveDataGarage::RestoreChunks(uint16_t, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(8))
        return false;
    const uint32_t current = chunk.U32(0);
    const uint32_t count = chunk.U32(4);
    std::map<uint32_t, VehicleSetup> setups;
    if (count)
    {
        uint32_t first = 0;
        bool isNull = true;
        // The smaller, old header size is asked for because the version is not known yet;
        // RestoreSetup checks the full size.
        if (!chunk.Require(16) || !chunk.Pointer(8, k_SETUP_HEADER_V0_SIZE, first, isNull))
            return false;
        if (isNull)
        {
            chunk.Refuse("setup headers missing");
            return false;
        }
        uint32_t at = first;
        for (uint32_t i = 0; i < count; ++i)
        {
            VehicleSetup setup;
            uint32_t car = 0, size = 0;
            if (!RestoreSetup(chunk, at, setup, car, size))
                return false;
            // If a car occurs twice, the later header wins.
            setups[car] = setup;
            at += size;
        }
    }
    // From here nothing can be refused. Loaded setups are merged in, so a car the chunk does not
    // mention keeps the setup it already has.
    m_uCurrentCar = current;
    for (auto& entry : setups)
        m_setups[entry.first] = entry.second;
    return true;
}

void GameSaveDataDamage::Reset()
{
    for (float& v : m_fValues)
        v = 0.0f;
}

uint32_t GameSaveDataDamage::GetHasDamage() const
{
    for (float v : m_fValues)
    {
        if (v > 0.0f)
            return 1;
    }
    return 0;
}

float GameSaveDataDamage::GetGroupMean(uint32_t first) const
{
    return (m_fValues[first] + m_fValues[first + 1] + m_fValues[first + 2] + m_fValues[first + 3]) * 0.25f;
}

// Scales four neighbouring values so that their mean becomes v while their proportions stay.
// Values 0.2, 0.4, 0 and 0.2 have the mean 0.2; with v = 0.1 the scale is 0.5 and they become 0.1,
// 0.2, 0 and 0.1.
void GameSaveDataDamage::CommitGroupTotal(uint32_t first, float v)
{
    const float mean = GetGroupMean(first);
    // An undamaged group has no proportions to scale and would divide by zero, so it stays as it
    // is, whatever v is.
    if (!(mean > 0.0f))
        return;
    const float scale = v / mean;
    for (uint32_t i = first; i < first + 4; ++i)
        m_fValues[i] *= scale;
}

void GameSaveDataDamage::StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name) const
{
    builder.BeginChunk(k_TYPE_ID, name);
    builder.AddCpu4(k_COUNT);
    // Padding that puts the two pointers at bytes 8 and 16, where RestoreChunk reads them.
    builder.AddCpu4(0);
    builder.PointerTo("hashes");
    builder.PointerTo("values");
    builder.MarkCpu("hashes");
    for (uint32_t i = 0; i < k_COUNT; ++i)
        builder.AddCpu4(ServiceDamage::GetDamageTypeHash(i));
    builder.MarkCpu("values");
    for (uint32_t i = 0; i < k_COUNT; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &m_fValues[i], 4);
        builder.AddCpu4(bits);
    }
    builder.EndChunk();
}

bool GameSaveDataDamage::RestoreChunk(uint16_t, GameSaveDataChunk& chunk)
{
    if (!chunk.Require(24))
        return false;
    const uint32_t count = chunk.U32(0);
    uint32_t hashes = 0, values = 0;
    bool hashesNull = true, valuesNull = true;
    // Both lists are checked for their whole length before any value is changed, so the reads in
    // the loop stay inside the chunk.
    chunk.Pointer(8, uint64_t(count) * 4, hashes, hashesNull);
    chunk.Pointer(16, uint64_t(count) * 4, values, valuesNull);
    if (chunk.Failed())
        return false;
    if (count && (hashesNull || valuesNull))
    {
        chunk.Refuse("damage lists missing");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t type = ServiceDamage::GetDamageTypeFromHash(chunk.U32(hashes + i * 4));
        // A hash with no type in range is skipped, and a type the chunk does not list keeps its
        // present value, so a caller wanting a clean state calls Reset first.
        if (type < k_COUNT)
            m_fValues[type] = chunk.F32(values + i * 4);
    }
    return !chunk.Failed();
}
