/*
 * Turns a stage's XML rules and seed into placed side objects and hands them to the scene.
 * CreateAABBSections lays out the grid, MakeSetup collects a track's values, and Create stores
 * that Setup, reads the rules, seeds the generators and builds a ground world for ray casts.
 * PopulateTrack then fills the sections, and FinishCreate prunes them, lays the decals and passes
 * everything to the draw node. Two flags guard the order: m_created lets PopulateTrack run only
 * between a successful Create and FinishCreate, and m_hasGround tells whether the ray and ground
 * object are registered in the ground world. The remaining methods switch lights and settings, or
 * digest the result.
 */
#include "game/track/TrackSideObjectsNode.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/core/KeCoreXML.h"
#include "engine/core/KeCoreXMLElement.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/track/StyleDatabase.h"
#include "game/track/Track.h"
#include "game/track/TrackCollision.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenWorkers.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{
// Callback given to each section so that it can ask for an entity's box without knowing this node.
// The user pointer must be the TSOResources that CreateAABBSections passed in, since the cast back
// is unchecked.
void BoxOfEntity(const void* user, const KeSceneNodeDefEntity& entity, KeVector4& outMin, KeVector4& outMax)
{
    static_cast<const TSOResources*>(user)->GetEntityBox(entity, outMin, outMax);
}

// Loads a rule document into loader; 0 (loader empty) when it is missing or
// empty, and also, reported, when it is not well-formed.
unsigned int LoadDocument(const TSOResources& resources, const char* name, KeCoreXMLFileLoader& loader)
{
    const unsigned char* bytes = nullptr;
    unsigned int size = 0;
    if (!resources.FindDocument(name, bytes, size) || size == 0)
        return 0;
    loader.LoadFile(bytes, size);
    if (!loader.IsWellFormed())
    {
        KeStringT<char> message;
        message.Sprintf("%s is not well-formed XML; the stage loads without its rules", name);
        resources.Report(message.GetText());
        // Drops whatever was parsed before the error. ReadRules uses the checkpoint loader itself
        // as a fallback element, so a half-read tree left here would still be searched for rules.
        loader.LoadFile(nullptr, 0);
        return 0;
    }
    return 1;
}

// An empty name counts as not found, which lets ReadRules move on to the second road style's name.
KeCoreXMLElement* FindNamed(KeCoreXMLElement& root, const KeStringT<char>& name)
{
    return name.IsEmpty() ? nullptr : root.FindChildRecurse(name.GetText(), nullptr);
}
}  // namespace

// The resources are kept by reference, and the sections get a pointer to the same object, so they
// must outlive this node and its sections. 0xFFFFFFFF in m_lightModels means the gantry has no
// such light.
TrackSideObjectsNode::TrackSideObjectsNode(const TSOResources& resources)
    : m_populating(0), m_fStartClearance(0.0f), m_resources(resources), m_pDrawLog(nullptr), m_hasGround(0),
      m_viewDirection(0.0f, 0.0f, 1.0f, 0.0f), m_viewSide(1.0f, 0.0f, 0.0f, 0.0f), m_cellsX(0), m_cellsZ(0),
      m_fCellSizeX(0.0f), m_fCellSizeZ(0.0f), m_lightModels{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
      m_lightVisible{0, 0, 0, 0}, m_hasStartLights(0), m_collect(0), m_pCollectedSection(nullptr), m_created(0),
      m_drawNode(KeCoreAllocator::New<TrackSideObjectsDrawNode>())
{
}

TrackSideObjectsNode::~TrackSideObjectsNode()
{
    // Scene nodes hold their parents: the draw node's tree is taken apart so
    // that it and the entities can go.
    if (m_drawNode)
        m_drawNode->RemoveFromParent(1);
    // Still set only when FinishCreate did not run after the ground was built. The ray and ground
    // object are members declared after m_groundWorld and so are destroyed before it; without this
    // the world would be left holding pointers to dead objects.
    if (m_hasGround)
    {
        m_groundWorld.Remove(&m_ray);
        m_groundWorld.Remove(&m_groundObject);
    }
}

void TrackSideObjectsNode::CreateAABBSections(const TrackGen& gen)
{
    CreateAABBSections(gen.m_aabb.min, gen.m_aabb.max);
}

// Splits the box into a grid over x and z, replacing any earlier sections. The cell size is a
// target: the count is rounded up and the cells then shrink to fit. An extent of 1000 with size
// 350 gives ceil(2.86) = 3 cells of about 333.3 each.
void TrackSideObjectsNode::CreateAABBSections(const KeVector4& lo, const KeVector4& hi, float cellSize)
{
    const float size = cellSize > 0.0f ? cellSize : k_SECTION_SIZE;
    m_boundsMin = lo;
    m_boundsMax = hi;
    const float ex = hi.x - lo.x;
    const float ez = hi.z - lo.z;
    // Whole cells that tile the box exactly; a box of no size (or a broken
    // one) gets a single cell. The cap keeps a hostile box from asking for
    // millions of sections.
    auto cells = [size](float extent) {
        // Written as a negated test so that NaN, for which every comparison is false, also ends up
        // with a single cell.
        if (!(extent > 0.0f) || !std::isfinite(extent))
            return 1u;
        const float n = std::ceil(extent / size);
        return n < 1.0f ? 1u : n > 4096.0f ? 4096u : unsigned(n);
    };
    m_cellsX = cells(ex);
    m_cellsZ = cells(ez);
    // A flat axis keeps the requested size instead of 0, so that its one section still has width
    // and GetSection has a usable divisor.
    m_fCellSizeX = ex > 0.0f ? ex / float(m_cellsX) : size;
    m_fCellSizeZ = ez > 0.0f ? ez / float(m_cellsZ) : size;
    m_sections.RemoveAll();
    m_sections.GrowTo(m_cellsX * m_cellsZ);
    // The x index runs fastest, so a cell sits at x + z * m_cellsX. GetSection relies on this
    // order.
    for (unsigned int z = 0; z < m_cellsZ; ++z)
        for (unsigned int x = 0; x < m_cellsX; ++x)
        {
            KeAABB_MinMax box;
            // Cells are 100 units taller than the bounds at both ends, leaving room for objects
            // that rise above or reach below the track. Height plays no part in choosing a
            // section.
            box.min = KeVector4(lo.x + float(x) * m_fCellSizeX, lo.y - 100.0f, lo.z + float(z) * m_fCellSizeZ, 0.0f);
            box.max = KeVector4(lo.x + float(x + 1) * m_fCellSizeX, hi.y + 100.0f, lo.z + float(z + 1) * m_fCellSizeZ,
                                0.0f);
            m_sections.Add(KeCoreRefPtr<TrackSideObjectsSection>(KeCoreAllocator::New<TrackSideObjectsSection>(
                KeAABB_CE::FromMinMax(box), &BoxOfEntity, static_cast<const void*>(&m_resources))));
        }
}

// Finds the section by x and z alone; a position outside the bounds gets the nearest border cell.
// It is meant for the time before FinishCreate, which removes empty sections and reorders the
// rest.
TrackSideObjectsSection* TrackSideObjectsNode::GetSection(const KeVector4& position) const
{
    // Once any section has been removed the count no longer matches the grid and an index would
    // name the wrong cell, so the answer is null. Callers must be ready for that.
    if (m_sections.GetCount() == 0 || m_sections.GetCount() != m_cellsX * m_cellsZ)
        return nullptr;
    // Clamps to 0..count - 1 while still in float, so that a far-off or negative value is never
    // converted to unsigned. With lo 0, size 100 and 3 cells, p = 250 gives 2, p = 900 gives 9 and
    // is held to 2, and p = -50 gives -1 and becomes 0. NaN also becomes 0.
    auto cell = [](float p, float lo, float size, unsigned int count) {
        const float f = size > 0.0f ? std::floor((p - lo) / size) : 0.0f;
        if (!(f > 0.0f))
            return 0u;
        return f >= float(count - 1) ? count - 1 : unsigned(f);
    };
    const unsigned int x = cell(position.x, m_boundsMin.x, m_fCellSizeX, m_cellsX);
    const unsigned int z = cell(position.z, m_boundsMin.z, m_fCellSizeZ, m_cellsZ);
    return m_sections[x + z * m_cellsX].Get();
}

void TrackSideObjectsNode::MakeSetup(const Track& track, const TrackCollision& collision, Setup& outSetup)
{
    // Filled as a local and assigned whole at the end, so nothing from an earlier use of outSetup
    // survives. Without a stage the defaults of Setup stay in place for the stage's values.
    Setup s;
    const TrackDatabase::Stage* stage = track.m_pStage;
    if (stage)
    {
        s.m_seed = stage->m_seed;
        s.m_fRunoffWidth = stage->m_fRunoff;
        s.m_fCornerRunoff = stage->m_fCornerRunoffMax;
        s.m_conesAllowed = stage->m_gameType == 3 ? 0u : 1u;
        s.m_numSplits = stage->m_numSplits;
        // The road is the stage's width plus its random widening.
        s.m_fRoadWidth = stage->m_fWidth;
        s.m_fStageWidths = stage->m_fWidthRandom;
        s.m_signSet = stage->m_signSet;
        s.m_cornerSet = stage->m_cornerSet;
        s.m_terrainObjectSet = stage->m_terrainSet;
        if (g_pStyleDatabase)
        {
            s.m_pSignSetElement = g_pStyleDatabase->GetSignSet(stage->m_signSet);
            s.m_pCornerSetElement = g_pStyleDatabase->GetCornerObjectSet(stage->m_cornerSet);
            s.m_pTerrainSetElement = g_pStyleDatabase->GetTerrainObjectSet(stage->m_terrainSet);
        }
    }
    s.m_fWaterHeight = track.m_fSideObjectsWaterLevel;
    s.m_fStartDistance = track.m_fStartDistance;
    s.m_fFinishDistance = track.m_fFinishDistance;
    for (unsigned int i = 0; i < 3; ++i)
        s.m_fSplitDistances[i] = track.m_fSplitDistances[i];
    s.m_fLowestHeight = track.m_fLowestHeight;
    s.m_fHighestHeight = track.m_fHighestHeight;
    s.m_decalSetNames[0] = track.m_roadStyle1.m_decalSet;
    s.m_decalSetNames[1] = track.m_roadStyle2.m_decalSet;
    s.m_pLines[0] = track.m_ai.m_spline.Get();
    s.m_pLines[1] = track.m_ai.m_splineEdge0.Get();
    s.m_pLines[2] = track.m_ai.m_splineEdge1.Get();
    // The terrain borders run along the edges of the road-and-verge spline;
    // rules that keep off the run-off measure from them instead of the road.
    s.m_pLines[3] = track.m_ai.m_roadSplineEdge0.Get();
    s.m_pLines[4] = track.m_ai.m_roadSplineEdge1.Get();
    // Corner data is used only when it covers every centre-line entry; otherwise both pointers
    // stay null and CornerDirection and CornerType return 0.
    if (track.m_ai.m_userData.GetCount() && s.m_pLines[0] &&
        track.m_ai.m_userData.GetCount() >= s.m_pLines[0]->m_uNumEntries)
    {
        // The two fields are read straight out of the array of SplineEntryUserData. The stride is
        // that struct's size in unsigned ints, so entry * stride steps from one entry's field to
        // the same field of the next.
        s.m_pCornerDirections = &track.m_ai.m_userData[0].m_cornerDirection;
        s.m_pCornerTypes = &track.m_ai.m_userData[0].m_cornerSeverity;
        s.m_cornerStride = sizeof(TrackAI::SplineEntryUserData) / sizeof(unsigned int);
    }
    s.m_pGroundMesh = collision.GetMesh();
    s.m_pGroundShape = collision.GetMeshShape();
    outSetup = s;
}

// Gathers the rules from the two documents and the three set elements, then checks the shared
// ones. Rules are appended, decals before terrain objects, and PopulateTrack works through them in
// that order, so changing the order of the calls changes which random draws each rule gets.
void TrackSideObjectsNode::ReadRules(const Setup& setup)
{
    KeCoreXMLFileLoader checkpoint;
    KeCoreXMLFileLoader decals;
    const unsigned int hasCheckpoint = LoadDocument(m_resources, "checkpoint.binary.checkpoint.xml", checkpoint);
    const unsigned int hasDecals = LoadDocument(m_resources, "decals.binary.decals.xml", decals);
    KeCoreXMLElement* decalElement = nullptr;
    if (hasDecals)
    {
        // The first road style's decal set wins; the second is tried only when the first is not
        // found. The checkpoint lookup below follows the same order.
        decalElement = FindNamed(decals, setup.m_decalSetNames[0]);
        if (!decalElement)
            decalElement = FindNamed(decals, setup.m_decalSetNames[1]);
    }
    KeCoreXMLElement* checkpointElement = nullptr;
    if (hasCheckpoint)
    {
        checkpointElement = FindNamed(checkpoint, setup.m_decalSetNames[0]);
        if (!checkpointElement)
            checkpointElement = FindNamed(checkpoint, setup.m_decalSetNames[1]);
    }
    // m_trackCommon.ExtractFrom takes this element by reference, so there must always be one. The
    // document root serves when neither style is named, even if the loader is empty.
    if (!checkpointElement)
        checkpointElement = &checkpoint;

    m_trackCommon.ExtractFrom("decals", decalElement, *checkpointElement, m_resources);
    if (decalElement)
        CreateAreaPlacements("decals", m_areaRules, *decalElement);
    if (setup.m_pSignSetElement)
        m_signPosts.ExtractFrom("signs", "decals", *setup.m_pSignSetElement, decalElement, m_resources);
    if (setup.m_pCornerSetElement)
        CreateAreaPlacements("corners", m_cornerRules, *setup.m_pCornerSetElement);
    if (setup.m_pTerrainSetElement)
        CreateAreaPlacements("terrainobjects", m_areaRules, *setup.m_pTerrainSetElement);

    // Track-wide slots are checked too: a refused slot goes back to the defaults.
    for (TSOObject& slot : m_trackCommon.m_slots)
    {
        // Checked only now because each CreateAreaPlacements call above may also have fed
        // m_trackCommon from its own container.
        KeStringT<char> message;
        if (!slot.Check(message))
        {
            m_resources.Report(message.GetText());
            slot = TSOObject();
        }
    }
    // The index stays where it is after a removal, because another sign then occupies that place
    // and has not been checked yet.
    for (unsigned int i = 0; i < m_signPosts.m_generic.GetCount();)
    {
        KeStringT<char> message;
        if (m_signPosts.m_generic[i].Check(message))
            ++i;
        else
        {
            m_resources.Report(message.GetText());
            m_signPosts.m_generic.RemoveAtIndex(i);
        }
    }
    KeStringT<char> message;
    if (!m_signPosts.m_sign.Check(message))
    {
        m_resources.Report(message.GetText());
        m_signPosts.m_sign = TSOObject();
    }
}

// Appends the usable rules of one set to rules, then lets the same container add to the track-wide
// slots. Without a "TSO" container neither happens. A rule that fails its check is reported and
// left out, and the others still load.
void TrackSideObjectsNode::CreateAreaPlacements(const KeStringT<char>& prefix, KeCoreArray<TSOObject>& rules,
                                                KeCoreXMLElement& set)
{
    KeCoreXMLElement* container = set.FindChildRecurse("TSO", nullptr);
    // The set may itself be the container. CompareCaseInsensitive is used here as nonzero on a
    // match, the reverse of strcmp.
    if (!container && set.m_name.CompareCaseInsensitive("tso"))
        container = &set;
    if (!container)
        return;
    for (unsigned int i = 0; i < container->m_children.GetCount(); ++i)
    {
        KeCoreXMLElement* child = container->m_children[i];
        if (!child || !child->m_name.CompareCaseInsensitive("object"))
            continue;
        KeStringT<char> source;
        KeStringT<char> object;
        KeCoreXML::AccessAttributeAsString8(child, "xmlsource", source, 1);
        KeCoreXML::AccessAttributeAsString8(child, "object", object, 1);
        TSOObject rule;
        // A rule named through xmlsource and object takes precedence; the child's own attributes
        // are read only when that extraction returns 0.
        if (!rule.ExtractFromXMLSource(source, object, prefix, m_resources))
            rule.ExtractFrom(prefix, child, m_resources);
        KeStringT<char> message;
        if (!rule.Check(message))
        {
            KeStringT<char> full;
            full.Sprintf("%s (in %s rules); the stage loads without it", message.GetText(), prefix.GetText());
            m_resources.Report(full.GetText());
            continue;
        }
        rules.Add(rule);
    }
    m_trackCommon.ExtractFrom(prefix, container, *container, m_resources);
}

// Prepares all that PopulateTrack needs. The setup is copied, but its spline, corner and mesh
// pointers still refer to the track's data, which must stay alive while objects are placed. Rules
// are read and the ground is built even without a centre line, though the result is then 0 and
// PopulateTrack does nothing.
unsigned int TrackSideObjectsNode::Create(const Setup& setup)
{
    m_setup = setup;
    m_created = 0;
    const KeAITrackSplineResource* centre = setup.m_pLines[0];

    // View heading: the centre line's heading at the start plus the stage's offset.
    float heading = 0.0f;
    if (centre && centre->m_uNumEntries)
    {
        KeMatrix4 m;
        centre->GetTransformAtDistance(m, setup.m_fStartDistance, 0);
        // Row 2 of the transform is the line's forward axis, and the heading is measured from +Z
        // towards +X.
        heading = std::atan2(m.r[2].x, m.r[2].z);
    }
    // Degrees to radians. A total heading of 0 gives direction (0, 0, 1) and side (1, 0, 0), the
    // constructor's defaults; 90 degrees gives (1, 0, 0) and (0, 0, -1).
    const float a = heading + setup.m_fViewHeadingOffsetDeg * 0.017453292f;
    m_viewDirection = KeVector4(std::sin(a), 0.0f, std::cos(a), 0.0f);
    m_viewSide = KeVector4(std::cos(a), 0.0f, -std::sin(a), 0.0f);

    // Two separate streams from one seed: an extra texture or sign choice advances only
    // m_variation, so it cannot shift where later objects stand.
    m_placement.init_genrand(setup.m_seed);
    m_variation.init_genrand(setup.m_seed);

    const unsigned int segments = centre ? centre->m_uNumEntries : 0u;
    m_decalFlags.RemoveAll();
    m_leftFlags.RemoveAll();
    m_rightFlags.RemoveAll();
    // One flag per centre-line entry in each array, cleared by hand below so that no mark is
    // carried over from an earlier stage.
    m_decalFlags.SetCount(segments);
    m_leftFlags.SetCount(segments);
    m_rightFlags.SetCount(segments);
    for (unsigned int i = 0; i < segments; ++i)
        m_decalFlags[i] = m_leftFlags[i] = m_rightFlags[i] = 0;
    m_populating = 0;

    ReadRules(setup);

    if (setup.m_pGroundMesh && !m_hasGround)
    {
        // The track's shape has already copied this mesh for walking.
        const KeCollisionShapeMesh* built = setup.m_pGroundShape;
        // Shares the track's walk copy only if it was built over this very mesh; any other shape
        // would put objects on the wrong ground, so a new one is made instead.
        KeCollisionShapeMesh* shape = built && built->GetResource() == setup.m_pGroundMesh
                                          ? KeCollisionShapeMesh::CreateSharing(*built)
                                          : KeCollisionShapeMesh::Create(setup.m_pGroundMesh);
        if (shape)
            shape->SetAllShapesCollisionType(TrackCollision::k_SHAPE_COLLISION_TYPE);
        m_groundObject.SetShape(shape);
        // Cast results are written into the node's own m_rayResults, whose length must match the
        // 20 passed here.
        m_ray.SetResultPointers(m_rayResults, 20);
        m_ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        m_groundWorld.Add(&m_groundObject);
        m_groundWorld.Add(&m_ray);
        m_hasGround = 1;
    }
    m_created = centre && segments ? 1u : 0u;
    return m_created;
}

// Runs the placement passes in a fixed order. All of them draw from the same generators, so
// swapping two passes or adding a draw to one moves everything placed after it, for the same seed.
void TrackSideObjectsNode::PopulateTrack()
{
    if (!m_created)
        return;
    // Set for the furniture, signpost and corner passes and cleared before the area rules, so that
    // code reading it can tell the two phases apart.
    m_populating = 1;
    PopulateCommonDecals();
    // Three quarters of the road width: a road 8 wide gives an offset of 6.
    PopulateSignposts(0.75f * m_setup.m_fRoadWidth);
    PopulateCorners(m_cornerRules, m_setup.m_pLines[1], 1);
    PopulateCorners(m_cornerRules, m_setup.m_pLines[2], 0);
    m_populating = 0;
    for (unsigned int i = 0; i < m_areaRules.GetCount(); ++i)
    {
        // Each rule covers the left edge, the centre line and the right edge before the next rule
        // starts. The side value 1, 0 or -1 must go with its line.
        PopulateArea(m_areaRules[i], 1.0f, m_setup.m_pLines[1]);
        PopulateArea(m_areaRules[i], 0.0f, m_setup.m_pLines[0]);
        PopulateArea(m_areaRules[i], -1.0f, m_setup.m_pLines[2]);
    }
}

// Ends placement and readies the stage for drawing. The steps depend on each other: empty sections
// go before anything is listed, decals are laid while the ground still exists, and the sections
// reach the draw node only once their decals are filled.
void TrackSideObjectsNode::FinishCreate()
{
    m_overlapBoxes.RemoveAll();
    m_overlapGrid.RemoveAll();
    // Empty sections go: the last moves into the hole and the hole is looked at again.
    for (unsigned int i = 0; i < m_sections.GetCount();)
    {
        if (m_sections[i]->IsEmpty())
            m_sections.RemoveAtIndex(i);
        else
            ++i;
    }
    // The decals and shadows are laid onto the same ground the objects stand on.
    KeCollisionWorld* ground = m_hasGround ? &m_groundWorld : nullptr;
    // The ray is taken out first, leaving the ground object as the only thing this node has in the
    // world the decals are projected onto.
    if (ground)
        m_groundWorld.Remove(&m_ray);
    // The list holds plain pointers to each box's matrix and output, so the sections must not
    // change between listing and the end of LayDecals.
    KeCoreArray<TrackSideObjectsSection::DecalToLay> toLay;
    for (unsigned int i = 0; i < m_sections.GetCount(); ++i)
        m_sections[i]->ListDecalsToLay(toLay);
    LayDecals(ground, toLay);
    if (m_drawNode)
        for (unsigned int i = 0; i < m_sections.GetCount(); ++i)
            m_drawNode->AddSection(*m_sections[i]);
    if (m_hasGround)
    {
        m_groundWorld.Remove(&m_groundObject);
        // Keeps the destructor from removing the ray and ground object a second time.
        m_hasGround = 0;
    }
    // All billboards of the stage go into one data set drawn with the
    // billboard material; without it the billboards are left out.
    KeCoreRefPtr<KeRenderMaterial> billboardMaterial;
    if (g_pKeResourceManager && m_billboards.GetCount())
        billboardMaterial =
            g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderMaterial>("genericfx.material.billboard");
    if (m_drawNode && billboardMaterial)
    {
        KeCoreRefPtr<KeSceneNodeBillBoardData> data(KeCoreAllocator::New<KeSceneNodeBillBoardData>(billboardMaterial.Get()));
        if (data)
        {
            // Sway phases from the stage seed: one stage looks the same on every load.
            data->SeedRandom(m_setup.m_seed);
            for (unsigned int i = 0; i < m_billboards.GetCount(); ++i)
            {
                const Billboard& b = m_billboards[i];
                if (!b.m_pTexture)
                    continue;
                // The colour is split with the lowest byte first: 0x80402010 is passed on as 0x10,
                // 0x20, 0x40, 0x80.
                const unsigned int c = b.m_colour;
                data->Add(b.m_pTexture, b.m_position, b.m_fHalfWidth, b.m_fHalfHeight, b.m_fSway, b.m_fSwaySpeed,
                          KeCoreColourU8T<0, 1, 2, 3>(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)),
                          m_billboards.GetCount(), b.m_fCullMaxDist, b.m_fFadeDist,
                          KeSceneNodeBillBoardData::k_defaultAlphaRef);
            }
            m_drawNode->SetBillboards(*data);
        }
    }
    // Frees what only placement needed. m_billboards stays, since GetBillboards and GetDigest
    // still read it.
    m_areaRules.RemoveAll();
    m_cornerRules.RemoveAll();
    m_decalFlags.RemoveAll();
    m_leftFlags.RemoveAll();
    m_rightFlags.RemoveAll();
    m_collected.RemoveAll();
    // From here on PopulateTrack returns at once until Create has succeeded again.
    m_created = 0;
}

void TrackSideObjectsNode::LayDecals(KeCollisionWorld* ground,
                                     const KeCoreArray<TrackSideObjectsSection::DecalToLay>& toLay)
{
    // Each box is laid on its own into its own entry, reading the ground
    // only (the projectors do not join its world), so the generator's workers
    // share them and the triangles are the same whichever thread laid which.
    // The ground shape's inverse transform is refreshed here first: a shape
    // refreshes it lazily at its first read, which would be a write shared
    // by every thread. The rows take their many small blocks from their own
    // threads' heaps, not the load's reserve: its one lock, taken for each,
    // made the threads wait on each other until two cores laid the decals
    // more slowly than this thread alone.
    if (ground && m_groundObject.GetShape())
        m_groundObject.GetShape()->GetInverseWorldTransform();
    // Boxes are handed out 16 at a time, with the count rounded up. 40 boxes make (40 + 15) / 16 =
    // 3 runs, covering 0 to 15, 16 to 31 and 32 to 39; an empty list makes none.
    constexpr unsigned int k_RUN = 16;
    const unsigned int count = toLay.GetCount();
    TrackGenWorkers::Run((count + k_RUN - 1) / k_RUN, [&](unsigned int run) {
        // The remainder is compared rather than the end, so that the last run stops at count. In
        // run 2 of 40 boxes, 40 - 32 = 8 is below 16 and the end is 40.
        const unsigned int end = count - run * k_RUN < k_RUN ? count : run * k_RUN + k_RUN;
        for (unsigned int i = run * k_RUN; i < end; ++i)
        {
            const TrackSideObjectsSection::DecalToLay& box = toLay[i];
            TrackSideObjectsSection::ProjectDecal(ground, *box.m_pMatrix, box.m_halfSize, box.m_colour,
                                                  *box.m_pOut);
        }
    });
}

// Reaches only the sections that exist at the time of the call; sections created later do not get
// the value.
void TrackSideObjectsNode::SetTrackDetailQuality(unsigned int quality)
{
    for (unsigned int i = 0; i < m_sections.GetCount(); ++i)
        m_sections[i]->m_detailQuality = quality;
}

void TrackSideObjectsNode::SetAllowShadowMapCast(unsigned int allow)
{
    if (m_drawNode)
        m_drawNode->SetAllowShadowMapCast(allow);
}

void TrackSideObjectsNode::SetAllowInCubemap(unsigned int allow)
{
    if (m_drawNode)
        m_drawNode->SetAllowInCubemap(allow);
}

void TrackSideObjectsNode::SetStartLightSequence(unsigned int step)
{
    if (!m_hasStartLights)
        return;
    // Ordered like m_lightModels: three reds, then go. Step 1 gives {1, 1, 0, 0}, step 3 gives {0,
    // 0, 0, 1}, and any step from 4 up gives all zeros.
    const unsigned int visible[4] = {step < 3 ? 1u : 0u, step < 2 ? 1u : 0u, step == 0 ? 1u : 0u,
                                     step == 3 ? 1u : 0u};
    KeSceneNodeEntity* entity = m_startLights.Get();
    for (unsigned int i = 0; i < 4; ++i)
    {
        // A gantry without this light has nothing to switch.
        if (m_lightModels[i] == 0xFFFFFFFFu)
            continue;
        // Recorded before the entity is looked at, so GetStartLights reports the state even when
        // there is no instance to switch.
        m_lightVisible[i] = visible[i];
        if (!entity || entity->GetInstanceCount() == 0)
            continue;
        KeSceneNodeEntity::MainThreadInstance& instance = entity->GetInstance(0);
        // Light models are counted from the instance's first node, so the sum is checked against
        // the entity's node count before use.
        const unsigned int node = instance.m_uFirstNode + m_lightModels[i];
        if (node >= entity->GetNodeCount())
            continue;
        entity->GetNode(node).m_uEnabled = visible[i];
        // The change is marked on both the instance and the entity, alongside the node's new
        // value.
        instance.m_uEnabledChanged = 1;
        entity->m_uEnabledStatusChanged = 1;
    }
}

void TrackSideObjectsNode::GetStartLights(unsigned int outVisible[4]) const
{
    for (unsigned int i = 0; i < 4; ++i)
        outVisible[i] = m_hasStartLights ? m_lightVisible[i] : 0u;
}

void TrackSideObjectsNode::GetEntityBox(const KeSceneNodeDefEntity& entity, KeVector4& outMin, KeVector4& outMax) const
{
    m_resources.GetEntityBox(entity, outMin, outMax);
}

// The single way to take a number from the placement generator. The purpose goes only into the log
// and has no effect on the value, so logging can be switched on without changing the stage.
unsigned int TrackSideObjectsNode::Draw(unsigned int purpose)
{
    const unsigned int value = m_placement.genrand_u32();
    if (m_pDrawLog)
        m_pDrawLog->Add(DrawLogEntry{purpose, value});
    return value;
}

// Scales 32 bits by 2^-32, so 0x80000000 gives 0.5. Both ends are possible: the largest draws
// round up to 2^32 as floats and give exactly 1.0, so code that turns this into an index must
// clamp it.
float TrackSideObjectsNode::DrawUniform(unsigned int purpose)
{
    return float(Draw(purpose)) * 2.3283064e-10f;
}

unsigned int TrackSideObjectsNode::DrawVariation()
{
    const unsigned int value = m_variation.genrand_u32();
    if (m_pDrawLog)
        m_pDrawLog->Add(DrawLogEntry{DRAW_VARIATION, value});
    return value;
}

unsigned int TrackSideObjectsNode::IsClosed() const
{
    return m_setup.m_pLines[0] && m_setup.m_pLines[0]->m_bClosed ? 1u : 0u;
}

// The entry is not range-checked and must be below the centre line's entry count. Without corner
// data the answer is 0.
unsigned int TrackSideObjectsNode::CornerDirection(unsigned int entry) const
{
    return m_setup.m_pCornerDirections ? m_setup.m_pCornerDirections[entry * m_setup.m_cornerStride] : 0u;
}

unsigned int TrackSideObjectsNode::CornerType(unsigned int entry) const
{
    return m_setup.m_pCornerTypes ? m_setup.m_pCornerTypes[entry * m_setup.m_cornerStride] : 0u;
}

// Two digests can be compared only if taken at the same stage of loading, because FinishCreate
// drops and reorders sections, and the order counts.
unsigned int TrackSideObjectsNode::GetDigest() const
{
    // FNV-1a over the placements; pointers enter as the order in which they
    // were first met, which placement makes the same on every load.
    unsigned int h = 2166136261u;
    auto mix = [&h](unsigned int v) {
        // Bytes are taken by shifting, lowest first, so the result does not depend on the
        // machine's byte order.
        for (unsigned int b = 0; b < 4; ++b)
        {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    };
    // Hashes the exact bit pattern, so the smallest rounding difference changes the digest, and
    // 0.0 and -0.0 count as different.
    auto mixF = [&mix](float f) {
        unsigned int bits;
        std::memcpy(&bits, &f, 4);
        mix(bits);
    };
    auto mixV = [&mixF](const KeVector4& v) {
        mixF(v.x);
        mixF(v.y);
        mixF(v.z);
        mixF(v.w);
    };
    // Numbers pointers from 0 as they appear, with 0xFFFFFFFF kept for null. The map is only
    // looked up, never walked, so its ordering by address cannot leak into the digest.
    std::map<const void*, unsigned int> ids;
    auto id = [&ids](const void* p) {
        if (!p)
            return 0xFFFFFFFFu;
        auto it = ids.find(p);
        if (it != ids.end())
            return it->second;
        const unsigned int n = unsigned(ids.size());
        ids[p] = n;
        return n;
    };
    mix(m_sections.GetCount());
    for (unsigned int s = 0; s < m_sections.GetCount(); ++s)
    {
        const TrackSideObjectsSection& section = *m_sections[s];
        mixV(section.GetCell().centre);
        mix(section.GetEntryCount());
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
        {
            const TrackSideObjectsSection::Entry& entry = section.GetEntry(e);
            mix(id(entry.m_pDefinition));
            mix(id(entry.m_pShadow));
            for (unsigned int r = 0; r < entry.m_replacements.GetCount(); ++r)
            {
                mix(entry.m_replacements[r].m_replaceHash);
                mix(entry.m_replacements[r].m_withHash);
            }
            mix(entry.m_matrices.GetCount());
            for (unsigned int m = 0; m < entry.m_matrices.GetCount(); ++m)
                for (unsigned int row = 0; row < 4; ++row)
                    mixV(entry.m_matrices[m].r[row]);
        }
        for (const KeCoreArray<TrackSideObjectsSection::Decal>* list : {&section.GetDecals(), &section.GetShadowDecals()})
        {
            mix(list->GetCount());
            for (unsigned int d = 0; d < list->GetCount(); ++d)
            {
                const TrackSideObjectsSection::Decal& decal = (*list)[d];
                mix(id(decal.m_pTexture));
                mix(decal.m_matrices.GetCount());
                for (unsigned int m = 0; m < decal.m_matrices.GetCount(); ++m)
                {
                    for (unsigned int row = 0; row < 4; ++row)
                        mixV(decal.m_matrices[m].r[row]);
                    mixV(decal.m_halfSizes[m]);
                }
            }
        }
        // Live shadows enter with row 3 of their matrix alone, the translation; a change of
        // rotation or scale there does not show.
        mix(section.GetLiveShadows().GetCount());
        for (unsigned int l = 0; l < section.GetLiveShadows().GetCount(); ++l)
            mixV(section.GetLiveShadows()[l].m_matrix.r[3]);
    }
    // The billboards' cull and fade distances are not mixed in, so a change to those alone leaves
    // the digest as it was.
    mix(m_billboards.GetCount());
    for (unsigned int b = 0; b < m_billboards.GetCount(); ++b)
    {
        const Billboard& bill = m_billboards[b];
        mix(id(bill.m_pTexture));
        mixV(bill.m_position);
        mixF(bill.m_fHalfWidth);
        mixF(bill.m_fHalfHeight);
        mixF(bill.m_fSway);
        mixF(bill.m_fSwaySpeed);
        mix(bill.m_colour);
    }
    return h;
}

// The world is passed on and not remembered here, so only sections present at the call receive it.
void TrackSideObjectsNode::SetPhysicsWorld(KePhysicsWorld* world)
{
    for (unsigned int i = 0; i < m_sections.GetCount(); ++i)
    {
        if (m_sections[i])
            m_sections[i]->SetPhysicsWorld(world);
    }
}
