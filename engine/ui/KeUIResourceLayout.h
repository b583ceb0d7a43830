#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIResourceControlSetup.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KeResourceChunkWriter;

// A layout chunk: a tree of control setup records that CreateFromLayout turns
// into controls. The payload is this object's image (reference count
// 0xFFFFFFFF, so the UI manager's counted references never free it), used in
// place while registered. Game thread.
class KeUIResourceLayout : public KeCoreRefCounted<KeUIResourceLayout>
{
public:
    static constexpr const char* k_TypeName = "KeUIResourceLayout";
    // Deepest nesting a registered layout may have (the root is depth 1).
    static constexpr unsigned int k_maxDepth = 32;
    // Byte layout shared with the pack writer.
    static constexpr uint32_t k_rootOffset = 0x20;
    static constexpr uint32_t k_childrenOffset = 0xB8;
    static constexpr uint32_t k_childCountOffset = 0xC0;

    struct HierarchyNode : public KeUIResourceControlSetup
    {
        HierarchyNode* m_pChildren;
        unsigned int m_uChildCount;
        unsigned int m_uPad;
    };

    // One node as the pack compiler gives it.
    struct SourceNode
    {
        std::string m_name;
        std::string m_type;
        std::string m_texture;
        std::string m_text;
        std::string m_font;
        float m_fX = 0.0f;
        float m_fY = 0.0f;
        float m_fWidth = 0.0f;
        float m_fHeight = 0.0f;
        float m_fRotationDeg = 0.0f;
        unsigned int m_uSizeFromTexture = 0;
        unsigned int m_uKeepAspect = 0;
        float m_fScaleX = 1.0f;
        float m_fScaleY = 1.0f;
        float m_fPivotX = 0.0f;
        float m_fPivotY = 0.0f;
        unsigned char m_colour[4] = {255, 255, 255, 255};
        unsigned char m_uAlignH = 0;
        unsigned char m_uAlignV = 0;
        unsigned char m_uPivotModeX = 0;
        unsigned char m_uPivotModeY = 0;
        std::vector<std::pair<std::string, std::string>> m_properties;
        std::vector<SourceNode> m_children;
    };

    ~KeUIResourceLayout() { m_name.IntDeleteAll(); }

    const KeStringT<char>& GetName() const { return m_name; }
    const HierarchyNode* GetRoot() const { return m_pRoot; }

    // 1 when the reference count is the in-place marker and every node, child
    // array, property and string lies inside the payload, the tree never loops
    // back or shares nodes and nests no deeper than k_maxDepth; otherwise 0
    // with a message.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const SourceNode& root,
                               std::string& outError);

    unsigned int m_uPad;
    KeStringT<char> m_name;
    HierarchyNode* m_pRoot;
};
static_assert(sizeof(KeUIResourceLayout::HierarchyNode) == 200, "layout nodes are 200 bytes in packs");
static_assert(sizeof(KeUIResourceLayout) == 40, "the layout header is 40 bytes in packs");
