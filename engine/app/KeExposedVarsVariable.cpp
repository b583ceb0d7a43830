/*
 * Holds the record of one exposed value: Init stores where the value lives, its type and the hash
 * of its path, while the callback and packet methods do nothing or return empty results. The
 * record never reads or writes through the stored address.
 */
#include "engine/app/KeExposedVarsVariable.h"

#include "engine/core/KeNameHash.h"

KeExposedVarsVariable::KeExposedVarsVariable()
    : m_pValue(nullptr), m_type(k_GAP), m_option0(0), m_option1(0), m_nameHash(0xFFFFFFFFu),
      m_lastQueuedChange(0xFFFFFFFFu)
{
}

KeExposedVarsVariable::~KeExposedVarsVariable() = default;

// Stores the address without touching the value, which must outlive the record's use. The first
// option word is dropped, so option2 lands in m_option0 and option3 in m_option1.
void KeExposedVarsVariable::Init(void* valueAddress, eType type, const char* path, float, float, float, void*,
                                 const char* const*, unsigned int, unsigned int option2, unsigned int option3)
{
    m_pValue = valueAddress;
    m_type = type;
    m_option0 = option2;
    m_option1 = option3;
    // A null path hashes like an empty one, so neither can collide with hash 0.
    m_nameHash = (path == nullptr || path[0] == '\0') ? 0xFFFFFFFFu : KeNameHash(path);
}

void KeExposedVarsVariable::SetCallback(Callback, void*) {}

void KeExposedVarsVariable::CreateAsAddPacket(void*& outData, unsigned int& outSize) const
{
    outData = nullptr;
    outSize = 0;
}

void KeExposedVarsVariable::CreateAsRemovePacket(void*& outData, unsigned int& outSize) const
{
    outData = nullptr;
    outSize = 0;
}

void KeExposedVarsVariable::DecodeData(const void*, unsigned int) {}

const char* KeExposedVarsVariable::GetTypeLabel(unsigned int type)
{
    // Indexed by eType, so the order must follow the enum: 5 gives "Vector3", and 13 or above
    // gives "".
    static const char* const k_LABELS[k_TYPE_COUNT] = {"Bool",    "F32",   "S32",  "U32",   "Function",
                                                       "Vector3", "Float4", "RGBf", "RGBAf", "Curve",
                                                       "Gap",     "RGB",    "RGBA"};
    return type < k_TYPE_COUNT ? k_LABELS[type] : "";
}
