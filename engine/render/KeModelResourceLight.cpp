/*
 * Holds a light's values, derives its bounding sphere and uploads it to the shaders. The same
 * 112-byte object is either made at run time or used in place from a chunk, so WriteChunk writes
 * raw bytes at the class's own offsets and ValidateResource checks them before use. ComputeBounds
 * serves both UpdateAABB and WriteChunk, which keeps stored and recomputed bounds equal. Changing
 * the type, parameters or cone angle does not refresh m_bounds; UpdateAABB has to be called
 * afterwards.
 */
#include "engine/render/KeModelResourceLight.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// Ties the compiled class to the offsets WriteChunk uses; moving a member breaks the build instead
// of shifting loaded values. It is a friend because the members are private, and the warning is
// silenced because offsetof is applied to a class that is not standard layout.
struct KeModelResourceLightLayout
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(sizeof(KeModelResourceLight) == KeModelResourceLight::k_size, "light chunk size");
    static_assert(offsetof(KeModelResourceLight, m_bounds) == KeModelResourceLight::k_boundsOffset, "bounds");
    static_assert(offsetof(KeModelResourceLight, m_colour) == KeModelResourceLight::k_colourOffset, "colour");
    static_assert(offsetof(KeModelResourceLight, m_parameters) == KeModelResourceLight::k_parametersOffset, "params");
    static_assert(offsetof(KeModelResourceLight, m_type) == KeModelResourceLight::k_typeOffset, "type");
    static_assert(offsetof(KeModelResourceLight, m_flag) == KeModelResourceLight::k_flagOffset, "flag");
    static_assert(offsetof(KeModelResourceLight, m_coneAngle) == KeModelResourceLight::k_coneAngleOffset, "cone");
    static_assert(offsetof(KeModelResourceLight, m_intensity) == KeModelResourceLight::k_intensityOffset, "intensity");
#pragma GCC diagnostic pop
};

KeModelResourceLight::KeModelResourceLight()
    : m_pad0(0), m_bounds(), m_colour(KeVector4One3), m_parameters(1.0f, 1.0f, 0.0f, 0.0f),
      m_type(eKeLightType_Directional), m_flag(0), m_angle(0.707f), m_coneAngle(0.707f), m_intensity(0.3f),
      m_pad1{0, 0, 0}
{
}

void KeModelResourceLight::RenderThreadSetType(KeRenderContext&, eKeLightType type)
{
    m_type = type;
    if (type == eKeLightType_Directional)
        m_parameters = KeVector4(1.0f, 1.0f, 1.0f, 1.0f);
    else if (type == eKeLightType_Point)
    {
        // x and y stay as they are, so the light keeps its reach.
        m_parameters.z = -2.0f;
        m_parameters.w = 1.0f;
    }
}

KeVector4 KeModelResourceLight::ComputeBounds(uint32_t type, const KeVector4& parameters, float coneAngle)
{
    if (type != eKeLightType_Point && type != eKeLightType_Spot)
        return KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // With x = 1 and y = 1 the reach is 1 + 1/1 = 2; a y of 0 or less adds nothing, which also
    // avoids the division by zero.
    const float reach = parameters.x + (parameters.y > 0.0f ? 1.0f / parameters.y : 0.0f);
    if (type == eKeLightType_Point)
        return KeVector4(0.0f, 0.0f, 0.0f, reach);
    // The cone along +z: a sphere centred half way out that holds the apex and
    // the rim of the far cap (s is the cap's radius).
    const float s = reach * std::sin(coneAngle * 0.5f);
    // For reach 2 and a cone of 90 degrees, s is 1.414 and half is 1, giving a centre at z = 1 and
    // a radius of sqrt(4 + 1) = 2.236.
    const float half = reach * 0.5f;
    return KeVector4(0.0f, 0.0f, half, std::sqrt(2.0f * s * s + half * half));
}

void KeModelResourceLight::UpdateAABB()
{
    m_bounds = ComputeBounds(m_type, m_parameters, m_coneAngle);
}

void KeModelResourceLight::RenderThreadSet(KeRenderContext& context, unsigned int index, const KeMatrix4& matrix)
{
    // Index 3 ends at pixel register 17 and vertex register 177; index 4 would write past the
    // range claimed for lights.
    if (m_type == eKeLightType_Ambient || index >= k_maxLights)
        return;
    KeVector4 values[k_registersPerLight];
    KeVector4 direction = matrix.ZAxis();
    direction.w = 0.0f;
    // A zero axis stays zero, since normalising it would divide by zero.
    if (direction.LengthSquared3() > 0.0f)
        direction = direction.Normalised3();
    direction.w = 1.0f;
    values[0] = direction;
    values[1] = matrix.Pos();
    values[2] = KeVector4(m_colour.x * m_intensity, m_colour.y * m_intensity, m_colour.z * m_intensity,
                          m_flag ? 1.0f : 0.0f);
    values[3] = m_parameters;
    context.m_pixelConstants.SetConstant(k_pixelFirstRegister + k_registersPerLight * index, values,
                                         k_registersPerLight, 0);
    context.m_vertexConstants.SetConstant(k_vertexFirstRegister + k_registersPerLight * index, values,
                                          k_registersPerLight, 0);
}

void KeModelResourceLight::RenderThreadSetAmbient(KeRenderContext& context, const KeVector4& colour)
{
    context.m_pixelConstants.SetConstant(k_pixelAmbientRegister, &colour, 1, 0);
    context.m_vertexConstants.SetConstant(k_vertexAmbientRegister, &colour, 1, 0);
}

uint32_t KeModelResourceLight::ValidateResource(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    // The size is tested before any member is read through the cast pointer.
    if (payloadSize < k_size || !KeResourceBounds::ContainsAligned(payload, payloadSize, payload, k_size, 16))
        return 0;
    const KeModelResourceLight* light = static_cast<const KeModelResourceLight*>(payload);
    if (light->GetRefCount() != k_notCounted || light->m_name.GetCapacity() != 0 || light->m_type >= eKeLightType_Count)
        return 0;
    // The name was hashed and registered by the database; a text outside the
    // payload would be followed by anyone printing it.
    if (light->m_name.GetData() && !KeResourceBounds::ContainsText(payload, payloadSize, light->m_name.GetData()))
        return 0;
    return 1;
}

uint32_t KeModelResourceLight::WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc)
{
    // The unsigned cast makes a negative value fail the same test.
    if (uint32_t(desc.m_type) >= eKeLightType_Count)
        return 0;
    if (!writer.BeginObject(KeNameHash(k_TypeName), 0, desc.m_pName))
        return 0;
    // Reserves the 80 bytes behind the 32-byte head, which ends where the bounds begin.
    writer.Alloc(k_size - 32, 16);
    const KeVector4 bounds = ComputeBounds(desc.m_type, desc.m_parameters, desc.m_coneAngle);
    writer.PutBytes(k_boundsOffset, &bounds, sizeof(bounds));
    writer.PutBytes(k_colourOffset, &desc.m_colour, sizeof(desc.m_colour));
    writer.PutBytes(k_parametersOffset, &desc.m_parameters, sizeof(desc.m_parameters));
    writer.PutU32(k_typeOffset, desc.m_type);
    writer.PutU32(k_flagOffset, desc.m_flag);
    // ChunkDesc has no field for this word, so it gets the constructor's value.
    writer.PutF32(k_angleOffset, 0.707f);
    writer.PutF32(k_coneAngleOffset, desc.m_coneAngle);
    writer.PutF32(k_intensityOffset, desc.m_intensity);
    return writer.EndChunk();
}
