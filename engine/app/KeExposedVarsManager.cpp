#include "engine/app/KeExposedVarsManager.h"

#include "engine/app/KeExposedVarsSocket.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCoreXML.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

KeExposedVarsManager* g_pExposedVarsManager = nullptr;

namespace {

KeCoreMutex& GetMutex()
{
    static KeCoreMutex s_mutex;
    return s_mutex;
}

// A variable's path, "group.name" (no separator after a group ending in '/'
// or '.'). Built on the stack: a path is made for every registration and
// removal, a database registers hundreds and removes them again on close, and
// a heap string for each was most of what a registration cost beside its
// record. A path too long for the buffer goes to the heap.
class PathBuilder
{
public:
    PathBuilder(const char* group, const char* name)
    {
        const unsigned int groupLength = group != nullptr ? (unsigned int)std::strlen(group) : 0u;
        const unsigned int nameLength = name != nullptr ? (unsigned int)std::strlen(name) : 0u;
        const bool separator =
            groupLength > 0 && group[groupLength - 1] != '/' && group[groupLength - 1] != '.';
        m_uLength = groupLength + (separator ? 1u : 0u) + nameLength;
        char* out = m_inline;
        if (m_uLength + 1 > sizeof(m_inline))
        {
            m_heap.IntReserve(m_uLength + 1);
            m_heap = group != nullptr ? group : "";
            if (separator) m_heap += ".";
            if (name != nullptr) m_heap += name;
            m_pText = m_heap.GetText();
            return;
        }
        if (groupLength) std::memcpy(out, group, groupLength);
        if (separator) out[groupLength] = '.';
        if (nameLength) std::memcpy(out + groupLength + (separator ? 1u : 0u), name, nameLength);
        out[m_uLength] = '\0';
        m_pText = out;
    }
    PathBuilder(const PathBuilder&) = delete;
    PathBuilder& operator=(const PathBuilder&) = delete;

    const char* GetText() const { return m_pText; }
    // The path's name hash; an empty path gets 0xFFFFFFFF, which no
    // registration can have.
    unsigned int GetHash() const { return m_uLength == 0 ? 0xFFFFFFFFu : KeNameHash(m_pText); }

private:
    char m_inline[192];
    KeStringT<char> m_heap;
    const char* m_pText = m_inline;
    unsigned int m_uLength = 0;
};

// Reads the value of one registration from the inner text of the first
// descendant of xml named like the variable (spaces and apostrophes become
// underscores). A missing element leaves the value as it was.
void ReadFromXml(KeCoreXMLElement* xml, const char* name, void* value, KeExposedVarsVariable::eType type)
{
    if (xml == nullptr || name == nullptr || value == nullptr) return;
    KeStringT<char> elementName(name);
    elementName.Replace(' ', '_');
    elementName.Replace('\'', '_');
    const char* child = elementName.GetText();
    switch (type)
    {
    case KeExposedVarsVariable::k_BOOL:
        KeCoreXML::AccessInnerAttributeAsBool(xml, child, *static_cast<bool*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_F32:
        KeCoreXML::AccessInnerAttributeAsFloat(xml, child, *static_cast<float*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_S32:
        KeCoreXML::AccessInnerAttributeAsS32(xml, child, *static_cast<int*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_U32:
        KeCoreXML::AccessInnerAttributeAsU32(xml, child, *static_cast<unsigned int*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_VECTOR3:
        KeCoreXML::AccessInnerAttributeAsFloat3(xml, child, &static_cast<KeVector4*>(value)->x, 1, 1);
        break;
    case KeExposedVarsVariable::k_FLOAT4:
        KeCoreXML::AccessInnerAttributeAsFloat4(xml, child, static_cast<float*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_RGBF:
        KeCoreXML::AccessInnerAttributeAsRGBf(xml, child, *static_cast<KeCoreColourF32T<0, 1, 2, 3>*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_RGBAF:
        KeCoreXML::AccessInnerAttributeAsRGBAf(xml, child, *static_cast<KeCoreColourF32T<0, 1, 2, 3>*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_CURVE:
        KeCoreXML::AccessInnerAttributeAsCurve(xml, child, *static_cast<KeCoreDataCurve*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_RGB:
        KeCoreXML::AccessInnerAttributeAsRGB(xml, child, *static_cast<KeCoreColourU8T<0, 1, 2, 3>*>(value), 1, 1);
        break;
    case KeExposedVarsVariable::k_RGBA:
        KeCoreXML::AccessInnerAttributeAsRGBA(xml, child, *static_cast<KeCoreColourU8T<0, 1, 2, 3>*>(value), 1, 1);
        break;
    default:
        break;  // functions and gaps hold no value
    }
}

// The slot of a listed record, 0xFFFFFFFF when it is not listed. A record is
// listed once, and what is removed is mostly what a database or screen
// registered last, behind the program's hundreds of stand-alone variables, so
// the search starts at the end.
unsigned int LastIndexOf(const KeCorePtrArray<KeExposedVarsVariable>& variables, const KeExposedVarsVariable* record)
{
    for (unsigned int i = variables.GetCount(); i-- > 0;)
        if (variables[i] == record) return i;
    return 0xFFFFFFFFu;
}

}  // namespace

KeExposedVarsManager* KeExposedVarsManager::GetInstance()
{
    // The lock is built first so that it outlives the manager at process exit.
    // The global is written once, inside the thread-safe initialisation, so
    // threads that ask for the instance at the same time never race on it.
    GetMutex();
    static KeExposedVarsManager* const s_pInstance = [] {
        static KeExposedVarsManager s_instance;
        g_pExposedVarsManager = &s_instance;
        return &s_instance;
    }();
    return s_pInstance;
}

KeExposedVarsManager::KeExposedVarsManager()
    : m_pConnection(nullptr), m_connectedLastFrame(0), m_dirty(0), m_pFileServerCallback(nullptr)
{
    // Room for every registration made by static initialisers, so start-up
    // never reallocates.
    m_variables.GrowTo(k_INITIAL_CAPACITY);
    m_byHash.GrowTo(k_INITIAL_CAPACITY);
    m_owned.GrowTo(k_INITIAL_CAPACITY);
    m_changes.GrowTo(k_INITIAL_CAPACITY);
}

KeExposedVarsManager::~KeExposedVarsManager()
{
    CloseConnection();
    // Stand-alone variables have gone by now; the records made here are freed
    // so that nothing registered outlives the registry.
    for (unsigned int i = 0; i < m_owned.GetCount(); ++i) KeCoreAllocator::Delete(m_owned[i].m_value);
    m_owned.IntDeleteAll();
    m_byHash.IntDeleteAll();
    m_variables.IntDeleteAll();
    m_changes.IntDeleteAll();
    if (g_pExposedVarsManager == this) g_pExposedVarsManager = nullptr;
}

void KeExposedVarsManager::OpenConnection(unsigned short) {}

void KeExposedVarsManager::CloseConnection()
{
    if (m_pConnection == nullptr) return;
    m_pConnection->Stop();
    KeCoreAllocator::Delete(m_pConnection);
    m_pConnection = nullptr;
    m_connectedLastFrame = 0;
}

unsigned int KeExposedVarsManager::OpenToolConnection(unsigned short port, const char* documentsDir)
{
    if (m_pConnection != nullptr) return 0;
    m_pConnection = KeCoreAllocator::New<KeExposedVarsSocket>();
    if (m_pConnection == nullptr) return 0;
    m_toolDocuments = documentsDir != nullptr ? documentsDir : "";
    m_connectedLastFrame = 0;
    m_pConnection->RequestOpen(port);
    return 1;
}

void KeExposedVarsManager::Update()
{
    if (m_pConnection == nullptr)
    {
        // Nobody will ever read these: drop them so the queue cannot grow.
        KeCoreMutexLock lock(GetMutex());
        m_changes.RemoveAll();
        m_dirty = 0;
        m_connectedLastFrame = 0;
        return;
    }

    std::string identifier;
    unsigned long long value = 0;
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    if (m_pConnection->BeginGetReceivedPacket(identifier, value, data, length))
    {
        unsigned int sound = 1;
        if (strcasecmp(identifier.c_str(), "<EXP>") == 0)
            sound = RecieveExposedVariable(data, length);
        else if (strcasecmp(identifier.c_str(), "<FSF>") == 0)
            sound = RecieveFileServerFile(data, length);
        m_pConnection->EndGetReceivedPacket();
        // A tool that sends counts its payload cannot hold is not listened to further.
        if (!sound) m_pConnection->Stop();
    }

    const unsigned int connected = m_pConnection->GetState() == KeExposedVarsSocket::eState_Connected ? 1u : 0u;
    if (connected)
    {
        unsigned int dirty;
        {
            KeCoreMutexLock lock(GetMutex());
            dirty = m_dirty;
            m_dirty = 0;
        }
        if (!m_connectedLastFrame || dirty)
            SendAllExposedVariables();
        else if (GetQueuedChangeCount() != 0)
            SendExposedVariablesDelta();
    }
    UpdateAddRemoved();
    m_connectedLastFrame = connected;
    m_pConnection->Update();
}

unsigned int KeExposedVarsManager::SendData(const char* identifier, const void* bytes, unsigned int size)
{
    if (m_pConnection == nullptr || !m_pConnection->BeginSendPacket(identifier, 0, size)) return 0;
    const unsigned int sent = size == 0 || m_pConnection->SendPacketData(bytes, size);
    return m_pConnection->EndSendPacket() && sent ? 1u : 0u;
}

namespace {
void PutU32(KeCoreArray<unsigned char>& out, unsigned int value)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    for (unsigned char b : bytes) out.Add(b);
}

void PutPacket(KeCoreArray<unsigned char>& out, const void* data, unsigned int size)
{
    PutU32(out, size);
    for (unsigned int i = 0; i < size; ++i) out.Add(static_cast<const unsigned char*>(data)[i]);
}
}  // namespace

void KeExposedVarsManager::SendAllExposedVariables()
{
    KeCoreArray<unsigned char> payload;
    {
        KeCoreMutexLock lock(GetMutex());
        PutU32(payload, m_variables.GetCount());
        for (unsigned int i = 0; i < m_variables.GetCount(); ++i)
        {
            void* data = nullptr;
            unsigned int size = 0;
            m_variables[i]->CreateAsAddPacket(data, size);
            PutPacket(payload, data, size);
        }
    }
    SendData("<EXPR>", payload.GetData(), payload.GetCount());
}

void KeExposedVarsManager::SendExposedVariablesDelta()
{
    KeCoreArray<unsigned char> payload;
    {
        KeCoreMutexLock lock(GetMutex());
        PutU32(payload, m_changes.GetCount());
        for (unsigned int i = 0; i < m_changes.GetCount(); ++i)
        {
            const Change& change = m_changes[i];
            void* data = nullptr;
            unsigned int size = 0;
            // A removed record may be gone already; its remove packet is the empty one.
            if (change.record != nullptr)
            {
                if (change.added)
                    change.record->CreateAsAddPacket(data, size);
                else
                    change.record->CreateAsRemovePacket(data, size);
            }
            PutU32(payload, size);
            PutU32(payload, change.added);
            for (unsigned int b = 0; b < size; ++b) payload.Add(static_cast<const unsigned char*>(data)[b]);
        }
    }
    SendData("<EXPD>", payload.GetData(), payload.GetCount());
}

unsigned int KeExposedVarsManager::RecieveExposedVariable(const unsigned char* bytes, unsigned int size)
{
    std::vector<KeExposedVarsSocket::Value> values;
    if (!KeExposedVarsSocket::ParseValues(bytes, size, values)) return 0;
    for (const KeExposedVarsSocket::Value& value : values)
    {
        KeCoreMutexLock lock(GetMutex());
        KeExposedVarsVariable* record = FindVariable(value.m_uNameHash);
        if (record != nullptr)
            record->DecodeData(value.m_values.data(), (unsigned int)(value.m_values.size() * sizeof(float)));
    }
    return 1;
}

unsigned int KeExposedVarsManager::RecieveFileServerFile(const unsigned char* bytes, unsigned int size)
{
    std::string name;
    unsigned int word1 = 0;
    unsigned int word2 = 0;
    const unsigned char* data = nullptr;
    unsigned int dataSize = 0;
    if (!KeExposedVarsSocket::ParseFile(bytes, size, name, word1, word2, data, dataSize)) return 0;
    // Only names that stay inside the documents folder are written; any other
    // name is dropped and the connection kept.
    std::string path;
    if (!KeExposedVarsSocket::ResolveFilePath(m_toolDocuments.GetText(), name, path)) return 1;
    const std::string temp = path + ".temp";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return 1;
    const bool written = dataSize == 0 || std::fwrite(data, 1, dataSize, file) == dataSize;
    if (std::fclose(file) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        std::remove(temp.c_str());
        return 1;
    }
    if (m_pFileServerCallback != nullptr) m_pFileServerCallback(name.c_str(), data, dataSize);
    return 1;
}

void KeExposedVarsManager::UpdateAddRemoved()
{
    // Records the manager made are freed when their variable is removed, so
    // the queue holds nothing left to free: it is only emptied.
    KeCoreMutexLock lock(GetMutex());
    m_changes.RemoveAll();
}

void KeExposedVarsManager::ExposeVar(const char* group, const char* name, void* valueAddress,
                                     KeExposedVarsVariable::eType type, float minimum, float maximum, float step,
                                     void* functionContext, unsigned int remove, const char* const* optionNames,
                                     unsigned int option1, unsigned int option2, unsigned int option3,
                                     KeExposedVarsVariable::Callback callback, void* callbackContext,
                                     KeCoreXMLElement* xml)
{
    // 1. The starting value from XML, before anything else (also when removing).
    ReadFromXml(xml, name, valueAddress, type);

    // 2. Removal.
    if (remove)
    {
        RemoveExposed(group, name);
        return;
    }

    // 3. Path, hash and lock.
    const PathBuilder path(group, name);
    const unsigned int hash = path.GetHash();
    KeCoreMutexLock lock(GetMutex());

    // 4. The first registration of a path wins.
    if (m_byHash.Find(hash) != nullptr) return;

    // 5. A new record of our own. An owned record still filed under this hash
    // lost its registration to a stand-alone variable that has since gone; it
    // is freed rather than overwritten and leaked.
    KeExposedVarsVariable* record = KeCoreAllocator::New<KeExposedVarsVariable>();
    if (record == nullptr) return;
    record->Init(valueAddress, type, path.GetText(), minimum, maximum, step, functionContext, optionNames, option1,
                 option2, option3);
    record->SetCallback(callback, callbackContext);
    if (KeCoreMapPair<unsigned int, KeExposedVarsVariable*>* stale = m_owned.Find(hash)) FreeOwned(stale->m_value);
    if (AddVariable(record) == 0xFFFFFFFFu || m_owned.Insert(hash, record) == 0xFFFFFFFFu)
    {
        // No memory for the tables: leave nothing half-registered.
        RemoveVariable(record);
        FreeOwned(record);
    }
}

void KeExposedVarsManager::ExposeBool(const char* group, const char* name, bool* value, unsigned int remove,
                                      KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml)
{
    ExposeVar(group, name, value, KeExposedVarsVariable::k_BOOL, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0,
              32, callback, context, xml);
}

void KeExposedVarsManager::ExposeBool(const char* group, const char* name, unsigned int* value, unsigned int remove,
                                      KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml)
{
    if (xml != nullptr && value != nullptr && name != nullptr)
    {
        // Read through a real bool, then store the whole 32-bit word.
        bool flag = *value != 0;
        ReadFromXml(xml, name, &flag, KeExposedVarsVariable::k_BOOL);
        *value = flag ? 1u : 0u;
    }
    ExposeVar(group, name, value, KeExposedVarsVariable::k_BOOL, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0,
              32, callback, context, nullptr);
}

void KeExposedVarsManager::ExposeF32(const char* group, const char* name, float* value, float minimum, float maximum,
                                     float step, unsigned int remove, KeExposedVarsVariable::Callback callback,
                                     void* context, KeCoreXMLElement* xml)
{
    ExposeVar(group, name, value, KeExposedVarsVariable::k_F32, minimum, maximum, step, nullptr, remove, nullptr, 0,
              0, 32, callback, context, xml);
}

void KeExposedVarsManager::ExposeU32(const char* group, const char* name, unsigned int* value, unsigned int minimum,
                                     unsigned int maximum, unsigned int step, unsigned int remove,
                                     KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml)
{
    ExposeVar(group, name, value, KeExposedVarsVariable::k_U32, float(minimum), float(maximum), float(step), nullptr,
              remove, nullptr, 0, 0, 32, callback, context, xml);
}

void KeExposedVarsManager::ExposeVector3(const char* group, const char* name, KeVector4* value, float minimum,
                                         float maximum, float step, unsigned int remove,
                                         KeExposedVarsVariable::Callback callback, void* context,
                                         KeCoreXMLElement* xml)
{
    ExposeVar(group, name, value, KeExposedVarsVariable::k_VECTOR3, minimum, maximum, step, nullptr, remove, nullptr,
              0, 0, 32, callback, context, xml);
}

void KeExposedVarsManager::ExposeFunction(const char* group, const char* name,
                                          KeExposedVarsVariable::Callback function, void* functionContext,
                                          unsigned int remove, KeExposedVarsVariable::Callback callback,
                                          void* context)
{
    ExposeVar(group, name, reinterpret_cast<void*>(function), KeExposedVarsVariable::k_FUNCTION, 0.0f, 1.0f, 1.0f,
              functionContext, remove, nullptr, 0, 0, 32, callback, context, nullptr);
}

void KeExposedVarsManager::ExposeRGBAf(const char* group, const char* name, KeCoreColourF32T<0, 1, 2, 3>* value,
                                       unsigned int remove, KeExposedVarsVariable::Callback callback, void* context,
                                       KeCoreXMLElement* xml)
{
    ExposeVar(group, name, value, KeExposedVarsVariable::k_RGBAF, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0,
              32, callback, context, xml);
}

void KeExposedVarsManager::ExposeRGBf(const char* group, const char* name, KeCoreColourF32T<0, 1, 2, 3>* value,
                                      unsigned int remove, KeExposedVarsVariable::Callback callback, void* context,
                                      KeCoreXMLElement* xml)
{
    ExposeVar(group, name, value, KeExposedVarsVariable::k_RGBF, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0,
              32, callback, context, xml);
}

void KeExposedVarsManager::ExposeCurve(const char* group, const char* name, KeCoreDataCurve* value,
                                       unsigned int remove, KeExposedVarsVariable::Callback callback, void* context,
                                       KeCoreXMLElement* xml)
{
    ExposeVar(group, name, value, KeExposedVarsVariable::k_CURVE, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0,
              32, callback, context, xml);
}

void KeExposedVarsManager::ExposeGap(const char* group, const char* name, unsigned int remove,
                                     KeExposedVarsVariable::Callback callback, void* context)
{
    ExposeVar(group, name, nullptr, KeExposedVarsVariable::k_GAP, 0.0f, 1.0f, 1.0f, nullptr, remove, nullptr, 0, 0,
              32, callback, context, nullptr);
}

void KeExposedVarsManager::RemoveExposed(const char* group, const char* name)
{
    const PathBuilder path(group, name);
    const unsigned int hash = path.GetHash();
    KeCoreMutexLock lock(GetMutex());
    const KeCoreMapPair<unsigned int, KeExposedVarsVariable*>* registered = m_byHash.Find(hash);
    KeExposedVarsVariable* record = registered != nullptr ? registered->m_value : nullptr;
    if (record != nullptr) RemoveVariable(record);
    if (KeCoreMapPair<unsigned int, KeExposedVarsVariable*>* owned = m_owned.Find(hash))
        FreeOwned(owned->m_value, owned->m_value != record);
}

KeExposedVarsVariable* KeExposedVarsManager::FindVariable(const char* path)
{
    const unsigned int hash = (path == nullptr || path[0] == '\0') ? 0xFFFFFFFFu : KeNameHash(path);
    return FindVariable(hash);
}

KeExposedVarsVariable* KeExposedVarsManager::FindVariable(unsigned int nameHash)
{
    KeCoreMutexLock lock(GetMutex());
    const KeCoreMapPair<unsigned int, KeExposedVarsVariable*>* pair = m_byHash.Find(nameHash);
    return pair != nullptr ? pair->m_value : nullptr;
}

unsigned int KeExposedVarsManager::AddVariable(KeExposedVarsVariable* record)
{
    if (record == nullptr) return 0;
    KeCoreMutexLock lock(GetMutex());
    const unsigned int inserted = m_byHash.Insert(record->m_nameHash, record);
    if (inserted != 1) return inserted;
    if (!m_variables.Add(record))
    {
        m_byHash.Remove(record->m_nameHash);
        return 0xFFFFFFFFu;
    }
    QueueChange(1, record);
    return 1;
}

void KeExposedVarsManager::RemoveVariable(KeExposedVarsVariable* record)
{
    if (record == nullptr) return;
    KeCoreMutexLock lock(GetMutex());
    const unsigned int index = m_byHash.FindIndex(record->m_nameHash);
    if (index == 0xFFFFFFFFu) return;
    m_variables.RemoveAtPreserveOrder(LastIndexOf(m_variables, record));
    QueueChange(0, record);
    m_byHash.RemoveAtIndex(index);
}

void KeExposedVarsManager::QueueChange(unsigned int added, KeExposedVarsVariable* record)
{
    const unsigned int slot = m_changes.GetCount();
    if (slot >= k_MAX_QUEUED_CHANGES ||
        m_changes.Add(Change{added, record, record->m_nameHash, LastQueuedChange(record)}) == 0xFFFFFFFFu)
    {
        // A tool that missed changes reloads the whole list instead.
        m_changes.RemoveAll();
        m_dirty = 1;
        return;
    }
    record->m_lastQueuedChange = slot;
}

unsigned int KeExposedVarsManager::LastQueuedChange(const KeExposedVarsVariable* record) const
{
    // Entries leave the queue only all at once, and a live record's address
    // is its own, so a slot that still holds the record is its latest entry;
    // any other slot was written before the queue was last emptied.
    const unsigned int slot = record->m_lastQueuedChange;
    return slot < m_changes.GetCount() && m_changes[slot].record == record ? slot : 0xFFFFFFFFu;
}

void KeExposedVarsManager::FreeOwned(KeExposedVarsVariable* record, unsigned int mayBeListed)
{
    m_owned.Remove(record->m_nameHash);
    if (mayBeListed)
    {
        m_variables.RemoveAtPreserveOrder(LastIndexOf(m_variables, record));
        const KeCoreMapPair<unsigned int, KeExposedVarsVariable*>* registered = m_byHash.Find(record->m_nameHash);
        if (registered != nullptr && registered->m_value == record) m_byHash.Remove(record->m_nameHash);
    }
    // Each entry links to the record's one before, so a database closing
    // hundreds of variables does not read the whole queue for every one.
    for (unsigned int slot = LastQueuedChange(record); slot != 0xFFFFFFFFu; slot = m_changes[slot].previous)
        m_changes[slot].record = nullptr;
    KeCoreAllocator::Delete(record);
}

void KeExposedVarsManager::MakeDirty()
{
    KeCoreMutexLock lock(GetMutex());
    m_dirty = 1;
}

unsigned int KeExposedVarsManager::GetVariableCount()
{
    KeCoreMutexLock lock(GetMutex());
    return m_variables.GetCount();
}

KeExposedVarsVariable* KeExposedVarsManager::GetVariable(unsigned int index)
{
    KeCoreMutexLock lock(GetMutex());
    return index < m_variables.GetCount() ? m_variables[index] : nullptr;
}

unsigned int KeExposedVarsManager::GetOwnedCount()
{
    KeCoreMutexLock lock(GetMutex());
    return m_owned.GetCount();
}

unsigned int KeExposedVarsManager::GetQueuedChangeCount()
{
    KeCoreMutexLock lock(GetMutex());
    return m_changes.GetCount();
}

KeExposedVarsManager::Change KeExposedVarsManager::GetQueuedChange(unsigned int index)
{
    KeCoreMutexLock lock(GetMutex());
    return index < m_changes.GetCount() ? m_changes[index] : Change{0, nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu};
}

unsigned int KeExposedVarsManager::IsDirty()
{
    KeCoreMutexLock lock(GetMutex());
    return m_dirty;
}
