#pragma once

// The shared body of the UI chunk fuzzers: fuzzed bytes become a pack
// (first byte 0: the rest is a raw ".cpu" stream; otherwise (u16 offset, u8
// value) patches on the target's sound pack, which reaches the payload checks
// far more often), registered with the UI manager's handlers; then lookups,
// CreateFromLayout, a font layout and unregistration run on whatever was
// accepted (the built tree touched, focused, updated and drawn). A refused
// pack must leave the registries as they were.
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUITouch.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIManager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace KeUIFuzz
{
// Writes the target's sound pack.
void WriteSoundPack(KeResourceChunkWriter& writer);
// Run by Open after the UI manager opens (the game's targets register their
// control types there); null for the engine's targets.
inline void (*g_pAfterOpen)() = nullptr;

inline const std::vector<uint8_t>& SoundPack()
{
    static std::vector<uint8_t>* cpu = nullptr;
    if (!cpu)
    {
        KeResourceChunkWriter writer;
        WriteSoundPack(writer);
        cpu = new std::vector<uint8_t>(writer.GetCpu());
    }
    return *cpu;
}

// The pack a fuzz input stands for: after a first byte 0 the rest as it is,
// otherwise (u16 offset, u8 value) patches on the seed pack.
inline std::vector<uint8_t> PackBytes(const uint8_t* data, size_t size, const std::vector<uint8_t>& seed)
{
    std::vector<uint8_t> bytes;
    if (size > 0 && data[0] == 0)
        return std::vector<uint8_t>(data + 1, data + size);
    bytes = seed;
    for (size_t i = 1; i + 2 < size; i += 3)
    {
        const size_t offset = size_t(data[i]) | (size_t(data[i + 1]) << 8);
        if (offset < bytes.size())
            bytes[offset] = data[i + 2];
    }
    return bytes;
}

// A 16-aligned, zero-padded copy the resource database can register (free it
// with std::free).
inline uint8_t* AlignedCopy(const std::vector<uint8_t>& bytes)
{
    const size_t capacity = (bytes.size() + 16) & ~size_t(15);
    uint8_t* cpu = static_cast<uint8_t*>(std::aligned_alloc(16, capacity));
    std::memset(cpu, 0, capacity);
    if (!bytes.empty())
        std::memcpy(cpu, bytes.data(), bytes.size());
    return cpu;
}

inline void Open()
{
    if (!g_pKeResourceManager)
        KeResourceManager::Open(KeResourceManagerParams());
    KeUIManager::Open();
    if (g_pAfterOpen)
        g_pAfterOpen();
}

// What the registries answer for the names the sound packs use.
inline uint64_t Snapshot()
{
    uint64_t state = g_pKeUIManager->GetLayoutCount();
    state = state * 31 + (g_pKeUIManager->GetTexture(KeNameHash("entry")) != nullptr);
    state = state * 31 + (g_pKeUIManager->GetFont(KeNameHash("fuzzfont")) != nullptr);
    state = state * 31 + g_pKeUIManager->GetString(KeNameHash("caption")).GetLength();
    state = state * 31 + (g_pKeUIManager->GetAudio(KeNameHash("click")) != nullptr);
    return state;
}

// The tree's controls, depth first, at most the given number.
inline std::vector<KeUIControlBase*> Controls(KeUIControlBase& tree, size_t most)
{
    std::vector<KeUIControlBase*> controls;
    std::vector<KeUIControlBase*> open = {&tree};
    while (!open.empty() && controls.size() < most)
    {
        KeUIControlBase* control = open.back();
        open.pop_back();
        controls.push_back(control);
        for (KeUIControlBase* child = control->GetFirstChild(); child; child = child->GetNextSibling())
            open.push_back(child);
    }
    return controls;
}

// Every control of a built tree pressed, dragged and released at its middle,
// focused and stepped, then the tree updated and drawn twice.
inline void Exercise(KeUIControlBase& tree)
{
    const std::vector<KeUIControlBase*> controls = Controls(tree, 4096);
    tree.StartTraverseUpdate(1.0f / 60.0f);
    for (KeUIControlBase* control : controls)
    {
        KeUITouch touch;
        touch.m_fX = 0.5f;
        touch.m_fY = 0.5f;
        for (unsigned int type : {0u, 1u, 1u, 2u})
        {
            touch.m_uType = type;
            touch.m_fY += 0.05f;
            control->OnTouch(touch);
        }
        control->OnFocusGained(0);
        KeUIFocusEvent step;
        step.m_uType = 1;
        step.m_values[2] = 1.0f;
        control->OnFocusEvent(step, 0);
        control->OnFocusLost(0);
    }
    tree.StartTraverseUpdate(1.0f / 60.0f);
    tree.StartTraverseRender();
    tree.StartTraverseRender();
}

inline int Run(const uint8_t* data, size_t size)
{
    Open();
    const std::vector<uint8_t> bytes = PackBytes(data, size, SoundPack());
    uint8_t* cpu = AlignedCopy(bytes);
    KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    const uint64_t before = Snapshot();
    KeCoreInterlockedS32 done;
    const uint32_t accepted =
        database.RegisterData(cpu, uint32_t(bytes.size()), nullptr, 0, &done, 0xFFFFFFFFu, nullptr, 0);
    if (!accepted || done.Get() != KeResourceDatabase::k_DoneLoaded)
    {
        if (Snapshot() != before)
            __builtin_trap();
    }
    else
    {
        for (const char* id : {"caption", "other"})
            g_pKeUIManager->GetString(KeNameHash(id));
        g_pKeUIManager->GetTexture(KeNameHash("entry"));
        g_pKeUIManager->TriggerAudio(KeNameHash("click"), 1.0f);
        KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout("fuzz.layout.l", nullptr);
        if (tree)
        {
            Exercise(*tree);
            tree->RemoveFromParent(1);
        }
        if (const KeUIResourceFont* font = g_pKeUIManager->GetFont(KeNameHash("fuzzfont")))
        {
            static const unsigned short text[] = {'A', 'V', ' ', 'a', '.', '\n', 0x416, 'b', 0};
            KeUIFontString string;
            string.Update(font, KeMatrix4(), KeStringT<unsigned short>(text), 20.0f, KeUIRect(0, 0, 60, 40),
                          KeUIFontString::eFlag_Justify | KeUIFontString::eFlag_ShrinkToFit, 0.0f, 1, nullptr);
        }
        database.UnregisterData(cpu, uint32_t(bytes.size()), nullptr, 0);
    }
    std::free(cpu);
    KeUIManager::Close();
    return 0;
}
} // namespace KeUIFuzz
