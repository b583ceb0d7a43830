#pragma once

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreRowRunner.h"
#include "game/track/StyleDatabase.h"

class KeCollisionObject;
struct KeCollisionMaterial;
class KeCollisionResourceMesh;
class KeCollisionShapeMesh;
class KePhysicsWorld;
class TrackGen;
class TrackSideObjectsNode;
struct WheelSurfaceInput;
struct WheelSurfaceResult;

// One stage's road and terrain as a single static triangle-mesh collision
// object, each triangle tagged with one of nine driving surfaces (road of
// either style, road edges, terrain, rock, in-field terrain, corner run-off,
// rumble strip). Building the surfaces also writes the process-wide grip,
// rolling-resistance and dirt tables that the cars' wheel-surface function
// reads.
//
// A member of the stage's Track. Create runs once on the track-load thread
// (sharing the cells' trees with the generator's workers), AddToWorld from there or from the game thread (the collision world takes
// its own lock); the object lives in the physics world until the track takes
// it out or is destroyed.
class TrackCollision
{
public:
    enum eSurface : unsigned int
    {
        SURFACE_TRACK = 0,
        SURFACE_TRACK_BLEND,
        SURFACE_TRACK2,
        SURFACE_TRACK2_BLEND,
        SURFACE_TERRAIN,
        SURFACE_ROCK,
        SURFACE_RUMBLE_STRIP,
        SURFACE_TERRAIN_IN_FIELD,
        SURFACE_CORNER_RUNOFF,
        SURFACE_COUNT
    };

    // Physics material ids of the surfaces.
    static constexpr unsigned int k_MATERIAL_ROAD1 = 17;
    static constexpr unsigned int k_MATERIAL_ROAD2 = 14;
    static constexpr unsigned int k_MATERIAL_TERRAIN = 7;
    static constexpr unsigned int k_MATERIAL_RUNOFF = 8;
    static constexpr unsigned int k_MATERIAL_RUMBLE = 1;
    // What the physics and the cars read in the collision object's type word.
    static constexpr unsigned int k_OBJECT_TYPE = 13;
    static constexpr unsigned int k_SHAPE_COLLISION_TYPE = 2;

    TrackCollision();
    // Takes the object out of its world first.
    ~TrackCollision();
    TrackCollision(const TrackCollision&) = delete;
    TrackCollision& operator=(const TrackCollision&) = delete;

    // Builds the nine surfaces (writing the surface tables), one triangle per
    // mesh face with its surface and an upward winding, the mesh and its
    // shape. Faces with no area (strip joins, terrain corners snapped onto
    // one point) are left out: they have no normal to collide along. seed
    // reseeds the bump generator so the stage's bumps repeat run to run.
    // Returns 0, leaving the object without a shape, when memory runs out or
    // the mesh cannot be built.
    unsigned int Create(const TrackGen& gen, const StyleDatabase::SurfaceDef& road1,
                        const StyleDatabase::SurfaceDef& road2, const StyleDatabase::SurfaceDef& terrain,
                        unsigned int seed);
    // With a world: moves the object, and the scenery objects, into that
    // world's collision world (leaving any other first). With null: takes
    // them out of their worlds.
    void AddToWorld(KePhysicsWorld* world);
    // The kerbs' and the fences' collision (owned by their scenery nodes; null
    // for none), carried into and out of the world with the road's. So they
    // stand wherever the cars drive, whether or not their nodes are ever
    // drawn. The owner clears them before it frees those nodes.
    void SetSceneryObjects(KeCollisionObject* kerbs, KeCollisionObject* fences);
    // The roadside objects (owned by the track; null for none), carried into
    // and out of the world with the road's for the same reason: their trees
    // and rocks stand whether or not they are drawn. The owner clears it
    // before it frees them.
    void SetSideObjects(TrackSideObjectsNode* sideObjects) { m_pSideObjects = sideObjects; }

    // Fills one surface of the table and writes its material's table slots.
    static void SetupSurface(KeCollisionMeshBuilder::Surface& surface, const char* name,
                             const StyleDatabase::SurfaceDef* def, unsigned int index,
                             KeCoreColourU8T<0, 1, 2, 3> colour);

    KeCollisionObject* GetObject() const { return m_pObject; }
    const KeCollisionResourceMesh* GetMesh() const { return m_pMesh; }
    // The object's shape over GetMesh(); null before a successful Create.
    const KeCollisionShapeMesh* GetMeshShape() const;
    const KeCoreArray<KeCollisionMeshBuilder::Surface>& GetSurfaces() const { return m_surfaces; }
    // Triangles handed to the mesh builder by the last Create, with their surfaces.
    const KeCoreArray<KeCollisionMeshBuilder::Tri>& GetTriangles() const { return m_triangles; }

private:
    static void MoveToWorld(KeCollisionObject& object, KePhysicsWorld* world);

    KeCollisionObject* m_pObject;
    KeCollisionObject* m_apScenery[2];  // kerbs, fences; not owned
    TrackSideObjectsNode* m_pSideObjects; // not owned
    KeCollisionResourceMesh* m_pMesh;
    KeCoreArray<KeCollisionMeshBuilder::Surface> m_surfaces;
    KeCoreArray<KeCollisionMeshBuilder::Tri> m_triangles;
};

// Process-wide surface tables, 20 slots indexed by physics material id. A
// stage load writes the slots of its five material ids; the others keep their
// start values (friction 1, 1, slide angle 45; rolling resistance 0.0125;
// dirt 0). Written on the track-load thread before any car of the stage
// drives, read by the game thread's physics steps; no lock.
static constexpr unsigned int k_SURFACE_TABLE_SIZE = 20;
// Ids of 20 and more are ignored.
void SetSurfaceFriction(unsigned int id, float friction, float frictionSlide, float slideAngleDeg);
void SetSurfaceDirtMul(unsigned int id, float mul);
// 0 for ids of 20 and more.
float GetSurfaceDirtMul(unsigned int id);
// Bump height (metres) of a surface's flag word at a rolled distance (metres),
// times scale; see the source for the bands.
float GetBumpHeight(unsigned int flags, float distance, float scale);
// Reseeds the bump generator (the game seeds it from each stage's seed).
void SeedSurfaceBumps(unsigned int seed);

// The wheel-surface function the cars install: grip, rolling resistance and
// bump height of the surface under a wheel. Game thread, every physics step.
void KeRacingGameCarSurfaceFunction(WheelSurfaceInput& in, WheelSurfaceResult& out);

// Hands object a static mesh shape built from builder, tagged with the shape
// collision type, material and object type the wheels and contacts read. The
// object's previous mesh (ioMesh) is freed only after its shape has let go of
// it; on failure the object keeps what it had. 1 on success. The mesh's
// sections and the shape's walk copy are made on rows's threads, each
// section on its own (the same bits on any).
unsigned int TrackInstallCollisionMesh(KeCollisionObject& object, KeCollisionResourceMesh*& ioMesh,
                                       const KeCollisionMeshBuilder& builder, unsigned int shapeCollisionType,
                                       const KeCollisionMaterial& material, unsigned int objectType,
                                       const KeCoreRowRunner& rows = KeCoreRowRunner());
