/*
 * Turns one stage row, given as two-line CSV or a flat JSON object, into generator parameters.
 * Parse checks the bytes, picks the format from the first significant character and lets ParseCsv
 * or ParseJson split the text into name and value pairs. Both hand each pair to SetField, which
 * finds the column, validates the value and stores it in a Row that starts out holding the
 * defaults. Only when the whole row has been accepted does Parse convert the Row into
 * TrackGenParameters, so a rejected row leaves the caller's parameters as they were.
 */
#include "tools/trackgen/TrackGenStageRow.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The parsed row before conversion. A column the text leaves out keeps the default given here.
// Every field is a double, so a single member-pointer type reaches them all, and a double holds
// each 32-bit seed exactly, which a float would not: 4294967295 would round to 4294967296.
struct Row
{
    // Stage columns and their table defaults.
    double seed = 0, rotation = 0, length = 1000, length_before_start = 0, length_after_finish = 0;
    double ratiostraight = 0.25, ratiosharp = 0.25, looped = 0, cp_min = 55, cp_max = 130;
    double wiggliness1 = 1, wiggliness2 = 1, wiggliness3 = 1, wiggliness4 = 1;
    double height_seed = 0, width = 5, width_random = 0.75, hill_border_width = 3, hill_border_width_delta = 2;
    double grad_max = 0.1, camber_frequency = 0, camber_max_height_offset = 0, bump_frequency = 0;
    double bump_max_height_offset = 0, bump_force_length = 0, terrainheight = 200, trackheight = 50;
    double dist_track_min_height = 20, dist_track_max_height = 40, dist_terrain_min_height = 50;
    double dist_terrain_max_height = 60, track_height_offset = 0, gully_height_variance = 0;
    double height_map_scale = 4, height_bump_scale = 0, steep_blend_start_angle = 20, gradient_angle = 0;
    double gradient_mul = 0, surface_changes = 0, falloff_drop_seed = 0, falloff_drop_num = 0;
    double falloff_drop_offset = 0, falloff_left_offset = 0, falloff_right_offset = 0, corner_runoff_max = 0;
    double split1 = 0, split2 = 0, split3 = 0, reverse = 0;
    // The two road styles' values.
    double style1_stretch_uv = 1, style1_border_width = 1, style1_cross_section_mul = 0;
    double style1_cross_section_index = 0, style1_length_bump = 0, style1_jaggy_edge_side = 0;
    double style1_jaggy_edge_main = 0, style1_track_bump_scale = 1;
    double style2_stretch_uv = 1, style2_border_width = 1, style2_cross_section_mul = 0;
    double style2_cross_section_index = 0, style2_length_bump = 0, style2_jaggy_edge_side = 0;
    double style2_jaggy_edge_main = 0, style2_track_bump_scale = 1;
    // Takes effect only when corner_runoff_max is above zero; otherwise Parse gives both styles a
    // runoff width of 0.
    double runoff_width = 2;
};

// Ties a column name in the text to the Row field that receives its value.
struct Column
{
    const char* name;
    double Row::*field;
};

// Builds the name from the field itself, so the two cannot drift apart: KE_COLUMN(seed) becomes
// {"seed", &Row::seed}. Renaming a Row field therefore renames the column users must write.
#define KE_COLUMN(n) {#n, &Row::n}
// The list of accepted columns. A field added to Row can be set from text only once it is listed
// here; until then SetField rejects its name as unknown.
const Column k_columns[] = {
    KE_COLUMN(seed), KE_COLUMN(rotation), KE_COLUMN(length), KE_COLUMN(length_before_start),
    KE_COLUMN(length_after_finish), KE_COLUMN(ratiostraight), KE_COLUMN(ratiosharp), KE_COLUMN(looped),
    KE_COLUMN(cp_min), KE_COLUMN(cp_max), KE_COLUMN(wiggliness1), KE_COLUMN(wiggliness2), KE_COLUMN(wiggliness3),
    KE_COLUMN(wiggliness4), KE_COLUMN(height_seed), KE_COLUMN(width), KE_COLUMN(width_random),
    KE_COLUMN(hill_border_width), KE_COLUMN(hill_border_width_delta), KE_COLUMN(grad_max),
    KE_COLUMN(camber_frequency), KE_COLUMN(camber_max_height_offset), KE_COLUMN(bump_frequency),
    KE_COLUMN(bump_max_height_offset), KE_COLUMN(bump_force_length), KE_COLUMN(terrainheight),
    KE_COLUMN(trackheight), KE_COLUMN(dist_track_min_height), KE_COLUMN(dist_track_max_height),
    KE_COLUMN(dist_terrain_min_height), KE_COLUMN(dist_terrain_max_height), KE_COLUMN(track_height_offset),
    KE_COLUMN(gully_height_variance), KE_COLUMN(height_map_scale), KE_COLUMN(height_bump_scale),
    KE_COLUMN(steep_blend_start_angle), KE_COLUMN(gradient_angle), KE_COLUMN(gradient_mul),
    KE_COLUMN(surface_changes), KE_COLUMN(falloff_drop_seed), KE_COLUMN(falloff_drop_num),
    KE_COLUMN(falloff_drop_offset), KE_COLUMN(falloff_left_offset), KE_COLUMN(falloff_right_offset),
    KE_COLUMN(corner_runoff_max), KE_COLUMN(split1), KE_COLUMN(split2), KE_COLUMN(split3), KE_COLUMN(reverse),
    KE_COLUMN(style1_stretch_uv), KE_COLUMN(style1_border_width), KE_COLUMN(style1_cross_section_mul),
    KE_COLUMN(style1_cross_section_index), KE_COLUMN(style1_length_bump), KE_COLUMN(style1_jaggy_edge_side),
    KE_COLUMN(style1_jaggy_edge_main), KE_COLUMN(style1_track_bump_scale), KE_COLUMN(style2_stretch_uv),
    KE_COLUMN(style2_border_width), KE_COLUMN(style2_cross_section_mul), KE_COLUMN(style2_cross_section_index),
    KE_COLUMN(style2_length_bump), KE_COLUMN(style2_jaggy_edge_side), KE_COLUMN(style2_jaggy_edge_main),
    KE_COLUMN(style2_track_bump_scale), KE_COLUMN(runoff_width),
};
#undef KE_COLUMN

// Stores the message, cut to the buffer's size; a null or zero-sized buffer is allowed and simply
// gets none.
void Fail(char* out, unsigned int size, const std::string& message)
{
    if (out && size)
        std::snprintf(out, size, "%s", message.c_str());
}

// Strips blanks, line ends and double quotes from both ends, in any mixture. That is how quoted
// JSON names and quoted CSV cells lose their quotes: a cell holding "55" with blanks around it
// becomes 55. Text made only of such characters becomes empty.
std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n' || s[a] == '"'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n' || s[b - 1] == '"'))
        --b;
    return s.substr(a, b - a);
}

// Columns that hold whole numbers, with their allowed ranges: a seed of 1e20
// or -5 is a typing error, not a seed to be clamped.
struct IntegerColumn
{
    const char* name;
    double min;
    double max;
};
// Columns not listed here accept any finite number. The limit 4294967295 is the largest 32-bit
// unsigned value, so an accepted seed converts without being clamped.
const IntegerColumn k_integerColumns[] = {
    {"seed", 0, 4294967295.0},          {"height_seed", 0, 4294967295.0},
    {"falloff_drop_seed", 0, 4294967295.0}, {"looped", 0, 1},
    {"reverse", 0, 1},                  {"surface_changes", 0, 200},
    {"falloff_drop_num", -1000, 1000},  {"style1_cross_section_index", 0, 1},
    {"style2_cross_section_index", 0, 1}, {"style1_stretch_uv", 0, 1},
    {"style2_stretch_uv", 0, 1},
};

// A decimal number as a table cell holds it: no hex, no infinities or NaNs,
// nothing after it.
bool ParseDecimal(const std::string& value, double& out)
{
    // strtod alone would also take leading blanks, hex, inf and nan. Their letters are not in this
    // set, so they are refused before it runs.
    for (char ch : value)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E'))
            return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    out = std::strtod(value.c_str(), &end);
    // Each test catches a different case: 1e400 sets errno, a lone "-" leaves end at the start,
    // and "1-2" stops at the second sign and so does not reach the terminator.
    return errno == 0 && end != value.c_str() && *end == '\0' && std::isfinite(out);
}

// The one way into a Row for both formats. Checks run in order: known name, not given before, not
// empty, a number, and a whole number in range where the column needs one. The field is written
// only after all of them pass. seen must be the same vector for every call on one row, or
// duplicates go unnoticed.
bool SetField(Row& row, std::vector<std::string>& seen, const std::string& name, const std::string& value, char* err,
              unsigned int errSize)
{
    for (const Column& c : k_columns)
    {
        if (name != c.name)
            continue;
        // A second value is an error, not an override, so the result does not depend on column
        // order.
        for (const std::string& s : seen)
            if (s == name)
            {
                Fail(err, errSize, "column '" + name + "' is given twice");
                return false;
            }
        seen.push_back(name);
        if (value.empty())
        {
            Fail(err, errSize, "column '" + name + "' has no value");
            return false;
        }
        double v = 0.0;
        if (!ParseDecimal(value, v))
        {
            Fail(err, errSize, "column '" + name + "' is not a number (plain decimal digits): '" + value.substr(0, 40) + "'");
            return false;
        }
        for (const IntegerColumn& ic : k_integerColumns)
        {
            if (name != ic.name)
                continue;
            // Comparing with the floor detects fractions. For surface_changes, 2.5 fails here, and
            // 201 fails the upper limit of 200.
            if (v != std::floor(v) || v < ic.min || v > ic.max)
            {
                char text[160];
                // The value is cut to 40 characters so that the message fits in text; %.0f prints
                // the large limits as plain digits without an exponent.
                std::snprintf(text, sizeof(text), "column '%s' must be a whole number from %.0f to %.0f: '%s'",
                              ic.name, ic.min, ic.max, value.substr(0, 40).c_str());
                Fail(err, errSize, text);
                return false;
            }
        }
        // The member pointer selects the field, so no switch over names is needed.
        row.*(c.field) = v;
        return true;
    }
    // A misspelt name stops the parse; ignoring it would quietly leave the default in force.
    Fail(err, errSize, "unknown column '" + name.substr(0, 40) + "'");
    return false;
}

// Each comma ends a cell, including one between quotes. Empty cells are kept so that positions
// still match the header: "a,,b" gives three cells, and a trailing comma adds an empty last one.
std::vector<std::string> SplitCsv(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char ch : line)
    {
        if (ch == ',')
        {
            out.push_back(Trim(cur));
            cur.clear();
        }
        else
            cur += ch;
    }
    out.push_back(Trim(cur));
    return out;
}

// Pairs the names of the first non-blank line with the values of the second by position. The row
// may be partly filled when this returns false, which does no harm because Parse then drops it.
bool ParseCsv(const std::string& text, Row& row, char* err, unsigned int errSize)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char ch : text)
    {
        if (ch == '\n')
        {
            // Blank lines do not count towards the two. A carriage return before the line end
            // stays in the line and is trimmed with the last cell.
            if (!Trim(cur).empty())
                lines.push_back(cur);
            cur.clear();
        }
        else
            cur += ch;
    }
    // The last line may end without a newline.
    if (!Trim(cur).empty())
        lines.push_back(cur);
    if (lines.size() != 2)
    {
        Fail(err, errSize, "a CSV stage row needs exactly two lines (column names, values)");
        return false;
    }
    const std::vector<std::string> names = SplitCsv(lines[0]);
    const std::vector<std::string> values = SplitCsv(lines[1]);
    // Checked before pairing, since the loop below indexes values by the position in names.
    if (names.size() != values.size())
    {
        Fail(err, errSize, "the CSV header and the value line have different column counts");
        return false;
    }
    std::vector<std::string> seen;
    for (size_t i = 0; i < names.size(); ++i)
        if (!SetField(row, seen, names[i], values[i], err, errSize))
            return false;
    return true;
}

// A flat object of "name": number pairs; nothing nested.
bool ParseJson(const std::string& text, Row& row, char* err, unsigned int errSize)
{
    // Used only to check the outer braces; the positions below are looked up in the untrimmed
    // text.
    const std::string t = Trim(text);
    if (t.empty() || t[0] != '{' || t[t.size() - 1] != '}')
    {
        Fail(err, errSize, "the JSON stage row is not an object: '{' ... '}' with nothing around it");
        return false;
    }
    const size_t i = text.find('{');
    const size_t close = text.rfind('}');
    // A second opening brace, a closing brace before the last one, or any square bracket means
    // nesting. With those ruled out, the member loop can split on plain commas.
    if (text.find('{', i + 1) != std::string::npos || text.find('}') != close ||
        text.find('[') != std::string::npos)
    {
        Fail(err, errSize, "a JSON stage row holds only \"name\": number members, nothing nested");
        return false;
    }
    std::string body = text.substr(i + 1, close - i - 1);
    // An empty object is valid and leaves every column at its default.
    if (Trim(body).empty())
        return true;
    std::vector<std::string> seen;
    size_t pos = 0;
    // The test includes pos == size so that a trailing comma is caught. The body "seed":1, has 9
    // characters, so after its comma pos is 9, the pair is empty and the missing colon is
    // reported. After a last member without a comma, pos is size + 1 and the loop ends.
    while (pos <= body.size())
    {
        size_t comma = body.find(',', pos);
        if (comma == std::string::npos)
            comma = body.size();
        const std::string pair = body.substr(pos, comma - pos);
        // Splits at the first colon; a further one stays in the value and fails the number check.
        const size_t colon = pair.find(':');
        if (colon == std::string::npos)
        {
            Fail(err, errSize, "malformed JSON member: '" + Trim(pair) + "'");
            return false;
        }
        const std::string name = Trim(pair.substr(0, colon));
        std::string value = Trim(pair.substr(colon + 1));
        // Character assignments: GCC 12's optimiser flags literal ones here
        // with a false overlap warning.
        if (value == "true")
            value.assign(1, '1');
        else if (value == "false")
            value.assign(1, '0');
        if (!SetField(row, seen, name, value, err, errSize))
            return false;
        pos = comma + 1;
    }
    return true;
}

// Converting a double outside the target's range is undefined in C++, so the ends are clamped
// first. The negated test also sends NaN to 0. Fractions are dropped: 2.9 gives 2.
unsigned int ToUnsigned(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : (unsigned int)v;
}

// Fills either road style from its own columns. The runoff width is the exception: the caller
// works it out once for the row and passes the same value to both.
void FillStyle(TrackGenRoadStyle& s, double stretch, double border, double mul, double index, double lengthBump,
               double jaggySide, double jaggyMain, double bumpScale, float runoff)
{
    s.m_uStretchUV = ToUnsigned(stretch);
    s.m_fBorderWidth = float(border);
    s.m_fCornerRunoffWidth = runoff;
    s.m_fCrossSectionMul = float(mul);
    s.m_uCrossSectionIndex = ToUnsigned(index);
    s.m_fLengthBump = float(lengthBump);
    s.m_fJaggyEdgeSide = float(jaggySide);
    s.m_fJaggyEdgeMain = float(jaggyMain);
    s.m_fTrackBumpScale = float(bumpScale);
}
}

// Returns 1, or 0 with the reason in err. p and outReversed are written only on success.
unsigned int TrackGenStageRow::Parse(const char* text, unsigned long size, TrackGenParameters& p,
                                     unsigned int& outReversed, char* err, unsigned int errSize)
{
    if (text == nullptr)
    {
        Fail(err, errSize, "no stage row");
        return 0;
    }
    // The length is explicit, so text needs no terminator.
    const std::string s(text, size);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const unsigned char ch = (unsigned char)s[i];
        // Control characters other than line ends and tabs are refused, as is everything from 0x7F
        // up, so a UTF-8 byte order mark is too. With no zero bytes left, strtod later sees each
        // value in full.
        if ((ch < 0x20 && ch != '\n' && ch != '\r' && ch != '\t') || ch >= 0x7F)
        {
            char message[96];
            std::snprintf(message, sizeof(message), "not a text stage row: byte 0x%02x at offset %zu", ch, i);
            Fail(err, errSize, message);
            return 0;
        }
    }
    Row row;
    const std::string t = Trim(s);
    // A leading '[' or '}' goes to the JSON parser too, so the user gets its message and not a
    // complaint about CSV lines.
    const bool json = !t.empty() && (t[0] == '{' || t[0] == '[' || t[0] == '}');
    const bool ok = json ? ParseJson(s, row, err, errSize) : ParseCsv(s, row, err, errSize);
    if (!ok)
        return 0;

    // Starts from a fresh object, so the Add calls below do not append to entries from an earlier
    // use of p.
    p = TrackGenParameters();
    p.m_uSeed = ToUnsigned(row.seed);
    p.m_fRotation = float(row.rotation);
    p.m_bLooped = row.looped != 0.0 ? 1u : 0u;
    // The stretches before the start and after the finish lengthen an open stage only. Length 1000
    // with 100 before and 50 after gives 1150, or 1000 when looped.
    p.m_fLength = float(row.length + (p.m_bLooped ? 0.0 : row.length_before_start + row.length_after_finish));
    p.m_fRatioStraight = float(row.ratiostraight);
    p.m_fRatioSharp = float(row.ratiosharp);
    p.m_fCPMinGap = float(row.cp_min);
    p.m_fCPMaxGap = float(row.cp_max);
    p.m_wiggliness.Add(float(row.wiggliness1));
    p.m_wiggliness.Add(float(row.wiggliness2));
    p.m_wiggliness.Add(float(row.wiggliness3));
    p.m_wiggliness.Add(float(row.wiggliness4));
    p.m_uHeightSeed = ToUnsigned(row.height_seed);
    // The row's width and random part become an upper width and a full spread: 5 and 0.75 give
    // 5.75 and 1.5, and 5.75 - 1.5 is 4.25, or 5 - 0.75.
    p.m_fTrackWidth = float(row.width + row.width_random);
    p.m_fWidthRandom = float(2.0 * row.width_random);
    p.m_fHillBorderWidth = float(row.hill_border_width);
    p.m_fHillBorderWidthDelta = float(row.hill_border_width_delta);
    p.m_fGradientMax = float(row.grad_max);
    p.m_fCamberFrequency = float(row.camber_frequency);
    p.m_fCamberHeight = float(row.camber_max_height_offset);
    p.m_fBumpFrequency = float(row.bump_frequency);
    p.m_fBumpHeight = float(row.bump_max_height_offset);
    p.m_fBumpForceLength = float(row.bump_force_length);
    p.m_fTerrainHeight = float(row.terrainheight);
    p.m_fTrackHeight = float(row.trackheight);
    p.m_fDistTrackHeightMin = float(row.dist_track_min_height);
    p.m_fDistTrackHeightMax = float(row.dist_track_max_height);
    p.m_fDistanceTerrainHeightMin = float(row.dist_terrain_min_height);
    p.m_fDistanceTerrainHeightMax = float(row.dist_terrain_max_height);
    p.m_fTrackHeightOffset = float(row.track_height_offset);
    p.m_fGullyHeightVariance = float(row.gully_height_variance);
    p.m_fHeightMapScale = float(row.height_map_scale);
    p.m_fHeightBumpScale = float(row.height_bump_scale);
    p.m_fSteepTextureStartAngle = float(row.steep_blend_start_angle);
    // No column carries the range; a stage sets it to 10 degrees.
    p.m_fSteepTextureAngleRange = 10.0f;
    p.m_fGradientAngle = float(row.gradient_angle);
    p.m_fGradientMul = float(row.gradient_mul);
    p.m_uSurfaceChanges = ToUnsigned(row.surface_changes);
    p.m_uFallOffSeed = ToUnsigned(row.falloff_drop_seed);
    // May be negative, so it does not go through ToUnsigned; the column's range of -1000 to 1000
    // keeps the cast in bounds.
    p.m_iFallOffNumChanges = int(row.falloff_drop_num);
    p.m_fFallOffOffset = float(row.falloff_drop_offset);
    p.m_fFallOffLeftOffset = float(row.falloff_left_offset);
    p.m_fFallOffRightOffset = float(row.falloff_right_offset);
    p.m_fCornerRunoffDist = float(row.corner_runoff_max);
    // One switch for the clearing width here and the runoff width of both styles.
    const bool runoff = row.corner_runoff_max > 0.0;
    p.m_fClearingWidth = runoff ? 15.0f : 0.0f;
    FillStyle(p.m_roadStyle1, row.style1_stretch_uv, row.style1_border_width, row.style1_cross_section_mul,
              row.style1_cross_section_index, row.style1_length_bump, row.style1_jaggy_edge_side,
              row.style1_jaggy_edge_main, row.style1_track_bump_scale, runoff ? float(row.runoff_width) : 0.0f);
    FillStyle(p.m_roadStyle2, row.style2_stretch_uv, row.style2_border_width, row.style2_cross_section_mul,
              row.style2_cross_section_index, row.style2_length_bump, row.style2_jaggy_edge_side,
              row.style2_jaggy_edge_main, row.style2_track_bump_scale, runoff ? float(row.runoff_width) : 0.0f);
    // Pairs of distance and range. Four entries are added in this order whatever the row holds; a
    // split left at its default still adds one at distance 0.
    const double ranges[4][2] = {{row.length_before_start, 120.0}, {row.split1, 50.0}, {row.split2, 50.0},
                                 {row.split3, 50.0}};
    for (const auto& r : ranges)
    {
        TrackGenClearingRange range;
        range.m_fDistance = float(r[0]);
        range.m_fRange = float(r[1]);
        p.m_clearingRanges.Add(range);
    }
    // Handed back separately from the parameters, as 0 or 1.
    outReversed = row.reverse != 0.0 ? 1u : 0u;
    return 1;
}
