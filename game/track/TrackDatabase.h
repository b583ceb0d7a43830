#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeStringT.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"

class KeCoreRandom;
class KeExcelRow;
class KeResourceExcel;
struct TrackGenSplineParams;
struct TrackGenParameters;

// Every rally of the game and, inside each, its stages, read once at start
// from the rallies table ("database.excel.rallys.xls", one row per rally) and
// the tracks workbook ("database.excel.tracks.xls", one worksheet per rally,
// one row per stage). A stage row may name a base row anywhere in the
// workbook: the base row is read first and the stage's own row overrides it.
//
// Singleton g_pTrackDatabase: Open and Close hold ms_safeMutex; ParseFile runs
// once on the game thread while the databases open, after the style and
// lighting databases are filled (stage rows resolve against both). Afterwards
// it is read without locks by the game thread, and the stage records also by
// the track-load and stage-preview threads.
class TrackDatabase
{
public:
    // One stage as the game plays it: names and ids, generator inputs, game
    // type, weather, lighting and sky, goals per difficulty and laps. Copied
    // field by field (the lighting pointer is shared, not owned).
    class Stage
    {
    public:
        Stage();
        Stage(const Stage& other) = default;
        Stage& operator=(const Stage& other) = default;
        // Removes the display name's dynamic string (the stage id) from the UI.
        ~Stage();

        // Builds the display name from the game type and registers it with the
        // UI under the stage id.
        void UpdateName() const;

        void SetSurfaceSet(const KeStringT<char>& name) { m_surfaceSet = name; }
        void SetRoadSet(const KeStringT<char>& name) { m_roadSet = name; }
        void SetRoadSet2(const KeStringT<char>& name) { m_roadSet2 = name; }
        void SetRumbleSet(const KeStringT<char>& name) { m_rumbleSet = name; }
        void SetFenceSet(const KeStringT<char>& name) { m_fenceSet = name; }
        void SetCornerRunoffSet(const KeStringT<char>& name) { m_cornerRunoffSet = name; }
        void SetTerrainSet(const KeStringT<char>& name) { m_terrainSet = name; }
        void SetCornerSet(const KeStringT<char>& name) { m_cornerSet = name; }
        void SetSignSet(const KeStringT<char>& name) { m_signSet = name; }

        // Sets the length (metres), the looped flag and the split distances;
        // an authored centre line gives its own length and loop flag instead.
        void SetLength(float length, unsigned int looped);
        float GetLengthPreStart() const { return m_fLengthPreStart; }
        // 0 on a looped stage.
        float GetLengthPostFinish() const { return m_looped ? 0.0f : m_fLengthPostFinish; }
        // The goal time (seconds) of a difficulty: the first goal above 0 from
        // that difficulty up (a difficulty above 3 counts as 0), plus the time
        // adjustment when addAdjust is set, divided by divisor when it is above
        // 0; 0 when no goal is above 0.
        float GetTimeFromDifficulty(unsigned int difficulty, float divisor, unsigned int addAdjust) const;
        // A difficulty above 3 reads difficulty 0.
        unsigned int GetPosFromDifficulty(unsigned int difficulty) const;
        unsigned int GetFuelCostFromDifficulty(unsigned int difficulty) const;
        // Empties values (keeping its storage) and appends wiggliness 1 to 4.
        void GetWigglinessParams(KeCoreArray<float>& values) const;
        // 1 when a ghost may go with the stage's scores: at most one lap, not looped.
        unsigned int GetGhostAllowed() const { return (m_numLaps <= 1 && !m_looped) ? 1u : 0u; }

        // The centre line's inputs: a random layout from the stage's values,
        // or the given points of an authored ".aitrack." or ".spline." resource,
        // and the height map the stage names. coarse (the stage preview) spaces
        // sampled points further apart on long curves. Reads only the record and
        // loaded resources; the same stage always gives the same parameters.
        void SetupTrackGenSplineParams(TrackGenSplineParams& params, unsigned int coarse) const;
        // Every generator input, from the stage, its two road styles and its
        // corner run-off style (may be null).
        void SetupTrackGenParams(TrackGenParameters& params, const StyleDatabase::RoadStyle& road,
                                 const StyleDatabase::RoadStyle& secondRoad,
                                 const StyleDatabase::CornerRunoffStyle* cornerRunoff) const;

        KeStringT<char> m_name;                       // "Stage %i", 1-based
        mutable KeStringT<unsigned short> m_displayName;
        unsigned int m_rowIndex = 0;
        unsigned int m_stageId = 0;                   // hash of "RALLY %s STAGE %i"
        unsigned int m_rallyId = 0;
        unsigned int m_seed = 0;
        float m_fRotation = 0.0f;
        float m_fTerrainHeight = 0.0f;
        float m_fDistTrackMaxHeight = 30.0f;
        float m_fDistTrackMinHeight = 30.0f;
        float m_fDistTerrainMaxHeight = 20.0f;
        float m_fDistTerrainMinHeight = 20.0f;
        float m_fTrackHeight = 0.0f;
        float m_fTrackHeightOffset = 0.0f;
        float m_fLengthPreStart = 100.0f;             // metres of road before the start line
        float m_fLength = 1000.0f;                    // metres, start to finish (one lap when looped)
        float m_fSplitDistances[3] = {0.0f, 0.0f, 0.0f}; // metres along the generated road
        unsigned int m_numSplits = 3;
        float m_fLengthPostFinish = 100.0f;           // metres of road after the finish line
        float m_fWidth = 8.0f;
        float m_fRunoff = 5.0f;
        float m_fWiggliness[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        float m_fRatioStraight = 0.0f;
        float m_fRatioSharp = 0.5f;
        float m_fTrackTerrainHeightBlendDistance = 16.0f;
        float m_fGullyHeightVariance = 0.0f;
        float m_fTrackTerrainMinHeightOffset = 0.0f;
        float m_fTrackTerrainMaxHeightOffset = 0.0f;
        float m_fWidthRandom = 0.0f;
        float m_fCamberFrequency = 1.0f;
        float m_fCamberMaxHeightOffset = 0.0f;
        float m_fBumpFrequency = 1.0f;
        float m_fBumpMaxHeightOffset = 0.0f;
        float m_fBumpForceLength = 0.0f;
        float m_fWaterLevel = 0.0f;                   // metres above the lowest road vertex; 0 no water
        float m_fGradientMul = 0.0f;
        float m_fGradientAngle = 0.0f;
        unsigned int m_surfaceChanges = 0;
        unsigned int m_heightSeed = 0;
        float m_fHeightMapScale = 4.0f;
        float m_fHeightBumpScale = 0.0f;
        float m_fAILevels[4] = {0.8f, 0.8f, 0.8f, 0.8f};
        float m_fGoalTimes[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // seconds; 0 none
        unsigned int m_goalPositions[4] = {3, 2, 1, 1};
        unsigned int m_fuelCosts[4] = {1, 1, 1, 1};
        float m_fTimeAdjust = 0.0f;                   // seconds
        float m_fStartAngle = 45.0f;
        float m_fLightDirectionDeg = -1.0f;           // replaces the lighting's heading when not negative
        float m_fHillBorderWidth = 2.0f;
        float m_fHillBorderWidthDelta = 5.0f;
        unsigned int m_hasAGoal = 1;
        unsigned int m_trophy = 0;                    // stage selection shows a trophy once its goal is won
        unsigned int m_reverse = 0;
        unsigned int m_looped = 0;
        KeStringT<char> m_surfaceSet;
        KeStringT<char> m_roadSet;
        KeStringT<char> m_roadSet2;
        KeStringT<char> m_rumbleSet;
        KeStringT<char> m_fenceSet;
        KeStringT<char> m_cornerRunoffSet;
        KeStringT<char> m_terrainSet;
        KeStringT<char> m_cornerSet;
        KeStringT<char> m_signSet;
        KeStringT<char> m_skyDome;
        LightingDatabase::LightingDef* m_pLighting = nullptr;
        unsigned int m_weather = 0;                   // StyleDatabase::eWeatherType
        unsigned int m_gameType = 0;                  // StateModeTypes::eGameType
        unsigned int m_typeOrdinal = 0;               // 1-based among the database's stages of the type
        unsigned int m_falloffDropSeed = 0;
        int m_falloffDropNum = 0;
        float m_fFalloffDropOffset = 0.0f;
        float m_fFalloffLeftOffset = 0.0f;
        float m_fFalloffRightOffset = 0.0f;
        float m_fSteepBlendStartAngle = 12.0f;
        float m_fSteepBlendSecond = 10.0f;            // no column sets it
        float m_fCPMin = 55.0f;                       // metres between generated control points
        float m_fCPMax = 130.0f;
        float m_fGradMax = 0.1f;
        float m_fCornerRunoffMax = 0.0f;              // corner run-off on when above 0
        unsigned int m_numLaps = 3;
        KeStringT<char> m_spline;                     // authored centre line; empty for a random layout
        KeStringT<char> m_heightMap;                  // height-map resource; empty for none
    };

    // One rally: its names, ids, links, map colours and stages.
    class Zorav
    {
    public:
        Zorav();
        Zorav(const Zorav& other) = default;
        Zorav& operator=(const Zorav& other) = default;
        // Removes the rally's dynamic string (the rally id) from the UI.
        ~Zorav();

        unsigned int GetId() const { return m_name.GetHash(); }
        unsigned int GetShortNameHash() const { return m_shortName.GetHash(); }

        KeStringT<char> m_name;
        KeStringT<char> m_shortName;
        KeStringT<char> m_globeLocator;
        KeStringT<char> m_crossLocator;
        KeStringT<char> m_skillLocator;
        KeStringT<char> m_pinboardTextureName;
        KeStringT<char> m_spareText;                  // the "notes" column; nothing reads it
        unsigned int m_flagTextureId = 0;
        unsigned int m_uiFlagId = 0;
        unsigned int m_backgroundId = 0;
        float m_fTotalLength = 0.0f;                  // metres
        KeCoreColourU8T<0, 1, 2, 3> m_mapColours[4];
        KeCoreArray<Stage> m_stages;
        unsigned int m_rallyToUnlock = 0;             // short-name hash
        unsigned int m_nextRally = 0;                 // short-name hash
        unsigned int m_descriptionId = 0;
        unsigned int m_unlockingChampionship = 0;     // short-name hash
        unsigned int m_championshipPosition = 0xFFFFFFFFu;
        float m_fChampionshipTimeDelta = 3.0f;
        float m_fChampionshipTimePower = 1.0f;
        unsigned int m_active = 1;
        unsigned int m_tutorial = 0;
        unsigned int m_online = 1;
    };

    static void Open();
    static void Close();

    // Fills the database from the two named table resources (call once). A
    // missing table leaves it empty (reported once on standard error).
    void ParseFile(const char* ralliesName, const char* tracksName);

    unsigned int GetNumRallies() const { return m_rallies.GetCount(); }
    const Zorav& GetRally(unsigned int index) const { return m_rallies[index]; }
    // The developer stage editor and its stage files change stage records in
    // place; game thread, while no track or stage card reads the rally.
    Zorav& GetRallyForEdit(unsigned int index) { return m_rallies[index]; }
    // Stages of a game type in the whole database.
    unsigned int GetStageCount(unsigned int gameType) const { return gameType < 15 ? m_stageCounts[gameType] : 0u; }

    // The first rally whose id is id, or null.
    const Zorav* GetRallyFromHash(unsigned int id) const;
    // The first rally whose short-name hash is id (its index in *outIndex, which
    // is set to 0 first), or null.
    const Zorav* GetRallyFromShortNameHash(unsigned int id, unsigned int* outIndex) const;
    // Appends every rally's short name, in rally order; names is not cleared.
    void GetRallyShortNames(KeCoreArray<KeStringT<char> >& names) const;
    // The first tutorial rally's index, or 0xFFFFFFFF.
    unsigned int GetTutorialRallyId() const;
    // A rally drawn evenly among the active, non-tutorial rallies with stages
    // (with skipSkill, also not starting with a skill challenge); 0 when none.
    unsigned int GetRandomActiveRallyId(KeCoreRandom& random, unsigned int skipSkill) const;
    // index's next rally; index itself without a link, 0 when the link names no rally.
    unsigned int GetNextRally(unsigned int index) const;
    // The first rally whose next rally is index; index itself when none.
    unsigned int GetPrevRally(unsigned int index) const;
    unsigned int GetHasNextRally(unsigned int index) const { return GetNextRally(index) != index ? 1u : 0u; }
    unsigned int GetHasPrevRally(unsigned int index) const { return GetPrevRally(index) != index ? 1u : 0u; }

    // Parses "%i,%i,%i" into red, green and blue, alpha 255; a null text, or
    // one that does not hold three integers, leaves the colour as it was.
    static void ConvertColour(KeCoreColourU8T<0, 1, 2, 3>& ioColour, const char* text);

    // The default, in kilometres, of the road before the start and after the
    // finish when a stage row leaves them empty; the product setup sets it
    // before the tables are read.
    static float ms_fDistancePrePostStartFinish;
    static KeCoreMutex ms_safeMutex;

    // The columns the stage reads have found, kept for the next rows of a sheet.
    struct ColumnMemo;

private:
    TrackDatabase();
    ~TrackDatabase();
    TrackDatabase(const TrackDatabase&) = delete;
    TrackDatabase& operator=(const TrackDatabase&) = delete;

    void ReadRally(Zorav& rally, const KeExcelRow& row);
    void ReadStage(const Zorav& rally, const KeResourceExcel& tracks, unsigned int sheet, unsigned int rowIndex,
                   Stage& outStage, ColumnMemo& columns);

    KeCoreArray<Zorav> m_rallies;
    unsigned int m_stageCounts[15];
};

extern TrackDatabase* g_pTrackDatabase;
