/*
 * Prints a readable listing of a pack, given as a .cpu file with an optional .gpu file beside it.
 * Dump loads the two files and hands their bytes to DumpBytes, which walks the chunks twice. The
 * first walk prints headers and names from the raw file words. The bytes then go through
 * KeResourceDatabase, which relocates and validates them in place, and the second walk reads the
 * payloads as engine objects and prints their contents. That order matters: pointers inside a
 * payload can be followed only after registration, while the first walk needs the name slot still
 * to be a file offset.
 */
#include "tools/kepack/KePackDump.h"

#include "tools/kepack/KePackSource.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/collision/KeCollisionResource.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunkHeader.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "engine/resource/KeResourceSpline.h"
#include "engine/resource/KeAITrackResource.h"
#include "engine/core/KeSplineResource.h"
#include "engine/ui/KeUIResourceAudio.h"
#include "engine/ui/KeUIResourceFont.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/ui/KeUIResourceStringTable.h"
#include "engine/ui/KeUIResourceTextureTable.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace
{
// Owns one block from KeCoreAllocator and gives it back to the same allocator on destruction. Pass
// it by reference, as Load does, because a copy would hold the same pointer and free it again.
struct Buffer
{
    uint8_t* m_pData = nullptr;
    uint32_t m_size = 0;
    ~Buffer()
    {
        if (m_pData)
        {
            KeCoreAllocator::ms_pFreeFunc(m_pData);
        }
    }
};

// Reads a whole file into out and returns false on any failure. A block already allocated stays
// with out, whose destructor frees it.
bool Load(const std::string& path, Buffer& out)
{
    // A FIFO or device named like a pack would block the open or never end.
    if (!KePackSource::IsReadableRegularFile(path))
    {
        return false;
    }
    // Opening at the end lets tellg give the size; the seek back to 0 below is then needed before
    // reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
    {
        return false;
    }
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure. The upper bound keeps the size within a positive 32-bit value
    // before it is narrowed to uint32_t.
    if (size < 0 || size > 0x7FFFFFFF)
    {
        return false;
    }
    out.m_size = uint32_t(size);
    // An empty file still asks for one byte, so a null pointer here means that the allocation
    // failed and not that the file was empty.
    out.m_pData = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(out.m_size ? out.m_size : 1, 16));
    in.seekg(0);
    return out.m_pData && in.read(reinterpret_cast<char*>(out.m_pData), size);
}

const char* TypeName(uint32_t type)
{
    switch (type)
    {
    case KE_EXCEL_INT:
        return "int";
    case KE_EXCEL_UINT:
        return "uint";
    case KE_EXCEL_FLOAT:
        return "float";
    case KE_EXCEL_TEXT:
        return "text";
    default:
        return "?";
    }
}

// The view through which DumpExcel reads a stored row's cells. DumpExcel casts sheet rows to it,
// so its fields must keep the order and size of the stored row; a change there has to be repeated
// here.
struct StoredRow
{
    const KeResourceExcelCell* m_pCells;
    const KeResourceExcelSheet* m_pSheet;
};

// Prints each sheet as a header line and one line per row. The table must already be registered,
// because names, columns, rows and cells are reached through pointers.
void DumpExcel(const KeResourceExcel* table, FILE* out)
{
    for (uint32_t s = 0; s < table->GetSheetCount(); ++s)
    {
        const KeResourceExcelSheet* sheet = table->GetSheet(s);
        std::fprintf(out, "    sheet \"%s\": %u rows, %u columns\n", sheet->m_name.GetText(), sheet->m_rowCount,
                     sheet->m_columnCount);
        // Columns in source order (cell index), as the CSV had them.
        std::vector<const KeResourceExcelColumn*> ordered(sheet->m_columnCount, nullptr);
        // Puts each column in the slot its cells use, so the headings line up with the cells
        // printed below. An index outside the sheet is ignored, and a slot left empty prints no
        // heading.
        for (uint32_t c = 0; c < sheet->m_columnCount; ++c)
        {
            const KeResourceExcelColumn& column = sheet->m_pColumns[c];
            if (column.m_cellIndex < ordered.size())
            {
                ordered[column.m_cellIndex] = &column;
            }
        }
        std::fprintf(out, "     ");
        for (const KeResourceExcelColumn* column : ordered)
        {
            if (column)
            {
                // The hash is printed beside the name because readers look columns up by it.
                std::fprintf(out, " %s:%s(0x%08x)", column->m_name.GetText(), TypeName(column->m_type),
                             KeNameHash(column->m_name.GetText()));
            }
        }
        std::fprintf(out, "\n");
        for (uint32_t r = 0; r < sheet->m_rowCount; ++r)
        {
            const StoredRow* row = reinterpret_cast<const StoredRow*>(&sheet->m_pRows[r]);
            std::fprintf(out, "      row %u:", r);
            for (uint32_t c = 0; c < ordered.size(); ++c)
            {
                const KeResourceExcelCell& cell = row->m_pCells[c];
                // The cell's own type decides the format, not the column's, so a cell of none of
                // the four types shows as "-". A row can read: 5, 0x10, -.
                switch (cell.m_type)
                {
                case KE_EXCEL_INT:
                    std::fprintf(out, " %d", cell.m_int);
                    break;
                case KE_EXCEL_UINT:
                    std::fprintf(out, " 0x%x", cell.m_uint);
                    break;
                case KE_EXCEL_FLOAT:
                    std::fprintf(out, " %g", double(cell.m_float));
                    break;
                case KE_EXCEL_TEXT:
                    std::fprintf(out, " \"%s\"", cell.m_pText ? cell.m_pText : "");
                    break;
                default:
                    std::fprintf(out, " -");
                    break;
                }
                std::fprintf(out, c + 1 < ordered.size() ? "," : "");
            }
            std::fprintf(out, "\n");
        }
    }
}

// Puts quotes around text without escaping anything inside; text must not be null.
std::string Quoted(const char* text)
{
    std::string out(1, '"');
    out.append(text);
    out.push_back('"');
    return out;
}

// A stored name, or its hash when the pack knows the entry only by hash.
std::string NameOrHash(const KeStringT<char>& name)
{
    if (!name.IsEmpty())
        return Quoted(name.GetText());
    // The result takes 11 bytes with its terminator: "0x", eight digits and the zero.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", name.GetHash());
    return text;
}

// UTF-16 as UTF-8 for one quoted listing line (a lone surrogate shows as
// U+FFFD; quotes, backslashes and control characters are escaped).
std::string Utf8(const KeStringT<unsigned short>& text)
{
    std::string out;
    const unsigned short* units = text.GetData();
    const unsigned int length = units ? text.GetLength() : 0;
    for (unsigned int i = 0; i < length; ++i)
    {
        // A high surrogate followed by a low one is joined into one code, and ++i consumes the
        // second unit. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The test of i + 1
        // keeps a high surrogate at the very end from reading past the text.
        uint32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        // Escaping the backslash as well as the quote keeps the output unambiguous: a backslash in
        // the listing starts an escape.
        if (code == '"' || code == '\\')
        {
            out += '\\';
            out += char(code);
        }
        else if (code < 0x20 || code == 0x7F)
        {
            // Newline and carriage return get their short forms and other control codes a hex
            // form, such as \x07, so an entry stays on one line.
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", unsigned(code));
            out += code == '\n' ? "\\n" : code == '\r' ? "\\r" : escaped;
        }
        else if (code < 0x80)
            out += char(code);
        else if (code < 0x800)
        {
            // Two bytes, carrying 5 and 6 bits: U+00E9 becomes C3 A9.
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            // Three bytes, carrying 4, 6 and 6 bits: U+20AC becomes E2 82 AC. The replacement for
            // a lone surrogate also takes this path.
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        else
        {
            // Four bytes, for codes joined from a surrogate pair: U+1F600 becomes F0 9F 98 80.
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// A texture slot names a texture only when the reader resolved it to one of the
// pack's registered textures; anything else (a reference to another pack, raw
// words) is shown as unresolved and never followed.
std::string TextureName(const KeResourceDatabase& database, const KeRenderTexture* texture)
{
    if (!texture)
        return "none";
    // This test must come before the name is read, since an unresolved slot may not point at a
    // texture at all. It also means that the database must have registered the pack before this is
    // called.
    if (!database.IsRegisteredObject(texture, KeNameHash(KeRenderTexture::k_TypeName)))
        return "unresolved";
    return Quoted(texture->m_name.GetText());
}

// Prints one node on one line, then its children one level deeper, so a parent comes before its
// whole subtree. The empty string printed with width depth * 2 makes the indentation: a node at
// depth 3 is moved in by 6 more spaces than the root.
void DumpLayoutNode(const KeUIResourceLayout::HierarchyNode& node, unsigned int depth, FILE* out)
{
    std::fprintf(out, "    %*s%s %s: pos %g,%g size %g,%g", int(depth * 2), "", node.m_type.GetText(),
                 NameOrHash(node.m_name).c_str(), double(node.m_fX), double(node.m_fY), double(node.m_fWidth),
                 double(node.m_fHeight));
    if (!node.m_texture.IsEmpty())
        std::fprintf(out, " texture \"%s\"", node.m_texture.GetText());
    if (!node.m_text.IsEmpty())
        std::fprintf(out, " text \"%s\"", node.m_text.GetText());
    if (!node.m_font.IsEmpty())
        std::fprintf(out, " font \"%s\"", node.m_font.GetText());
    std::fprintf(out, " colour %u,%u,%u,%u align %u,%u", node.m_colour[0], node.m_colour[1], node.m_colour[2],
                 node.m_colour[3], node.m_uAlignH, node.m_uAlignV);
    // Properties follow as key=value; a null value prints as nothing after the equals sign.
    for (unsigned int p = 0; p < node.m_uPropertyCount; ++p)
        std::fprintf(out, " %s=%s", node.m_pProperties[p].m_key.GetText(),
                     node.m_pProperties[p].m_pValue ? node.m_pProperties[p].m_pValue : "");
    std::fprintf(out, "\n");
    for (unsigned int c = 0; c < node.m_uChildCount; ++c)
        DumpLayoutNode(node.m_pChildren[c], depth + 1, out);
}

// Prints a chunk of one of the five UI types, chosen by type hash; any other type prints nothing.
// The payload must be registered first, as its entries are reached through pointers, and database
// is needed to tell resolved textures from unresolved ones.
void DumpUIChunk(const KeResourceDatabase& database, uint32_t type, const void* payload, FILE* out)
{
    if (type == KeNameHash(KeUIResourceStringTable::k_TypeName))
    {
        const auto* table = static_cast<const KeUIResourceStringTable*>(payload);
        std::fprintf(out, "stringtable \"%s\": %u entries\n", table->m_name.GetText(), table->m_uEntryCount);
        for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
        {
            const KeUIResourceStringTable::StringEntry& entry = table->m_pEntries[i];
            std::fprintf(out, "    %s (0x%08x):", NameOrHash(entry.m_id).c_str(), entry.m_id.GetHash());
            // m_pLanguages and m_pTexts run in parallel: the language hash at l belongs to the
            // text at l.
            for (unsigned int l = 0; l < entry.m_uLanguageCount; ++l)
                std::fprintf(out, " [0x%08x] \"%s\"", entry.m_pLanguages[l], Utf8(entry.m_pTexts[l]).c_str());
            std::fprintf(out, "\n");
        }
    }
    else if (type == KeNameHash(KeUIResourceFont::k_TypeName))
    {
        const auto* font = static_cast<const KeUIResourceFont*>(payload);
        std::fprintf(out,
                     "font \"%s\": face \"%s\", em %u, line height %u, padding %u, tracking %d, scale %g,%g, "
                     "%u glyphs, %u kerning pairs, %u pages\n",
                     font->m_name.GetText(), font->m_fontName.GetText(), font->m_uEmSize, font->m_uLineHeight,
                     font->m_uPadding, font->m_iTracking, double(font->m_fHScale), double(font->m_fVScale),
                     font->m_uGlyphCount, font->m_uKerningCount, font->m_uPageCount);
        // The guard is needed because the count is unsigned: with no glyphs, m_uGlyphCount - 1
        // would wrap to a huge index. The codes shown are those of the first and last stored
        // glyph.
        if (font->m_uGlyphCount)
            std::fprintf(out, "    codes %d to %d\n", font->m_pGlyphs[0].m_iCode,
                         font->m_pGlyphs[font->m_uGlyphCount - 1].m_iCode);
        // Colour and alpha pages share the index p. A page without an alpha texture shows "none"
        // for it.
        for (unsigned int p = 0; p < font->m_uPageCount; ++p)
            std::fprintf(out, "    page %u: %s alpha %s\n", p, TextureName(database, font->m_ppPages[p]).c_str(),
                         TextureName(database, font->m_ppAlphaPages[p]).c_str());
    }
    else if (type == KeNameHash(KeUIResourceTextureTable::k_TypeName))
    {
        const auto* table = static_cast<const KeUIResourceTextureTable*>(payload);
        std::fprintf(out, "texturetable \"%s\": %u entries\n", table->m_name.GetText(), table->m_uEntryCount);
        for (unsigned int i = 0; i < table->m_uEntryCount; ++i)
        {
            const KeUIResourceTextureTable::TextureEntry& entry = table->m_pEntries[i];
            std::fprintf(out, "    %s: texture %s alpha %s, %u x %u, u %g to %g, v %g to %g\n",
                         NameOrHash(entry.m_name).c_str(), TextureName(database, entry.m_texture.Get()).c_str(),
                         TextureName(database, entry.m_alphaTexture.Get()).c_str(), entry.m_uWidth, entry.m_uHeight,
                         double(entry.m_fLeft), double(entry.m_fRight), double(entry.m_fTop),
                         double(entry.m_fBottom));
        }
    }
    else if (type == KeNameHash(KeUIResourceLayout::k_TypeName))
    {
        const auto* layout = static_cast<const KeUIResourceLayout*>(payload);
        std::fprintf(out, "layout \"%s\"\n", layout->GetName().GetText());
        // A layout may have no root, in which case only its heading is printed.
        if (layout->GetRoot())
            DumpLayoutNode(*layout->GetRoot(), 0, out);
    }
    else if (type == KeNameHash(KeUIResourceAudio::k_TypeName))
    {
        const auto* audio = static_cast<const KeUIResourceAudio*>(payload);
        std::fprintf(out, "uisound \"%s\": %u sounds\n", audio->m_name.GetText(), audio->m_uSoundCount);
        for (unsigned int i = 0; i < audio->m_uSoundCount; ++i)
        {
            const KeUIResourceAudio::Sound& sound = audio->m_pSounds[i];
            std::fprintf(out, "    %s (0x%08x): wav \"%s\", %u voices\n", NameOrHash(sound.m_name).c_str(),
                         sound.m_name.GetHash(), sound.m_file.GetText(), sound.m_uVoiceCount);
        }
    }
}
}  // namespace

// Takes the pack's name with or without an extension and reads base.cpu and base.gpu. Only the
// .cpu file is required. The buffers live until DumpBytes returns, which covers the lifetime of
// the database that works on them.
uint32_t KePackDump::Dump(const std::string& pathIn, FILE* out, std::string& outError)
{
    std::string base = pathIn;
    const size_t dot = base.find_last_of('.');
    const size_t slash = base.find_last_of('/');
    // The dot counts only after the last slash: "out/level.cpu" becomes "out/level", while
    // "build.1/level" keeps its directory name whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    {
        base.erase(dot);
    }
    Buffer cpu;
    Buffer gpu;
    if (!Load(base + ".cpu", cpu))
    {
        outError = base + ".cpu: cannot read";
        return 0;
    }
    // The result is ignored on purpose, as a pack may have no .gpu file. If it can't be opened,
    // the pointer stays null and the size 0, and CheckPack is given that size.
    Load(base + ".gpu", gpu);
    return DumpBytes(base, cpu.m_pData, cpu.m_size, gpu.m_pData, gpu.m_size, out, outError);
}

// Lists a pack already in memory. The caller keeps ownership of both blocks, but the .cpu bytes
// must be writable, because registration relocates them in place; afterwards they no longer match
// the file. On a failure in registration the function returns 0 although the chunk lines of the
// first walk have already been written to out.
uint32_t KePackDump::DumpBytes(const std::string& base, uint8_t* cpuData, uint32_t cpuSize, uint8_t* gpuData,
                               uint32_t gpuSize, FILE* out, std::string& outError)
{
    struct View
    {
        uint8_t* m_pData;
        uint32_t m_size;
    };
    const View cpu = {cpuData, cpuSize};
    const View gpu = {gpuData, gpuSize};
    // Zeroed so that the message is a terminated string even when cpuData is null and CheckPack
    // never runs.
    char error[KeResourceDatabase::k_ErrorTextSize] = {};
    // This has to come before anything else reads the pack: the walks below step by the sizes
    // stored in the headers and make no bounds checks of their own.
    if (!cpu.m_pData || !KeResourceDatabase::CheckPack(cpu.m_pData, cpu.m_size, gpu.m_size, error, sizeof(error)))
    {
        outError = base + ".cpu: " + error;
        return 0;
    }

    std::fprintf(out, "%s: %u .cpu bytes, %u .gpu bytes\n", base.c_str(), cpu.m_size, gpu.m_size);
    uint32_t offset = 0;
    uint32_t index = 0;
    while (offset < cpu.m_size)
    {
        KeResourceChunkHeader h;
        // Each chunk is a header and its payload followed by a second header and relocation data.
        // h.m_next leads from the first header to the second, and r.m_next from there to the next
        // chunk. With 96 and 48 at offset 0, the second header is at 96 and the next chunk at 144.
        // The headers are copied out with memcpy, so their alignment in the buffer doesn't matter.
        std::memcpy(&h, cpu.m_pData + offset, sizeof(h));
        KeResourceChunkHeader r;
        std::memcpy(&r, cpu.m_pData + offset + h.m_next, sizeof(r));
        uint32_t relocCount = 0;
        // The number of relocations is the 32-bit word right after the second header.
        std::memcpy(&relocCount, cpu.m_pData + offset + h.m_next + sizeof(r), 4);
        const uint8_t* payload = cpu.m_pData + offset + sizeof(h);
        // The name sits at one of two payload offsets, selected by the header's m_namePosition.
        const uint32_t nameOffset = h.m_namePosition ? KeResourceChunkFormat::k_NameOffsetVTable
                                                     : KeResourceChunkFormat::k_NameOffsetPlain;
        // This listing runs before relocation and validation, so the name slot is
        // still a raw file word: it is shown only when it points at a terminated
        // text inside the chunk's own payload (stream chunks keep other fields there).
        uint64_t nameSlot = 0;
        uint32_t nameHash = 0;
        std::string name;
        // The slot is an 8-byte text offset followed by a 4-byte hash, so 12 bytes must fit in the
        // payload. A smaller payload is listed with an empty name.
        if (h.m_payloadSize >= nameOffset + 12)
        {
            std::memcpy(&nameSlot, payload + nameOffset, 8);
            std::memcpy(&nameHash, payload + nameOffset + 8, 4);
            if (nameSlot && nameSlot < h.m_payloadSize)
            {
                const char* text = reinterpret_cast<const char*>(payload + nameSlot);
                // The search stops at the payload's end, so text without a terminator there is
                // dropped and can't run into the next chunk.
                const void* end = std::memchr(text, 0, h.m_payloadSize - nameSlot);
                if (end)
                    name.assign(text, static_cast<const char*>(end) - text);
            }
        }
        // A stored hash of 0 is replaced by the hash of the name just read, so the column still
        // helps when only the text is present.
        std::fprintf(out,
                     "chunk %u at %u: type 0x%08x version %u name \"%s\" (0x%08x) payload %u next %u gpu %u/%u "
                     "relocations %u\n",
                     index, offset, h.m_typeId, h.m_version, name.c_str(), nameHash ? nameHash : KeNameHash(name.c_str()),
                     h.m_payloadSize, h.m_next, h.m_gpuSize, h.m_gpuAdvance, relocCount);
        offset += h.m_next + r.m_next;
        ++index;
    }

    // Register with the engine's reader (relocation and validation), then
    // print the objects it made.
    KeResourceDatabase database;
    // Each type printed from its object needs a register handler and a validator here, before
    // RegisterData runs. A new type also needs a branch in the second walk or in DumpUIChunk.
    const uint32_t binaryType = KeNameHash(KeResourceBinary::k_TypeName);
    const uint32_t excelType = KeNameHash(KeResourceExcel::k_TypeName);
    const uint32_t heightType = KeNameHash(KeResourceHeightMap::k_TypeName);
    database.AddRegisterHandler(binaryType, &KeResourceBinary::RegisterResource, 0, 1);
    database.AddRegisterHandler(excelType, &KeResourceExcel::RegisterResource, 0, 1);
    database.AddRegisterHandler(heightType, &KeResourceHeightMap::RegisterResource, 0, 1);
    database.AddValidateHandler(binaryType, &KeResourceBinary::Validate);
    database.AddValidateHandler(excelType, &KeResourceExcel::Validate);
    database.AddValidateHandler(heightType, &KeResourceHeightMap::Validate);
    const uint32_t splineType = KeNameHash(KeResourceSpline::k_TypeName);
    // The handler does nothing because the listing reads the spline straight from the payload; the
    // same holds for the other empty handlers below.
    database.AddRegisterHandler(splineType, [](void*, uint32_t, void*, uint32_t, void*) {}, 0, 1);
    database.AddValidateHandler(splineType, &KeResourceSpline::Validate);
    const uint32_t collisionType = KeNameHash("KeCollisionResource");
    database.AddRegisterHandler(collisionType, [](void*, uint32_t, void*, uint32_t, void*) {}, 0, 1);
    // Adapts the two-argument Validate to the database's four-argument form; the last two
    // arguments aren't used. The lambda captures nothing, so it can be passed as a plain function
    // pointer.
    database.AddValidateHandler(collisionType, [](const void* payload, uint32_t size, const void*, uint32_t) {
        return KeCollisionResource::Validate(payload, size);
    });
    const uint32_t aiTrackType = KeNameHash(KeAITrackResource::k_TypeName);
    database.AddRegisterHandler(aiTrackType, &KeAITrackResource::RegisterResource, 0, 1);
    database.AddValidateHandler(aiTrackType, &KeAITrackResource::Validate);
    const uint32_t textureType = KeNameHash(KeRenderTexture::k_TypeName);
    database.AddRegisterHandler(textureType, [](void*, uint32_t, void*, uint32_t, void*) {}, 0, 1);
    database.AddValidateHandler(textureType, &KeRenderTexture::ValidateResource);
    // The UI chunks are checked by the UI's own validators and listed below.
    const char* const uiTypes[] = {KeUIResourceStringTable::k_TypeName, KeUIResourceFont::k_TypeName,
                                   KeUIResourceTextureTable::k_TypeName, KeUIResourceLayout::k_TypeName,
                                   KeUIResourceAudio::k_TypeName};
    // Matched to uiTypes by index, so the two lists must keep the same order and length; the loop
    // takes its count from uiTypes alone.
    const KeResourceDatabase::ValidateFunc uiValidators[] = {
        &KeUIResourceStringTable::Validate, &KeUIResourceFont::Validate, &KeUIResourceTextureTable::Validate,
        &KeUIResourceLayout::Validate, &KeUIResourceAudio::Validate};
    for (unsigned int i = 0; i < sizeof(uiTypes) / sizeof(uiTypes[0]); ++i)
    {
        database.AddRegisterHandler(KeNameHash(uiTypes[i]), [](void*, uint32_t, void*, uint32_t, void*) {}, 0, 1);
        database.AddValidateHandler(KeNameHash(uiTypes[i]), uiValidators[i]);
    }
    KeCoreInterlockedS32 done;
    // Both results are checked: the call has to succeed and done must have reached k_DoneLoaded.
    // Otherwise the payloads can't be read as objects, and the walk below must not start.
    if (!database.RegisterData(cpu.m_pData, cpu.m_size, gpu.m_pData, gpu.m_size, &done, 0xFFFFFFF0u, error,
                               sizeof(error)) ||
        done.Get() != KeResourceDatabase::k_DoneLoaded)
    {
        outError = base + ".cpu: " + error;
        return 0;
    }
    offset = 0;
    while (offset < cpu.m_size)
    {
        // The headers are read again because registration updates them: m_fixedUp, tested next,
        // tells whether this chunk was relocated.
        KeResourceChunkHeader h;
        std::memcpy(&h, cpu.m_pData + offset, sizeof(h));
        KeResourceChunkHeader r;
        std::memcpy(&r, cpu.m_pData + offset + h.m_next, sizeof(r));
        void* payload = cpu.m_pData + offset + sizeof(h);
        // A chunk of a known type but another version is skipped by the reader:
        // it still holds raw file words, so it has no object to print.
        if (h.m_fixedUp == 0)
        {
            // The step must be taken here too, or the loop would stay on this chunk for ever.
            offset += h.m_next + r.m_next;
            continue;
        }
        if (h.m_typeId == binaryType)
        {
            const KeResourceBinary* b = static_cast<const KeResourceBinary*>(payload);
            std::fprintf(out, "binary \"%s\": %u bytes\n", b->m_name.GetText() ? b->m_name.GetText() : "",
                         b->GetSize());
        }
        else if (h.m_typeId == excelType)
        {
            const KeResourceExcel* t = static_cast<const KeResourceExcel*>(payload);
            std::fprintf(out, "excel \"%s\": %u sheets\n", t->m_name.GetText() ? t->m_name.GetText() : "",
                         t->GetSheetCount());
            DumpExcel(t, out);
        }
        else if (h.m_typeId == heightType)
        {
            const KeResourceHeightMap* m = static_cast<const KeResourceHeightMap*>(payload);
            // The height range comes from the y of the two bounds, so y is the vertical axis here.
            std::fprintf(out, "heightmap \"%s\": %u x %u, heights %g to %g\n",
                         m->m_name.GetText() ? m->m_name.GetText() : "", m->GetWidth(), m->GetHeight(),
                         double(m->m_lower.y), double(m->m_upper.y));
        }
        else if (h.m_typeId == splineType)
        {
            // The payload is read as KeSplineResource, although the type name and validator come
            // from KeResourceSpline.
            const KeSplineResource* spline = static_cast<const KeSplineResource*>(payload);
            std::fprintf(out, "spline \"%s\": %u points, degree %u, knots", spline->m_name.GetText() ? spline->m_name.GetText() : "",
                         spline->m_count, spline->m_degree);
            // A spline has points + degree + 1 knots: 4 points of degree 3 give 8. An empty spline
            // is tested for separately, because the sum would still be at least 1 and the loop
            // would read a knot.
            for (uint32_t i = 0; spline->m_count && i < spline->m_count + spline->m_degree + 1; ++i)
            {
                std::fprintf(out, " %g", double(spline->m_pKnots[i]));
            }
            std::fprintf(out, "\n");
        }
        else if (h.m_typeId == textureType)
        {
            const KeRenderTexture* t = static_cast<const KeRenderTexture*>(payload);
            std::fprintf(out, "texture \"%s\": %u x %u, format %u, %u levels", t->m_name.GetText(), t->GetWidth(),
                         t->GetHeight(), t->GetFormat(), t->GetMipCount());
            if (!t->m_secondName.IsEmpty())
            {
                std::fprintf(out, ", second name \"%s\"", t->m_secondName.GetText());
            }
            std::fprintf(out, "\n");
        }
        else if (h.m_typeId == aiTrackType)
        {
            const KeAITrackResource* a = static_cast<const KeAITrackResource*>(payload);
            std::fprintf(out, "aitrack \"%s\": %u tracks", a->GetName().GetText(), a->GetTrackCount());
            for (uint32_t i = 0; i < a->GetTrackCount(); ++i)
            {
                std::fprintf(out, ", %u points%s", a->GetTrack(i)->m_uNumPoints, a->GetTrack(i)->m_bClosed ? " closed" : "");
            }
            std::fprintf(out, "\n");
        }
        else if (h.m_typeId == collisionType)
        {
            const KeCollisionResource* c = static_cast<const KeCollisionResource*>(payload);
            std::fprintf(out, "collision \"%s\": type %u", c->m_name.GetData() ? c->m_name.GetData() : "", c->m_type);
            // Printed only when set, so bodies without flags keep a shorter line.
            if (c->m_uBodyFlags)
                std::fprintf(out, ", body flags %u", c->m_uBodyFlags);
            // m_type decides what m_pDescription points at, so the cast must stay inside the
            // matching branch. A type other than mesh or compound is listed by its number alone.
            if (c->m_type == KeCollisionResource::TYPE_MESH)
            {
                const KeCollisionResourceMesh* mesh = static_cast<const KeCollisionResourceMesh*>(c->m_pDescription);
                uint32_t triangles = 0;
                for (uint32_t i = 0; i < mesh->m_sectionCount; ++i)
                {
                    // The sections' leaf counts add up to the triangle total, one leaf standing
                    // for one triangle: sections of 40 and 25 leaves print 65.
                    triangles += mesh->m_ppSections[i]->m_leafCount;
                }
                std::fprintf(out, " (mesh), %u sections, %u triangles, %u materials", mesh->m_sectionCount, triangles,
                             mesh->m_materialCount);
            }
            else if (c->m_type == KeCollisionResource::TYPE_COMPOUND)
            {
                const KeCollisionResourceCompoundDesc* compound =
                    static_cast<const KeCollisionResourceCompoundDesc*>(c->m_pDescription);
                std::fprintf(out, " (compound), %u children", compound->m_childCount);
                for (uint32_t i = 0; i < compound->m_childCount; ++i)
                {
                    // m_pTypes and m_ppDescriptions run in parallel, and the type at i says how to
                    // read the description at i. One sphere child of radius 0.5 prints "1
                    // children, sphere radius 0.500".
                    const void* child = compound->m_ppDescriptions[i];
                    switch (compound->m_pTypes[i])
                    {
                    case KeCollisionResource::CHILD_SPHERE:
                        std::fprintf(out, ", sphere radius %.3f",
                                     static_cast<const KeCollisionResourceSphereDesc*>(child)->m_radius);
                        break;
                    case KeCollisionResource::CHILD_BOX:
                    {
                        // This h hides the chunk header only inside this block; the step at the
                        // end of the loop uses the header again.
                        const float* h = static_cast<const KeCollisionResourceBoxDesc*>(child)->m_halfExtents;
                        std::fprintf(out, ", box half %.3f,%.3f,%.3f", h[0], h[1], h[2]);
                        break;
                    }
                    default:
                        // Other child types are shown by number and their description is left
                        // unread.
                        std::fprintf(out, ", child type %u", compound->m_pTypes[i]);
                        break;
                    }
                }
            }
            std::fprintf(out, "\n");
        }
        else
        {
            // What remains is either a UI chunk or a type without contents to print; the latter
            // still has its line from the first walk.
            DumpUIChunk(database, h.m_typeId, payload, out);
        }
        offset += h.m_next + r.m_next;
    }
    return 1;
}
