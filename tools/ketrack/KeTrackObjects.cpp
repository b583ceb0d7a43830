/*
 * Turns the loaded side objects of a stage into text or into a picture. Print walks the sections,
 * then the billboards and start lights; PrintWhereAlong ties the placed entries to distances on
 * the centre line; Paint draws the road and the same sections from above. The two name helpers
 * feed both the text and the colours, so a thing has one name in both. Canvas maps world x and z
 * to pixels and drops what falls outside, so the drawing loops need no clipping. No depth is kept:
 * what is painted later covers what came before.
 */
#include "tools/ketrack/KeTrackObjects.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"

#include <cmath>

namespace
{
// A null texture gives "none", so callers can print or hash the result without a check.
const char* TextureName(const KeRenderTexture* texture)
{
    return texture ? texture->m_name.GetText() : "none";
}

// A null definition, a null name and an empty name all end as "entity", so the result is never
// null or empty.
const char* EntityName(const KeSceneNodeDefEntity* entity)
{
    const char* name = entity ? entity->GetName().GetText() : nullptr;
    return name && name[0] ? name : "entity";
}

// Rows 0 to 2 are the axes and row 3 the position; the w column is left out. The axes are printed
// as stored, so a scale in them shows as a length other than 1.
void PrintMatrix(const KeMatrix4& m, FILE* out)
{
    std::fprintf(out, "      x %.4f %.4f %.4f  y %.4f %.4f %.4f  z %.4f %.4f %.4f  at %.3f %.3f %.3f\n",
                 double(m.r[0].x), double(m.r[0].y), double(m.r[0].z), double(m.r[1].x), double(m.r[1].y),
                 double(m.r[1].z), double(m.r[2].x), double(m.r[2].y), double(m.r[2].z), double(m.r[3].x),
                 double(m.r[3].y), double(m.r[3].z));
}

// Walks m_halfSizes with the index and count of m_matrices, so the two arrays must run in
// parallel. The kind only labels the line.
void PrintDecals(const char* kind, const KeCoreArray<TrackSideObjectsSection::Decal>& decals, FILE* out)
{
    for (unsigned int d = 0; d < decals.GetCount(); ++d)
    {
        const TrackSideObjectsSection::Decal& decal = decals[d];
        std::fprintf(out, "    %s %s boxes %u\n", kind, TextureName(decal.m_pTexture), decal.m_matrices.GetCount());
        for (unsigned int k = 0; k < decal.m_matrices.GetCount(); ++k)
        {
            std::fprintf(out, "      half %.3f %.3f %.3f\n", double(decal.m_halfSizes[k].x),
                         double(decal.m_halfSizes[k].y), double(decal.m_halfSizes[k].z));
            PrintMatrix(decal.m_matrices[k], out);
        }
    }
}

// A colour per name, so that each kind of thing keeps its hue between runs.
void Hue(const char* name, unsigned char outRgb[3])
{
    // FNV-1a over the bytes of the name. It relies on unsigned arithmetic wrapping at 32 bits, and
    // the cast to unsigned char keeps bytes above 127 from being sign-extended.
    unsigned int h = 2166136261u;
    for (const char* p = name; p && *p; ++p)
        h = (h ^ unsigned(static_cast<unsigned char>(*p))) * 16777619u;
    // Seven bits of a hash byte on top of 96 keep each channel between 96 and 223, brighter than
    // the ground and the shadow grey in Paint. A hash byte of 0xC5 gives 96 + 0x45 = 165.
    outRgb[0] = static_cast<unsigned char>(96 + (h & 0x7F));
    outRgb[1] = static_cast<unsigned char>(96 + ((h >> 8) & 0x7F));
    outRgb[2] = static_cast<unsigned char>(96 + ((h >> 16) & 0x7F));
}

// A view onto the caller's pixels: m_rgba is a reference, so the vector must outlive the canvas
// and hold m_size * m_size * 4 bytes.
struct Canvas
{
    unsigned int m_size;
    // The world point drawn at the middle of the picture, then the pixels per world unit, which
    // must be above 0 because Box divides by it.
    float m_fCx, m_fCz, m_fScale;
    std::vector<unsigned char>& m_rgba;
    // World x, z to pixel; +z up, rows bottom first.
    bool ToPixel(float x, float z, int& outX, int& outY) const
    {
        // The floor matters at the left and bottom edges: -0.5 cast straight to int would become 0
        // and pass as inside, while floor gives -1 and is rejected. With size 512 and scale 2, a
        // point 10 to the right of the centre lands on 10 * 2 + 256 = 276.
        outX = int(std::floor((x - m_fCx) * m_fScale + float(m_size) * 0.5f));
        outY = int(std::floor((z - m_fCz) * m_fScale + float(m_size) * 0.5f));
        return outX >= 0 && outY >= 0 && outX < int(m_size) && outY < int(m_size);
    }
    void Plot(float x, float z, const unsigned char rgb[3])
    {
        int px, py;
        if (!ToPixel(x, z, px, py))
            return;
        // The row is widened to size_t before the multiplication, so a large picture cannot
        // overflow 32 bits. The write replaces the old pixel; nothing is blended.
        unsigned char* p = &m_rgba[(size_t(py) * m_size + size_t(px)) * 4];
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 255;
    }
    // Fills the box (half sizes hx, hz along the matrix's x and z axes).
    void Box(const KeMatrix4& m, float hx, float hz, const unsigned char rgb[3])
    {
        // Half a pixel in world units, so that a turned box leaves no holes between its samples:
        // at scale 2 the step is 0.25. The work grows with the square of the scale.
        const float step = 0.5f / m_fScale;
        // With unit axes the half sizes alone set the extent, so a caller with a scaled matrix has
        // to put the scale into hx and hz itself. A tilted axis keeps its y part, so the box
        // shortens in the view from above.
        const KeVector4 ax = m.r[0].Normalised3(), az = m.r[2].Normalised3();
        for (float u = -hx; u <= hx; u += step)
            for (float v = -hz; v <= hz; v += step)
                Plot(m.r[3].x + ax.x * u + az.x * v, m.r[3].z + ax.z * u + az.z * v, rgb);
    }
};
}  // namespace

void KeTrackObjects::Print(const TrackSideObjectsNode& node, FILE* out)
{
    unsigned int entities = 0, placements = 0, decals = 0;
    std::fprintf(out, "sections %u\n", node.GetSectionCount());
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
    {
        const TrackSideObjectsSection& section = node.GetSectionAt(s);
        const KeAABB_CE& cell = section.GetCell();
        std::fprintf(out, "section %u centre %.2f %.2f half %.2f %.2f entities %u\n", s, double(cell.centre.x),
                     double(cell.centre.z), double(cell.extents.x), double(cell.extents.z), section.GetEntryCount());
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
        {
            const TrackSideObjectsSection::Entry& entry = section.GetEntry(e);
            // "live" marks an entry with m_hasBody set. Swaps is the count of its replacements.
            std::fprintf(out, "    entity %s placements %u shadow %s%s swaps %u\n", EntityName(entry.m_pDefinition),
                         entry.m_matrices.GetCount(), TextureName(entry.m_pShadow), entry.m_hasBody ? " live" : "",
                         entry.m_replacements.GetCount());
            for (unsigned int k = 0; k < entry.m_matrices.GetCount(); ++k)
                PrintMatrix(entry.m_matrices[k], out);
            // Entities counts entries and placements counts their matrices: two entries with 3 and
            // 5 matrices add 2 and 8 to the totals.
            ++entities;
            placements += entry.m_matrices.GetCount();
        }
        PrintDecals("decal", section.GetDecals(), out);
        PrintDecals("shadow", section.GetShadowDecals(), out);
        // The total counts boxes, not decal records, and takes the plain decals only; shadow
        // decals are printed above but not added.
        for (unsigned int d = 0; d < section.GetDecals().GetCount(); ++d)
            decals += section.GetDecals()[d].m_matrices.GetCount();
        for (unsigned int l = 0; l < section.GetLiveShadows().GetCount(); ++l)
        {
            std::fprintf(out, "    live shadow %s\n", TextureName(section.GetLiveShadows()[l].m_pTexture));
            PrintMatrix(section.GetLiveShadows()[l].m_matrix, out);
        }
    }
    // Billboards belong to the node rather than to a section, so they are listed once, after the
    // sections.
    const KeCoreArray<TrackSideObjectsNode::Billboard>& bills = node.GetBillboards();
    std::fprintf(out, "billboards %u\n", bills.GetCount());
    for (unsigned int b = 0; b < bills.GetCount(); ++b)
        std::fprintf(out, "    billboard %s at %.3f %.3f %.3f half %.3f %.3f sway %.3f %.3f colour %08x\n",
                     TextureName(bills[b].m_pTexture), double(bills[b].m_position.x), double(bills[b].m_position.y),
                     double(bills[b].m_position.z), double(bills[b].m_fHalfWidth), double(bills[b].m_fHalfHeight),
                     double(bills[b].m_fSway), double(bills[b].m_fSwaySpeed), bills[b].m_colour);
    std::fprintf(out, "start lights %s models %d %d %d %d\n", node.GetStartLightEntity() ? "gantry" : "none",
                 int(node.GetLightModel(0)), int(node.GetLightModel(1)), int(node.GetLightModel(2)),
                 int(node.GetLightModel(3)));
    std::fprintf(out, "totals entities %u placements %u decals %u billboards %u\n", entities, placements, decals,
                 bills.GetCount());
    // The digest comes from the node itself and is not computed from the text above.
    std::fprintf(out, "digest %08x\n", node.GetDigest());
}

void KeTrackObjects::PrintWhereAlong(const Track& track, const TrackSideObjectsNode& node, FILE* out)
{
    // Without a spline, or with an empty one, there is no distance to give, so nothing is printed.
    const KeAITrackSplineResource* spline = track.m_ai.m_spline.Get();
    if (!spline || spline->m_uNumEntries == 0)
        return;
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
    {
        const TrackSideObjectsSection& section = node.GetSectionAt(s);
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
        {
            const TrackSideObjectsSection::Entry& entry = section.GetEntry(e);
            // An entry with no placements has no first matrix to read below.
            if (entry.m_matrices.GetCount() == 0)
                continue;
            // The index is checked against the entry count before it is used; one out of range
            // prints as 0.0 m. The result is the start distance of the nearest entry, so it is
            // only as fine as the entries are long.
            const unsigned int closest = spline->GetClosestEntry(entry.m_matrices[0].r[3]);
            const float along = closest < spline->m_uNumEntries ? spline->m_pEntries[closest].m_fStartDistance : 0.0f;
            std::fprintf(out, "    %s placements %u first near %.1f m\n", EntityName(entry.m_pDefinition),
                         entry.m_matrices.GetCount(), double(along));
        }
    }
}

unsigned int KeTrackObjects::Paint(const Track& track, const TrackSideObjectsNode& node, unsigned int size,
                                   float radius, float distance, std::vector<unsigned char>& outRgba)
{
    // Written as a negated comparison so that a NaN radius is refused too. The radius divides the
    // scale below, and outRgba is left untouched on this return.
    if (size == 0 || !(radius > 0.0f))
        return 0;
    // The whole picture starts as opaque ground colour, so pixels that nothing covers still show
    // as ground.
    outRgba.assign(size_t(size) * size * 4, 0);
    for (size_t i = 0; i < outRgba.size(); i += 4)
    {
        outRgba[i] = 58;
        outRgba[i + 1] = 84;
        outRgba[i + 2] = 52;
        outRgba[i + 3] = 255;
    }
    const KeAITrackSplineResource* centre = track.m_ai.m_spline.Get();
    KeMatrix4 start;
    // A negative distance selects the track's own start distance. Without a usable spline the
    // matrix stays as constructed and the picture is centred on its position.
    if (centre && centre->m_uNumEntries)
        centre->GetTransformAtDistance(start, distance >= 0.0f ? distance : track.m_fStartDistance, 0);
    // The radius spans half the picture: size 512 and radius 64 give 256 / 64 = 4 pixels a metre.
    Canvas canvas{size, start.r[3].x, start.r[3].z, float(size) * 0.5f / radius, outRgba};
    const unsigned char road[3] = {110, 104, 96};
    if (centre)
        for (unsigned int i = 0; i < centre->m_uNumEntries; ++i)
        {
            const KeAITrackSplineResourceEntry& e = centre->m_pEntries[i];
            KeMatrix4 m = e.m_mCentreLine;
            // Box draws around the centre of its matrix, so the frame is moved half the entry's
            // length along its forward axis. The extra 0.3 at both ends makes neighbouring pieces
            // overlap where the road bends: a length of 10 is drawn with a half length of 5.3.
            m.r[3] = m.r[3] + m.r[2] * (e.m_fLength * 0.5f);
            canvas.Box(m, e.m_fWidth * 0.5f, e.m_fLength * 0.5f + 0.3f, road);
        }
    const unsigned char grey[3] = {30, 30, 30};
    for (unsigned int s = 0; s < node.GetSectionCount(); ++s)
    {
        const TrackSideObjectsSection& section = node.GetSectionAt(s);
        // Shadows go first so that the section's decals cover them. The address of the list tells
        // the two apart when the colour is chosen.
        for (const KeCoreArray<TrackSideObjectsSection::Decal>* list : {&section.GetShadowDecals(), &section.GetDecals()})
            for (unsigned int d = 0; d < list->GetCount(); ++d)
            {
                const TrackSideObjectsSection::Decal& decal = (*list)[d];
                unsigned char rgb[3];
                Hue(TextureName(decal.m_pTexture), rgb);
                for (unsigned int k = 0; k < decal.m_matrices.GetCount(); ++k)
                    canvas.Box(decal.m_matrices[k], decal.m_halfSizes[k].x, decal.m_halfSizes[k].z,
                               list == &section.GetDecals() ? rgb : grey);
            }
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
        {
            const TrackSideObjectsSection::Entry& entry = section.GetEntry(e);
            unsigned char rgb[3];
            Hue(EntityName(entry.m_pDefinition), rgb);
            KeAABB_MinMax box;
            entry.m_pDefinition->GetLocalAABB(box);
            // Half the local bounds, with 0.5 where the box is flat or empty on that axis, so that
            // the object still leaves a mark. Bounds from 2 to 6 give 2.
            const float hx = box.max.x > box.min.x ? (box.max.x - box.min.x) * 0.5f : 0.5f;
            const float hz = box.max.z > box.min.z ? (box.max.z - box.min.z) * 0.5f : 0.5f;
            for (unsigned int k = 0; k < entry.m_matrices.GetCount(); ++k)
            {
                KeMatrix4 m = entry.m_matrices[k];
                // Box normalises the axes, so the placement's scale is taken from their lengths
                // and moved into the half sizes: an axis of length 2 with hx 1.5 is drawn with 3.
                const float sx = m.r[0].Length3(), sz = m.r[2].Length3();
                canvas.Box(m, hx * sx, hz * sz, rgb);
            }
        }
    }
    const KeCoreArray<TrackSideObjectsNode::Billboard>& bills = node.GetBillboards();
    for (unsigned int b = 0; b < bills.GetCount(); ++b)
    {
        unsigned char rgb[3];
        Hue(TextureName(bills[b].m_pTexture), rgb);
        // The low byte of the colour darkens the hue: 255 keeps it, and 128 turns a channel of 200
        // into 200 * 128 / 255 = 100. The product is formed in unsigned, as it would not fit a
        // byte.
        const unsigned char shade = static_cast<unsigned char>(bills[b].m_colour & 0xFF);
        for (unsigned char& c : rgb)
            c = static_cast<unsigned char>(unsigned(c) * shade / 255u);
        // Only the position is set; the axes stay as the matrix constructor leaves them. The half
        // width serves both directions, so the mark is a square whatever the billboard's height.
        KeMatrix4 m;
        m.r[3] = bills[b].m_position;
        canvas.Box(m, bills[b].m_fHalfWidth, bills[b].m_fHalfWidth, rgb);
    }
    return 1;
}
