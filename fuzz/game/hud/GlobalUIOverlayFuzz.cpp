// The overlay's screens over fuzzed layouts and string tables: a pack holding the
// overlay's four layouts and its format texts, patched byte by byte (first byte 0:
// the rest is a raw ".cpu" stream), then the overlay is built, boxes and toasts
// queued, a few frames run with touches and presses, every time format filled,
// and the overlay closed. Nothing may crash, hang or trip a sanitizer.
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIScreenNames.h"
#include "game/hud/GlobalUIToastScreen.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
typedef KeUIResourceLayout::SourceNode Node;

Node MakeNode(const char* name, const char* type, const char* event = nullptr)
{
    Node node;
    node.m_name = name;
    node.m_type = type;
    node.m_fWidth = 200.0f;
    node.m_fHeight = 60.0f;
    if (event)
        node.m_properties.push_back({"touch_release", event});
    return node;
}

void AddLayout(KeResourceChunkWriter& writer, const char* screen, const Node& root)
{
    std::string error;
    KeUIResourceLayout::WriteChunk(writer, (std::string(GlobalUIScreenNames::k_LAYOUT_PREFIX) + screen).c_str(),
                                   root, error);
}

const std::vector<uint8_t>& SeedPack()
{
    static std::vector<uint8_t>* cpu = nullptr;
    if (cpu)
        return *cpu;
    KeResourceChunkWriter writer;
    Node mouse = MakeNode("mouse", "canvas");
    mouse.m_children.push_back(MakeNode("mouse_pointer", "image"));
    AddLayout(writer, "mouse", mouse);
    AddLayout(writer, "fade", MakeNode("fade", "canvas"));
    Node toast = MakeNode("toast", "canvas");
    toast.m_children.push_back(MakeNode("normalicon", "image"));
    toast.m_children.push_back(MakeNode("flagicon", "image"));
    AddLayout(writer, "toast", toast);
    Node modal = MakeNode("modal_popups", "canvas");
    modal.m_children.push_back(MakeNode("modal", "text"));
    modal.m_children.push_back(MakeNode("closebutton", "button", "modal_no"));
    for (const char* group : {"ok", "confirm", "experience", "download_content"})
    {
        Node node = MakeNode(group, "text");
        node.m_children.push_back(MakeNode("yes", "button", "modal_yes"));
        node.m_children.push_back(MakeNode("retry", "button", "modal_retry"));
        modal.m_children.push_back(node);
    }
    AddLayout(writer, "modal_popups", modal);
    std::vector<KeUIResourceStringTable::SourceEntry> strings;
    const char* const texts[][2] = {{"TITLE", "Title"}, {"TEXT", "Text"}, {"DOWNLOAD_PROGRESS_FORMAT", "%s: %s"},
                                    {"DOWNLOAD_FAILED_FORMAT", "%s failed: %s"}, {"messages", "Messages"}};
    for (const auto& t : texts)
    {
        KeUIResourceStringTable::SourceEntry entry;
        entry.m_id = t[0];
        std::vector<unsigned short> wide(t[1], t[1] + std::strlen(t[1]));
        entry.m_texts.push_back({KeUIManager::LanguageHashFromCode("en"), wide});
        strings.push_back(entry);
    }
    std::string error;
    KeUIResourceStringTable::WriteChunk(writer, "fuzz.stringtable.overlay", strings, error);
    cpu = new std::vector<uint8_t>(writer.GetCpu());
    return *cpu;
}

void Answer(void*, int)
{
}

void RunOverlay(const uint8_t* data, size_t size)
{
    GlobalUI::Open();
    g_pGlobalUI->Init();
    GlobalUIModalScreen* pModal = g_pGlobalUI->GetModal();
    GlobalUIToastScreen* pToasts = g_pGlobalUI->GetToasts();
    for (unsigned int type = 0; type < 14; ++type)
        pModal->Show(KeNameHash("TITLE"), KeNameHash("TEXT"), (GlobalUIModalScreen::eType)type, 0.0f, &Answer,
                     nullptr, 0);
    pModal->ShowMessages();
    pToasts->ToastMessage(0, KeNameHash("TITLE"), KeNameHash("TEXT"), 0.05f, 0, 0);
    pToasts->ToastMessage(0, KeNameHash("TITLE"), 0xFFFFFFFFu, 0.05f, 0, 1);
    for (unsigned int frame = 0; frame < 40; ++frame)
    {
        KeUITouch touch;
        touch.m_uType = frame % 4;
        touch.m_fX = size > 0 ? data[frame % size] / 255.0f : 0.5f;
        touch.m_fY = size > 1 ? data[(frame + 1) % size] / 255.0f : 0.5f;
        g_pKeUIManager->m_touches.RemoveAll();
        g_pKeUIManager->m_touches.Add(touch);
        g_pGlobalUI->Update(0.05f);
        pModal->OnTouch(touch, nullptr, KeNameHash(frame % 2 ? "modal_yes" : "modal_retry"));
    }
    g_pKeUIManager->m_touches.RemoveAll();
    KeStringT<char> text;
    KeStringT<unsigned short> wide;
    for (size_t i = 0; i + 4 <= size && i < 64; i += 4)
    {
        float seconds;
        std::memcpy(&seconds, data + i, sizeof(seconds));
        GlobalUI::FormatTime(text, seconds, data[i] & 1, data[i] & 2, data[i] & 4);
        GlobalUI::FormatTimeHoursMinutesSeconds(text, seconds, data[i] & 8);
        unsigned int position;
        std::memcpy(&position, data + i, sizeof(position));
        GlobalUI::GetPositionString(wide, position);
    }
    GlobalUI::Close();
}
}

// The driver's own body is not used here; it only asks for a sound pack.
void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter&)
{
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_pKeResourceManager)
        KeResourceManager::Open(KeResourceManagerParams());
    KeUIManager::Open();
    const std::vector<uint8_t> bytes = KeUIFuzz::PackBytes(data, size, SeedPack());
    uint8_t* cpu = KeUIFuzz::AlignedCopy(bytes);
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    KeCoreInterlockedS32 done;
    const uint32_t accepted =
        database.RegisterData(cpu, uint32_t(bytes.size()), nullptr, 0, &done, 0xFFFFFFFFu, nullptr, 0);
    // A refused pack leaves no layout: the screens must then stay inert.
    RunOverlay(data, size);
    if (accepted && done.Get() == KeResourceDatabase::k_DoneLoaded)
        database.UnregisterData(cpu, uint32_t(bytes.size()), nullptr, 0);
    std::free(cpu);
    KeUIManager::Close();
    return 0;
}
