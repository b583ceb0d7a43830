// Layout chunks: node trees that loop, share nodes or nest too deep, and
// strings and properties outside the chunk.
#include "engine/ui/KeUIResourceLayout.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"

// Seeds the shared driver with a canvas holding a button with a text inside, plus a default node.
// If the patched pack loads, the driver builds and exercises that tree.
void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter& writer)
{
    KeUIResourceLayout::SourceNode root;
    root.m_type = "canvas";
    root.m_name = "root";
    root.m_fWidth = 1280.0f;
    root.m_fHeight = 720.0f;
    root.m_properties = {{"num_verts", "60"}, {"aspect_align", "centre"}};
    KeUIResourceLayout::SourceNode button;
    button.m_type = "button";
    button.m_text = "caption";
    button.m_properties = {{"coldown", "1,2,3,4"}, {"touch_release", "tap"}};
    KeUIResourceLayout::SourceNode text;
    text.m_type = "text";
    text.m_properties = {{"size", "12"}, {"bg", "0,0,0,100"}};
    // Children are copied in, so the text must join the button before the button joins the root.
    button.m_children.push_back(text);
    root.m_children.push_back(button);
    root.m_children.push_back(KeUIResourceLayout::SourceNode());
    std::string error;
    // The driver creates its tree from this exact name.
    KeUIResourceLayout::WriteChunk(writer, "fuzz.layout.l", root, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KeUIFuzz::Run(data, size);
}
