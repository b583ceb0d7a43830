/*
 * Turns a node's lights into flare sprites and asks the GPU whether each light can be seen. On
 * each view OnUpdateFromWindow first refreshes a flare's distance, angle, clip position and fade,
 * then writes a quad for each definition that has strength into the runtime primitive. The render
 * thread draws those sprites, then one cube per on-screen flare inside that flare's query. The two
 * sides meet in the slots indexed by parity: scale and transform go to the render thread, the
 * occluded answer comes back. Create has to run before anything shows, because updating, gathering
 * and rendering all leave early without the primitive.
 */
#include "engine/scene/KeSceneNodeLightFlares.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCoreXML.h"
#include "engine/core/KeCoreXMLElement.h"
#include "engine/render/KeRenderDebugPrimitive.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/render/eKeRenderTextureFormat.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeCamera.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// The cube is invisible: depth-tested (less-or-equal) but writes neither depth
// nor colour, no culling, source one, destination zero.
constexpr uint64_t k_occlusionState = 0x0002A00100026742ull;
// Sprites with alpha blend by it; sprites without are added.
constexpr uint64_t k_alphaSpriteState = 0x0002A054003E664Eull;
constexpr uint64_t k_additiveSpriteState = 0x0002A011003E6646ull;

// Corners 0 to 3 form the z = 1 face and 4 to 7 the z = -1 face in the same order, so corner i + 4
// lies straight behind corner i.
const float k_cubeCorners[8][3] = {{-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                   {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
} // namespace

// Each row is one face, built from two triangles that share a diagonal: the first row uses corners
// 0, 1, 2 and 2, 3, 0. The faces do not all share one winding, so the cube depends on
// k_occlusionState leaving culling off.
const KeSceneNodeLightFlares::OcclusionVertex KeSceneNodeLightFlares::k_cubeVertices[36] = {
#define KE_CUBE_CORNER(i) {{k_cubeCorners[i][0], k_cubeCorners[i][1], k_cubeCorners[i][2], 1.0f}}
    KE_CUBE_CORNER(0), KE_CUBE_CORNER(1), KE_CUBE_CORNER(2), KE_CUBE_CORNER(2), KE_CUBE_CORNER(3), KE_CUBE_CORNER(0),
    KE_CUBE_CORNER(3), KE_CUBE_CORNER(2), KE_CUBE_CORNER(6), KE_CUBE_CORNER(6), KE_CUBE_CORNER(7), KE_CUBE_CORNER(3),
    KE_CUBE_CORNER(7), KE_CUBE_CORNER(6), KE_CUBE_CORNER(5), KE_CUBE_CORNER(5), KE_CUBE_CORNER(4), KE_CUBE_CORNER(7),
    KE_CUBE_CORNER(4), KE_CUBE_CORNER(0), KE_CUBE_CORNER(3), KE_CUBE_CORNER(3), KE_CUBE_CORNER(7), KE_CUBE_CORNER(4),
    KE_CUBE_CORNER(0), KE_CUBE_CORNER(1), KE_CUBE_CORNER(5), KE_CUBE_CORNER(5), KE_CUBE_CORNER(4), KE_CUBE_CORNER(0),
    KE_CUBE_CORNER(1), KE_CUBE_CORNER(5), KE_CUBE_CORNER(6), KE_CUBE_CORNER(6), KE_CUBE_CORNER(2), KE_CUBE_CORNER(1),
#undef KE_CUBE_CORNER
};

KeCoreRefPtr<KeRenderVertexDeclaration> KeSceneNodeLightFlares::OcclusionVertex::GetDeclaration(
    KeRenderContext& context)
{
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration(KeCoreAllocator::New<KeRenderVertexDeclaration>());
    KeRenderVertexDeclarationPacket packet;
    // The result is an empty reference when the declaration or the packet's single element cannot
    // be made.
    if (!declaration || !packet.Create(1))
        return KeCoreRefPtr<KeRenderVertexDeclaration>();
    packet.m_elements.Get()[0].Create(0, 0, 5, 4, 1, 0);
    declaration->RenderThreadCreate(context, &packet);
    return declaration;
}

// ---- Definitions ---------------------------------------------------------------------------

void KeSceneNodeLightFlares::FlareDef::ExtractFromXML(KeCoreXMLElement& element)
{
    KeCoreXML::AccessAttributeAsU32(&element, "screenorient", m_screenOriented, 1);
    KeCoreXML::AccessAttributeAsU32(&element, "sizeinscreenspace", m_sizeInScreenSpace, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "position", m_position, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "sizemax", m_sizeMax, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "sizemin", m_sizeMin, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "anglemax", m_angleMax, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "anglemin", m_angleMin, 1);
    // The reader works on a colour object, so m_colour seeds it and takes the four channels back
    // only when the call reports success; otherwise the old colour stays.
    KeCoreColourF32T<0, 1, 2, 3> colour(m_colour[0], m_colour[1], m_colour[2], m_colour[3]);
    if (KeCoreXML::AccessAttributeAsRGBAf(&element, "colour", colour, 1))
    {
        m_colour[0] = colour.Red();
        m_colour[1] = colour.Green();
        m_colour[2] = colour.Blue();
        m_colour[3] = colour.Alpha();
    }
    KeCoreXML::AccessAttributeAsRect(&element, "uvrect", m_uvRect, 1);
}

KeSceneNodeLightFlares::Flare::Flare()
    : m_transform(KeMatrix4Identity), m_colour{1.0f, 1.0f, 1.0f}, m_intensity(0.0f), m_fadeInSpeed(10.0f),
      m_fadeOutSpeed(15.0f), m_occlusionSize(0.18f), m_occlusionSplit(0), m_useLightDirection(1), m_premultiply(0),
      m_distance(0.0f), m_directionCosine(1.0f), m_visibility(0.0f), m_clipPosition(0.0f, 0.0f, 0.0f, 0.0f),
      m_occlusionScale{0.0f, 0.0f}, m_transformCopy{KeMatrix4Identity, KeMatrix4Identity}, m_occluded{0, 0}
{
    // Slot 0 has to exist from the start: ExtractFromXML fills it in place, and UpdateVisibility
    // takes the size mode of the whole flare from it.
    m_definitions.GrowTo(16);
    m_definitions.Add(FlareDef());
}

void KeSceneNodeLightFlares::Flare::ExtractFromXML(KeCoreXMLElement& element)
{
    KeCoreXML::AccessAttributeAsU32(&element, "uselightdirectiondot", m_useLightDirection, 1);
    KeCoreXML::AccessAttributeAsU32(&element, "occ_split", m_occlusionSplit, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "occ_factor", m_occlusionSize, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "fade_in_speed", m_fadeInSpeed, 1);
    KeCoreXML::AccessAttributeAsFloat(&element, "fade_out_speed", m_fadeOutSpeed, 1);
    // Counts the FlareDef children of this call only. Three of them on a new flare give three
    // definitions, since the first overwrites the default; a second call would overwrite slot 0
    // again and append the rest.
    unsigned int read = 0;
    for (unsigned int i = 0; i < element.m_children.GetCount(); ++i)
    {
        KeCoreXMLElement* child = element.m_children[i];
        // The comparison returns nonzero on a match, so the negated test skips children with other
        // names.
        if (!child || !child->m_name.CompareCaseInsensitive("FlareDef"))
            continue;
        if (read == 0 && m_definitions.GetCount() > 0)
        {
            m_definitions[0].ExtractFromXML(*child);
        }
        else
        {
            // Starts from the FlareDef defaults, not from the first definition, so an attribute
            // missing here is not inherited from a sibling.
            FlareDef definition;
            definition.ExtractFromXML(*child);
            // 0xFFFFFFFF is how Add reports failure. Reading stops there, and the definitions
            // already stored stay in use.
            if (m_definitions.Add(definition) == 0xFFFFFFFFu)
                return;
        }
        ++read;
    }
}

// ---- Node ----------------------------------------------------------------------------------

KeSceneNodeLightFlares::KeSceneNodeLightFlares()
{
    Init();
}

KeSceneNodeLightFlares::KeSceneNodeLightFlares(const KeSceneRTTIInit& init) : KeSceneNodeRenderable(init)
{
    Init();
}

// Shared by both constructors. The pointers must be null before Create, RenderThreadCreate or the
// destructor tests them.
void KeSceneNodeLightFlares::Init()
{
    m_pPrimitive = nullptr;
    m_pOcclusionCube = nullptr;
    m_iRenderLayer = k_renderLayer;
    // The bloom bit is cleared in both flag words. The gather tests m_uRenderFlags, so with the
    // bit off, mask bit 0x20 alone does not bring the flares into a list.
    m_uGameRenderFlags &= ~k_flagBloomRender;
    m_uRenderFlags &= ~k_flagBloomRender;
}

KeSceneNodeLightFlares::~KeSceneNodeLightFlares()
{
    // Both hold tasks still in the ring (the primitive's creation, the cube's
    // fill); they go after them.
    if (m_pPrimitive)
        KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pPrimitive);
    KeSceneEffectDecalBuffer<OcclusionVertex>::DestroyAfterQueuedTasks(m_pOcclusionCube);
    KeCoreMutexLock lock(m_mutex);
    // The array holds plain pointers, so each flare is deleted by hand before the entries go. The
    // mutex is the one the render thread holds while it walks the same array.
    for (unsigned int i = 0; i < m_flares.GetCount(); ++i)
        KeCoreAllocator::Delete(m_flares[i]);
    m_flares.RemoveAll();
}

unsigned int KeSceneNodeLightFlares::Create(unsigned int capacity)
{
    // A second call replaces the primitive. The old one may still have queued tasks, so it is
    // handed over for later destruction instead of being deleted here.
    if (m_pPrimitive)
        KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pPrimitive);
    m_pPrimitive = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    if (!m_pPrimitive || !g_pRenderManager)
        return 0;
    KeRenderRuntimePrimitiveCreationParams params;
    params.m_capacity = capacity;
    params.m_grow = 0;
    // The parameters live on this stack frame, so the task takes a copy of their bytes. This task
    // goes in ahead of the node's own, which builds the cube.
    if (!g_pRenderManager->AddTaskCopy(m_pPrimitive, &KeRenderRuntimePrimitive::RenderThreadCreate, &params,
                                       sizeof(params)))
        return 0;
    return g_pRenderManager->AddTaskRefPtr(this, &KeSceneNodeLightFlares::RenderThreadCreate);
}

// Used on both sides: AddFlare sets m_premultiply from it and RenderThreadCreateMaterial picks the
// blend state. The two must agree, or colours would be multiplied by alpha twice or not at all. A
// null texture counts as having no alpha.
unsigned int KeSceneNodeLightFlares::TextureHasAlpha(const KeRenderTexture* texture)
{
    if (!texture)
        return 0;
    switch (texture->GetFormat())
    {
    case KE_RENDER_TEXTURE_FORMAT_RGBA8:
    case KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA:
    case KE_RENDER_TEXTURE_FORMAT_FLOAT_RGBA:
    case KE_RENDER_TEXTURE_FORMAT_PVRTC_RGBA_4BPP:
    case KE_RENDER_TEXTURE_FORMAT_PVRTC_RGBA_2BPP:
    case KE_RENDER_TEXTURE_FORMAT_RGBA4444:
    case KE_RENDER_TEXTURE_FORMAT_RGBA5551:
        return 1;
    default:
        return 0;
    }
}

// The flare is built completely before the mutex is taken, so the render thread, which walks the
// array under that mutex, never meets a half-made one and waits only for the insertion.
KeSceneNodeLightFlares::Flare* KeSceneNodeLightFlares::AddFlare(KeCoreRefPtr<KeRenderTexture> texture)
{
    Flare* flare = KeCoreAllocator::New<Flare>();
    if (!flare)
        return nullptr;
    KeRenderShader* shader = g_pKeResourceManager
                                 ? g_pKeResourceManager->GetDatabase()
                                       .FindResourceByName<KeRenderShader>("shaderposcoluv2d.shader")
                                       .Get()
                                 : nullptr;
    flare->m_material = KeCoreAllocator::New<KeRenderMaterial>(shader);
    if (flare->m_material && g_pRenderManager)
    {
        // The message holds counted references of its own, so material and texture outlive the
        // flare if it is deleted before the render thread gets to the task.
        MaterialCreateMsg message;
        message.m_material = flare->m_material;
        message.m_texture = texture;
        g_pRenderManager->AddTaskCopyObject(&KeSceneNodeLightFlares::RenderThreadCreateMaterial, message);
    }
    flare->m_premultiply = TextureHasAlpha(texture.Get()) ? 0u : 1u;
    KeCoreMutexLock lock(m_mutex);
    if (m_flares.Add(flare) == 0xFFFFFFFFu)
    {
        KeCoreAllocator::Delete(flare);
        return nullptr;
    }
    return flare;
}

// With the default angles 0.65 and 0.925, a cosine of 0.7875 gives 0.1375 / 0.275 = 0.5. When a is
// not below b the slope is skipped and the result is a plain step at b, which also avoids a
// division by zero.
float KeSceneNodeLightFlares::Ramp(float x, float a, float b)
{
    if (x > b)
        return 1.0f;
    if (a < x && x <= b && a < b)
        return (x - a) / (b - a);
    return 0.0f;
}

void KeSceneNodeLightFlares::OnUpdateFromWindow(KeSceneNodeCamera* camera)
{
    OnUpdate();
    // Without occlusion query support no sprite is written at all, since nothing could tell
    // whether the light is hidden.
    if (!m_pPrimitive || !camera || !g_pRenderManager || !g_pRenderManager->m_occlusionQueryExt)
        return;
    // The narrower of the two fields of view sets how big a screen fraction is
    // in metres at a distance.
    const KeSceneNodeCamera::Data& data = camera->GetData();
    // In perspective t comes to tan(a / 2) times the smaller of 1 and r. A field of 60 degrees
    // gives about 0.577 at aspect 1.78, but about 0.289 at aspect 0.5, where the other field is
    // the narrower one.
    const float a = data.m_fFov;
    const float r = data.m_fAspect;
    const float b = data.m_uPerspective ? 2.0f * std::atan(r * std::tan(a * 0.5f)) : a * r;
    const float t = std::tan(std::min(a, b) * 0.5f);

    KeCoreMutexLock lock(m_mutex);
    for (unsigned int i = 0; i < m_flares.GetCount(); ++i)
    {
        Flare& flare = *m_flares[i];
        if (flare.m_definitions.GetCount() == 0)
            continue;
        // This must come before the sprites: BuildSprite reads the distance, cosine, clip position
        // and visibility it stores. It runs once per flare, so all definitions share one fade.
        UpdateVisibility(flare, t, *camera);
        for (unsigned int d = 0; d < flare.m_definitions.GetCount(); ++d)
            UpdateFlare(flare, flare.m_definitions[d], t, camera);
    }
}

// Computes what all sprites of the flare share for this view, leaves the cube's placement for the
// render thread and moves the visibility one step towards the latest answer.
void KeSceneNodeLightFlares::UpdateVisibility(Flare& flare, float t, KeSceneNodeCamera& camera)
{
    const KeVector4 eye = camera.GetData().m_camera.r[3];
    const KeVector4 position = flare.m_transform.r[3];
    // Points from the light to the eye. With the eye exactly on the light the normalised vector is
    // left at zero, which makes the cosine zero instead of dividing by zero.
    KeVector4 d(eye.x - position.x, eye.y - position.y, eye.z - position.z, 0.0f);
    flare.m_distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const KeVector4 n = flare.m_distance > 0.0f ? d * (1.0f / flare.m_distance) : KeVector4(0, 0, 0, 0);
    // The camera node's own z row points where it looks (its eye basis points back).
    const KeVector4& axis = flare.m_useLightDirection ? flare.m_transform.r[2] : camera.GetWorldTransform().r[2];
    const float dot = n.x * axis.x + n.y * axis.y + n.z * axis.z;
    // Either way 1 means head-on. A light shining at the eye has its axis along n. A camera
    // looking at the light has its axis against n, hence the change of sign.
    flare.m_directionCosine = flare.m_useLightDirection ? dot : -dot;
    camera.GetClipSpacePoint(position, flare.m_clipPosition);

    // Only this parity's slots are touched. The occluded value found here was left by the render
    // thread when it last drew a frame of the same parity.
    const unsigned int q = GetBuildingParity();
    float target = 0.0f;
    if (flare.m_intensity > 0.0f && std::fabs(flare.m_clipPosition.x) <= 1.0f &&
        std::fabs(flare.m_clipPosition.y) <= 1.0f)
    {
        // In screen mode the half size grows with distance, so the cube keeps the same share of
        // the view: 0.18 * 0.01 * 0.5 * 100 = 0.09 units for t = 0.5 at distance 100.
        flare.m_occlusionScale[q] = flare.m_definitions[0].m_sizeInScreenSpace
                                        ? flare.m_occlusionSize * 0.01f * t * flare.m_distance
                                        : flare.m_occlusionSize;
        flare.m_transformCopy[q] = flare.m_transform;
        target = flare.m_occluded[q] ? 0.0f : 1.0f;
    }
    else
    {
        // A scale of zero tells RenderThreadRender to draw no cube for this frame; the target
        // stays 0, so the flare fades out.
        flare.m_occlusionScale[q] = 0.0f;
        flare.m_occluded[q] = 0;
    }
    // The step is clamped to the target, so the value cannot overshoot. At 60 updates a second the
    // default speeds move it by 10 / 60 = 0.17 when fading in and 15 / 60 = 0.25 when fading out,
    // about six and four updates for the full way.
    const float dt = KeSceneNodeBase::ms_TimeStep;
    if (target > flare.m_visibility)
        flare.m_visibility = std::min(flare.m_visibility + flare.m_fadeInSpeed * dt, target);
    else if (target < flare.m_visibility)
        flare.m_visibility = std::max(flare.m_visibility - flare.m_fadeOutSpeed * dt, target);
}

unsigned int KeSceneNodeLightFlares::BuildSprite(const Flare& flare, const FlareDef& def, float t, float aspect,
                                                 Sprite& out)
{
    const float strength = flare.m_visibility * def.m_colour[3] * flare.m_intensity;
    // Written as a negated comparison so that a NaN strength is rejected too.
    if (!(strength > 0.0f))
        return 0;
    const float s = Ramp(flare.m_directionCosine, def.m_angleMin, def.m_angleMax);
    // Angle and fade both drive the size. With sizes 0.5 and 1.1, an angle factor of 0.5 and full
    // visibility, the sprite is 1.1 * 0.5 + 0.5 * 0.5 = 0.8.
    const float grown = s * flare.m_visibility;
    float size = def.m_sizeMax * grown + def.m_sizeMin * (1.0f - grown);
    // For a size and m_sizeMax of 1.1 with t = 0.5, distance 11 gives 1.1 / 5.5 = 0.2. Near the
    // camera the divisor stops at 0.55, so the result stops at 2.
    if (!def.m_sizeInScreenSpace)
    {
        // A world-sized sprite: shrinks with distance, but never below what half
        // its largest size gives close to the camera.
        const float m = std::max(def.m_sizeMax * 0.5f, flare.m_distance * t);
        size = m > 0.0f ? size / m : 0.0f;
    }
    // Intensity may be above 1, so the product is clamped: visibility 0.5 with intensity 3 and the
    // other factors at 1 gives 1.5, stored as 1.
    out.m_alpha = std::clamp(strength * s, 0.0f, 1.0f);
    for (unsigned int c = 0; c < 3; ++c)
    {
        out.m_colour[c] = flare.m_colour[c] * def.m_colour[c];
        // Needs m_alpha, so it has to follow the clamp above. Additive blending adds the colour as
        // it is, so the fade must already be in it.
        if (flare.m_premultiply)
            out.m_colour[c] *= out.m_alpha;
    }
    const KeVector4& clip = flare.m_clipPosition;
    out.m_width = size;
    out.m_height = size * aspect;
    out.m_axisX = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    out.m_axisY = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    if (!def.m_screenOriented)
    {
        // Close to the screen centre there is no usable direction, so the sprite keeps the upright
        // axes and its plain size.
        const float length = std::sqrt(clip.x * clip.x + clip.y * clip.y);
        if (length >= 0.0001f)
        {
            out.m_axisY = KeVector4(clip.x / length, clip.y / length, 0.0f, 0.0f);
            out.m_axisX = KeVector4(out.m_axisY.y, -out.m_axisY.x, 0.0f, 0.0f);
            // The size becomes the extent of the turned rectangle along x and y. For width 1,
            // height 2 and a y axis of (0.6, 0.8), the width is 0.8 * 1 + 0.6 * 2 = 2.0 and the
            // height 0.6 * 1 + 0.8 * 2 = 2.2.
            const float turnedWidth = std::fabs(out.m_axisX.x) * out.m_width + std::fabs(out.m_axisY.x) * out.m_height;
            const float turnedHeight = std::fabs(out.m_axisX.y) * out.m_width + std::fabs(out.m_axisY.y) * out.m_height;
            out.m_width = turnedWidth;
            out.m_height = turnedHeight;
        }
    }
    // Scaling the clip position slides the sprite along the line through the centre, and y changes
    // sign for the sprite space. A light at (0.5, 0.4) with position -1 puts its ghost at (-0.5,
    // 0.4).
    out.m_centre[0] = clip.x * def.m_position;
    out.m_centre[1] = -(clip.y * def.m_position);
    return 1;
}

void KeSceneNodeLightFlares::UpdateFlare(Flare& flare, const FlareDef& def, float t, KeSceneNodeCamera* camera)
{
    Sprite sprite;
    if (!m_pPrimitive || !camera || !BuildSprite(flare, def, t, camera->GetData().m_fAspect, sprite))
        return;
    // The floats are packed to one byte per channel and taken apart again lowest byte first,
    // because the quad takes its colour as separate bytes.
    const KeCoreColourF32T<0, 1, 2, 3> packed(sprite.m_colour[0], sprite.m_colour[1], sprite.m_colour[2],
                                              sprite.m_alpha);
    const unsigned int bytes = packed.GetAll();
    const KeRenderDebugPrimitive::Colour colour(bytes & 0xFFu, (bytes >> 8) & 0xFFu, (bytes >> 16) & 0xFFu,
                                                bytes >> 24);
    // Rows 0 and 1 carry the sprite's axes and row 3 its centre; row 2 stays as in the identity.
    KeMatrix4 place = KeMatrix4Identity;
    place.r[0] = sprite.m_axisX;
    place.r[1] = sprite.m_axisY;
    place.r[3] = KeVector4(sprite.m_centre[0], sprite.m_centre[1], 0.0f, 1.0f);
    const KeCoreRect& uv = def.m_uvRect;
    // Entries 2 and 3 of the rectangle are a width and height, not a far corner: (0.5, 0, 0.5,
    // 0.5) covers u from 0.5 to 1 and v from 0 to 0.5.
    const float uvs[8] = {uv.v[0], uv.v[1],          uv.v[0] + uv.v[2], uv.v[1],
                          uv.v[0], uv.v[1] + uv.v[3], uv.v[0] + uv.v[2], uv.v[1] + uv.v[3]};
    // The quad is given half extents, hence the halving of the full width and height.
    KeRenderDebugPrimitive::Quad(m_pPrimitive, place, sprite.m_width * 0.5f, sprite.m_height * 0.5f, colour,
                                 flare.m_material, uvs, 1);
}

// ---- Render thread -------------------------------------------------------------------------

void KeSceneNodeLightFlares::RenderThreadCreate(KeRenderContext& context)
{
    KeRenderShader* zPrepass = g_pRenderManager ? g_pRenderManager->GetShaderManager().GetZPrepassShader() : nullptr;
    m_occlusionMaterial = KeCoreAllocator::New<KeRenderMaterial>(zPrepass);
    if (!m_occlusionMaterial)
        return;
    if (m_occlusionMaterial->GetPassCount() > 0)
        m_occlusionMaterial->SetPassState(0, KeRenderBlendState(k_occlusionState));
    // An existing cube is kept when Create is called again, while the material and declaration are
    // made anew and passed to it.
    if (!m_pOcclusionCube)
        m_pOcclusionCube = KeCoreAllocator::New<KeSceneEffectDecalBuffer<OcclusionVertex>>();
    if (!m_pOcclusionCube)
        return;
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration = OcclusionVertex::GetDeclaration(context);
    // Queued from the render thread, the cube's build and fill run right after
    // this task, before the first draw that could use it.
    if (!m_pOcclusionCube->Create(nullptr, declaration.Get(), m_occlusionMaterial.Get(), 12,
                                  KeRenderBlendState(k_occlusionState), 0))
        return;
    m_pOcclusionCube->QueueReset();
    // The vertices are written once, at unit size; each flare's place and scale come from the
    // world matrix at draw time. The submit is queued even when no room could be opened.
    OcclusionVertex* vertices = m_pOcclusionCube->OpenUpdate(36);
    if (vertices)
    {
        for (unsigned int i = 0; i < 36; ++i)
            vertices[i] = k_cubeVertices[i];
        m_pOcclusionCube->CloseUpdate(vertices, 36);
    }
    m_pOcclusionCube->QueueSubmit();
}

void KeSceneNodeLightFlares::RenderThreadCreateMaterial(KeRenderContext&, MaterialCreateMsg& message)
{
    KeRenderMaterial* material = message.m_material.Get();
    if (!material || material->GetPassCount() == 0)
        return;
    KeRenderTexture* texture = message.m_texture.Get();
    material->SetPassState(0, KeRenderBlendState(TextureHasAlpha(texture) ? k_alphaSpriteState
                                                                          : k_additiveSpriteState));
    if (material->GetTexture(0) != texture)
        material->SetTexture(0, texture);
    KeRenderSamplerState sampler;
    sampler.m_packed = 0x1492u;
    sampler.m_colour = KeRenderSamplerState::k_white;
    material->SetSamplerState(0, sampler);
}

void KeSceneNodeLightFlares::RenderThreadGatherRenderables(KeRenderContext& context,
                                                           const KeSceneNodeRenderContext& renderContext) const
{
    if (!m_pPrimitive || !RenderThreadShouldRenderThis(context, renderContext))
        return;
    // A list takes the node at most once. Masks 0x12 and 0x13 hold both required bits and pass,
    // while 0x10 does not.
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
    {
        const unsigned int mask = renderContext.GetList(i).m_uPassMask;
        if ((mask & 0x12u) == 0x12u || ((mask & 0x20u) && (m_uRenderFlags & k_flagBloomRender)))
            renderContext.AddToList(i, KeSceneSortKey{m_iRenderLayer, 0.0f}, 0, this);
    }
}

void KeSceneNodeLightFlares::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&,
                                                unsigned int) const
{
    if (!m_pPrimitive || !g_pRenderManager)
        return;
    // The sprites are already laid out in the shader's 2-D space, so no world transform may move
    // them.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
    m_pPrimitive->RenderThreadRender(context, 0);

    KeCoreMutexLock lock(m_mutex);
    const unsigned int p = GetRenderParity();
    for (unsigned int i = 0; i < m_flares.GetCount(); ++i)
    {
        // Flip runs for each flare, before the scale test below, so a flare without a cube this
        // frame still gets a fresh answer and no stale one is kept.
        Flare& flare = *m_flares[i];
        // Frames in which no query ran count as occluded.
        flare.m_query.Flip(context, 1);
        // The game thread reads this slot the next time it builds a frame of the same parity.
        flare.m_occluded[p] = flare.m_query.GetOccluded();
        const float scale = flare.m_occlusionScale[p];
        if (!(scale > 0.0f) || !m_pOcclusionCube)
            continue;
        // Only the three axis rows are scaled. Row 3 holds the position, so the cube shrinks
        // around the light instead of moving.
        KeMatrix4 world = flare.m_transformCopy[p];
        for (unsigned int r = 0; r < 3; ++r)
            world.r[r] = world.r[r] * scale;
        // The cube is drawn only inside a query that did start, and End is called only for such a
        // query.
        if (!flare.m_query.Start(context))
            continue;
        m_pOcclusionCube->RenderThreadRender(context, 0, &world);
        flare.m_query.End(context);
    }
}
