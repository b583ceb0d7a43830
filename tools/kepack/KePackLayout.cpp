/*
 * Turns an indented text layout into a tree of SourceNode values, one line per node: a type word
 * followed by key=value words, with two spaces of indent per level. Read walks the lines, works
 * out each node's parent from its indent, has SplitWords cut the line, and hands the pairs one by
 * one to Apply, which checks them with Floats and Bytes. The first malformed line ends the run
 * with 0 and a message in path:line: form.
 */
#include "tools/kepack/KePackLayout.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace KePackLayout
{
namespace
{
// Splits "key=value" words; quoted values keep their spaces. 0 on an open quote.
uint32_t SplitWords(const std::string& text, std::vector<std::string>& outWords)
{
    // The quote marks are dropped and can open in mid-word, so text="a b" comes out as the single
    // word text=a b. The any flag is separate from word being empty: a bare "" still counts as a
    // word, while a run of spaces yields none.
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char c : text)
    {
        if (c == '"')
        {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t'))
        {
            if (any)
                outWords.push_back(word);
            word.clear();
            any = false;
            continue;
        }
        word += c;
        any = true;
    }
    if (quoted)
        return 0;
    if (any)
        outWords.push_back(word);
    return 1;
}

bool Floats(const std::string& value, float* out, int count)
{
    float v[4] = {};
    // The trailing %c catches leftovers: "1,2x" converts three items where two are wanted, so the
    // count differs and the value is refused. A count other than 1 or 2 reads nothing and fails as
    // well.
    char tail = 0;
    int read = 0;
    if (count == 1)
        read = std::sscanf(value.c_str(), "%f%c", &v[0], &tail);
    else if (count == 2)
        read = std::sscanf(value.c_str(), "%f,%f%c", &v[0], &v[1], &tail);
    if (read != count)
        return false;
    for (int i = 0; i < count; ++i)
    {
        // sscanf accepts "inf" and "nan" as floats, so they have to be turned away here.
        if (!std::isfinite(v[i]))
            return false;
        out[i] = v[i];
    }
    return true;
}

bool Bytes(const std::string& value, unsigned char* out, int count)
{
    int v[4] = {};
    char tail = 0;
    // A count of 4 reads four numbers and other counts read two, with the same trailing %c test as
    // in Floats.
    const int read = count == 4 ? std::sscanf(value.c_str(), "%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &tail)
                                : std::sscanf(value.c_str(), "%d,%d%c", &v[0], &v[1], &tail);
    if (read != count)
        return false;
    for (int i = 0; i < count; ++i)
    {
        // Checked while still an int, since the cast would wrap 256 to 0. Values before the bad
        // one are already in out: "10,20,300,0" fails with 10 and 20 written.
        if (v[i] < 0 || v[i] > 255)
            return false;
        out[i] = (unsigned char)v[i];
    }
    return true;
}

// Applies one key=value word to the node; 0 with a message when it is malformed.
uint32_t Apply(KeUIResourceLayout::SourceNode& node, const std::string& key, const std::string& value,
               std::string& outError)
{
    // Keys matched below are checked and stored in their own fields. A key that matches none is
    // not an error but goes to m_properties as raw text, in line order, so a misspelt key passes
    // through here without a message.
    float f[2] = {};
    unsigned char b[4] = {};
    if (key == "name")
        node.m_name = value;
    else if (key == "texture")
        node.m_texture = value;
    else if (key == "text")
        node.m_text = value;
    else if (key == "font")
        node.m_font = value;
    else if (key == "pos" || key == "size" || key == "scale" || key == "pivot")
    {
        if (!Floats(value, f, 2))
        {
            outError = key + "= takes two numbers X,Y";
            return 0;
        }
        // target[1] writes the float after the one picked, so the X and Y, width and height, and
        // both scale members must stay declared side by side in SourceNode. The pivot pair is
        // stored by name instead.
        float* target = key == "pos" ? &node.m_fX : key == "size" ? &node.m_fWidth : key == "scale" ? &node.m_fScaleX
                                                                                                      : &node.m_fPivotX;
        if (key == "pivot")
        {
            node.m_fPivotX = f[0];
            node.m_fPivotY = f[1];
        }
        else
        {
            target[0] = f[0];
            target[1] = f[1];
        }
    }
    else if (key == "rotation")
    {
        if (!Floats(value, f, 1))
        {
            outError = "rotation= takes degrees";
            return 0;
        }
        node.m_fRotationDeg = f[0];
    }
    else if (key == "sizefromtexture" || key == "keepaspect")
    {
        if (value != "0" && value != "1")
        {
            outError = key + "= takes 0 or 1";
            return 0;
        }
        (key == "keepaspect" ? node.m_uKeepAspect : node.m_uSizeFromTexture) = value == "1" ? 1u : 0u;
    }
    else if (key == "pivotmode")
    {
        if (!Bytes(value, b, 2) || b[0] > 3 || b[1] > 3)
        {
            outError = "pivotmode= takes two modes 0..3";
            return 0;
        }
        node.m_uPivotModeX = b[0];
        node.m_uPivotModeY = b[1];
    }
    else if (key == "colour")
    {
        if (!Bytes(value, node.m_colour, 4))
        {
            outError = "colour= takes R,G,B,A from 0 to 255";
            return 0;
        }
    }
    else if (key == "align")
    {
        // The position in the list is the stored value, so "right" gives 2; reordering the names
        // changes what is written to the node.
        const char* names[] = {"left", "centre", "right", "justify"};
        for (unsigned char i = 0; i < 4; ++i)
        {
            if (value == names[i])
            {
                node.m_uAlignH = i;
                return 1;
            }
        }
        outError = "align= takes left, centre, right or justify";
        return 0;
    }
    else if (key == "valign")
    {
        const char* names[] = {"top", "middle", "bottom"};
        for (unsigned char i = 0; i < 3; ++i)
        {
            if (value == names[i])
            {
                node.m_uAlignV = i;
                return 1;
            }
        }
        outError = "valign= takes top, middle or bottom";
        return 0;
    }
    else
        node.m_properties.emplace_back(key, value);
    return 1;
}
} // namespace

// Returns 1 with the tree in outRoot. On a failure after the root line, outRoot holds the part
// read so far, so callers should use it only on 1.
uint32_t Read(const std::string& path, KeUIResourceLayout::SourceNode& outRoot, std::string& outError)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        outError = path + ":0: cannot read";
        return 0;
    }
    // The open nodes from the root down to the last one read.
    std::vector<KeUIResourceLayout::SourceNode*> stack;
    bool haveRoot = false;
    std::string line;
    unsigned int lineNumber = 0;
    while (std::getline(in, line))
    {
        ++lineNumber;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        // The file is opened in binary, so Windows line ends leave a carriage return that would
        // otherwise stick to the last value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t hash = line.find('#');
        // A # starts a comment only if no quote comes before it on the line; with no quote at all,
        // find gives npos, which is greater than hash. Thus text="No #1" keeps its #.
        if (hash != std::string::npos && line.find('"') > hash)
            line.erase(hash);
        size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        if (indent == line.size())
            continue;
        if (indent % 2 != 0 || line[indent] == '\t')
        {
            outError = where + "indent by two spaces a level";
            return 0;
        }
        const size_t depth = indent / 2;
        std::vector<std::string> words;
        if (!SplitWords(line.substr(indent), words))
        {
            outError = where + "unterminated quote";
            return 0;
        }
        KeUIResourceLayout::SourceNode* node = nullptr;
        if (depth == 0)
        {
            if (haveRoot)
            {
                outError = where + "a layout has one root";
                return 0;
            }
            haveRoot = true;
            outRoot = KeUIResourceLayout::SourceNode();
            node = &outRoot;
            stack.assign(1, node);
        }
        else
        {
            // A node may go at most one level below the previous one: after a root and its child
            // the stack holds 2, so depth 2 fits and 3 does not. An indented line before the root
            // fails too, as the stack is empty.
            if (depth > stack.size() || depth >= KeUIResourceLayout::k_maxDepth)
            {
                outError = where + "nested deeper than its parent allows";
                return 0;
            }
            // Drops the previous node at this depth and all below it, leaving the parent last.
            // This must come before emplace_back, which can move the siblings in memory and leave
            // pointers to them dangling; the ancestors sit in other vectors and stay put.
            stack.resize(depth);
            KeUIResourceLayout::SourceNode* parent = stack.back();
            parent->m_children.emplace_back();
            node = &parent->m_children.back();
            stack.push_back(node);
        }
        // There is at least one word, because blank lines were skipped above and the first
        // character is neither space nor tab.
        node->m_type = words[0];
        std::set<std::string> keys;
        for (size_t i = 1; i < words.size(); ++i)
        {
            // Splits at the first =, so a value may contain more of them: text="a=b" gives the
            // value a=b.
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos || eq == 0)
            {
                outError = where + "expected key=value, got \"" + words[i] + "\"";
                return 0;
            }
            // A key given twice would keep one value and drop the other unseen.
            if (!keys.insert(words[i].substr(0, eq)).second)
            {
                outError = where + words[i].substr(0, eq) + "= given twice";
                return 0;
            }
            // Controls are found by name among their siblings: a second one
            // of the same name could never be found.
            if (words[i].compare(0, eq, "name") == 0 && depth > 0)
            {
                const std::vector<KeUIResourceLayout::SourceNode>& siblings = stack[depth - 1]->m_children;
                // Stops before the last entry, which is the node being read itself.
                for (size_t k = 0; k + 1 < siblings.size(); ++k)
                {
                    if (siblings[k].m_name == words[i].substr(eq + 1))
                    {
                        outError = where + "a sibling is already named \"" + siblings[k].m_name + "\"";
                        return 0;
                    }
                }
            }
            std::string error;
            if (!Apply(*node, words[i].substr(0, eq), words[i].substr(eq + 1), error))
            {
                outError = where + error;
                return 0;
            }
        }
    }
    if (!haveRoot)
    {
        outError = path + ":1: no root node";
        return 0;
    }
    return 1;
}
} // namespace KePackLayout
