#pragma once

#include "engine/app/KeExposedVarsVariable.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeStringT.h"

class KeCoreDataCurve;
class KeCoreXMLElement;
class KeExposedVarsSocket;
struct KeVector4;
template <unsigned int R, unsigned int G, unsigned int B, unsigned int A>
struct KeCoreColourF32T;

// The registry of exposed variables: every named tunable value of the program
// ("Game/..." and "KestaEngine/..." slash paths) with the address and type of
// its storage, so that a developer tool can list and change them and so that a
// registration may take its starting value from an XML element. In the
// running program it is an index only: no tool connects, and the registry
// never writes a value except from an XML element given at registration.
//
// One process-wide instance, built on first use (stand-alone variables
// register from static initialisers) and destroyed at process exit after them.
// One recursive lock guards the variables array, both maps and the change
// queue; any thread may register, remove and look up. The values are read and
// written by their owners without the lock.
//
// The change queue (additions and removals for a connected tool) is bounded:
// Update drains it when no tool is connected, and when it reaches
// k_MAX_QUEUED_CHANGES entries undrained it is cleared and the registry marked
// dirty, which makes a tool reload the whole list. Records the manager
// allocated are freed as soon as their variable is removed.
class KeExposedVarsManager
{
public:
    struct Change
    {
        unsigned int added;  // 1 added, 0 removed
        KeExposedVarsVariable* record;  // null once a removed record has been freed
        unsigned int nameHash;
        // The slot of the same record's previous entry, 0xFFFFFFFF for none.
        unsigned int previous;
    };

    static constexpr unsigned int k_INITIAL_CAPACITY = 1024;
    static constexpr unsigned int k_MAX_QUEUED_CHANGES = 16384;

    static KeExposedVarsManager* GetInstance();

    // The running program never opens the debug connection: OpenConnection does
    // nothing. CloseConnection ends a connection opened for a tool, if any.
    void OpenConnection(unsigned short port);
    void CloseConnection();
    // For tests and developer builds only (nothing in the program calls it):
    // listens on the loopback address at port (0: any free port) for one tool.
    // Files the tool pushes land under documentsDir only (null: none are
    // written). Returns 1, or 0 when a connection is open already or memory
    // ran out.
    unsigned int OpenToolConnection(unsigned short port, const char* documentsDir);
    // The open connection, or null.
    KeExposedVarsSocket* GetConnection() const { return m_pConnection; }
    // Game thread, once per frame. With a connection: applies the tool's packets
    // that have arrived, sends the whole list on the first connected frame and
    // after MakeDirty, else the additions and removals since the last frame, then
    // runs the socket. Without one it only drops the queued changes.
    void Update();
    // Called with every file the tool pushes (name, bytes, size), after it is
    // written; may be null.
    void SetFileServerCallback(void (*callback)(const char* name, const void* data, unsigned int size))
    {
        m_pFileServerCallback = callback;
    }

    // The common registration worker (see the .cpp for the order of steps). The
    // full path is group + '.' + name, without the '.' when the group is empty
    // or ends in '/' or '.'. With remove not 0 the path is unregistered instead.
    // With an XML element, the value is first read from the inner text of the
    // first descendant named like the variable with spaces and apostrophes
    // turned into underscores. The first registration of a path wins; later
    // ones are ignored. Range, step and callbacks are accepted and not kept.
    void ExposeVar(const char* group, const char* name, void* valueAddress, KeExposedVarsVariable::eType type,
                   float minimum, float maximum, float step, void* functionContext, unsigned int remove,
                   const char* const* optionNames, unsigned int option1, unsigned int option2, unsigned int option3,
                   KeExposedVarsVariable::Callback callback, void* callbackContext, KeCoreXMLElement* xml);

    void ExposeBool(const char* group, const char* name, bool* value, unsigned int remove,
                    KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml);
    // For owners that keep their flag in a 32-bit field; an XML value is stored as 0 or 1.
    void ExposeBool(const char* group, const char* name, unsigned int* value, unsigned int remove,
                    KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml);
    void ExposeF32(const char* group, const char* name, float* value, float minimum, float maximum, float step,
                   unsigned int remove, KeExposedVarsVariable::Callback callback, void* context,
                   KeCoreXMLElement* xml);
    void ExposeU32(const char* group, const char* name, unsigned int* value, unsigned int minimum,
                   unsigned int maximum, unsigned int step, unsigned int remove,
                   KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml);
    void ExposeVector3(const char* group, const char* name, KeVector4* value, float minimum, float maximum,
                       float step, unsigned int remove, KeExposedVarsVariable::Callback callback, void* context,
                       KeCoreXMLElement* xml);
    void ExposeFunction(const char* group, const char* name, KeExposedVarsVariable::Callback function,
                        void* functionContext, unsigned int remove, KeExposedVarsVariable::Callback callback,
                        void* context);
    void ExposeRGBAf(const char* group, const char* name, KeCoreColourF32T<0, 1, 2, 3>* value, unsigned int remove,
                     KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml);
    void ExposeRGBf(const char* group, const char* name, KeCoreColourF32T<0, 1, 2, 3>* value, unsigned int remove,
                    KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml);
    void ExposeCurve(const char* group, const char* name, KeCoreDataCurve* value, unsigned int remove,
                     KeExposedVarsVariable::Callback callback, void* context, KeCoreXMLElement* xml);
    void ExposeGap(const char* group, const char* name, unsigned int remove, KeExposedVarsVariable::Callback callback,
                   void* context);

    // Unregisters the variable of that full path, if any, and frees its record
    // when the manager made it.
    void RemoveExposed(const char* group, const char* name);

    // The record of a path (null or empty: hash 0xFFFFFFFF) or hash, or nullptr.
    KeExposedVarsVariable* FindVariable(const char* path);
    KeExposedVarsVariable* FindVariable(unsigned int nameHash);

    // Registers a record. Returns 1 when its hash was new; 0 when an entry with
    // that hash existed, whose record pointer is then replaced (nothing else
    // changes: the record joins neither the variables array nor the queue).
    unsigned int AddVariable(KeExposedVarsVariable* record);
    // Unregisters whatever is registered under the record's hash; nothing when
    // the hash is not registered.
    void RemoveVariable(KeExposedVarsVariable* record);

    void MakeDirty();

    // Inspection, for tools and tests (each takes the lock).
    unsigned int GetVariableCount();
    KeExposedVarsVariable* GetVariable(unsigned int index);
    unsigned int GetOwnedCount();
    unsigned int GetQueuedChangeCount();
    Change GetQueuedChange(unsigned int index);
    unsigned int IsDirty();

    ~KeExposedVarsManager();

private:
    KeExposedVarsManager();
    KeExposedVarsManager(const KeExposedVarsManager&) = delete;
    KeExposedVarsManager& operator=(const KeExposedVarsManager&) = delete;

    void QueueChange(unsigned int added, KeExposedVarsVariable* record);
    // The slot of the record's latest queued entry, 0xFFFFFFFF when the queue holds none.
    unsigned int LastQueuedChange(const KeExposedVarsVariable* record) const;
    // Sends one whole packet on the connection; 1 when sent.
    unsigned int SendData(const char* identifier, const void* bytes, unsigned int size);
    void SendAllExposedVariables();
    void SendExposedVariablesDelta();
    // Each returns 0 for a payload whose counts run past its length.
    unsigned int RecieveExposedVariable(const unsigned char* bytes, unsigned int size);
    unsigned int RecieveFileServerFile(const unsigned char* bytes, unsigned int size);
    void UpdateAddRemoved();
    // Removes an owned record from the registry's arrays and maps and frees it. Under the lock.
    // mayBeListed 0: the caller has just unregistered the record, so it is in
    // neither the list nor the lookup and neither is searched.
    void FreeOwned(KeExposedVarsVariable* record, unsigned int mayBeListed = 1);

    KeExposedVarsSocket* m_pConnection;
    unsigned int m_connectedLastFrame;
    unsigned int m_dirty;
    KeCorePtrArray<KeExposedVarsVariable> m_variables;
    KeCoreMap<unsigned int, KeExposedVarsVariable*> m_byHash;
    KeCoreMap<unsigned int, KeExposedVarsVariable*> m_owned;
    void (*m_pFileServerCallback)(const char* name, const void* data, unsigned int size);
    KeCoreArray<Change> m_changes;
    KeStringT<char> m_toolDocuments;
};

// The instance, stored by every GetInstance call; null after process-exit destruction.
extern KeExposedVarsManager* g_pExposedVarsManager;
