#include "tools/kepack/KePackUI.h"

#include "engine/ui/KeUIResourceStringTable.h"
#include "tools/kepack/KePackStringTable.h"

namespace KePackUI
{
namespace
{
uint32_t AddStringTable(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                        const std::vector<std::string>& words, const std::string& name, std::string& outError)
{
    std::vector<KeUIResourceStringTable::SourceEntry> entries;
    if (!KePackStringTable::Read(packDir + "/" + words[2], entries, outError))
        return 0;
    std::string error;
    if (!KeUIResourceStringTable::WriteChunk(writer, name.c_str(), entries, error))
    {
        outError = where + error;
        return 0;
    }
    return 1;
}
} // namespace

uint32_t AddEntry(KeResourceChunkWriter& writer, const std::string& where, const std::string& packDir,
                  const std::string&, const std::vector<std::string>& words,
                  const std::map<std::string, std::string>&, const std::string& name, uint32_t& outHandled,
                  std::string& outError)
{
    outHandled = 0;
    const std::string& kind = words[0];
    if (kind == "stringtable")
    {
        outHandled = 1;
        return AddStringTable(writer, where, packDir, words, name, outError);
    }
    return 1;
}
} // namespace KePackUI
