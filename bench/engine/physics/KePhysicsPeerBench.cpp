// Our physics against a well-known open-source engine (Bullet 3, Debian's
// libbullet-dev) on identical scenes, in the same binary: the same vertices,
// triangle order and seeded draws go to both. The peer is used only here,
// through its public interface. Built without the package, the peer's
// benchmarks report that they were left out.
//
// Scenes:
// - Pile: N unit boxes (1 kg) in a 10 by 10 grid of columns 1.6 m apart,
//   layers 1.25 m apart from y = 1 m, each jittered by up to ±0.04 m,
//   falling on a flat 200 m mesh of 2 m cells; friction 0.85 and restitution
//   0.25 everywhere; 600 steps of 1/60 s. Two kinds:
//   - edges: each box turned by up to 0.5 rad about a random axis, so most
//     land on an edge or a corner; the ground cut into 20 m sections, one
//     broad-phase object each in both engines;
//   - yawed: each box turned about the vertical only, so it lands flat; the
//     ground one tree over the whole mesh, as each engine is usually set up.
//   Each engine at its own default passes (0), then both at 10. Counters:
//   mean µs per step, columns standing, bodies asleep, bodies through the
//   ground at the end, mean contact points solved per step (points between
//   sleepers are not counted), and a digest of our boxes' final poses.
//   PileTakingTurns steps both engines' piles in one process, one step each
//   in turn (which goes first alternates), and gives our time over the
//   peer's: the figure the goal is set on.
// - Rays: batches of 10,000 vertical closest-hit rays from y = 10 to -10 at
//   fresh random (x, z) over a 200 m mesh of 2 m cells with
//   h = 2 sin(2πx/40) sin(2πz/40), cut into 20 m or 50 m sections (one
//   broad-phase object per section in both engines).
// - Cars: 8 boxes of half extents 0.9 × 0.5 × 2.1 m and 1200 kg on that
//   mesh, each held up by 4 suspension rays (30,000 N/m, 3,000 N·s/m,
//   0.6 m) whose touching corners also damp their sideways slide; 1200 steps.
//
// Our side is each scene's baseline; the goal is our time at most 0.8 × the
// peer's. Times are the stepping thread's CPU time (both engines step on
// one thread), so that other work on a shared machine does not count.

#include <algorithm>
#include <ctime>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeMatrix4.h"
#include "engine/physics/KePhysicsListener.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsTestScene.h"
#include "engine/physics/KePhysicsWorld.h"

#if KE_BENCH_WITH_BULLET
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#endif

namespace
{
constexpr float k_step = 1.0f / 60.0f;
constexpr float k_pi = 3.14159265f;

// Seconds of CPU time the calling thread has used.
double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// ---- The shared scene descriptions -------------------------------------

// A square grid of triangles centred on the origin, in the order of
// KePhysicsTestScene's ground: per cell (i00, i01, i10) then (i10, i01, i11),
// counter-clockwise seen from above.
struct Grid
{
    std::vector<KeVector4> vertices;
    std::vector<KeCollisionMeshBuilder::Tri> triangles;

    Grid(float size, float cell, bool waves)
    {
        const unsigned int cells = (unsigned int)(size / cell + 0.5f);
        const unsigned int side = cells + 1;
        const float origin = -0.5f * size;
        for (unsigned int z = 0; z < side; ++z)
            for (unsigned int x = 0; x < side; ++x)
            {
                const float px = origin + (float)x * cell, pz = origin + (float)z * cell;
                const float h = waves ? 2.0f * std::sin(2.0f * k_pi * px / 40.0f) * std::sin(2.0f * k_pi * pz / 40.0f) : 0.0f;
                vertices.push_back(KeVector4(px, h, pz, 1.0f));
            }
        for (unsigned int z = 0; z < cells; ++z)
            for (unsigned int x = 0; x < cells; ++x)
            {
                const unsigned int i00 = z * side + x, i10 = i00 + 1, i01 = i00 + side, i11 = i01 + 1;
                triangles.push_back(KeCollisionMeshBuilder::Tri{{i00, i01, i10}, {0, 0, 0}, 0});
                triangles.push_back(KeCollisionMeshBuilder::Tri{{i10, i01, i11}, {0, 0, 0}, 0});
            }
    }

    // The triangles whose first vertex lies in each square section of the
    // given size, so that both engines get the same broad-phase objects.
    std::vector<std::vector<unsigned int>> Sections(float size, float sectionSize) const
    {
        const unsigned int per = (unsigned int)(size / sectionSize + 0.5f);
        std::vector<std::vector<unsigned int>> sections(per * per);
        for (unsigned int t = 0; t < triangles.size(); ++t)
        {
            const KeVector4& a = vertices[triangles[t].m_v[0]];
            const KeVector4& b = vertices[triangles[t].m_v[1]];
            const KeVector4& c = vertices[triangles[t].m_v[2]];
            const float cx = (a.x + b.x + c.x) / 3.0f + 0.5f * size, cz = (a.z + b.z + c.z) / 3.0f + 0.5f * size;
            const unsigned int sx = std::min(per - 1, (unsigned int)(cx / sectionSize));
            const unsigned int sz = std::min(per - 1, (unsigned int)(cz / sectionSize));
            sections[sz * per + sx].push_back(t);
        }
        return sections;
    }
};

struct Placement
{
    KeVector4 position;
    KeVector4 axis;   // unit
    float angle;      // rad
};

// The two kinds of pile (the benchmarks' first argument).
enum PileKind : int
{
    k_pileEdges = 0,   // tilted boxes, ground in 20 m sections
    k_pileYawed = 1,   // boxes turned about the vertical only, ground in one tree
};

float PileSectionSize(int kind) { return kind == k_pileEdges ? 20.0f : 200.0f; }

// Both kinds draw the same numbers, so their boxes start at the same places.
std::vector<Placement> PilePlacements(int kind, unsigned int boxes)
{
    KeCoreRandom random;
    random.init_genrand(26);
    std::vector<Placement> out;
    for (unsigned int i = 0; i < boxes; ++i)
    {
        const unsigned int column = i % 100, layer = i / 100;
        Placement p;
        p.position = KeVector4(-7.2f + 1.6f * (float)(column % 10) + random.genrand_range(-0.04f, 0.04f),
                               1.0f + 1.25f * (float)layer + random.genrand_range(-0.04f, 0.04f),
                               -7.2f + 1.6f * (float)(column / 10) + random.genrand_range(-0.04f, 0.04f), 1.0f);
        KeVector4 axis(random.genrand_range(-1.0f, 1.0f), random.genrand_range(-1.0f, 1.0f),
                       random.genrand_range(-1.0f, 1.0f), 0.0f);
        if (!(axis.LengthSquared3() > 1e-6f)) axis = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        p.axis = kind == k_pileEdges ? axis.Normalised3() : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        p.angle = random.genrand_range(-0.5f, 0.5f);
        out.push_back(p);
    }
    return out;
}

// What a pile ended as: the same judgement for both engines.
struct PileOutcome
{
    unsigned int standing = 0;
    unsigned int asleep = 0;
    unsigned int throughGround = 0;
};

// Column c stands when every box of it lies flat (some axis within 8° of
// vertical), within 0.4 m of the column's line and at its layer's height.
struct PileJudge
{
    std::vector<unsigned int> columnFallen = std::vector<unsigned int>(100, 0);
    PileOutcome outcome;
    void Box(unsigned int index, const KeVector4& position, const KeVector4 axes[3], bool asleep)
    {
        const unsigned int column = index % 100, layer = index / 100;
        const float cx = -7.2f + 1.6f * (float)(column % 10), cz = -7.2f + 1.6f * (float)(column / 10);
        const float flat = std::max(std::fabs(axes[0].y), std::max(std::fabs(axes[1].y), std::fabs(axes[2].y)));
        const bool stands = flat >= 0.99f && std::hypot(position.x - cx, position.z - cz) < 0.4f &&
                            std::fabs(position.y - (0.5f + (float)layer)) < 0.15f;
        if (!stands) columnFallen[column] = 1;
        outcome.asleep += asleep ? 1u : 0u;
        outcome.throughGround += position.y < 0.0f ? 1u : 0u;
    }
    PileOutcome Finish(unsigned int boxes)
    {
        for (unsigned int c = 0; c < std::min(boxes, 100u); ++c) outcome.standing += columnFallen[c] ? 0u : 1u;
        return outcome;
    }
};

// ---- Our engine ---------------------------------------------------------

// Our pile of either kind; its ground mesh is built here (not by the test
// scene) so that its sections match the peer's.
struct OurPile
{
    KePhysicsTestScene scene;
    KeCollisionResourceMesh mesh;
    KePhysicsRigidBody ground;
    std::vector<KePhysicsRigidBody*> bodies;
    bool groundAdded = false;
    uint64_t contacts = 0;   // contact points solved, summed over the steps

    // Returns false when a part could not be made.
    bool Create(int kind, unsigned int passes, const std::vector<Placement>& placements)
    {
        if (!scene.Create()) return false;
        const Grid grid(200.0f, 2.0f, false);
        const float section = PileSectionSize(kind);
        KeCollisionMeshBuilder builder;
        const KeCollisionMeshBuilder::Surface surface;
        if (!builder.Create(grid.vertices.data(), (uint32_t)grid.vertices.size(), nullptr, 0, grid.triangles.data(),
                            (uint32_t)grid.triangles.size(), &surface, 1, section, 1.0e6f, section) ||
            !mesh.Create(builder))
            return false;
        ground.SetShape(KeCollisionShapeMesh::Create(&mesh));
        ground.SetMass(0.0f);
        scene.GetWorld().AddStaticBody(&ground);
        groundAdded = true;
        if (passes) scene.GetWorld().m_uSolverIterations = passes;
        for (const Placement& p : placements)
        {
            KePhysicsRigidBody* body = scene.CreateBox({0.5f, 0.5f, 0.5f}, p.position, 1.0f);
            if (!body) return false;
            KeMatrix4 pose = KeMatrix4::RotationAxisAngle(p.axis, p.angle);
            pose.r[3] = p.position.Xyz1();
            body->SetWorldTransform(pose);
            bodies.push_back(body);
        }
        return true;
    }
    ~OurPile()
    {
        scene.Reset();
        if (groundAdded) scene.GetWorld().RemoveBody(&ground);
    }
    void Step()
    {
        scene.GetWorld().OnUpdate(k_step);
        contacts += scene.GetWorld().m_uLastStepContacts;
    }
    PileOutcome Judge() const
    {
        PileJudge judge;
        for (unsigned int i = 0; i < bodies.size(); ++i)
        {
            const KeMatrix4& m = bodies[i]->m_frame;
            const KeVector4 axes[3] = {m.r[0], m.r[1], m.r[2]};
            judge.Box(i, m.r[3], axes, bodies[i]->IsAsleep());
        }
        return judge.Finish((unsigned int)bodies.size());
    }
    // FNV-1a over the bytes of every box's final frame: a change of the
    // engine meant to reach the same results faster must leave it as it was.
    double PoseDigest() const
    {
        uint32_t digest = 2166136261u;
        for (const KePhysicsRigidBody* body : bodies)
        {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&body->m_frame);
            for (size_t i = 0; i < sizeof(body->m_frame); ++i) digest = (digest ^ bytes[i]) * 16777619u;
        }
        return (double)digest;
    }
};

constexpr int k_pileSteps = 600;

void ReportPile(benchmark::State& state, const char* prefix, double meanUs, const PileOutcome& outcome,
                uint64_t contacts)
{
    const std::string p(prefix);
    state.counters[p + "mean_us_per_step"] = meanUs;
    state.counters[p + "columns_standing"] = outcome.standing;
    state.counters[p + "asleep"] = outcome.asleep;
    state.counters[p + "through_ground"] = outcome.throughGround;
    state.counters[p + "contacts_per_step"] = (double)contacts / (double)k_pileSteps;
}

void BM_KePeer_PileOurs(benchmark::State& state)
{
    const int kind = (int)state.range(0);
    const unsigned int boxes = (unsigned int)state.range(1);
    const unsigned int passes = (unsigned int)state.range(2);
    const std::vector<Placement> placements = PilePlacements(kind, boxes);
    double meanSum = 0.0;
    PileOutcome last;
    uint64_t contacts = 0;
    int runs = 0;
    for (auto _ : state)
    {
        OurPile pile;
        if (!pile.Create(kind, passes, placements))
        {
            state.SkipWithError("could not build the scene");
            return;
        }
        const double start = ThreadSeconds();
        for (int step = 0; step < k_pileSteps; ++step) pile.Step();
        const double seconds = ThreadSeconds() - start;
        state.SetIterationTime(seconds);
        meanSum += seconds * 1e6 / k_pileSteps;
        last = pile.Judge();
        contacts = pile.contacts;
        state.counters["pose_digest"] = pile.PoseDigest();
        ++runs;
    }
    if (runs) ReportPile(state, "", meanSum / runs, last, contacts);
}

struct OurRayScene
{
    std::vector<std::unique_ptr<KeCollisionResourceMesh>> meshes;
    std::vector<std::unique_ptr<KeCollisionObject>> sections;
    KeCollisionWorld world;
    KeCollisionRay ray;

    OurRayScene(const Grid& grid, float sectionSize)
    {
        for (const std::vector<unsigned int>& section : grid.Sections(200.0f, sectionSize))
        {
            if (section.empty()) continue;
            std::vector<KeCollisionMeshBuilder::Tri> tris;
            for (unsigned int t : section) tris.push_back(grid.triangles[t]);
            const KeCollisionMeshBuilder::Surface surface;
            KeCollisionMeshBuilder builder;
            auto mesh = std::make_unique<KeCollisionResourceMesh>();
            if (!builder.Create(grid.vertices.data(), (uint32_t)grid.vertices.size(), nullptr, 0, tris.data(),
                                (uint32_t)tris.size(), &surface, 1, sectionSize, 1.0e6f, sectionSize) ||
                !mesh->Create(builder))
                continue;
            auto object = std::make_unique<KeCollisionObject>();
            object->SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
            object->SetShape(KeCollisionShapeMesh::Create(mesh.get()));
            world.Add(object.get());
            meshes.push_back(std::move(mesh));
            sections.push_back(std::move(object));
        }
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
    }
    ~OurRayScene()
    {
        world.Remove(&ray);
        for (auto& s : sections) world.Remove(s.get());
    }
};

constexpr unsigned int k_rays = 10000;

void RandomStarts(KeCoreRandom& random, std::vector<KeVector4>& starts)
{
    starts.resize(k_rays);
    for (KeVector4& s : starts) s = KeVector4(random.genrand_range(-99.9f, 99.9f), 10.0f, random.genrand_range(-99.9f, 99.9f), 1.0f);
}

void BM_KePeer_RaysOurs(benchmark::State& state)
{
    const Grid grid(200.0f, 2.0f, true);
    OurRayScene scene(grid, (float)state.range(0));
    KeCoreRandom random;
    random.init_genrand(40);
    std::vector<KeVector4> starts;
    const KeVector4 down(0.0f, -20.0f, 0.0f, 0.0f);
    double total = 0.0;
    uint64_t hits = 0;
    for (auto _ : state)
    {
        RandomStarts(random, starts);
        const double start = ThreadSeconds();
        for (const KeVector4& s : starts) hits += scene.ray.RayCast(s, down, 0xFFFFFFFFu, nullptr, 0);
        const double seconds = ThreadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["us_per_batch"] = total * 1e6 / (double)state.iterations();
    state.counters["hit_share"] = (double)hits / ((double)state.iterations() * k_rays);
}

// The cars' suspension, the same for both engines: a corner's spring pushes
// along the body's up axis with k·compression − c·(closing speed), never
// pulling, and a touching corner's sideways slide is damped (the tyres'
// grip, so that the cars stay on the slopes of the ground).
constexpr float k_carSpring = 30000.0f, k_carDamper = 3000.0f, k_carTravel = 0.6f, k_carMass = 1200.0f;
constexpr float k_carGrip = 3000.0f;   // N·s/m
const KeVector4 k_carHalf(0.9f, 0.5f, 2.1f, 0.0f);
const KeVector4 k_corners[4] = {KeVector4(-0.8f, -0.5f, 1.9f, 0.0f), KeVector4(0.8f, -0.5f, 1.9f, 0.0f),
                                KeVector4(-0.8f, -0.5f, -1.9f, 0.0f), KeVector4(0.8f, -0.5f, -1.9f, 0.0f)};

float SpringForce(float hitFraction, float closingSpeed)
{
    if (!(hitFraction <= 1.0f)) return 0.0f;
    const float compression = k_carTravel * (1.0f - hitFraction);
    return std::max(0.0f, k_carSpring * compression + k_carDamper * closingSpeed);
}

KeVector4 CarStart(unsigned int i)
{
    return KeVector4(-30.0f + 8.6f * (float)i, 3.5f, 5.0f * (float)(i % 3), 1.0f);
}

class OurSuspension : public KePhysicsListener
{
public:
    OurSuspension(KeCollisionWorld& world, const std::vector<KePhysicsRigidBody*>& cars) : m_cars(cars)
    {
        m_ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&m_ray);
        m_pWorld = &world;
    }
    ~OurSuspension() override { m_pWorld->Remove(&m_ray); }
    void OnPreIntegrate(float) override
    {
        for (KePhysicsRigidBody* car : m_cars)
        {
            const KeMatrix4& m = car->m_frame;
            const KeVector4 up = m.r[1].Xyz0();
            for (const KeVector4& corner : k_corners)
            {
                const KeVector4 arm = (m.r[0] * corner.x + m.r[1] * corner.y + m.r[2] * corner.z).Xyz0();
                const KeVector4 at = (m.r[3] + arm).Xyz1();
                if (!m_ray.RayCast(at, up * -k_carTravel, 0xFFFFFFFFu, car, 0)) continue;
                const KeVector4 v = car->m_velocity.m_linear + car->m_velocity.m_angular.Cross3(arm);
                const float force = SpringForce(m_ray.GetResult(0).m_fraction, -v.Dot3(up));
                const KeVector4 slide = (v - up * v.Dot3(up)).Xyz0();
                car->AddWorldForce(up * force - slide * k_carGrip, arm);
            }
        }
    }

private:
    std::vector<KePhysicsRigidBody*> m_cars;
    KeCollisionRay m_ray;
    KeCollisionWorld* m_pWorld = nullptr;
};

void BM_KePeer_CarsOurs(benchmark::State& state)
{
    const Grid grid(200.0f, 2.0f, true);
    double meanSum = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        KePhysicsTestScene scene;
        if (!scene.Create())
        {
            state.SkipWithError("could not build the scene");
            return;
        }
        KeCollisionMeshBuilder builder;
        const KeCollisionMeshBuilder::Surface surface;
        KeCollisionResourceMesh mesh;
        if (!builder.Create(grid.vertices.data(), (uint32_t)grid.vertices.size(), nullptr, 0, grid.triangles.data(),
                            (uint32_t)grid.triangles.size(), &surface, 1, 20.0f, 1.0e6f, 20.0f) ||
            !mesh.Create(builder))
        {
            state.SkipWithError("could not build the ground");
            return;
        }
        KePhysicsRigidBody ground;
        ground.SetShape(KeCollisionShapeMesh::Create(&mesh));
        ground.SetMass(0.0f);
        scene.GetWorld().AddStaticBody(&ground);
        std::vector<KePhysicsRigidBody*> cars;
        for (unsigned int i = 0; i < 8; ++i) cars.push_back(scene.CreateBox(k_carHalf, CarStart(i), k_carMass));
        {
            OurSuspension suspension(scene.GetCollisionWorld(), cars);
            scene.GetWorld().m_listeners.Add(&suspension);
            const double start = ThreadSeconds();
            for (int step = 0; step < 1200; ++step) scene.GetWorld().OnUpdate(k_step);
            const double seconds = ThreadSeconds() - start;
            scene.GetWorld().m_listeners.Remove(&suspension);
            state.SetIterationTime(seconds);
            meanSum += seconds * 1e6 / 1200.0;
        }
        float lowest = 1e9f;
        for (KePhysicsRigidBody* car : cars) lowest = std::min(lowest, car->m_frame.r[3].y);
        state.counters["lowest_car_y"] = lowest;
        scene.Reset();
        scene.GetWorld().RemoveBody(&ground);
        ++runs;
    }
    if (runs) state.counters["mean_us_per_step"] = meanSum / runs;
}

#if KE_BENCH_WITH_BULLET
// ---- The peer -------------------------------------------------------------

btVector3 Bt(const KeVector4& v) { return btVector3(v.x, v.y, v.z); }

// A dynamics world with the peer's default parts.
struct PeerWorld
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btTriangleIndexVertexArray>> arrays;
    std::vector<std::vector<int>> indices;
    std::vector<btScalar> vertexData;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;

    PeerWorld() { world.setGravity(btVector3(0.0f, -9.81f, 0.0f)); }
    ~PeerWorld()
    {
        for (auto& b : bodies) world.removeRigidBody(b.get());
    }

    // One static body per section of the grid's triangles, in their order.
    void AddGround(const Grid& grid, float sectionSize)
    {
        vertexData.clear();
        for (const KeVector4& v : grid.vertices)
        {
            vertexData.push_back(v.x);
            vertexData.push_back(v.y);
            vertexData.push_back(v.z);
        }
        const auto sections = grid.Sections(200.0f, sectionSize);
        indices.reserve(sections.size());
        for (const std::vector<unsigned int>& section : sections)
        {
            if (section.empty()) continue;
            indices.emplace_back();
            std::vector<int>& ix = indices.back();
            for (unsigned int t : section)
                for (int k = 0; k < 3; ++k) ix.push_back((int)grid.triangles[t].m_v[k]);
            arrays.push_back(std::make_unique<btTriangleIndexVertexArray>(
                (int)section.size(), ix.data(), 3 * (int)sizeof(int), (int)grid.vertices.size(), vertexData.data(),
                3 * (int)sizeof(btScalar)));
            shapes.push_back(std::make_unique<btBvhTriangleMeshShape>(arrays.back().get(), true));
            AddBody(shapes.back().get(), 0.0f, btTransform::getIdentity());
        }
    }

    btRigidBody* AddBody(btCollisionShape* shape, float mass, const btTransform& pose)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (mass > 0.0f) shape->calculateLocalInertia(mass, inertia);
        motions.push_back(std::make_unique<btDefaultMotionState>(pose));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
        info.m_friction = 0.85f;
        info.m_restitution = 0.25f;
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
};

struct PeerPile
{
    PeerWorld peer;
    std::vector<btRigidBody*> bodies;
    uint64_t contacts = 0;

    void Create(int kind, unsigned int passes, const std::vector<Placement>& placements)
    {
        if (passes) peer.world.getSolverInfo().m_numIterations = (int)passes;
        peer.AddGround(Grid(200.0f, 2.0f, false), PileSectionSize(kind));
        peer.shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
        btCollisionShape* box = peer.shapes.back().get();
        for (const Placement& p : placements)
            bodies.push_back(peer.AddBody(box, 1.0f, btTransform(btQuaternion(Bt(p.axis), p.angle), Bt(p.position))));
    }
    void Step()
    {
        peer.world.stepSimulation(k_step, 0);
        btDispatcher& dispatcher = *peer.world.getDispatcher();
        // Only the points the solver saw: a manifold between sleepers is
        // kept but not solved, as ours are not.
        for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
        {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
            if (manifold->getBody0()->isActive() || manifold->getBody1()->isActive())
                contacts += (uint64_t)manifold->getNumContacts();
        }
    }
    PileOutcome Judge() const
    {
        PileJudge judge;
        for (unsigned int i = 0; i < bodies.size(); ++i)
        {
            const btTransform& t = bodies[i]->getWorldTransform();
            const btMatrix3x3& r = t.getBasis();
            // The basis columns are the body's axes in the world.
            const KeVector4 axes[3] = {KeVector4(r[0][0], r[1][0], r[2][0], 0.0f),
                                       KeVector4(r[0][1], r[1][1], r[2][1], 0.0f),
                                       KeVector4(r[0][2], r[1][2], r[2][2], 0.0f)};
            const btVector3& o = t.getOrigin();
            judge.Box(i, KeVector4(o.x(), o.y(), o.z(), 1.0f), axes,
                      bodies[i]->getActivationState() == ISLAND_SLEEPING);
        }
        return judge.Finish((unsigned int)bodies.size());
    }
};

void BM_KePeer_PileBullet(benchmark::State& state)
{
    const int kind = (int)state.range(0);
    const unsigned int boxes = (unsigned int)state.range(1);
    const unsigned int passes = (unsigned int)state.range(2);
    const std::vector<Placement> placements = PilePlacements(kind, boxes);
    double meanSum = 0.0;
    PileOutcome last;
    uint64_t contacts = 0;
    int runs = 0;
    for (auto _ : state)
    {
        PeerPile pile;
        pile.Create(kind, passes, placements);
        const double start = ThreadSeconds();
        for (int step = 0; step < k_pileSteps; ++step) pile.Step();
        const double seconds = ThreadSeconds() - start;
        state.SetIterationTime(seconds);
        meanSum += seconds * 1e6 / k_pileSteps;
        last = pile.Judge();
        contacts = pile.contacts;
        ++runs;
    }
    if (runs) ReportPile(state, "", meanSum / runs, last, contacts);
}

// Both piles in one process, a step of each in turn (which goes first
// alternates), so that a shared machine's changing load falls on both
// alike. The figure the goal is set on: ours_over_peer, our CPU time per
// step over the peer's.
void BM_KePeer_PileTakingTurns(benchmark::State& state)
{
    const int kind = (int)state.range(0);
    const unsigned int boxes = (unsigned int)state.range(1);
    const unsigned int passes = (unsigned int)state.range(2);
    const std::vector<Placement> placements = PilePlacements(kind, boxes);
    double oursTotal = 0.0, peerTotal = 0.0;
    PileOutcome oursLast, peerLast;
    uint64_t oursContacts = 0, peerContacts = 0;
    int runs = 0;
    for (auto _ : state)
    {
        OurPile ours;
        PeerPile peer;
        if (!ours.Create(kind, passes, placements))
        {
            state.SkipWithError("could not build the scene");
            return;
        }
        peer.Create(kind, passes, placements);
        double oursSeconds = 0.0, peerSeconds = 0.0;
        for (int step = 0; step < k_pileSteps; ++step)
        {
            const bool oursFirst = (step & 1) == 0;
            for (int turn = 0; turn < 2; ++turn)
            {
                const double start = ThreadSeconds();
                if (oursFirst == (turn == 0))
                {
                    ours.Step();
                    oursSeconds += ThreadSeconds() - start;
                }
                else
                {
                    peer.Step();
                    peerSeconds += ThreadSeconds() - start;
                }
            }
        }
        state.SetIterationTime(oursSeconds + peerSeconds);
        oursTotal += oursSeconds;
        peerTotal += peerSeconds;
        oursLast = ours.Judge();
        state.counters["ours_pose_digest"] = ours.PoseDigest();
        peerLast = peer.Judge();
        oursContacts = ours.contacts;
        peerContacts = peer.contacts;
        ++runs;
    }
    if (!runs) return;
    ReportPile(state, "ours_", oursTotal * 1e6 / (runs * k_pileSteps), oursLast, oursContacts);
    ReportPile(state, "peer_", peerTotal * 1e6 / (runs * k_pileSteps), peerLast, peerContacts);
    state.counters["ours_over_peer"] = peerTotal > 0.0 ? oursTotal / peerTotal : 0.0;
}

void BM_KePeer_RaysBullet(benchmark::State& state)
{
    const Grid grid(200.0f, 2.0f, true);
    PeerWorld peer;
    peer.AddGround(grid, (float)state.range(0));
    peer.world.updateAabbs();
    KeCoreRandom random;
    random.init_genrand(40);
    std::vector<KeVector4> starts;
    double total = 0.0;
    uint64_t hits = 0;
    for (auto _ : state)
    {
        RandomStarts(random, starts);
        const double start = ThreadSeconds();
        for (const KeVector4& s : starts)
        {
            const btVector3 from = Bt(s), to(s.x, -10.0f, s.z);
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            peer.world.rayTest(from, to, callback);
            hits += callback.hasHit() ? 1u : 0u;
        }
        const double seconds = ThreadSeconds() - start;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["us_per_batch"] = total * 1e6 / (double)state.iterations();
    state.counters["hit_share"] = (double)hits / ((double)state.iterations() * k_rays);
}

// Both engines on the same batches, taking turns within each iteration
// (which goes first alternates), so that a shared machine's changing load
// falls on both alike; the ratio counter is ours over the peer's.
void BM_KePeer_RaysTakingTurns(benchmark::State& state)
{
    const Grid grid(200.0f, 2.0f, true);
    OurRayScene ours(grid, (float)state.range(0));
    PeerWorld peer;
    peer.AddGround(grid, (float)state.range(0));
    peer.world.updateAabbs();
    KeCoreRandom random;
    random.init_genrand(40);
    std::vector<KeVector4> starts;
    const KeVector4 down(0.0f, -20.0f, 0.0f, 0.0f);
    double oursTotal = 0.0, peerTotal = 0.0;
    uint64_t oursHits = 0, peerHits = 0, turn = 0;
    auto castOurs = [&]() {
        const double start = ThreadSeconds();
        for (const KeVector4& s : starts) oursHits += ours.ray.RayCast(s, down, 0xFFFFFFFFu, nullptr, 0);
        return ThreadSeconds() - start;
    };
    auto castPeer = [&]() {
        const double start = ThreadSeconds();
        for (const KeVector4& s : starts)
        {
            const btVector3 from = Bt(s), to(s.x, -10.0f, s.z);
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            peer.world.rayTest(from, to, callback);
            peerHits += callback.hasHit() ? 1u : 0u;
        }
        return ThreadSeconds() - start;
    };
    for (auto _ : state)
    {
        RandomStarts(random, starts);
        double oursSeconds, peerSeconds;
        if (turn++ & 1)
        {
            peerSeconds = castPeer();
            oursSeconds = castOurs();
        }
        else
        {
            oursSeconds = castOurs();
            peerSeconds = castPeer();
        }
        state.SetIterationTime(oursSeconds + peerSeconds);
        oursTotal += oursSeconds;
        peerTotal += peerSeconds;
    }
    const double batches = (double)state.iterations();
    state.counters["ours_us_per_batch"] = oursTotal * 1e6 / batches;
    state.counters["peer_us_per_batch"] = peerTotal * 1e6 / batches;
    state.counters["ours_over_peer"] = peerTotal > 0.0 ? oursTotal / peerTotal : 0.0;
    state.counters["same_hits"] = oursHits == peerHits ? 1.0 : 0.0;
}

void BM_KePeer_CarsBullet(benchmark::State& state)
{
    const Grid grid(200.0f, 2.0f, true);
    double meanSum = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        PeerWorld peer;
        peer.AddGround(grid, 20.0f);
        peer.shapes.push_back(std::make_unique<btBoxShape>(Bt(k_carHalf)));
        btCollisionShape* box = peer.shapes.back().get();
        std::vector<btRigidBody*> cars;
        for (unsigned int i = 0; i < 8; ++i)
        {
            btRigidBody* car = peer.AddBody(box, k_carMass, btTransform(btQuaternion::getIdentity(), Bt(CarStart(i))));
            car->setActivationState(DISABLE_DEACTIVATION);
            cars.push_back(car);
        }
        const double start = ThreadSeconds();
        for (int step = 0; step < 1200; ++step)
        {
            for (btRigidBody* car : cars)
            {
                const btTransform& t = car->getWorldTransform();
                const btVector3 up = t.getBasis().getColumn(1);
                for (const KeVector4& corner : k_corners)
                {
                    const btVector3 arm = t.getBasis() * Bt(corner);
                    const btVector3 at = t.getOrigin() + arm;
                    const btVector3 to = at - up * k_carTravel;
                    btCollisionWorld::ClosestRayResultCallback callback(at, to);
                    callback.m_collisionFilterGroup = btBroadphaseProxy::DefaultFilter;
                    peer.world.rayTest(at, to, callback);
                    if (!callback.hasHit() || callback.m_collisionObject == car) continue;
                    const btVector3 v = car->getVelocityInLocalPoint(arm);
                    const float force = SpringForce(callback.m_closestHitFraction, -v.dot(up));
                    const btVector3 slide = v - up * v.dot(up);
                    car->applyForce(up * force - slide * k_carGrip, arm);
                }
            }
            peer.world.stepSimulation(k_step, 0);
        }
        const double seconds = ThreadSeconds() - start;
        state.SetIterationTime(seconds);
        meanSum += seconds * 1e6 / 1200.0;
        float lowest = 1e9f;
        for (btRigidBody* car : cars) lowest = std::min(lowest, (float)car->getWorldTransform().getOrigin().y());
        state.counters["lowest_car_y"] = lowest;
        ++runs;
    }
    if (runs) state.counters["mean_us_per_step"] = meanSum / runs;
}
#else
void PeerMissing(benchmark::State& state)
{
    for (auto _ : state) break;
    state.SkipWithError("built without the peer engine (install libbullet-dev and reconfigure)");
}
void BM_KePeer_PileBullet(benchmark::State& state) { PeerMissing(state); }
void BM_KePeer_PileTakingTurns(benchmark::State& state) { PeerMissing(state); }
void BM_KePeer_RaysBullet(benchmark::State& state) { PeerMissing(state); }
void BM_KePeer_RaysTakingTurns(benchmark::State& state) { PeerMissing(state); }
void BM_KePeer_CarsBullet(benchmark::State& state) { PeerMissing(state); }
#endif
}

// Arguments: kind (0 edges, 1 yawed), boxes, solver passes (0: the
// engine's own default). Yawed piles run at the defaults only.
#define KE_PILE_ARGS                                                                                                   \
    ->Args({0, 100, 0})->Args({0, 500, 0})->Args({0, 1000, 0})->Args({0, 100, 10})->Args({0, 500, 10})                \
        ->Args({0, 1000, 10})->Args({1, 100, 0})->Args({1, 500, 0})->Args({1, 1000, 0})->Iterations(1)               \
        ->UseManualTime()                                                                                             \
        ->Unit(benchmark::kMillisecond)
BENCHMARK(BM_KePeer_PileOurs) KE_PILE_ARGS;
BENCHMARK(BM_KePeer_PileBullet) KE_PILE_ARGS;
BENCHMARK(BM_KePeer_PileTakingTurns) KE_PILE_ARGS;
BENCHMARK(BM_KePeer_RaysOurs)->Arg(20)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KePeer_RaysBullet)->Arg(20)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KePeer_RaysTakingTurns)->Arg(20)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KePeer_CarsOurs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KePeer_CarsBullet)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
