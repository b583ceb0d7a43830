#pragma once

// One entry of the exposed-variables registry: the address and type of a
// tunable value's storage and the name hash of its slash path. The path text
// itself is not kept, and neither are the range, step or change callback given
// at registration: nothing in the program clamps a value or calls back, and
// the registry never writes a value.
//
// Created by KeExposedVarsManager::ExposeVar (owned by the manager) or embedded
// in a stand-alone variable object (KeExposedVarsBaseVariable). Fields are
// read under the registry's lock; the values themselves belong to their
// owners.
class KeExposedVarsVariable
{
public:
    typedef void (*Callback)(void* context);

    enum eType : unsigned int
    {
        k_BOOL = 0,     // one byte, 0 or 1 (some owners register a 32-bit flag)
        k_F32 = 1,      // float
        k_S32 = 2,      // signed 32-bit
        k_U32 = 3,      // unsigned 32-bit
        k_FUNCTION = 4, // the value address is a Callback, run with its context by a tool
        k_VECTOR3 = 5,  // KeVector4, x y z used
        k_FLOAT4 = 6,   // four floats
        k_RGBF = 7,     // KeCoreColourF32T, red green blue used
        k_RGBAF = 8,    // KeCoreColourF32T
        k_CURVE = 9,    // KeCoreDataCurve
        k_GAP = 10,     // no value: a heading between groups in a tool's list
        k_RGB = 11,     // KeCoreColourU8T, red green blue used
        k_RGBA = 12,    // KeCoreColourU8T
        k_TYPE_COUNT = 13,
    };

    KeExposedVarsVariable();
    virtual ~KeExposedVarsVariable();

    // Fills the record. Keeps the value address, the type, the second and third
    // option words and the hash of the path (0xFFFFFFFF for a null or empty
    // path); the range, step, function context, option names and first option
    // word are accepted and dropped.
    void Init(void* valueAddress, eType type, const char* path, float minimum, float maximum, float step,
              void* functionContext, const char* const* optionNames, unsigned int option1, unsigned int option2,
              unsigned int option3);
    // Callbacks are never kept (see class comment).
    void SetCallback(Callback callback, void* context);

    // Packets for the debug connection. Without a tool-facing build they are
    // empty: null data, size 0; DecodeData changes nothing.
    void CreateAsAddPacket(void*& outData, unsigned int& outSize) const;
    void CreateAsRemovePacket(void*& outData, unsigned int& outSize) const;
    void DecodeData(const void* data, unsigned int size);

    // "Bool", "F32", ... for a type code; "" for an unknown one.
    static const char* GetTypeLabel(unsigned int type);

    void* m_pValue;
    eType m_type;
    unsigned int m_option0; // 0 in every registration; read by nothing
    unsigned int m_option1; // 32 in every registration; read by nothing
    unsigned int m_nameHash;
    // The manager's own: the slot of this record's latest entry in the change
    // queue, so that freeing the record finds its entries without reading the
    // whole queue. Written and read under the registry's lock, and trusted only
    // while that slot still holds this record (the queue may have been emptied
    // since); 0xFFFFFFFF before the first.
    unsigned int m_lastQueuedChange;
};
