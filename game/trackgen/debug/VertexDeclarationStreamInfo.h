#pragma once

// One element of a vertex layout, as RenderUtil::CreateVertexDeclaration
// hands it to the renderer: the words of KeRenderVertexDeclarationStream::Create
// in the same order. A plain 8-byte record so that layouts can be written as
// constant tables next to their vertex types. No threading.
struct VertexDeclarationStreamInfo
{
    // Component types and usages the debug layouts use (renderer codes).
    static constexpr unsigned char k_TYPE_UBYTE = 2;
    static constexpr unsigned char k_TYPE_FLOAT = 5;
    static constexpr unsigned char k_USAGE_POSITION = 1;
    static constexpr unsigned char k_USAGE_NORMAL = 2;
    static constexpr unsigned char k_USAGE_COLOUR = 3;
    static constexpr unsigned char k_USAGE_TEXCOORD = 4;

    unsigned short m_uStream;
    unsigned short m_uOffset;
    unsigned char m_uType;
    unsigned char m_uCount;
    unsigned char m_uUsage;
    unsigned char m_uUsageIndex;

    // Bytes the element takes (0 for a type the debug layouts do not use).
    constexpr unsigned int GetSizeInBytes() const
    {
        return m_uType == k_TYPE_FLOAT ? 4u * m_uCount : (m_uType == k_TYPE_UBYTE ? 1u * m_uCount : 0u);
    }
};

static_assert(sizeof(VertexDeclarationStreamInfo) == 8, "VertexDeclarationStreamInfo is an 8-byte record");
