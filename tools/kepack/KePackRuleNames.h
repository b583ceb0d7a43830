#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

// Checks the resource names a side-object rule document gives (the XML the
// track's side objects are placed by) against the names packs write, so that a
// misspelt entity or texture stops the pack build instead of leaving a hole at
// run time. The document is read line by line as attributes, not parsed as XML:
// only the attributes that name an entity or a texture are looked at.
class KePackRuleNames
{
public:
    // Every entity and texture path names must be in names, as written or
    // behind "prefix." (names and lookups folded). Returns 1, or 0 with
    // "shown:line: message" in outError at the first that is neither (or
    // "shown:0: cannot open").
    static uint32_t Check(const std::string& path, const std::string& shown, const std::string& prefix,
                          const std::set<std::string>& names, std::string& outError);

    // The next NAME = "VALUE" at or after ioAt in line: NAME a run of letters,
    // digits and underscores, spaces allowed around the '=', VALUE anything up
    // to the next quote. Returns 1 with ioAt past the closing quote, or 0 when
    // the rest of the line holds none (ioAt and the outputs untouched).
    static uint32_t NextAttribute(const std::string& line, size_t& ioAt, std::string& outName, std::string& outValue);

    // 1 if the attribute names an entity or texture, in any letter case:
    // entityN, decal, shadow, billtextureN, texture, textureN and textureN_M
    // (N and M runs of digits; entity and billtexture's may be empty).
    static uint32_t NamesAResource(const std::string& attribute);
};
