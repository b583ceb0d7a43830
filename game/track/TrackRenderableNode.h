#pragma once

#include "engine/collision/KeCollisionMeshDivide.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/track/TrackMaterialType.h"
#include "game/trackgen/TrackGen.h"

#include <memory>
#include <vector>

class KeRenderContext;
class Track;
class TrackRenderablePrimitive;

// The whole generated stage surface (road, verges, terrain, rock faces and
// corner run-off) as one scene node. Its triangles are sorted into the seven
// material classes of TrackMaterialType, each class cut into square sections
// that are culled and drawn one by one, front to back, with the pass that
// matches the lights, the shadow range and the detail level.
//
// Owned by the Track through a counted pointer. Create runs once on the
// track-load thread and builds every section on the CPU (classification, the
// grid, merged vertices and snapped UVs), sharing the classes' cuts and the
// sections out among the generator's workers (TrackGenWorkers) with the same
// bytes for any number of them; it queues RenderThreadCreate, which
// turns the sections into GPU primitives and the seven materials, and frees
// the CPU copies. The Track keeps the node and its style copies alive until
// that task has run. OnUpdate and SetTrackDetailQuality run on the game
// thread and only queue tasks; every RenderThread... function runs on the
// render thread.
class TrackRenderableNode : public KeSceneNodeRenderable
{
public:
    typedef TrackMaterialType::eMat eMat;
    static constexpr unsigned int k_materialCount = 7;
    static constexpr unsigned int k_passCount = 16;
    // Largest vertex count of one section: its indices are 16 bits.
    static constexpr unsigned int k_maxSectionVertices = 65535;

    // One section as the track-load thread builds it: the merged vertices of
    // one cell of one class, with UVs snapped near zero, and its triangle list.
    struct Section
    {
        unsigned int m_materialType = 0;
        unsigned int m_receivesShadow = 1;
        KeVector4 m_sphere;  // centre and radius of the cell
        KeCoreArray<TrackVert> m_vertices;
        KeCoreArray<unsigned int> m_indices;
    };

    // The tunables of "Game/Track/": the section size and no-shadow distance
    // (metres) and texture scales are read when a stage is built, the rest
    // every frame.
    struct Settings
    {
        float m_fSplit = 0.0f;                // section size, metres; 0: 2000
        float m_fNoShadowDistance = 50.0f;    // metres from the road beyond which terrain never takes shadows
        float m_fDetailScale = 0.2f;          // terrain texture repeats per world UV
        float m_fSteepScale = 0.1f;           // rock texture repeats per world UV
        unsigned int m_drawType = 7;          // class drawn (7: all)
        unsigned int m_drawShadowType = 0;    // 1 only shadowed passes, 2 only plain ones
        unsigned int m_disableGather = 0;
        unsigned int m_disableDraw = 0;
        float m_fLodBias = -3.0f;
        float m_fLodBiasTerrain = -2.0f;
    };
    static Settings ms_settings;
    static constexpr float k_defaultSectionSize = 2000.0f;

    TrackRenderableNode();
    ~TrackRenderableNode() override;

    // Track-load thread. Builds the sections of the first level of detail of
    // gen (triangles wholly under a water level above 0 left out), resolves
    // the stage's textures and style values and queues the render-thread
    // creation. gen and track must stay alive until that task has run.
    void Create(const TrackGen* gen, const Track* track, float waterLevel);
    // The same build without the track's styles and without queuing anything
    // (tests and benchmarks build sections on any thread with it).
    void BuildSections(const TrackGen& gen, float waterLevel);

    // Render thread: writes value into the local constant declared with id
    // in every pass of material whose shader has one (the water's too).
    static void RenderThreadSetMaterialConstant(KeRenderContext& context, KeRenderMaterial& material,
                                                unsigned int stage, unsigned int id, const KeVector4& value);
    // Triangles of the mesh of class type (MAT_ALL for all) appended to out;
    // a strip (primitive type 3) gives every window of three indices without
    // a repeated index, other types consecutive triples. keepAbove 1 drops
    // triangles wholly below a non-zero level; 0 keeps only those with a
    // corner at or below a non-zero level. Indices past the vertices are
    // skipped. When out cannot grow, nothing is appended. Any thread.
    static void GetTris(KeCoreArray<KeCollisionMeshDivide::Tri>& out, eMat type, const KeCoreArray<TrackVert>& vertices,
                        const KeCoreArray<unsigned int>& indices, unsigned int primitiveType, float level,
                        unsigned int keepAbove);
    // The cut of a class's triangles into sections of about sectionSize
    // metres: per axis the whole number of sizes in the extent, at least 1.
    static void Divide(KeCollisionMeshDivide& out, const KeCoreArray<KeCollisionMeshDivide::Tri>& tris,
                       const KeCoreArray<KeVector4>& positions, float sectionSize);
    // The pass (0 to 15) of a section: 8 x shadowed + 2 x quality variant +
    // second light. anySpecular: a road has specular values above 0.
    static unsigned int GetShaderPass(unsigned int type, unsigned int quality, float shadow, unsigned int cube,
                                      unsigned int lights, unsigned int anySpecular);
    // The shader resource name of a class and pass ("trackshaderfull.dir.shader").
    static const char* GetFamilyName(unsigned int type);
    static const char* GetVariantName(unsigned int pass);

    // Game thread: queues the new detail level (0 low, 1 medium, 2 high).
    void SetTrackDetailQuality(unsigned int quality);
    void OnUpdate() override;

    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadUpdateQuality(KeRenderContext& context, unsigned int* quality);
    void RenderThreadUpdateMaterial(KeRenderContext& context);
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;

    unsigned int GetSectionCount() const { return (unsigned int)m_sections.size(); }
    const Section& GetSection(unsigned int i) const { return *m_sections[i]; }
    unsigned int GetPrimitiveCount() const { return m_primitives.GetCount(); }
    const TrackRenderablePrimitive* GetPrimitive(unsigned int i) const { return m_primitives[i]; }
    KeRenderMaterial* GetMaterial(unsigned int type) const { return m_materials[type].Get(); }
    unsigned int GetDetailQuality() const { return m_detailQuality; }
    // Shaders queued for compilation since construction (the precompile count).
    unsigned int GetCompilesQueued() const { return m_compilesQueued; }
    // Any of the four road specular values above 0 (after they were raised).
    unsigned int GetAnySpecular() const;
    // Queues the shaders that the classes draw with at the given detail
    // level, found from the stage's road styles alone, so that they can be
    // compiled while the stage generates; returns the entries queued. The
    // node's creation queues the same shaders again once its sections are
    // built, which costs nothing for those already compiled. Game thread.
    static unsigned int QueueShaderCompiles(const Track& track, unsigned int quality);
    // The four vertex and pixel constant values the node writes, by id.
    KeVector4 GetUVScales(unsigned int type) const;
    KeVector4 GetSpecularConst(unsigned int road) const;
    // Texture resolved for a slot of the nine (see the .cpp), or null.
    KeRenderTexture* GetStageTexture(unsigned int slot) const { return m_textures[slot].Get(); }

private:
    // Calls use(type, pass) for every pass a class draws with at the quality.
    template <class Use>
    static void ForEachUsedPass(unsigned int quality, unsigned int anySpecular, Use use);
    void RenderThreadCreateMaterials(KeRenderContext& context);
    void RenderThreadPreCompileUsedShaders(KeRenderContext& context);
    void ResolveStyle(const Track& track);

    KeCoreRefPtr<KeRenderMaterial> m_materials[k_materialCount];
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    unsigned int m_detailQuality;
    KeCorePtrArray<TrackRenderablePrimitive> m_primitives;
    std::vector<std::unique_ptr<Section> > m_sections;  // build result, freed by the render-thread creation
    float m_fHeightRange[2];
    KeCoreRefPtr<KeRenderTexture> m_textures[9];
    float m_blendConst[4];     // blendlower, blendupper, darkmin, darkmax
    float m_uvParams[4];       // rockscale, rockmul, darkuvscale, darkuvmul
    float m_fBlendScale;
    float m_highTexBand[2];    // hightexstart, hightexend
    float m_specular2[2];      // second road: mul, power
    float m_specular1[2];      // first road: mul, power
    unsigned int m_compilesQueued;
};
