#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreXMLElement.h"

// Parses an XML text document (8-bit, or UTF-16 little-endian when it starts
// with the byte-order mark) into an element tree. The loader is itself the
// root element, named "XMLLoadFileRoot"; the document's top-level elements
// become its children.
//
// The reader is forgiving and reports nothing: a truncated or malformed
// document gives the elements and attributes read up to where reading stopped.
// It never reads outside the given bytes, whatever they hold (unterminated
// tags, quotes or comments, an odd byte count in UTF-16), and deep nesting is
// parsed without recursion. Declarations, processing instructions and comments
// end at their first '>'. Values are kept as UTF-16 text without entity
// decoding.
//
// Lives on its user's stack or inside the object that reads its definitions;
// the tree is freed by the destructor or the next LoadFile. No locking: one
// thread at a time, loaders on different threads are independent.
class KeCoreXMLFileLoader : public KeCoreXMLElement
{
public:
    KeCoreXMLFileLoader();
    ~KeCoreXMLFileLoader();

    // Replaces the root's children and attributes with the parsed document. The
    // bytes need to stay alive only during the call. Fewer than 3 bytes (or
    // null bytes) give an empty tree.
    void LoadFile(const void* bytes, unsigned int size);

    unsigned int IsUTF16() const { return m_utf16; }
    // 1 when the last LoadFile read a whole document: at least one element,
    // every tag ended by '>', every element closed by a closing tag of its own
    // name (or written as an empty-element tag), no closing tag left over. The
    // tree is built either way; callers that must tell a broken file from an
    // empty one ask this.
    unsigned int IsWellFormed() const { return m_wellFormed; }

private:
    // The next character and the bytes it takes; false at the end of the data.
    // A UTF-16 document whose last unit is cut short reads the one byte left.
    bool PeekChar(unsigned short& outChar, unsigned int& outBytes) const;
    bool ReadChar(unsigned short& outChar);
    // Reads the next tag's text (between '<' and '>') into m_tag, skipping
    // declarations and comments. False when the data ends first.
    bool ReadTag();
    // Name and attributes from m_tag.
    void ParseNameAndAttributes(KeCoreXMLElement& element);
    void ReadInnerText(KeCoreXMLElement& element);
    // Whether the closing tag in m_tag names the element (A to Z folded).
    bool ClosingTagNames(const KeCoreXMLElement& element) const;

    const unsigned char* m_pBytes;  // not owned; valid during LoadFile only
    unsigned int m_size;
    unsigned int m_position;
    unsigned int m_utf16;
    unsigned int m_wellFormed;
    // ReadTag met a '<' whose tag the data ended inside.
    unsigned int m_tagCut;

    // Reused buffers: the current tag's text and the inner text being read.
    KeCoreArray<unsigned short> m_tag;
    KeCoreArray<unsigned short> m_scratch;
};
