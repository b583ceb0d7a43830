#include "game/debug/StageTableFile.h"

#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeFileManager.h"
#include "game/flow/StateModeTypes.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Stage = TrackDatabase::Stage;

const char k_TRACK_DIR[] = "/tracks32/";
// FormatStage ends each line with this, but FindLineEnd tests for the same two characters itself,
// so a change here needs one there too.
const char k_LINE_END[] = "\r\n";

// The kind picks the conversion in both AppendField and ApplyField, and also the type the
// accessor's untyped pointer is cast to. A new kind needs a case in both, and in TextOf if it
// holds text; otherwise it falls into their default branches, which write text and read a float.
enum eKind : unsigned int
{
    KIND_TYPE,      // game type by name
    KIND_EMPTY,     // written empty, ignored on reading
    KIND_FLOAT,     // "%f"
    KIND_KM,        // metres in the record, kilometres in the file
    KIND_LIGHTING,  // the lighting definition's name
    KIND_SKY,       // the sky's name, copied
    KIND_WEATHER,   // weather by name
    KIND_UINT,      // "%i" of the 32 bits, so the top bit reads back
    KIND_INT,       // a signed count
    KIND_TEXT,      // a style or set name
    KIND_GOAL_TIME, // the per-difficulty kinds index the record's arrays
    KIND_GOAL_POS,
    KIND_AI_LEVEL,
};

// In the single-value layout one number goes to all four difficulties.
const unsigned int k_ALL_DIFFICULTIES = 4;

// One column of the file. Its position in the layout is its position on the line, so inserting,
// removing or moving an entry shifts every later column of the files already written.
struct Field
{
    // Used in messages and returned by GetFieldName; it never reaches the file.
    const char* m_name;
    eKind m_kind;
    // Accepted on reading, in the file's units; anything else keeps the field.
    double m_min;
    double m_max;
    // The record's storage (the first element for the per-difficulty kinds).
    void* (*m_get)(Stage&);
    // The array element, 0 to 3, for a per-difficulty column; k_ALL_DIFFICULTIES for a goal or AI
    // column of the single-value layout; 0 for the rest, where it selects the member itself.
    unsigned int m_difficulty;
};

// The range spans both spellings of a 32-bit value: the signed one AppendInt writes and the
// unsigned one a person may type. So -1 and 4294967295 are both accepted and store the same bits.
// A double holds each of these integers exactly.
const double k_ANY_U32_MIN = -2147483648.0;
const double k_ANY_U32_MAX = 4294967295.0;
// Plain generator floats: wide enough for any authored value, narrow enough
// that no size or count derived from one runs away.
const double k_WIDE = 100000.0;

// Makes a captureless lambda, which converts to the plain function pointer in Field. The member's
// type is lost in the void*, so the compiler cannot notice a kind that does not fit the member;
// each table entry has to pair them correctly.
#define KE_STAGE(member) [](Stage& s) -> void* { return &s.member; }

// Fields 0 to 63, shared by both layouts.
const Field k_COMMON_FIELDS[] = {
    {"GameType", KIND_TYPE, 0, 0, nullptr, 0},
    {"(unused 1)", KIND_EMPTY, 0, 0, nullptr, 0},
    {"(unused 2)", KIND_EMPTY, 0, 0, nullptr, 0},
    {"Length", KIND_KM, 0.0, 100.0, KE_STAGE(m_fLength), 0},
    {"Lighting", KIND_LIGHTING, 0, 0, nullptr, 0},
    {"Light Direction", KIND_FLOAT, -3600.0, 3600.0, KE_STAGE(m_fLightDirectionDeg), 0},
    {"SkyDome", KIND_SKY, 0, 0, KE_STAGE(m_skyDome), 0},
    {"Weather", KIND_WEATHER, 0, 0, nullptr, 0},
    {"Seed", KIND_UINT, k_ANY_U32_MIN, k_ANY_U32_MAX, KE_STAGE(m_seed), 0},
    // Control points closer than a few metres would multiply without bound.
    {"CP Min Gap", KIND_FLOAT, 5.0, 1000.0, KE_STAGE(m_fCPMin), 0},
    {"CP Max Gap", KIND_FLOAT, 5.0, 1000.0, KE_STAGE(m_fCPMax), 0},
    {"Gradient Max", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fGradMax), 0},
    {"Rotation", KIND_FLOAT, -3600.0, 3600.0, KE_STAGE(m_fRotation), 0},
    {"Reverse", KIND_UINT, k_ANY_U32_MIN, k_ANY_U32_MAX, KE_STAGE(m_reverse), 0},
    {"Looped", KIND_UINT, k_ANY_U32_MIN, k_ANY_U32_MAX, KE_STAGE(m_looped), 0},
    {"StartDist", KIND_KM, 0.0, 100.0, KE_STAGE(m_fLengthPreStart), 0},
    {"Width", KIND_FLOAT, 0.0, 1000.0, KE_STAGE(m_fWidth), 0},
    {"Random Width", KIND_FLOAT, 0.0, 1000.0, KE_STAGE(m_fWidthRandom), 0},
    {"Wiggliness1", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fWiggliness[0]), 0},
    {"Wiggliness2", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fWiggliness[1]), 0},
    {"Wiggliness3", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fWiggliness[2]), 0},
    {"Wiggliness4", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fWiggliness[3]), 0},
    {"HeightSeed", KIND_UINT, k_ANY_U32_MIN, k_ANY_U32_MAX, KE_STAGE(m_heightSeed), 0},
    {"HeightMapScale", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fHeightMapScale), 0},
    {"HeightBumpScale", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fHeightBumpScale), 0},
    {"TerrainHeight", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fTerrainHeight), 0},
    {"TrackHeight", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fTrackHeight), 0},
    {"DistTrackHeightMin", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fDistTrackMinHeight), 0},
    {"DistTrackHeightMax", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fDistTrackMaxHeight), 0},
    {"DistanceTerrainHeightMin", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fDistTerrainMinHeight), 0},
    {"DistanceTerrainHeightMax", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fDistTerrainMaxHeight), 0},
    {"TrackHeightOffset", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fTrackHeightOffset), 0},
    {"WaterLevel", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fWaterLevel), 0},
    {"Gradient", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fGradientMul), 0},
    {"GradientAngle", KIND_FLOAT, -3600.0, 3600.0, KE_STAGE(m_fGradientAngle), 0},
    {"Runoff", KIND_FLOAT, -1000.0, 1000.0, KE_STAGE(m_fRunoff), 0},
    {"CamberFreq", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fCamberFrequency), 0},
    {"CamberHeight", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fCamberMaxHeightOffset), 0},
    {"BumpFreq", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fBumpFrequency), 0},
    {"BumpHeight", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fBumpMaxHeightOffset), 0},
    {"BumpForceLength", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fBumpForceLength), 0},
    {"RatioStraight", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fRatioStraight), 0},
    {"RatioSharp", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fRatioSharp), 0},
    {"CameraAngle", KIND_FLOAT, -3600.0, 3600.0, KE_STAGE(m_fStartAngle), 0},
    {"TerrainSet", KIND_TEXT, 0, 0, KE_STAGE(m_terrainSet), 0},
    {"RoadDef", KIND_TEXT, 0, 0, KE_STAGE(m_roadSet), 0},
    {"RoadDef2", KIND_TEXT, 0, 0, KE_STAGE(m_roadSet2), 0},
    {"RumbleStripDef", KIND_TEXT, 0, 0, KE_STAGE(m_rumbleSet), 0},
    {"SurfaceDef", KIND_TEXT, 0, 0, KE_STAGE(m_surfaceSet), 0},
    {"SignSet", KIND_TEXT, 0, 0, KE_STAGE(m_signSet), 0},
    {"CornerSet", KIND_TEXT, 0, 0, KE_STAGE(m_cornerSet), 0},
    {"SteepTextureStartAngle", KIND_FLOAT, -3600.0, 3600.0, KE_STAGE(m_fSteepBlendStartAngle), 0},
    // Each change is a pass of the generator's surface blend.
    {"SurfaceChanges", KIND_UINT, 0.0, 1000.0, KE_STAGE(m_surfaceChanges), 0},
    {"GullyMinOffset", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fTrackTerrainMinHeightOffset), 0},
    {"GullyMaxOffset", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fTrackTerrainMaxHeightOffset), 0},
    {"GullyBlendDistance", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fTrackTerrainHeightBlendDistance), 0},
    {"GullyHeightVariance", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fGullyHeightVariance), 0},
    {"BorderWidth", KIND_FLOAT, -1000.0, 1000.0, KE_STAGE(m_fHillBorderWidth), 0},
    {"BorderWidthDelta", KIND_FLOAT, -1000.0, 1000.0, KE_STAGE(m_fHillBorderWidthDelta), 0},
    {"FallOffSeed", KIND_UINT, k_ANY_U32_MIN, k_ANY_U32_MAX, KE_STAGE(m_falloffDropSeed), 0},
    {"FallOffNumChanges", KIND_INT, -1000.0, 1000.0, KE_STAGE(m_falloffDropNum), 0},
    {"FallOffOffset", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fFalloffDropOffset), 0},
    {"FallOffLeftOffset", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fFalloffLeftOffset), 0},
    {"FallOffRightOffset", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fFalloffRightOffset), 0},
};

// The three goal entries are templates: BuildLayout copies them and sets the difficulty, and in
// the per-difficulty layout the name as well. Their accessors give element 0, from which FloatAt
// and UintAt index the other difficulties.
const Field k_GOAL_TIME = {"GoalTime", KIND_GOAL_TIME, 0.0, k_WIDE, KE_STAGE(m_fGoalTimes[0]), 0};
const Field k_GOAL_POS = {"GoalPos", KIND_GOAL_POS, k_ANY_U32_MIN, k_ANY_U32_MAX, KE_STAGE(m_goalPositions[0]), 0};
const Field k_AI_LEVEL = {"AIDifficulty", KIND_AI_LEVEL, -k_WIDE, k_WIDE, KE_STAGE(m_fAILevels[0]), 0};

// The fields after the goals, shared by both layouts.
const Field k_TAIL_FIELDS[] = {
    {"HasGoal", KIND_UINT, k_ANY_U32_MIN, k_ANY_U32_MAX, KE_STAGE(m_hasAGoal), 0},
    {"NumLaps", KIND_UINT, 0.0, 1000.0, KE_STAGE(m_numLaps), 0},
    {"BorderFenceDef", KIND_TEXT, 0, 0, KE_STAGE(m_fenceSet), 0},
    {"CornerRunoffDef", KIND_TEXT, 0, 0, KE_STAGE(m_cornerRunoffSet), 0},
    {"CornerRunoffDist", KIND_FLOAT, -1000.0, 1000.0, KE_STAGE(m_fCornerRunoffMax), 0},
    {"TimeAdjust", KIND_FLOAT, -k_WIDE, k_WIDE, KE_STAGE(m_fTimeAdjust), 0},
    // Metres, as stored.
    {"EndDist", KIND_FLOAT, 0.0, k_WIDE, KE_STAGE(m_fLengthPostFinish), 0},
};

#undef KE_STAGE

// The position in each of these arrays is the difficulty index used in the stage record, so Easy
// is element 0 and Expert element 3.
const char* const k_DIFFICULTY_TIME_NAMES[4] = {"EasyTime", "MediumTime", "HardTime", "ExpertTime"};
const char* const k_DIFFICULTY_POS_NAMES[4] = {"EasyPos", "MediumPos", "HardPos", "ExpertPos"};
const char* const k_DIFFICULTY_AI_NAMES[4] = {"EasyAIDifficulty", "MediumAIDifficulty", "HardAIDifficulty",
                                             "ExpertAIDifficulty"};

// Joins the common fields, the goal fields and the tail. The single-value layout has 64 + 3 + 7 =
// 74 fields, the per-difficulty one 64 + 12 + 7 = 83, which is how ParseRally can tell a line of
// the wrong layout by its count alone.
std::vector<Field> BuildLayout(unsigned int perDifficulty)
{
    std::vector<Field> fields(std::begin(k_COMMON_FIELDS), std::end(k_COMMON_FIELDS));
    if (perDifficulty)
    {
        // kinds and names run in parallel: entry k of one belongs to entry k of the other, so they
        // have to be reordered together.
        const Field* kinds[3] = {&k_GOAL_TIME, &k_GOAL_POS, &k_AI_LEVEL};
        const char* const* names[3] = {k_DIFFICULTY_TIME_NAMES, k_DIFFICULTY_POS_NAMES, k_DIFFICULTY_AI_NAMES};
        // Columns are grouped by kind, not by difficulty: counting from 0, the four times are
        // fields 64 to 67, the positions 68 to 71 and the AI levels 72 to 75, which puts HasGoal
        // at 76. In the single-value layout HasGoal is field 67.
        for (unsigned int k = 0; k < 3; ++k)
        {
            for (unsigned int d = 0; d < 4; ++d)
            {
                Field f = *kinds[k];
                f.m_name = names[k][d];
                f.m_difficulty = d;
                fields.push_back(f);
            }
        }
    }
    else
    {
        for (const Field* f : {&k_GOAL_TIME, &k_GOAL_POS, &k_AI_LEVEL})
        {
            fields.push_back(*f);
            fields.back().m_difficulty = k_ALL_DIFFICULTIES;
        }
    }
    fields.insert(fields.end(), std::begin(k_TAIL_FIELDS), std::end(k_TAIL_FIELDS));
    return fields;
}

// Both layouts are built on the first call and then kept for the life of the program, so the
// returned reference and the names in it stay valid. Any non-zero perDifficulty means the
// per-difficulty layout.
const std::vector<Field>& Layout(unsigned int perDifficulty)
{
    static const std::vector<Field> k_SINGLE = BuildLayout(0);
    static const std::vector<Field> k_PER_DIFFICULTY = BuildLayout(1);
    return perDifficulty ? k_PER_DIFFICULTY : k_SINGLE;
}

// Stage records are only read through the accessors when writing.
Stage& Mutable(const Stage& stage)
{
    return const_cast<Stage&>(stage);
}

// The caller must have checked that the kind is stored as float, and d must be 0 unless the field
// is one of the four-element arrays, because the pointer is simply indexed.
float& FloatAt(const Field& f, Stage& s, unsigned int d)
{
    return static_cast<float*>(f.m_get(s))[d];
}

unsigned int& UintAt(const Field& f, Stage& s, unsigned int d)
{
    return static_cast<unsigned int*>(f.m_get(s))[d];
}

void AppendFloat(KeStringT<char>& ioText, float value)
{
    // Large enough for any finite float: the longest has a sign, 39 digits, a point and 6
    // decimals, which with the comma and the terminator makes 49 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f,", double(value));
    ioText += buffer;
}

void AppendInt(KeStringT<char>& ioText, int value)
{
    // The longest value, -2147483648, takes 11 characters, plus the comma and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%i,", value);
    ioText += buffer;
}

// The comma is added even for null or empty text, since a missing one would shift every later
// column of the line.
void AppendText(KeStringT<char>& ioText, const char* text)
{
    ioText += text ? text : "";
    ioText += ",";
}

// The text field f holds; null for the numeric kinds.
const char* TextOf(const Field& f, const Stage& stage)
{
    // Besides supplying AppendField, this lets FormatRally check the text columns before writing:
    // null marks a number, which needs no check, while an empty string is a valid text column.
    switch (f.m_kind)
    {
    case KIND_TYPE:
        return StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(stage.m_gameType));
    case KIND_EMPTY:
        return "";
    case KIND_LIGHTING:
        // A stage without lighting (only with an empty lighting database) has no name to write.
        return stage.m_pLighting ? stage.m_pLighting->m_name.GetText() : "";
    case KIND_WEATHER:
        return StyleDatabase::GetWeatherName(StyleDatabase::eWeatherType(stage.m_weather));
    case KIND_SKY:
    case KIND_TEXT:
        return static_cast<const KeStringT<char>*>(f.m_get(Mutable(stage)))->GetText();
    default:
        return nullptr;
    }
}

void AppendField(const Field& f, const Stage& stage, KeStringT<char>& ioText)
{
    // In the single-value layout the first difficulty's number stands for all four; ApplyNumber
    // copies it to the other three when the file is read back.
    const unsigned int d = f.m_difficulty == k_ALL_DIFFICULTIES ? 0 : f.m_difficulty;
    switch (f.m_kind)
    {
    case KIND_FLOAT:
    case KIND_GOAL_TIME:
    case KIND_AI_LEVEL:
        AppendFloat(ioText, FloatAt(f, Mutable(stage), d));
        break;
    case KIND_KM:
        // 5250 metres is written as 5.250000. Six decimals of a kilometre keep the value to a
        // millimetre in the text.
        AppendFloat(ioText, FloatAt(f, Mutable(stage), 0) * 0.001f);
        break;
    case KIND_UINT:
    case KIND_GOAL_POS:
        // The bits are printed as signed, so 4294967295 goes out as -1, which ApplyNumber turns
        // back into the same 32 bits.
        AppendInt(ioText, int(UintAt(f, Mutable(stage), d)));
        break;
    case KIND_INT:
        AppendInt(ioText, *static_cast<int*>(f.m_get(Mutable(stage))));
        break;
    default:
        AppendText(ioText, TextOf(f, stage));
        break;
    }
}

// The rally's name becomes one part of a path, so it must not be able to point to another folder.
// Both kinds of slash are refused whatever the platform.
bool IsFileNameSafe(const KeStringT<char>& name)
{
    if (name.IsEmpty() || name == "." || name == "..")
        return false;
    for (unsigned int i = 0; i < name.GetLength(); ++i)
    {
        // Without the cast, bytes of 0x80 and above could be negative where char is signed, and
        // accented or other non-ASCII names would fail the control character test below.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == '\\' || c < 0x20)
            return false;
    }
    return true;
}

// The attribute has the compiler check the arguments against the format: the format is parameter 2
// and the values start at 3.
void Report(StageTableFile::Messages& ioMessages, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Report(StageTableFile::Messages& ioMessages, const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    // Text beyond 511 characters is cut off, not written past the buffer.
    std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    ioMessages.Add(KeStringT<char>(buffer));
}

// A number parsed from the whole of piece (surrounding spaces allowed), or
// false: empty, trailing bytes, not finite or out of [min, max].
bool ParseNumber(const std::string& piece, bool integer, double min, double max, double& outValue)
{
    const char* begin = piece.c_str();
    char* end = nullptr;
    // The strto functions set errno on a range error but never clear it, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    double value;
    if (integer)
    {
        // Parsing stops at the first character that is not part of a whole number, so "12.5"
        // leaves ".5" behind and is rejected by the trailing text test instead of being cut to 12.
        const long long n = std::strtoll(begin, &end, 10);
        value = double(n);
    }
    else
    {
        value = std::strtod(begin, &end);
    }
    if (end == begin || errno == ERANGE)
        return false;
    // The strto functions skip spaces before the number themselves; only those after it are left
    // to skip here.
    while (*end == ' ' || *end == '\t')
        ++end;
    // strtod also accepts "nan" and "inf". The finite test is needed for the first, because every
    // comparison with NaN is false and it would pass both limits.
    if (*end != '\0' || !std::isfinite(value) || value < min || value > max)
        return false;
    outValue = value;
    return true;
}

// Where a value came from, for messages only. It borrows the source name and the message list, so
// it must not outlive the ParseRally call that fills it.
struct LineContext
{
    const char* m_source;
    unsigned int m_line;
    StageTableFile::Messages* m_pMessages;
};

void ApplyNumber(const Field& f, const std::string& piece, Stage& stage, const LineContext& at)
{
    const bool integer = f.m_kind == KIND_UINT || f.m_kind == KIND_INT || f.m_kind == KIND_GOAL_POS;
    double value = 0.0;
    // Only this field is skipped; the rest of the line is still applied, so a stage can end up
    // with a mix of new and old values.
    if (!ParseNumber(piece, integer, f.m_min, f.m_max, value))
    {
        Report(*at.m_pMessages, "%s line %u: %s \"%.40s\" is not a number from %g to %g; the field is unchanged",
               at.m_source, at.m_line, f.m_name, piece.c_str(), f.m_min, f.m_max);
        return;
    }
    // The range is 0 to 3 for a single-value goal column and otherwise one element, so GoalTime 95
    // fills all four times while HardTime 95 sets only element 2. A field outside the goals goes
    // round once with d = 0.
    const unsigned int first = f.m_difficulty == k_ALL_DIFFICULTIES ? 0 : f.m_difficulty;
    const unsigned int last = f.m_difficulty == k_ALL_DIFFICULTIES ? 3 : f.m_difficulty;
    for (unsigned int d = first; d <= last; ++d)
    {
        switch (f.m_kind)
        {
        case KIND_KM:
            // The reverse of AppendField: 5.25 in the file becomes 5250 metres. The limits were
            // checked in kilometres, before this step.
            FloatAt(f, stage, 0) = float(value) * 1000.0f;
            break;
        case KIND_UINT:
        case KIND_GOAL_POS:
            // "%i" semantics: a negative number is the same 32 bits.
            UintAt(f, stage, d) = unsigned(int64_t(value) & 0xFFFFFFFF);
            break;
        case KIND_INT:
            *static_cast<int*>(f.m_get(stage)) = int(value);
            break;
        default:
            FloatAt(f, stage, d) = float(value);
            break;
        }
    }
}

void ApplyField(const Field& f, const std::string& piece, Stage& stage, const LineContext& at)
{
    switch (f.m_kind)
    {
    case KIND_EMPTY:
        break;
    case KIND_TYPE:
        stage.m_gameType = StateModeTypes::GetGameTypeFromName(piece.c_str());
        break;
    case KIND_LIGHTING:
        // With no lighting database, or an empty one, the stage keeps the lighting it has, as
        // there is nothing to look the name up in.
        if (g_pLightingDatabase && g_pLightingDatabase->GetCount() > 0)
            stage.m_pLighting = g_pLightingDatabase->GetLighting(KeStringT<char>(piece.c_str()));
        break;
    case KIND_WEATHER:
        stage.m_weather = StyleDatabase::GetWeather(piece.c_str());
        break;
    // An empty column is a value too: it clears the name instead of keeping the old one.
    case KIND_SKY:
    case KIND_TEXT:
        *static_cast<KeStringT<char>*>(f.m_get(stage)) = piece.c_str();
        break;
    default:
        ApplyNumber(f, piece, stage, at);
        break;
    }
}

// Splits [begin, end) at every comma; the text after the last comma is the final piece.
void SplitPieces(const char* begin, const char* end, std::vector<std::string>& outPieces)
{
    // The caller reuses one vector for all lines, so the pieces of the line before must go first.
    outPieces.clear();
    const char* start = begin;
    for (const char* p = begin; p < end; ++p)
    {
        if (*p == ',')
        {
            outPieces.emplace_back(start, size_t(p - start));
            start = p + 1;
        }
    }
    // A line written by FormatStage ends in a comma, so this last piece is empty: "a,b," gives
    // "a", "b" and "". ParseRally counts on it by expecting one piece more than there are fields.
    outPieces.emplace_back(start, size_t(end - start));
}

// Returns the position of the "\r", or null if the pair does not occur. A lone "\n" or "\r" does
// not end a line, and stopping one byte early keeps p[1] inside the range.
const char* FindLineEnd(const char* begin, const char* end)
{
    for (const char* p = begin; p + 1 < end; ++p)
    {
        if (p[0] == '\r' && p[1] == '\n')
            return p;
    }
    return nullptr;
}
}  // namespace

unsigned int StageTableFile::GetFieldCount(unsigned int perDifficulty)
{
    return unsigned(Layout(perDifficulty).size());
}

const char* StageTableFile::GetFieldName(unsigned int index, unsigned int perDifficulty)
{
    const std::vector<Field>& layout = Layout(perDifficulty);
    return index < layout.size() ? layout[index].m_name : "";
}

// Appends to ioText without clearing it, so calls can be chained for several stages. It does not
// look for commas or line breaks in the text; FormatRally does that first.
void StageTableFile::FormatStage(const TrackDatabase::Stage& stage, unsigned int perDifficulty, KeStringT<char>& ioText)
{
    for (const Field& f : Layout(perDifficulty))
        AppendField(f, stage, ioText);
    ioText += k_LINE_END;
}

unsigned int StageTableFile::FormatRally(const TrackDatabase::Zorav& rally, unsigned int perDifficulty,
                                         KeStringT<char>& outText, Messages& ioMessages)
{
    outText = "";
    unsigned int carried = 1;
    const std::vector<Field>& layout = Layout(perDifficulty);
    for (unsigned int s = 0; s < rally.m_stages.GetCount(); ++s)
    {
        // All stages are checked before any is formatted, so one attempt reports every offending
        // name and a refused rally leaves outText empty.
        for (const Field& f : layout)
        {
            const char* text = TextOf(f, rally.m_stages[s]);
            if (text && std::strpbrk(text, ",\r\n"))
            {
                Report(ioMessages, "rally \"%s\" stage %u: %s \"%s\" holds a comma or a line break, which a stage file "
                                   "cannot carry; the rally's file is not written",
                       rally.m_name.GetText(), s + 1, f.m_name, text);
                carried = 0;
            }
        }
    }
    if (!carried)
        return 0;
    for (unsigned int s = 0; s < rally.m_stages.GetCount(); ++s)
        FormatStage(rally.m_stages[s], perDifficulty, outText);
    return 1;
}

// Returns the number of stages changed. Stages beyond the last line keep their values, and lines
// beyond the last stage are not looked at.
unsigned int StageTableFile::ParseRally(const char* text, uint32_t size, TrackDatabase::Zorav& ioRally,
                                        unsigned int perDifficulty, const char* source, Messages& ioMessages)
{
    if (!text || size == 0)
        return 0;
    const std::vector<Field>& layout = Layout(perDifficulty);
    const char* const end = text + size;
    const char* start = text;
    unsigned int applied = 0;
    std::vector<std::string> pieces;
    for (unsigned int s = 0; s < ioRally.m_stages.GetCount(); ++s)
    {
        const char* lineEnd = FindLineEnd(start, end);
        if (!lineEnd)
        {
            // When the file simply has fewer lines than the rally has stages, start equals end and
            // nothing is reported; only leftover text without a line end is.
            if (start < end)
                Report(ioMessages, "%s line %u: no \"\\r\\n\" at its end; the line is ignored", source, s + 1);
            return applied;
        }
        SplitPieces(start, lineEnd, pieces);
        start = lineEnd + 2;
        if (pieces.size() != layout.size() + 1)
        {
            Report(ioMessages, "%s line %u: %u fields, a stage has %u; stage %u is unchanged", source, s + 1,
                   unsigned(pieces.size() - 1), unsigned(layout.size()), s + 1);
            continue;
        }
        Stage& stage = ioRally.m_stages[s];
        const LineContext at = {source, s + 1, &ioMessages};
        // Every field is applied before the length is set below, since SetLength takes both Length
        // (field 3) and Looped (field 14) as just read.
        for (size_t i = 0; i < layout.size(); ++i)
            ApplyField(layout[i], pieces[i], stage, at);
        // The split distances follow the length; an authored centre line keeps its own.
        if (stage.m_spline.IsEmpty())
            stage.SetLength(stage.m_fLength, stage.m_looped);
        ++applied;
    }
    return applied;
}

unsigned int StageTableFile::GetRallyFilePath(const char* appName, const TrackDatabase::Zorav& rally,
                                              KeStringT<char>& outPath, Messages& ioMessages)
{
    if (!IsFileNameSafe(rally.m_name))
    {
        Report(ioMessages, "rally \"%s\": the name cannot be a stage file's name (empty, \".\", \"..\", or a path "
                           "separator or control character in it); its file is neither read nor written",
               rally.m_name.GetText());
        return 0;
    }
    // With appName "data" and a rally called "Alps" the path is "data/tracks32/Alps.txt". A null
    // appName leaves it starting at "/tracks32/". Case is kept here; SaveRally lowers it for
    // itself.
    outPath = appName ? appName : "";
    outPath += k_TRACK_DIR;
    outPath += rally.m_name;
    outPath += ".txt";
    return 1;
}

unsigned int StageTableFile::SaveRally(const char* appName, const TrackDatabase::Zorav& rally,
                                       unsigned int perDifficulty, Messages& ioMessages)
{
    KeStringT<char> path;
    if (!GetRallyFilePath(appName, rally, path, ioMessages))
        return 0;
    KeStringT<char> text;
    // The name and the contents are checked before the disk is touched, so a rally that cannot be
    // written leaves no folder or temporary file behind.
    if (!FormatRally(rally, perDifficulty, text, ioMessages))
        return 0;
    if (!g_pFileManager)
    {
        Report(ioMessages, "%s: no file manager; not written", path.GetText());
        return 0;
    }
    // File handles open lower-cased paths; the folder and the rename use the same spelling.
    path.SetToLower();
    KeStringT<char> folder(appName ? appName : "");
    folder += k_TRACK_DIR;
    folder.SetToLower();
    // An existing folder is no failure; a missing one shows as the open's.
    g_pFileManager->CreateDir(folder, 0);

    // The new contents go to a file beside the old one, which is not touched until the rename;
    // every failure before that leaves the last saved version in place.
    KeStringT<char> temp = path;
    temp += ".temp";
    KeFileHandle handle;
    if (!handle.Open(temp, KeFileHandle::FLAG_WRITE | KeFileHandle::FLAG_CREATE, nullptr))
    {
        Report(ioMessages, "%s: cannot create it; the old file is kept", temp.GetText());
        return 0;
    }
    // A rally without stages has no text; the write is skipped and the result is an empty file,
    // which LoadRally accepts without changing anything.
    if (text.GetLength())
        handle.Write(text.GetData(), text.GetLength(), 0, 0);
    // The close flushes; a write or flush failure leaves its error code behind.
    handle.Close();
    handle.WaitForJobs();
    // Read only after the close and the wait, because the flush may still fail once Write has
    // returned. Renaming before this test could replace a good file with a partial one.
    if (handle.GetErrorCode() != KeFileHandle::ERROR_NONE)
    {
        g_pFileManager->DeleteFile(temp, 0);
        Report(ioMessages, "%s: the write failed; the old file is kept", temp.GetText());
        return 0;
    }
    if (!g_pFileManager->RenameFile(temp, path, 0))
    {
        g_pFileManager->DeleteFile(temp, 0);
        Report(ioMessages, "%s: cannot rename the new file over it; the old file is kept", path.GetText());
        return 0;
    }
    return 1;
}

unsigned int StageTableFile::LoadRally(const char* appName, TrackDatabase::Zorav& ioRally, unsigned int perDifficulty,
                                       Messages& ioMessages)
{
    KeStringT<char> path;
    if (!GetRallyFilePath(appName, ioRally, path, ioMessages))
        return 0;
    KeFileHandle handle;
    // A file that cannot be opened counts as success without a message: a rally that was never
    // saved keeps the stages it already has.
    if (!handle.Open(path, KeFileHandle::FLAG_READ, nullptr))
        return 1;
    const uint32_t size = handle.GetSize();
    // Checked before the buffer is allocated, so an oversized file costs no memory; it also keeps
    // size + 1 below from wrapping.
    if (size > k_MAX_FILE_SIZE)
    {
        handle.Close();
        handle.WaitForJobs();
        Report(ioMessages, "%s: %u bytes, more than a stage file's %u; not read", path.GetText(), size,
               k_MAX_FILE_SIZE);
        return 0;
    }
    // The extra zero byte gives an empty file a valid pointer and ends the text; it is not counted
    // in the size passed to ParseRally.
    std::vector<char> bytes(size + 1, '\0');
    if (size)
        handle.Read(bytes.data(), size, 0);
    handle.Close();
    handle.WaitForJobs();
    // Nothing is parsed until the whole read is known to have worked, so a failed read cannot
    // change some stages and not others.
    if (handle.GetErrorCode() != KeFileHandle::ERROR_NONE)
    {
        Report(ioMessages, "%s: the read failed; its stages are unchanged", path.GetText());
        return 0;
    }
    // The count of stages applied is not used: rejected lines and fields show up in the messages,
    // but the load still returns 1.
    ParseRally(bytes.data(), size, ioRally, perDifficulty, path.GetText(), ioMessages);
    return 1;
}

unsigned int StageTableFile::SaveAll(const char* appName, const TrackDatabase& database, unsigned int perDifficulty,
                                     Messages& ioMessages)
{
    // Counts the rallies that failed, so 0 means success. A failure does not stop the loop, and
    // the remaining rallies are still saved.
    unsigned int failed = 0;
    for (unsigned int r = 0; r < database.GetNumRallies(); ++r)
        failed += SaveRally(appName, database.GetRally(r), perDifficulty, ioMessages) ? 0u : 1u;
    return failed;
}

unsigned int StageTableFile::LoadAll(const char* appName, TrackDatabase& database, unsigned int perDifficulty,
                                     Messages& ioMessages)
{
    // Counts as SaveAll does. Rallies whose file could not be opened are not among the failures,
    // since LoadRally returns 1 for them.
    unsigned int failed = 0;
    for (unsigned int r = 0; r < database.GetNumRallies(); ++r)
        failed += LoadRally(appName, database.GetRallyForEdit(r), perDifficulty, ioMessages) ? 0u : 1u;
    return failed;
}
