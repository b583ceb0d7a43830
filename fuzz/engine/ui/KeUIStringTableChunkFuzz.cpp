// String table chunks: bounds, terminators and sorted unique language hashes.
#include "engine/ui/KeUIResourceStringTable.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"

// Seeds the shared driver with a two-entry string table. The driver compares the length of
// "caption" before and after a refused pack.
void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter& writer)
{
    KeUIResourceStringTable::SourceEntry caption;
    caption.m_id = "caption";
    caption.m_texts = {{KeNameHash("en"), {'G', 'o'}}, {KeNameHash("ru"), {0x414, 0x430}}};
    KeUIResourceStringTable::SourceEntry other;
    // This entry has no texts, so the seed also covers an empty one.
    other.m_id = "0x00001234";
    std::string error;
    KeUIResourceStringTable::WriteChunk(writer, "fuzz.stringtable.t", {caption, other}, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KeUIFuzz::Run(data, size);
}
