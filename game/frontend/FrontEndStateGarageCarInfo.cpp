// The garage's car texts: figures of the previewed car, worded by format texts
// of the string tables. The formats come from the packs, which are outside
// bytes: each is used only when its conversions are exactly the arguments
// passed, else its text is empty.

#include "game/frontend/FrontEndStateGarage.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEnd.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGeneration.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataTables.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
const unsigned int k_GARAGE_TOP_SPEED = KeNameHashConst("GARAGE_TOP_SPEED");
const unsigned int k_GARAGE_COM_HEIGHT = KeNameHashConst("GARAGE_COM_HEIGHT");
const unsigned int k_GARAGE_FRONT_HEIGHT = KeNameHashConst("GARAGE_FRONT_HEIGHT");
const unsigned int k_GARAGE_REAR_HEIGHT = KeNameHashConst("GARAGE_REAR_HEIGHT");
const unsigned int k_GARAGE_UNLOCK_TEXT = KeNameHashConst("GARAGE_UNLOCK_TEXT");
const unsigned int k_GARAGE_CAR_CLASS = KeNameHashConst("GARAGE_CAR_CLASS");
const unsigned int k_CAR_STATS = KeNameHashConst("CAR_STATS");
const unsigned int k_CAR_DISTANCE = KeNameHashConst("CAR_DISTANCE");
const unsigned int k_CAR_POWER = KeNameHashConst("CAR_POWER");
const unsigned int k_CAR_WEIGHT = KeNameHashConst("CAR_WEIGHT");
// Format texts without a dynamic string of their own.
const unsigned int k_UNIT_KMH = KeNameHashConst("UNIT_KMH");
const unsigned int k_UNIT_MPH = KeNameHashConst("UNIT_MPH");
const unsigned int k_RALLY_SEPARATOR = KeNameHashConst("RALLY_NAME_SEPARATOR");
const unsigned int k_UNLOCK_BY_CHAMPIONSHIP = KeNameHashConst("UNLOCK_BY_CHAMPIONSHIP_FORMAT");
const unsigned int k_STATS_WITH_DISTANCE = KeNameHashConst("CAR_STATS_DISTANCE");
const unsigned int k_POWER_FORMAT = KeNameHashConst("CAR_POWER_FORMAT");
const unsigned int k_WEIGHT_FORMAT = KeNameHashConst("CAR_WEIGHT_FORMAT");
const unsigned int k_DISTANCE_FORMAT = KeNameHashConst("CAR_DISTANCE_FORMAT");
const unsigned int k_LENGTH_UNIT_KM = KeNameHashConst("LENGTH_UNIT_KM");
const unsigned int k_LENGTH_UNIT_MILES = KeNameHashConst("LENGTH_UNIT_MILES");

constexpr float k_MPH_TO_KMH = 1.609344f;
constexpr float k_METRES_TO_MILES = 0.6213712f;
// Not localised: the figure is the same in every language.
const char* const k_POWER_TO_WEIGHT_FORMAT = "\nBhp per Tonne: %.i";

// The table's text of the id when it takes exactly kinds; else empty.
KeStringT<unsigned short> Format(unsigned int id, const char* kinds)
{
    if (!g_pKeUIManager)
        return KeStringT<unsigned short>();
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeStringT<unsigned short>& format = g_pKeUIManager->GetTableString(id);
    if (format.IsEmpty() || !GameSaveDataServices::FormatTakes(format, kinds))
        return KeStringT<unsigned short>();
    return format;
}

// A plain text (a unit, a separator): any conversion in it is refused.
KeStringT<unsigned short> Text(unsigned int id)
{
    return Format(id, "");
}

void SetString(unsigned int id, const KeStringT<unsigned short>& text)
{
    static const unsigned short k_EMPTY[1] = {0};
    if (g_pKeUIManager)
        g_pKeUIManager->SetDynamicString(id, text.GetText() ? text.GetText() : k_EMPTY);
}

KeStringT<unsigned short> Widen(const char* text)
{
    KeStringT<unsigned short> out;
    unsigned short c[2] = {0, 0};
    for (const char* p = text ? text : ""; *p; ++p)
    {
        c[0] = (unsigned short)(unsigned char)*p;
        out.IntConcat(c, 1);
    }
    return out;
}

unsigned int Metric()
{
    return GameSaveDataServices::Get().m_uAppUnits;
}

const GameSaveDataProgress* Progress()
{
    GameSaveData* save = CurrentSaveData();
    return save ? save->GetProgress() : nullptr;
}

// Appends the names of the listed rallies that have progress records;
// ioCount counts the names of every list so far, for the separators.
void AppendRallyNames(const KeCoreArray<unsigned int>& rallies, const KeStringT<unsigned short>& separator,
                      KeStringT<unsigned short>& ioList, unsigned int& ioCount)
{
    const GameSaveDataProgress* progress = Progress();
    for (unsigned int i = 0; progress && i < rallies.GetCount(); ++i)
    {
        const GameSaveDataRally* rally = progress->GetRallyDataFromShortNameHash(rallies[i]);
        if (!rally)
            continue;
        if (ioCount > 0)
            ioList += separator;
        ioList += Widen(rally->GetDef().m_name.c_str());
        ++ioCount;
    }
}

const unsigned int k_HEIGHT_IDS[3] = {k_GARAGE_COM_HEIGHT, k_GARAGE_FRONT_HEIGHT, k_GARAGE_REAR_HEIGHT};

// Every table text the car texts are made from: a language switch or a pack
// of strings loaded or gone changes one of them.
const unsigned int k_SOURCE_TEXT_IDS[] = {
    k_GARAGE_TOP_SPEED, k_UNIT_KMH, k_UNIT_MPH, k_GARAGE_COM_HEIGHT, k_RALLY_SEPARATOR,
    k_GARAGE_UNLOCK_TEXT, k_UNLOCK_BY_CHAMPIONSHIP, k_CAR_STATS, k_STATS_WITH_DISTANCE, k_POWER_FORMAT,
    k_WEIGHT_FORMAT, k_DISTANCE_FORMAT, k_LENGTH_UNIT_KM, k_LENGTH_UNIT_MILES};
constexpr unsigned int k_SOURCE_TEXT_COUNT = sizeof(k_SOURCE_TEXT_IDS) / sizeof(k_SOURCE_TEXT_IDS[0]);
// Unlock rallies looked at per car; a car that lists more has its texts made
// every frame.
constexpr unsigned int k_KEPT_RALLIES = 16;

bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// What the car texts of a frame are made from. Reading it costs about a
// tenth of making the texts (a dozen formats, each a walk of the string
// tables), and the garage shows the same car with the same figures frame
// after frame, so the texts are made again only when it changes. The car record
// itself (power curve, unlock lists) is the car table's and does not change
// while it is shown; its unlock rallies are looked up each frame, since a
// rally's record can appear at any time.
struct CarTextSource
{
    const Vehicle* m_pVehicle = nullptr;
    const VehicleDatabase::Car* m_pCar = nullptr;
    VehicleSetup m_setup;
    float m_fTopSpeed = 0.0f;
    float m_fHeights[3] = {0.0f, 0.0f, 0.0f};
    float m_fPeakPower = 0.0f;
    float m_fMass = 0.0f;
    unsigned int m_uMetric = 0;
    uint32_t m_uSaveGeneration = 0;
    // The records of the rally list, then of the championship list.
    const GameSaveDataRally* m_rallies[k_KEPT_RALLIES] = {};
    unsigned int m_uRallyCount = 0;
    unsigned int m_uChampionshipStart = 0;
    unsigned int m_bTooManyRallies = 0;

    void Read(const Vehicle& vehicle)
    {
        m_pVehicle = &vehicle;
        m_pCar = vehicle.GetCarRecord();
        m_setup = vehicle.GetSetup();
        m_fTopSpeed = vehicle.GetTopSpeedMPH();
        m_fHeights[0] = vehicle.GetCOMTransform().r[3].y;
        m_fHeights[1] = vehicle.GetFrontSuspRestHeight();
        m_fHeights[2] = vehicle.GetRearSuspRestHeight();
        m_fPeakPower = vehicle.GetPeakPower();
        m_fMass = vehicle.GetMass();
        m_uMetric = Metric();
        m_uSaveGeneration = GameSaveDataGeneration();
        m_uRallyCount = 0;
        m_uChampionshipStart = 0;
        m_bTooManyRallies = 0;
        if (!m_pCar)
            return;
        ReadRallies(m_pCar->m_rallyUnlocks);
        m_uChampionshipStart = m_uRallyCount;
        ReadRallies(m_pCar->m_championshipUnlocks);
    }
    void ReadRallies(const KeCoreArray<unsigned int>& rallies)
    {
        const GameSaveDataProgress* progress = Progress();
        for (unsigned int i = 0; progress && i < rallies.GetCount(); ++i)
        {
            const GameSaveDataRally* rally = progress->GetRallyDataFromShortNameHash(rallies[i]);
            if (!rally)
                continue;
            if (m_uRallyCount == k_KEPT_RALLIES)
            {
                m_bTooManyRallies = 1;
                return;
            }
            m_rallies[m_uRallyCount++] = rally;
        }
    }
    bool operator==(const CarTextSource& o) const
    {
        if (m_pVehicle != o.m_pVehicle || m_pCar != o.m_pCar || !(m_setup == o.m_setup) ||
            !SameBits(m_fTopSpeed, o.m_fTopSpeed) || !SameBits(m_fPeakPower, o.m_fPeakPower) ||
            !SameBits(m_fMass, o.m_fMass) || m_uMetric != o.m_uMetric || m_uSaveGeneration != o.m_uSaveGeneration ||
            m_uRallyCount != o.m_uRallyCount || m_uChampionshipStart != o.m_uChampionshipStart ||
            m_bTooManyRallies || o.m_bTooManyRallies)
            return false;
        for (unsigned int i = 0; i < 3; ++i)
        {
            if (!SameBits(m_fHeights[i], o.m_fHeights[i]))
                return false;
        }
        for (unsigned int i = 0; i < m_uRallyCount; ++i)
        {
            if (m_rallies[i] != o.m_rallies[i])
                return false;
        }
        return true;
    }
};

// The last texts made and what they were made from.
struct CarTexts
{
    unsigned int m_bValid = 0;
    CarTextSource m_source;
    KeStringT<unsigned short> m_sourceTexts[k_SOURCE_TEXT_COUNT];
    KeStringT<unsigned short> m_topSpeed;
    KeStringT<unsigned short> m_heights[3];
    KeStringT<unsigned short> m_stats;
    KeStringT<unsigned short> m_distance;
    KeStringT<unsigned short> m_power;
    KeStringT<unsigned short> m_weight;
    KeStringT<unsigned short> m_unlock;
    KeStringT<unsigned short> m_class;

    // Reads this frame's sources; true when the kept texts were made from
    // the same ones.
    bool Take(const Vehicle& vehicle)
    {
        CarTextSource source;
        source.Read(vehicle);
        bool same = m_bValid && source == m_source;
        if (g_pKeUIManager)
        {
            KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
            for (unsigned int i = 0; i < k_SOURCE_TEXT_COUNT; ++i)
            {
                const KeStringT<unsigned short>& text = g_pKeUIManager->GetTableString(k_SOURCE_TEXT_IDS[i]);
                if (same && m_sourceTexts[i].Compare(text.GetText(), 0, -1))
                    continue;
                same = false;
                m_sourceTexts[i] = text;
            }
        }
        m_source = source;
        m_bValid = 1;
        return same;
    }
    void Forget()
    {
        if (!m_bValid)
            return;
        *this = CarTexts();
    }
};

CarTexts& KeptCarTexts()
{
    static CarTexts s_kept;
    return s_kept;
}

// The texts of the car as they read this frame.
void MakeCarTexts(const Vehicle& vehicle, CarTexts& out)
{
    const unsigned int metric = Metric();
    KeStringT<unsigned short> text;
    KeStringT<unsigned short> format = Format(k_GARAGE_TOP_SPEED, "ds");
    if (!format.IsEmpty())
    {
        const float mph = vehicle.GetTopSpeedMPH();
        const KeStringT<unsigned short> unit = Text(metric ? k_UNIT_KMH : k_UNIT_MPH);
        text.Sprintf(format.GetText(), int(metric ? mph * k_MPH_TO_KMH : mph), unit.GetText());
    }
    out.m_topSpeed = text;
    format = Format(k_GARAGE_COM_HEIGHT, "f");
    const float heights[3] = {vehicle.GetCOMTransform().r[3].y, vehicle.GetFrontSuspRestHeight(),
                              vehicle.GetRearSuspRestHeight()};
    for (unsigned int i = 0; i < 3; ++i)
    {
        text.IntDeleteAll();
        if (!format.IsEmpty())
            text.Sprintf(format.GetText(), double(heights[i] * 100.0f));
        out.m_heights[i] = text;
    }
    out.m_stats.IntDeleteAll();
    FrontEndStateGarage::GetStatsString(&vehicle, out.m_stats, &out.m_power, &out.m_distance, &out.m_weight);

    const VehicleDatabase::Car* car = vehicle.GetCarRecord();
    text.IntDeleteAll();
    if (car)
    {
        const KeStringT<unsigned short> separator = Text(k_RALLY_SEPARATOR);
        KeStringT<unsigned short> rallies;
        KeStringT<unsigned short> championships;
        unsigned int count = 0;
        AppendRallyNames(car->m_rallyUnlocks, separator, rallies, count);
        AppendRallyNames(car->m_championshipUnlocks, separator, championships, count);
        if (!rallies.IsEmpty())
        {
            format = Format(k_GARAGE_UNLOCK_TEXT, "s");
            if (!format.IsEmpty())
                text.Sprintf(format.GetText(), rallies.GetText());
        }
        else if (!championships.IsEmpty())
        {
            format = Format(k_UNLOCK_BY_CHAMPIONSHIP, "s");
            if (!format.IsEmpty())
                text.Sprintf(format.GetText(), championships.GetText());
        }
        out.m_class = Widen(car->GetClass(vehicle.GetSetup()));
    }
    out.m_unlock = text;
}
}  // namespace

unsigned int FrontEndStateGarage::RoundPower(float power)
{
    return (unsigned int)(std::floor((power + 5.0f) * 0.1f) * 10.0f);
}

unsigned int FrontEndStateGarage::RoundWeight(float mass)
{
    return (unsigned int)(std::floor(mass * 0.1f) * 10.0f);
}

void FrontEndStateGarage::UpdateCarInfo()
{
    const FrontEndCarRender* preview = g_pFrontEnd ? &g_pFrontEnd->GetCarRender() : nullptr;
    const Vehicle* vehicle = preview ? preview->GetVehicle() : nullptr;
    CarTexts& kept = KeptCarTexts();
    if (!vehicle)
    {
        kept.Forget();
        const KeStringT<unsigned short> empty;
        for (unsigned int id : {k_GARAGE_TOP_SPEED, k_GARAGE_COM_HEIGHT, k_GARAGE_FRONT_HEIGHT, k_GARAGE_REAR_HEIGHT,
                                k_GARAGE_UNLOCK_TEXT})
            SetString(id, empty);
        return;
    }
    if (!kept.Take(*vehicle))
        MakeCarTexts(*vehicle, kept);
    // Written every frame, kept or made: another screen may have written the
    // same strings since, or they may have been registered again.
    SetString(k_GARAGE_TOP_SPEED, kept.m_topSpeed);
    for (unsigned int i = 0; i < 3; ++i)
        SetString(k_HEIGHT_IDS[i], kept.m_heights[i]);
    SetString(k_CAR_STATS, kept.m_stats);
    SetString(k_CAR_DISTANCE, kept.m_distance);
    SetString(k_CAR_POWER, kept.m_power);
    SetString(k_CAR_WEIGHT, kept.m_weight);
    SetString(k_GARAGE_UNLOCK_TEXT, kept.m_unlock);
    // Without a car record the class keeps its last text.
    if (vehicle->GetCarRecord())
        SetString(k_GARAGE_CAR_CLASS, kept.m_class);
}

void FrontEndStateGarage::GetStatsString(const Vehicle* vehicle, KeStringT<unsigned short>& stats,
                                         KeStringT<unsigned short>* power, KeStringT<unsigned short>* distance,
                                         KeStringT<unsigned short>* weight)
{
    if (!vehicle)
        return;
    const unsigned int powerValue = RoundPower(vehicle->GetPeakPower());
    const unsigned int weightValue = RoundWeight(vehicle->GetMass());
    // A car not yet presented as new (-1) has driven nothing.
    const float driven = vehicle->GetSetup().m_fDistance;
    const float d = driven > 0.0f ? driven : 0.0f;
    const unsigned int metric = Metric();
    const double shown = double(metric ? d : d * k_METRES_TO_MILES) * 0.001;
    const KeStringT<unsigned short> unit = Text(metric ? k_LENGTH_UNIT_KM : k_LENGTH_UNIT_MILES);

    const KeStringT<unsigned short> withDistance = Format(k_STATS_WITH_DISTANCE, "uufs");
    const KeStringT<unsigned short> shortStats = Format(k_CAR_STATS, "uu");
    if (d > 0.0f && !withDistance.IsEmpty())
    {
        stats.Sprintf(withDistance.GetText(), powerValue, weightValue, shown, unit.GetText());
        SetString(k_CAR_STATS, stats);
    }
    else if (!shortStats.IsEmpty())
    {
        stats.Sprintf(shortStats.GetText(), powerValue, weightValue);
        SetString(k_CAR_STATS, stats);
    }

    // Each single line starts empty: a missing format leaves its own text
    // empty instead of repeating the line before it.
    KeStringT<unsigned short> line;
    KeStringT<unsigned short> format = Format(k_DISTANCE_FORMAT, "fs");
    if (!format.IsEmpty())
        line.Sprintf(format.GetText(), shown, unit.GetText());
    if (distance)
        *distance = line;
    SetString(k_CAR_DISTANCE, line);
    line.IntDeleteAll();
    format = Format(k_POWER_FORMAT, "u");
    if (!format.IsEmpty())
        line.Sprintf(format.GetText(), powerValue);
    if (power)
        *power = line;
    SetString(k_CAR_POWER, line);
    line.IntDeleteAll();
    format = Format(k_WEIGHT_FORMAT, "u");
    if (!format.IsEmpty())
        line.Sprintf(format.GetText(), weightValue);
    if (weight)
        *weight = line;
    SetString(k_CAR_WEIGHT, line);

    const VehicleDatabase::Car* car = vehicle->GetCarRecord();
    const float p = car ? car->GetPowerToWeight(vehicle->GetSetup()) : 0.0f;
    KeStringT<char> narrow;
    // A car record without power or mass gives no finite figure: it reads 0.
    narrow.Sprintf(k_POWER_TO_WEIGHT_FORMAT, std::isfinite(p) && std::fabs(p) < 2.0e9f ? int(p) : 0);
    stats += Widen(narrow.GetText());
    SetString(k_CAR_STATS, stats);
}
