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
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataTables.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cmath>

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
    if (!vehicle)
    {
        const KeStringT<unsigned short> empty;
        for (unsigned int id : {k_GARAGE_TOP_SPEED, k_GARAGE_COM_HEIGHT, k_GARAGE_FRONT_HEIGHT, k_GARAGE_REAR_HEIGHT,
                                k_GARAGE_UNLOCK_TEXT})
            SetString(id, empty);
        return;
    }
    const unsigned int metric = Metric();
    KeStringT<unsigned short> text;
    KeStringT<unsigned short> format = Format(k_GARAGE_TOP_SPEED, "ds");
    if (!format.IsEmpty())
    {
        const float mph = vehicle->GetTopSpeedMPH();
        const KeStringT<unsigned short> unit = Text(metric ? k_UNIT_KMH : k_UNIT_MPH);
        text.Sprintf(format.GetText(), int(metric ? mph * k_MPH_TO_KMH : mph), unit.GetText());
    }
    SetString(k_GARAGE_TOP_SPEED, text);
    format = Format(k_GARAGE_COM_HEIGHT, "f");
    const float heights[3] = {vehicle->GetCOMTransform().r[3].y, vehicle->GetFrontSuspRestHeight(),
                              vehicle->GetRearSuspRestHeight()};
    const unsigned int heightIds[3] = {k_GARAGE_COM_HEIGHT, k_GARAGE_FRONT_HEIGHT, k_GARAGE_REAR_HEIGHT};
    for (unsigned int i = 0; i < 3; ++i)
    {
        text.IntDeleteAll();
        if (!format.IsEmpty())
            text.Sprintf(format.GetText(), double(heights[i] * 100.0f));
        SetString(heightIds[i], text);
    }
    KeStringT<unsigned short> scratch;
    GetStatsString(vehicle, scratch, nullptr, nullptr, nullptr);

    const VehicleDatabase::Car* car = vehicle->GetCarRecord();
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
        SetString(k_GARAGE_UNLOCK_TEXT, text);
        SetString(k_GARAGE_CAR_CLASS, Widen(car->GetClass(vehicle->GetSetup())));
    }
    else
    {
        SetString(k_GARAGE_UNLOCK_TEXT, text);
    }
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
