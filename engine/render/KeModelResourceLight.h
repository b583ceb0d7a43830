#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "engine/render/eKeLightType.h"

#include <cstdint>

class KeRenderContext;
class KeResourceChunkWriter;

// A light's parameters as the lit model shaders read them: type, colour,
// intensity, four shader parameters and, for spot lights, a cone angle. It
// writes them into the global constant registers of light slot 0-3 (pixel 2-17,
// vertex 162-177) and the ambient colour into pixel 1 / vertex 161.
//
// Loaded in place from a chunk whose payload is this object (reference count
// 0xFFFFFFFF) or made at run time (KeCoreAllocator::New, held by KeCoreRefPtr);
// light scene nodes own one through their definition. Setters and UpdateAABB on
// the thread that owns the light; RenderThread... on the render thread.
//
// Parameter meaning in our shaders: p0 = distance of full strength, p1 =
// falloff per metre beyond it (the light reaches p0 + 1/p1; 0 cuts off at p0),
// p2 and p3 = cone: factor clamp((cos angle - p2) * p3, 0, 1), so a point
// light's p2 = -2, p3 = 1 never limits and a spot light stores cos(half cone)
// and the sharpness of its edge.
class KeModelResourceLight : public KeCoreRefCounted<KeModelResourceLight>
{
public:
    static constexpr const char* k_TypeName = "KeModelResourceLight";
    // Vertex and pixel registers the lights own.
    static constexpr uint32_t k_pixelAmbientRegister = 1;
    static constexpr uint32_t k_pixelFirstRegister = 2;
    static constexpr uint32_t k_vertexAmbientRegister = 161;
    static constexpr uint32_t k_vertexFirstRegister = 162;
    static constexpr uint32_t k_registersPerLight = 4;
    static constexpr uint32_t k_maxLights = 4;

    // Reference count 0, empty name, colour (1, 1, 1, 0), parameters (1, 1, 0, 0),
    // type 1, flag 0, 0.707 at the two angle words, intensity 0.3, bounds 0.
    KeModelResourceLight();

    // Stores the type: type 1 sets the parameters to (1, 1, 1, 1), type 0 sets
    // p2 = -2 and p3 = 1 (no cone); other types keep them.
    void RenderThreadSetType(KeRenderContext& context, eKeLightType type);
    // Bounds in the light's own frame from type, parameters and cone angle: a
    // sphere of reach R = p0 + 1/p1 (p1 > 0) for point lights, the sphere around
    // the cone for spot lights, zero for the others.
    void UpdateAABB();
    // Uploads direction (the matrix's z row normalised), position, colour times
    // intensity (w = 1 when the flag is set) and parameters into light slot
    // index, unforced. Ambient lights and an index of 4 or more write nothing.
    void RenderThreadSet(KeRenderContext& context, unsigned int index, const KeMatrix4& matrix);
    static void RenderThreadSetAmbient(KeRenderContext& context, const KeVector4& colour);

    // Chunk registration: nothing to do (the values are read when drawn).
    void RegisterResource(KeRenderContext&, void*) {}
    void UnRegisterResource(KeRenderContext&, void*) {}
    // Checks a relocated light chunk: size, not counted, stored name, a known
    // type. Returns 1 when sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);

    // What the pack writer needs for one light chunk.
    struct ChunkDesc
    {
        const char* m_pName = nullptr;
        eKeLightType m_type = eKeLightType_Directional;
        KeVector4 m_colour = KeVector4(1.0f, 1.0f, 1.0f, 0.0f);
        KeVector4 m_parameters = KeVector4(1.0f, 1.0f, 0.0f, 0.0f);
        float m_intensity = 0.3f;
        float m_coneAngle = 0.707f; // radians, whole cone
        uint32_t m_flag = 0;        // nonzero: casts the shadow
    };
    // Writes a light chunk; bounds are computed as UpdateAABB does. Returns the
    // writer's EndChunk result (0 on failure).
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc);

    // ---- Values -------------------------------------------------------------------
    eKeLightType GetType() const { return eKeLightType(m_type); }
    void SetTypeValue(eKeLightType type) { m_type = type; }
    const KeVector4& GetBounds() const { return m_bounds; }
    const KeVector4& GetColour() const { return m_colour; }
    void SetColour(const KeVector4& colour) { m_colour = colour; }
    const KeVector4& GetParameters() const { return m_parameters; }
    void SetParameters(const KeVector4& parameters) { m_parameters = parameters; }
    float GetIntensity() const { return m_intensity; }
    void SetIntensity(float intensity) { m_intensity = intensity; }
    float GetConeAngle() const { return m_coneAngle; }
    void SetConeAngle(float radians) { m_coneAngle = radians; }
    uint32_t GetFlag() const { return m_flag; }
    void SetFlag(uint32_t flag) { m_flag = flag; }
    const KeStringT<char>& GetName() const { return m_name; }

    // Byte layout shared with the pack writer.
    static constexpr uint32_t k_boundsOffset = 32;
    static constexpr uint32_t k_colourOffset = 48;
    static constexpr uint32_t k_parametersOffset = 64;
    static constexpr uint32_t k_typeOffset = 80;
    static constexpr uint32_t k_flagOffset = 84;
    static constexpr uint32_t k_angleOffset = 88;
    static constexpr uint32_t k_coneAngleOffset = 92;
    static constexpr uint32_t k_intensityOffset = 96;
    static constexpr uint32_t k_size = 112;

private:
    static KeVector4 ComputeBounds(uint32_t type, const KeVector4& parameters, float coneAngle);

    uint32_t m_pad0;
    KeStringT<char> m_name;
    KeVector4 m_bounds;
    KeVector4 m_colour;
    KeVector4 m_parameters;
    uint32_t m_type;
    uint32_t m_flag;
    float m_angle;
    float m_coneAngle;
    float m_intensity;
    uint32_t m_pad1[3];

    friend struct KeModelResourceLightLayout;
};
