/*
 * Turns a table of lighting rows into named definitions and lets tuning edits reach the running
 * stage. ParseFile puts a built-in entry at index 0, adds the table rows behind it and then
 * registers the fields of each definition by address. An edit therefore writes straight into the
 * stored definition, and the callbacks only tell the listener to re-apply it. GetLighting searches
 * the same array and falls back on index 0.
 */
#include "game/track/LightingDatabase.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceExcel.h"
#include "game/track/TrackResourceLookup.h"

#include <cstdio>

LightingDatabase* g_pLightingDatabase = nullptr;
KeCoreMutex LightingDatabase::ms_safeMutex;

namespace
{
const char k_PREFIX[] = "Game/Lighting";

// The context is ignored, so an edit to a definition that is not the current one also reaches the
// listener. Without a database or a listener the edit stays in the definition and nothing is
// notified.
void LightingChanged(void*)
{
    if (g_pLightingDatabase && g_pLightingDatabase->GetListener())
        g_pLightingDatabase->GetListener()->OnLightingChanged();
}

// The cast relies on Expose registering this callback with the LightingDef itself as context; the
// two must be changed together.
void LightingSet(void* context)
{
    if (!g_pLightingDatabase || !g_pLightingDatabase->GetListener())
        return;
    g_pLightingDatabase->GetListener()->OnLightingSet(static_cast<LightingDatabase::LightingDef*>(context));
    // The listener may have let go while it switched.
    if (g_pLightingDatabase->GetListener())
        g_pLightingDatabase->GetListener()->OnLightingChanged();
}

// Maps a whole-number cell to a colour fraction: 51 gives 0.2 and 255 gives 1. There is no clamp,
// so 510 would give 2.
float Channel(const KeExcelRow* row, const char* column)
{
    return float(row->GetColumnValueAsInt(KeNameHashConst(column), 0)) / 255.0f;
}
}  // namespace

// Adding and removing run through the same calls, so a new entry here is also withdrawn by the
// destructor. Both runs must build the same group, for example "Game/Lighting/default", so m_name
// may not change in between.
void LightingDatabase::LightingDef::Expose(const char* prefix, unsigned int flags)
{
    KeExposedVarsManager* vars = KeExposedVarsManager::GetInstance();
    if (!vars)
        return;
    KeStringT<char> group(prefix);
    group += "/";
    group += m_name;
    // Points into group, which must stay unmodified until the last call below.
    const char* g = group.GetText();
    vars->ExposeGap(g, "Headlight", flags, nullptr, nullptr);
    vars->ExposeF32(g, "HeadlightIntensity", &m_fHeadlightIntensity, 0.0f, 1.0f, 0.01f, flags, &LightingChanged,
                    this, nullptr);
    vars->ExposeGap(g, "Ambient", flags, nullptr, nullptr);
    vars->ExposeF32(g, "AmbIntensity", &m_fAmbientIntensity, 0.0f, 2.0f, 0.01f, flags, &LightingChanged, this,
                    nullptr);
    vars->ExposeRGBf(g, "AmbCol", &m_ambientColour, flags, &LightingChanged, this, nullptr);
    vars->ExposeGap(g, "Direction", flags, &LightingChanged, this);
    vars->ExposeRGBf(g, "DirCol", &m_directionalColour, flags, &LightingChanged, this, nullptr);
    vars->ExposeF32(g, "DirIntensity", &m_fDirectionalIntensity, 0.0f, 2.0f, 0.01f, flags, &LightingChanged, this,
                    nullptr);
    vars->ExposeF32(g, "DirHeading", &m_fDirectionalHeadingDeg, 0.0f, 360.0f, 1.0f, flags, &LightingChanged, this,
                    nullptr);
    vars->ExposeF32(g, "DirPitch", &m_fDirectionalPitchDeg, 0.0f, 90.0f, 0.1f, flags, &LightingChanged, this,
                    nullptr);
    vars->ExposeGap(g, "Set As Current", flags, &LightingChanged, this);
    vars->ExposeFunction(g, "Set on Track", &LightingSet, this, flags, nullptr, nullptr);
}

void LightingDatabase::Open()
{
    KeCoreMutexLock lock(ms_safeMutex);
    if (!g_pLightingDatabase)
        g_pLightingDatabase = new LightingDatabase();
}

// Clearing the pointer makes later tuning callbacks return early. A second Close deletes null,
// which does nothing.
void LightingDatabase::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    delete g_pLightingDatabase;
    g_pLightingDatabase = nullptr;
}

LightingDatabase::~LightingDatabase()
{
    // The entries hold addresses inside m_definitions, so they go while the array still exists.
    for (unsigned int i = 0; i < m_definitions.GetCount(); ++i)
        m_definitions[i].Expose(k_PREFIX, 1);
}

void LightingDatabase::ParseFile(const char* tableName)
{
    // Keeps the struct's own defaults, such as ambient 0.4 and directional 0.6, so a stage has
    // light even without a table.
    LightingDef builtIn;
    builtIn.m_name = "default";
    m_definitions.Add(builtIn);

    KeResourceExcel* table = FindTrackResource<KeResourceExcel>(tableName);
    const KeResourceExcelSheet* sheet = table ? table->GetSheet(0) : nullptr;
    if (!sheet)
        std::fprintf(stderr, "LightingDatabase: %s is missing; every stage lights as \"default\"\n",
                     tableName ? tableName : "(no name)");
    if (sheet)
    {
        m_definitions.GrowTo(m_definitions.GetCount() + sheet->m_rowCount);
        for (unsigned int r = 0; r < sheet->m_rowCount; ++r)
        {
            const KeExcelRow* row = table->GetRow(0, r);
            // A missing cell reads as 0, not as the built-in's value: the table
            // states every value it wants.
            LightingDef def;
            def.m_name = row->GetColumnValueAsString(KeNameHashConst("name"), nullptr);
            def.m_fHeadlightIntensity = row->GetColumnValueAsFloat(KeNameHashConst("headlight_intensity"), 0.0f);
            def.m_fAmbientIntensity = row->GetColumnValueAsFloat(KeNameHashConst("amb_intensity"), 0.0f);
            def.m_fDirectionalIntensity = row->GetColumnValueAsFloat(KeNameHashConst("dir_intensity"), 0.0f);
            def.m_fDirectionalPitchDeg = row->GetColumnValueAsFloat(KeNameHashConst("dir_tilt_up"), 0.0f);
            def.m_fDirectionalHeadingDeg = row->GetColumnValueAsFloat(KeNameHashConst("dir_yaw"), 0.0f);
            def.m_night = row->GetColumnValueAsInt(KeNameHashConst("isnight"), 0);
            def.m_lightning = row->GetColumnValueAsInt(KeNameHashConst("lightning"), 0);
            // Colour cells are 0 to 255 while the intensities above are used unscaled; alpha is
            // fixed at 1.
            def.m_directionalColour = KeCoreColourF32T<0, 1, 2, 3>(
                Channel(row, "dir_red"), Channel(row, "dir_green"), Channel(row, "dir_blue"), 1.0f);
            def.m_ambientColour = KeCoreColourF32T<0, 1, 2, 3>(Channel(row, "amb_red"), Channel(row, "amb_green"),
                                                               Channel(row, "amb_blue"), 1.0f);
            m_definitions.Add(def);
        }
    }
    // Registration waits for the last Add, because growing the array could move the definitions
    // away from the registered addresses.
    for (unsigned int i = 0; i < m_definitions.GetCount(); ++i)
        m_definitions[i].Expose(k_PREFIX, 0);
}

// The built-in comes first, so a table row also called "default", in whatever case, is not found
// by name. The result is writable although the method is const.
LightingDatabase::LightingDef* LightingDatabase::GetLighting(const KeStringT<char>& name) const
{
    if (m_definitions.GetCount() == 0)
        return nullptr;
    for (unsigned int i = 0; i < m_definitions.GetCount(); ++i)
    {
        if (m_definitions[i].m_name.CompareCaseInsensitive(name.GetText()))
            return const_cast<LightingDef*>(&m_definitions[i]);
    }
    return const_cast<LightingDef*>(&m_definitions[0]);
}
