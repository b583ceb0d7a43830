/*
 * Maps engine format codes and sampler wrap fields to GL ES constants, works out from those rows
 * how many bytes a texel takes in upload data, and allocates or empties the display's colour
 * renderbuffer. GetRow is the bounds-checked way into the format table, and GetUploadTexelBytes
 * and HasDataLayout build on it. The lookups only read constant tables, while the two back buffer
 * helpers call GL and do nothing without a current context.
 */
#include "engine/render/linux/KeRenderTexture_ActualPlatform.h"

#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderTexture.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

// Indexed directly by format code, so the order of the rows is fixed and unused codes keep a zero
// row. In rows 10 to 15 the last number need not be the upload size: row 10 says 2, but its RGBA
// half-float data takes 4 x 2 = 8 bytes a texel.
const KeRenderTexture_ActualPlatform::FormatRow KeRenderTexture_ActualPlatform::k_FORMAT_CONVERSION[k_formatCount] = {
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24_OES, GL_UNSIGNED_INT, 4},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, 2},
    {GL_RGBA, GL_RGBA, GL_HALF_FLOAT_OES, 2},
    {GL_RGBA, GL_RGBA, GL_HALF_FLOAT_OES, 4},
    {GL_RGBA, GL_RGBA, GL_HALF_FLOAT_OES, 8},
    {GL_RGBA, GL_RGBA, GL_FLOAT, 4},
    {GL_RGBA, GL_RGBA, GL_FLOAT, 8},
    {GL_RGBA, GL_RGBA, GL_FLOAT, 16},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
    {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_RGB, GL_UNSIGNED_BYTE, 4},
    {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, GL_RGB, GL_UNSIGNED_BYTE, 2},
    {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, GL_RGBA, GL_UNSIGNED_BYTE, 2},
    {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
    {0, 0, 0, 0},
};

const KeRenderTexture_ActualPlatform::FormatRow KeRenderTexture_ActualPlatform::k_DEPTH_STENCIL_FORMAT = {
    GL_DEPTH_STENCIL_OES, GL_DEPTH24_STENCIL8_OES, GL_UNSIGNED_INT_24_8_OES, 4};

// Copies of rows 6 and 9, so an edit there carries over. Texture creation picks index 1 for
// DEPTH16 and index 0 for other depth textures.
const KeRenderTexture_ActualPlatform::FormatRow KeRenderTexture_ActualPlatform::k_DEPTH_FORMATS[3] = {
    k_FORMAT_CONVERSION[6], k_FORMAT_CONVERSION[9], k_DEPTH_STENCIL_FORMAT};

const uint32_t KeRenderTexture_ActualPlatform::k_GL_ADDRESS_CONVERT[4] = {GL_REPEAT, GL_MIRRORED_REPEAT,
                                                                          GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};

namespace
{
const KeRenderTexture_ActualPlatform::FormatRow k_zeroRow = {0, 0, 0, 0};
}

const KeRenderTexture_ActualPlatform::FormatRow& KeRenderTexture_ActualPlatform::GetRow(uint32_t format)
{
    return format < k_formatCount ? k_FORMAT_CONVERSION[format] : k_zeroRow;
}

uint32_t KeRenderTexture_ActualPlatform::GetAddressMode(uint32_t wrapField)
{
    // The field has three bits but only four modes: the spare values clamp.
    return wrapField < 4 ? k_GL_ADDRESS_CONVERT[wrapField] : GL_CLAMP_TO_EDGE;
}

uint32_t KeRenderTexture_ActualPlatform::GetUploadTexelBytes(uint32_t format)
{
    // PVRTC rows pair GL_RGB or GL_RGBA with a byte type, so without this test they would pass for
    // 3 or 4 bytes a texel.
    if (IsEtc1(format) || IsPvrtc(format))
        return 0;
    const FormatRow& row = GetRow(format);
    if (row.m_size == 0)
        return 0;
    uint32_t components = 0;
    switch (row.m_format)
    {
    case GL_RGB:
        components = 3;
        break;
    case GL_RGBA:
        components = 4;
        break;
    case GL_LUMINANCE:
        components = 1;
        break;
    default:
        // Depth rows: one component whose size the type gives.
        components = 1;
        break;
    }
    switch (row.m_type)
    {
    case GL_UNSIGNED_BYTE:
        return components;
    case GL_HALF_FLOAT_OES:
        return components * 2;
    case GL_FLOAT:
    case GL_UNSIGNED_INT:
        return components * 4;
    default:
        // Packed 16-bit types and 16-bit depth: the whole texel is one short.
        return 2;
    }
}

bool KeRenderTexture_ActualPlatform::HasDataLayout(uint32_t format)
{
    return IsEtc1(format) || IsPvrtc(format) || GetUploadTexelBytes(format) != 0;
}

// Overwrites m_names[0] without deleting what it held, so an earlier name has to be released
// first, as RenderThreadCreateTextureFromData does. The new renderbuffer stays bound on return.
void KeRenderTexture_ActualPlatform::CreateBackBuffer(KeRenderContext& context, KeRenderTexture_Platform& texture)
{
    if (!context.m_platform.m_contextCurrent || !texture.m_pOwner)
        return;
    KeRenderTexture& owner = *texture.m_pOwner;
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    texture.m_names[0] = name;
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    const GLenum storage = owner.m_format == KE_RENDER_TEXTURE_FORMAT_RGB565 ? GL_RGB565 : GL_RGBA4;
    glRenderbufferStorage(GL_RENDERBUFFER, storage, GLsizei(owner.m_width), GLsizei(owner.m_height));
    GLint width = 0;
    GLint height = 0;
    // The size is read back because the owner must report what GL really allocated. If GL rejects
    // the storage call, a new renderbuffer is still 0 x 0, and the owner's size becomes 0 x 0 too.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    owner.m_width = width > 0 ? uint32_t(width) : 0u;
    owner.m_height = height > 0 ? uint32_t(height) : 0u;
}

void KeRenderTexture_ActualPlatform::DestroyBackBuffer(KeRenderContext& context, KeRenderTexture_Platform& texture)
{
    if (!context.m_platform.m_contextCurrent || texture.m_names[0] == 0)
        return;
    // Drops the storage; the name itself goes with the caller's delete.
    glBindRenderbuffer(GL_RENDERBUFFER, texture.m_names[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 0, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}
