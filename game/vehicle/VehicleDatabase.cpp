/*
 * Turns the rows of a vehicles table into Car records, with torque curves from an engines table,
 * and answers questions about them: class, unlock state, lookup by hash and lists of opponents.
 * ParseFile runs ReadCar on each row, which fills names, unlock lists, setup, engine and drag,
 * each with a default for a missing column. Power and class are not stored but worked out from the
 * curve and a setup when asked. Open must come before any use of g_pVehicleDatabase, and ParseFile
 * before there are cars to find.
 */
#include "game/vehicle/VehicleDatabase.h"

#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <cstdio>
#include <string>

// Null until Open and again after Close.
VehicleDatabase* g_pVehicleDatabase = nullptr;
std::recursive_mutex VehicleDatabase::ms_safeMutex;

namespace
{
// Used when a car names no engine row: no torque at rest, most of it at a
// tenth of the range and the peak from there on.
const float k_BUILT_IN_CURVE[VehicleDatabase::k_CURVE_POINTS] = {0.0f, 0.7f, 1.0f, 1.0f, 1.0f,
                                                                  1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
// Power to weight, (torque x rpm / 5252) / kg x 1000, at the top of classes D, C, B and A.
const float k_CLASS_BANDS[4] = {185.0f, 200.0f, 220.0f, 240.0f};
// One letter more than there are bands: the last is for cars above the top bound.
const char* const k_CLASS_LETTERS[5] = {"D", "C", "B", "A", "S"};

KeResourceExcel* FindTable(const char* name)
{
    if (!name || !g_pKeResourceManager)
        return nullptr;
    // The folded hash is meant for names in any letter case; the type hash limits the search to
    // Excel tables, which the static cast relies on.
    return static_cast<KeResourceExcel*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(name), KeNameHash(KeResourceExcel::k_TypeName)));
}

// Gives an empty string instead of null, so callers can read the first character or build strings
// without a check.
const char* Text(const KeExcelRow* row, const char* column)
{
    const char* text = row->GetColumnValueAsString(KeNameHash(column), "");
    return text ? text : "";
}

float Float(const KeExcelRow* row, const char* column, float defaultValue)
{
    return row->GetColumnValueAsFloat(KeNameHash(column), defaultValue);
}

int Int(const KeExcelRow* row, const char* column, int defaultValue)
{
    return row->GetColumnValueAsInt(KeNameHash(column), defaultValue);
}

// Each piece between semicolons, exactly as written, becomes its name hash:
// "a; b" gives the hashes of "a" and " b".
void ReadHashList(const char* text, KeCoreArray<unsigned int>& outList)
{
    // Without this an empty cell would add the hash of an empty piece, and a car with no
    // conditions would look as if it had one.
    if (!text || !*text)
        return;
    std::string piece;
    for (const char* c = text;; ++c)
    {
        if (*c == ';' || *c == 0)
        {
            // The end of the text closes a piece just as a semicolon does, so the last name needs
            // no semicolon after it.
            outList.Add(KeNameHash(piece.c_str()));
            piece.clear();
            if (*c == 0)
                break;
        }
        else
        {
            piece += *c;
        }
    }
}

// The first engines row whose name equals engine in any letter case, or null.
const KeExcelRow* FindEngine(const KeResourceExcel* engines, const char* engine)
{
    const KeResourceExcelSheet* sheet = engines ? engines->GetSheet(0) : nullptr;
    if (!sheet || !*engine)
        return nullptr;
    const KeStringT<char> wanted(engine);
    for (unsigned int r = 0; r < sheet->m_rowCount; ++r)
    {
        const KeExcelRow* row = engines->GetRow(0, r);
        // The lengths must agree as well, so that a wanted "V6" cannot settle for a row named "V6
        // Turbo".
        if (row && wanted.CompareCaseInsensitive(Text(row, "engine_name")) &&
            KeStringT<char>::GetLength(Text(row, "engine_name")) == wanted.GetLength())
            return row;
    }
    return nullptr;
}

// Fills the curve as fractions of its peak and keeps the torque apart, so that SetupTorqueCurve
// can multiply them again. A car with an engine row gets the same figures at each difficulty; one
// without gets the built-in curve and its own torque and rpm columns for each difficulty.
void ReadEngine(const KeExcelRow* row, const KeResourceExcel* engines, VehicleDatabase::Car& ioCar)
{
    // The points are appended below, so old ones must go first.
    ioCar.m_torqueCurve.RemoveAll();
    const KeExcelRow* engine = FindEngine(engines, Text(row, "engine"));
    if (!engine)
    {
        static const char* const k_TORQUE[4] = {"easy_torque", "medium_torque", "hard_torque", "expert_torque"};
        static const char* const k_RPM[4] = {"easy_max_rpm", "medium_max_rpm", "hard_max_rpm", "expert_max_rpm"};
        for (unsigned int i = 0; i < VehicleDatabase::k_CURVE_POINTS; ++i)
            ioCar.m_torqueCurve.Add(k_BUILT_IN_CURVE[i]);
        for (unsigned int d = 0; d < VehicleDatabase::k_DIFFICULTY_COUNT; ++d)
        {
            ioCar.m_fTorque[d] = Float(row, k_TORQUE[d], 0.0f);
            ioCar.m_fMaxRpm[d] = Float(row, k_RPM[d], 0.0f);
        }
        return;
    }
    float points[VehicleDatabase::k_CURVE_POINTS];
    float peak = 0.0f;
    for (unsigned int i = 0; i < VehicleDatabase::k_CURVE_POINTS; ++i)
    {
        // The engine's columns are named t0, t1 and so on, one for each curve point.
        const std::string column = "t" + std::to_string(i);
        points[i] = Float(engine, column.c_str(), 0.0f);
        if (points[i] > peak)
            peak = points[i];
    }
    // Brings the highest point to 1: points of 100, 200 and 150 become 0.5, 1 and 0.75, and the
    // 200 goes into the torque below. A row without any positive point gives a flat zero curve
    // instead of a division by zero.
    const float scale = peak > 0.0f ? 1.0f / peak : 0.0f;
    for (unsigned int i = 0; i < VehicleDatabase::k_CURVE_POINTS; ++i)
        ioCar.m_torqueCurve.Add(points[i] * scale);
    // The multiplier comes from the car's row, so cars can share an engine and still differ in
    // torque; the rpm limit is the engine's own.
    const float torque = peak * Float(row, "torque_mul", 1.0f);
    const float maxRpm = Float(engine, "max_rpm", 0.0f);
    for (unsigned int d = 0; d < VehicleDatabase::k_DIFFICULTY_COUNT; ++d)
    {
        ioCar.m_fTorque[d] = torque;
        ioCar.m_fMaxRpm[d] = maxRpm;
    }
}

void ReadSetup(const KeExcelRow* row, VehicleSetup& ioSetup)
{
    ioSetup.SetParamF32(VehicleSetup::k_FINAL_DRIVE, Float(row, "final_drive", 0.0f));
    // One column sets both wings; there is no separate front value.
    const float wing = Float(row, "rear_wing", 0.0f);
    ioSetup.SetParamF32(VehicleSetup::k_FRONT_WING, wing);
    ioSetup.SetParamF32(VehicleSetup::k_REAR_WING, wing);
    // A missing mass becomes 0, and GetPowerToWeight divides by this parameter.
    ioSetup.SetParamF32(VehicleSetup::k_MASS, float(Int(row, "mass", 0)));
    ioSetup.SetParamF32(VehicleSetup::k_INERTIA_X, Float(row, "inertiax", 1.3f));
    // Falls back twice: to the older-style single "inertia" column, then to 1.6.
    ioSetup.SetParamF32(VehicleSetup::k_INERTIA_Y, Float(row, "inertiay", Float(row, "inertia", 1.6f)));
    ioSetup.SetParamF32(VehicleSetup::k_INERTIA_Z, Float(row, "inertiaz", 0.5f));
    ioSetup.SetParamF32(VehicleSetup::k_COM_RATIO, Float(row, "com_ratio", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_COM_HEIGHT, Float(row, "com_height", 0.23f));
    // Only the low eight bits are kept, so 300 becomes 44 and cannot spill into the next channel.
    const unsigned int red = unsigned(Int(row, "red", 0)) & 0xFFu;
    const unsigned int green = unsigned(Int(row, "green", 0)) & 0xFFu;
    const unsigned int blue = unsigned(Int(row, "blue", 0)) & 0xFFu;
    // Red sits in the lowest byte and the top byte is always full: red 255, green 128, blue 0
    // gives 0xFF0080FF.
    ioSetup.m_uColour = red | (green << 8) | (blue << 16) | 0xFF000000u;
    ioSetup.SetParamF32(VehicleSetup::k_FRONT_SUSP_LENGTH, Float(row, "front_susp_len", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_REAR_SUSP_LENGTH, Float(row, "rear_susp_len", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_FRONT_SPRING, Float(row, "front_susp_stiffness", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_REAR_SPRING, Float(row, "rear_susp_stiffness", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_FRONT_CAMBER, Float(row, "front_camber", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_FRONT_TOE, Float(row, "front_toe", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_FRONT_DRIVE_RATIO, Float(row, "drive_ratio", 0.0f));
    ioSetup.SetParamF32(VehicleSetup::k_BRAKE_BIAS, Float(row, "brake_bias", 0.5f));
}

// Expects a freshly made Car, because the unlock hashes are appended to its lists. The order
// matters in two places: the id needs the file name, and the drag along the axes needs the drag
// for each difficulty.
void ReadCar(const KeExcelRow* row, const KeResourceExcel* engines, VehicleDatabase::Car& ioCar)
{
    ioCar.m_displayName = Text(row, "display_name");
    ioCar.m_fileName = Text(row, "filename");
    ioCar.m_audioSetupName = Text(row, "audio_file");
    ioCar.m_lowAudioSetupName = Text(row, "low_audio_file");
    ioCar.m_entityName = Text(row, "entity");
    ioCar.m_outlineEntityName = Text(row, "outlineentity");
    ioCar.m_uTopSpeedMph = unsigned(Int(row, "top_speed", 0));
    ioCar.m_uGearCount = unsigned(Int(row, "num_gears", 0));
    ioCar.m_fHardPointOffset = Float(row, "hardpoint_offset", 0.0f);
    ioCar.m_uTutorial = unsigned(Int(row, "tutorial", 0));
    ioCar.m_fDifficultyMul = Float(row, "difficulty_mul", 1.0f);
    ioCar.m_fSteerSpeed = Float(row, "steerspeed", 0.375f);
    ioCar.m_fHandbrake = Float(row, "handbrake", 2000.0f);
    ReadHashList(Text(row, "track_unlock"), ioCar.m_rallyUnlocks);
    ReadHashList(Text(row, "championship_unlock"), ioCar.m_championshipUnlocks);
    ReadSetup(row, ioCar.m_defaultSetup);
    // This id is what lookups and unlock results use, so renaming a car's file changes its
    // identity.
    ioCar.m_uId = KeNameHash(ioCar.m_fileName.GetText() ? ioCar.m_fileName.GetText() : "");
    ReadEngine(row, engines, ioCar);

    static const char* const k_DRAG[4] = {"easy_drag", "medium_drag", "hard_drag", "expert_drag"};
    // The plain "drag" column is the default for each difficulty, and the last difficulty's value
    // is the default for each axis. A row with only drag 0.4 ends with 0.4 everywhere and counts
    // as uniform.
    const float drag = Float(row, "drag", 0.0f);
    for (unsigned int d = 0; d < VehicleDatabase::k_DIFFICULTY_COUNT; ++d)
        ioCar.m_fDrag[d] = Float(row, k_DRAG[d], drag);
    ioCar.m_fDragXYZ[0] = Float(row, "dragx", ioCar.m_fDrag[3]);
    ioCar.m_fDragXYZ[1] = Float(row, "dragy", ioCar.m_fDrag[3]);
    ioCar.m_fDragXYZ[2] = Float(row, "dragz", ioCar.m_fDrag[3]);
    // Exact comparison is enough here, as axes left to the default hold copies of one value.
    ioCar.m_uDragIsUniform =
        ioCar.m_fDragXYZ[0] == ioCar.m_fDragXYZ[1] && ioCar.m_fDragXYZ[1] == ioCar.m_fDragXYZ[2] ? 1u : 0u;
}
}  // namespace

// The non-zero defaults match those ReadCar uses for missing columns; change both together.
VehicleDatabase::Car::Car()
    : m_uId(0), m_uTopSpeedMph(0), m_uGearCount(0), m_fHardPointOffset(0.0f), m_fHandbrake(2000.0f),
      m_fDifficultyMul(1.0f), m_fSteerSpeed(0.375f), m_uDragIsUniform(1), m_uTutorial(0)
{
    for (unsigned int d = 0; d < k_DIFFICULTY_COUNT; ++d)
    {
        m_fTorque[d] = 0.0f;
        m_fMaxRpm[d] = 0.0f;
        m_fDrag[d] = 0.0f;
    }
    for (float& drag : m_fDragXYZ)
        drag = 0.0f;
}

VehicleDatabase::Car::~Car() {}

// Copies field by field, so a field added to Car must be added here too or it is silently left
// behind in copies.
VehicleDatabase::Car& VehicleDatabase::Car::operator=(const Car& other)
{
    if (this == &other)
        return *this;
    m_fileName = other.m_fileName;
    m_audioSetupName = other.m_audioSetupName;
    m_lowAudioSetupName = other.m_lowAudioSetupName;
    m_displayName = other.m_displayName;
    m_entityName = other.m_entityName;
    m_outlineEntityName = other.m_outlineEntityName;
    m_rallyUnlocks = other.m_rallyUnlocks;
    m_championshipUnlocks = other.m_championshipUnlocks;
    m_uId = other.m_uId;
    m_uTopSpeedMph = other.m_uTopSpeedMph;
    m_uGearCount = other.m_uGearCount;
    m_fHardPointOffset = other.m_fHardPointOffset;
    for (unsigned int d = 0; d < k_DIFFICULTY_COUNT; ++d)
    {
        m_fTorque[d] = other.m_fTorque[d];
        m_fMaxRpm[d] = other.m_fMaxRpm[d];
        m_fDrag[d] = other.m_fDrag[d];
    }
    for (unsigned int i = 0; i < 3; ++i)
        m_fDragXYZ[i] = other.m_fDragXYZ[i];
    m_fHandbrake = other.m_fHandbrake;
    m_fDifficultyMul = other.m_fDifficultyMul;
    m_fSteerSpeed = other.m_fSteerSpeed;
    m_uDragIsUniform = other.m_uDragIsUniform;
    m_torqueCurve = other.m_torqueCurve;
    m_defaultSetup = other.m_defaultSetup;
    m_uTutorial = other.m_uTutorial;
    return *this;
}

void VehicleDatabase::Car::SetupTorqueCurve(KeCoreDataCurve& curve, float torque, float maxRpm,
                                            float& outPeakPower) const
{
    const unsigned int n = m_torqueCurve.GetCount();
    float points[k_CURVE_POINTS];
    // Caps the count at the size of the local buffer; a shorter curve is passed on with the points
    // it has.
    const unsigned int used = n < k_CURVE_POINTS ? n : k_CURVE_POINTS;
    for (unsigned int i = 0; i < used; ++i)
        points[i] = m_torqueCurve[i] * torque;
    curve.Initialise(used, points);
    curve.SetXLimits(0.0f, maxRpm);
    // Power in torque-units x rpm / 5252, the scale the class bands assume.
    // Sampled through the same Catmull-Rom cubic the engine reads, so the
    // peak is the one the car will actually reach between the table points.
    outPeakPower = 0.0f;
    // Samples every 100 rpm from 0, so a limit of 7050 is last sampled at 7000 and the peak is
    // exact only to that step. Counting in whole steps keeps rounding errors from adding up.
    for (unsigned int step = 0;; ++step)
    {
        const float rpm = float(step) * 100.0f;
        // The negated test also ends the loop at once when the limit is not a number, leaving a
        // peak power of 0.
        if (!(rpm <= maxRpm))
            break;
        // A torque of 300 at 7000 rpm gives 300 x 7000 / 5252, about 400.
        const float power = curve.SmoothLookup(rpm) * rpm / 5252.0f;
        if (power > outPeakPower)
            outPeakPower = power;
    }
}

// Uses the torque and rpm of the last difficulty whatever is being played, so a car's class does
// not change with it. The mass comes from the setup passed in, so a changed setup can move the car
// to another class.
float VehicleDatabase::Car::GetPowerToWeight(const VehicleSetup& setup) const
{
    KeCoreDataCurve curve;
    float peak = 0.0f;
    SetupTorqueCurve(curve, m_fTorque[3], m_fMaxRpm[3], peak);
    // A peak of 300 and a mass of 1300 give about 231, which GetClass puts in A: above 220 but not
    // above 240.
    return peak / setup.GetParamF32(VehicleSetup::k_MASS) * 1000.0f;
}

const char* VehicleDatabase::Car::GetClass(const VehicleSetup& setup) const
{
    const float p = GetPowerToWeight(setup);
    for (unsigned int i = 0; i < 4; ++i)
    {
        // Written as "not above" so that not-a-number lands in the first band.
        if (!(p > k_CLASS_BANDS[i]))
            return k_CLASS_LETTERS[i];
    }
    return k_CLASS_LETTERS[4];
}

// One met condition from either list is enough. A car without conditions is open even when there
// is no save, while a car with conditions stays locked until progress can be read.
unsigned int VehicleDatabase::Car::GetIsUnlocked() const
{
    if (m_rallyUnlocks.GetCount() == 0 && m_championshipUnlocks.GetCount() == 0)
        return 1;
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress)
        return 0;
    for (unsigned int i = 0; i < m_rallyUnlocks.GetCount(); ++i)
    {
        const GameSaveDataRally* rally = progress->GetRallyDataFromShortNameHash(m_rallyUnlocks[i]);
        // All bits set is treated as no difficulty completed; any other value, 0 included, unlocks
        // the car.
        if (rally && uint32_t(rally->GetDifficultyCompleted()) != 0xFFFFFFFFu)
            return 1;
    }
    for (unsigned int i = 0; i < m_championshipUnlocks.GetCount(); ++i)
    {
        const GameSaveDataRally* rally = progress->GetRallyDataFromShortNameHash(m_championshipUnlocks[i]);
        // The position must be better than the threshold, not equal to it: with a threshold of 4,
        // third place unlocks and fourth does not. A best time of 0 does not count, however good
        // the position.
        if (rally && rally->m_uBestChampionshipPosition < rally->m_uChampionshipUnlockPosition &&
            rally->m_fBestChampionshipTime > 0.0f)
            return 1;
    }
    return 0;
}

void VehicleDatabase::Open()
{
    // Held over both the test and the creation, so two callers cannot each make a database; a
    // second Open does nothing.
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (!g_pVehicleDatabase)
        g_pVehicleDatabase = new VehicleDatabase();
}

// Ends the life of the cars too, so pointers obtained from GetRandomCars must not be used
// afterwards. Calling it again is harmless, as deleting null does nothing.
void VehicleDatabase::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pVehicleDatabase;
    g_pVehicleDatabase = nullptr;
}

// Appends to the cars already there, so parsing a table twice lists its cars twice. A missing
// vehicles table is reported and leaves the list as it was.
void VehicleDatabase::ParseFile(const char* vehiclesName, const char* enginesName)
{
    const KeResourceExcel* vehicles = FindTable(vehiclesName);
    const KeResourceExcelSheet* sheet = vehicles ? vehicles->GetSheet(0) : nullptr;
    if (!sheet)
    {
        std::fprintf(stderr, "VehicleDatabase: %s is missing; the game has no cars\n",
                     vehiclesName ? vehiclesName : "(no name)");
        return;
    }
    // May be null: each car then takes the built-in curve in ReadEngine.
    const KeResourceExcel* engines = FindTable(enginesName);
    m_cars.GrowTo(m_cars.GetCount() + sheet->m_rowCount);
    for (unsigned int r = 0; r < sheet->m_rowCount; ++r)
    {
        const KeExcelRow* row = vehicles->GetRow(0, r);
        if (!row)
            continue;
        // Made anew for each row, so unlock hashes from one car cannot pile up in the next.
        Car car;
        ReadCar(row, engines, car);
        m_cars.Add(car);
    }
}

// The first match wins when ids repeat. An unknown id gives 0, the same as the first car, so
// callers cannot tell the two apart, and in an empty table 0 is not a valid index.
unsigned int VehicleDatabase::GetCarIndexFromHash(unsigned int id) const
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        if (m_cars[i].m_uId == id)
            return i;
    }
    return 0;
}

const char* VehicleDatabase::GetClassFromIndex(unsigned int index) const
{
    if (index >= m_cars.GetCount())
        return nullptr;
    // Judged with the default setup, not with one the player has changed.
    return m_cars[index].GetClass(m_cars[index].m_defaultSetup);
}

unsigned int VehicleDatabase::GetTutorialCarIndex() const
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        if (m_cars[i].m_uTutorial != 0)
            return i;
    }
    return 0;
}

unsigned int VehicleDatabase::GetUnlockedVehicleHash(unsigned int id) const
{
    // The lookup below would give index 0, which does not exist in an empty table.
    if (m_cars.GetCount() == 0)
        return id;
    if (m_cars[GetCarIndexFromHash(id)].GetIsUnlocked())
        return id;
    // The replacement is the first unlocked car in table order; if none is unlocked the id comes
    // back unchanged, so the result may still be a locked car.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        if (m_cars[i].GetIsUnlocked())
            return m_cars[i].m_uId;
    }
    return id;
}

// Appends to ioCars without clearing it. The entries point into m_cars, so they depend on the
// database staying open, and adding further cars to the table may move what they point at.
void VehicleDatabase::GetRandomCars(unsigned int count, KeCoreArray<const Car*>& ioCars, KeCoreRandom& random,
                                    const Car* exclude) const
{
    // The candidates actually built are counted: an excluded car that is not
    // in the table, or an empty table, must not make the count wrap.
    KeCoreArray<unsigned int> candidates;
    candidates.GrowTo(m_cars.GetCount());
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        // Compared by address, so exclude has to point into this table; a copy of a car excludes
        // nothing.
        if (&m_cars[i] != exclude)
            candidates.Add(i);
    }
    const unsigned int m = count < candidates.GetCount() ? count : candidates.GetCount();
    // Nothing asked for or nobody left: ioCars stays as it was.
    if (m == 0)
        return;
    ioCars.GrowTo(ioCars.GetCount() + m);
    if (m == 1)
    {
        ioCars.Add(&m_cars[candidates[0]]);
        return;
    }
    for (unsigned int k = m; k >= 1; --k)
    {
        // k is at least 1 here, so the remainder is always defined.
        const unsigned int r = random.genrand_u32() % k;
        const unsigned int swap = candidates[k - 1];
        // The drawn entry moves to the end of the range, and the next round's range stops short of
        // it, so no entry is added twice.
        candidates[k - 1] = candidates[r];
        candidates[r] = swap;
        ioCars.Add(&m_cars[candidates[k - 1]]);
    }
}
