#include "engine/core/KeCoreXMLFileLoader.h"

namespace {

constexpr unsigned short k_LESS = '<';
constexpr unsigned short k_GREATER = '>';
constexpr unsigned short k_SLASH = '/';
constexpr unsigned short k_QUOTE = '"';
constexpr unsigned short k_EQUALS = '=';
constexpr unsigned int k_NONE = 0xFFFFFFFFu;

bool IsNameStart(unsigned short c) { return c >= 'A' && c <= 'z'; }
bool IsBlank(unsigned short c) { return c == ' ' || c == '\t'; }

// Appends one unit, doubling the block when full. False when it cannot grow.
bool PushUnit(KeCoreArray<unsigned short>& ioUnits, unsigned short c)
{
    if (ioUnits.m_uCount >= ioUnits.m_uCapacity)
    {
        const unsigned int capacity = ioUnits.m_uCapacity;
        if (capacity > 0x7FFFFFFFu || !ioUnits.GrowTo(capacity < 64 ? 64 : capacity * 2)) return false;
    }
    ioUnits.m_pData[ioUnits.m_uCount++] = c;
    return true;
}

// First index in [from, end) whose unit satisfies the test, or k_NONE.
template <class Test>
unsigned int FindUnit(const unsigned short* units, unsigned int from, unsigned int end, Test test)
{
    for (unsigned int i = from; i < end; ++i)
        if (test(units[i])) return i;
    return k_NONE;
}

void AssignUnits(KeStringT<unsigned short>& out, const unsigned short* units, unsigned int count)
{
    out.IntDeleteAll();
    if (count == 0 || !out.IntReserve(count + 1)) return;
    for (unsigned int i = 0; i < count; ++i) out.m_pData[i] = units[i];
    out.m_pData[count] = 0;
    out.m_uLength = count;
    out.m_uHash = 0;
}

// Narrows to 8 bits: units below 256 become one byte, the others are dropped.
// With dropBlanks, spaces and tabs are dropped as well (attribute names).
void AssignNarrowed(KeStringT<char>& out, const unsigned short* units, unsigned int count, bool dropBlanks)
{
    out.IntDeleteAll();
    if (count == 0 || !out.IntReserve(count + 1)) return;
    unsigned int length = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        const unsigned short c = units[i];
        if (c >= 256 || (dropBlanks && IsBlank(c))) continue;
        out.m_pData[length++] = static_cast<char>(static_cast<unsigned char>(c));
    }
    out.m_pData[length] = 0;
    out.m_uLength = length;
    out.m_uHash = 0;
}

}  // namespace

KeCoreXMLFileLoader::KeCoreXMLFileLoader()
    : m_pBytes(nullptr), m_size(0), m_position(0), m_utf16(0), m_wellFormed(0), m_tagCut(0)
{
    m_name = "XMLLoadFileRoot";
}

KeCoreXMLFileLoader::~KeCoreXMLFileLoader() = default;

bool KeCoreXMLFileLoader::PeekChar(unsigned short& outChar, unsigned int& outBytes) const
{
    if (m_position >= m_size) return false;
    const unsigned char* p = m_pBytes + m_position;
    if (m_utf16 && m_size - m_position >= 2)
    {
        outChar = static_cast<unsigned short>(p[0] | (p[1] << 8));
        outBytes = 2;
    }
    else
    {
        outChar = p[0];
        outBytes = 1;
    }
    return true;
}

bool KeCoreXMLFileLoader::ReadChar(unsigned short& outChar)
{
    unsigned int bytes;
    if (!PeekChar(outChar, bytes)) return false;
    m_position += bytes;
    return true;
}

bool KeCoreXMLFileLoader::ReadTag()
{
    unsigned short c;
    for (;;)
    {
        do
        {
            if (!ReadChar(c)) return false;
        } while (c != k_LESS);

        m_tag.m_uCount = 0;
        bool closed = false;
        while (ReadChar(c))
        {
            if (c == k_GREATER)
            {
                closed = true;
                break;
            }
            if (!PushUnit(m_tag, c))
            {
                m_tagCut = 1;
                return false;
            }
        }
        if (!closed)
        {
            m_tagCut = 1;
            return false;
        }
        // Declarations, processing instructions and comments end at their
        // first '>' and are passed over.
        if (m_tag.m_uCount > 0 && (m_tag[0] == '?' || m_tag[0] == '!')) continue;
        return true;
    }
}

void KeCoreXMLFileLoader::ParseNameAndAttributes(KeCoreXMLElement& element)
{
    const unsigned short* tag = m_tag.GetData();
    const unsigned int length = m_tag.GetCount();

    const unsigned int nameStart = FindUnit(tag, 0, length, IsNameStart);
    if (nameStart == k_NONE) return;
    unsigned int nameEnd = FindUnit(tag, nameStart, length, IsBlank);
    unsigned int position;
    if (nameEnd == k_NONE)
    {
        nameEnd = length;
        if (nameEnd > nameStart && tag[nameEnd - 1] == k_SLASH) --nameEnd;
        position = length;
    }
    else
    {
        position = nameEnd;
    }
    AssignNarrowed(element.m_name, tag + nameStart, nameEnd - nameStart, false);

    // name="value" pairs. Anything malformed -- no '=', no opening or closing
    // double quote, an empty value -- ends the list there; single quotes do not
    // delimit values.
    for (;;)
    {
        const unsigned int attrStart = FindUnit(tag, position, length, IsNameStart);
        if (attrStart == k_NONE) return;
        const unsigned int equals = FindUnit(tag, attrStart, length, [](unsigned short c) { return c == k_EQUALS; });
        if (equals == k_NONE) return;
        const unsigned int open = FindUnit(tag, equals + 1, length, [](unsigned short c) { return c == k_QUOTE; });
        if (open == k_NONE) return;
        const unsigned int close = FindUnit(tag, open + 1, length, [](unsigned short c) { return c == k_QUOTE; });
        if (close == k_NONE || close == open + 1) return;

        KeCoreXMLAttribute* attribute = element.AddAttribute();
        if (attribute == nullptr) return;
        AssignNarrowed(attribute->m_name, tag + attrStart, equals - attrStart, true);
        AssignUnits(attribute->m_value, tag + open + 1, close - open - 1);
        position = close;
    }
}

bool KeCoreXMLFileLoader::ClosingTagNames(const KeCoreXMLElement& element) const
{
    // m_tag holds "/name" with optional blanks around the name.
    const unsigned short* tag = m_tag.GetData();
    unsigned int start = 1;
    unsigned int end = m_tag.GetCount();
    while (start < end && IsBlank(tag[start])) ++start;
    while (end > start && IsBlank(tag[end - 1])) --end;
    const char* name = element.m_name.GetText();
    const unsigned int length = element.m_name.GetLength();
    if (end - start != length) return false;
    for (unsigned int i = 0; i < length; ++i)
    {
        unsigned short a = tag[start + i];
        unsigned short b = static_cast<unsigned char>(name[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned short>(a + ('a' - 'A'));
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned short>(b + ('a' - 'A'));
        if (a != b) return false;
    }
    return true;
}

void KeCoreXMLFileLoader::ReadInnerText(KeCoreXMLElement& element)
{
    unsigned short c;
    unsigned int bytes;
    // Leading blanks and control characters are not part of the text.
    for (;;)
    {
        if (!PeekChar(c, bytes) || c == k_LESS) return;
        if (c >= 33) break;
        m_position += bytes;
    }
    // Text that opens like a declaration is read as empty.
    const bool keep = c != '?' && c != '!';
    m_scratch.m_uCount = 0;
    // Everything up to the next '<', trailing blanks included; the '<' is left
    // for the next tag.
    while (PeekChar(c, bytes) && c != k_LESS)
    {
        m_position += bytes;
        if (keep && !PushUnit(m_scratch, c)) break;
    }
    if (keep) AssignUnits(element.m_innerValue.m_value, m_scratch.GetData(), m_scratch.GetCount());
}

void KeCoreXMLFileLoader::LoadFile(const void* bytes, unsigned int size)
{
    DeleteAllChildren();
    DeleteAllAttributes();
    m_pBytes = static_cast<const unsigned char*>(bytes);
    m_size = size;
    m_position = 0;
    m_utf16 = 0;
    m_wellFormed = 0;
    m_tagCut = 0;
    if (m_pBytes == nullptr || m_size < 3)
    {
        m_pBytes = nullptr;
        m_size = 0;
        return;
    }
    m_utf16 = (m_pBytes[0] == 0xFF && m_pBytes[1] == 0xFE) ? 1u : 0u;

    // Elements still waiting for their closing tag, innermost last. A closing
    // tag ends the innermost one whatever name it carries; at the top level
    // there is nothing to close and the tag is read as an element.
    KeCorePtrArray<KeCoreXMLElement> open;
    bool sound = true;
    bool stopped = false;
    while (ReadTag())
    {
        KeCoreXMLElement* parent = this;
        if (open.GetCount() > 0)
        {
            if (m_tag.GetCount() > 0 && m_tag[0] == k_SLASH)
            {
                if (!ClosingTagNames(*open[open.GetCount() - 1])) sound = false;
                open.m_uCount -= 1;
                continue;
            }
            parent = open[open.GetCount() - 1];
        }
        else if (m_tag.GetCount() > 0 && m_tag[0] == k_SLASH)
        {
            sound = false;
        }
        KeCoreXMLElement* element = parent->AddChild();
        if (element == nullptr)
        {
            stopped = true;
            break;
        }
        ParseNameAndAttributes(*element);
        if (element->m_name.IsEmpty()) sound = false;
        if (m_tag.GetCount() > 0 && m_tag[m_tag.GetCount() - 1] == k_SLASH) continue;
        ReadInnerText(*element);
        if (!open.Add(element))
        {
            stopped = true;
            break;
        }
    }
    m_wellFormed = (sound && !stopped && !m_tagCut && open.GetCount() == 0 && m_children.GetCount() > 0) ? 1u : 0u;
    m_pBytes = nullptr;
}
