// UI sound chunks: sound records and their names, and WAV bytes that the
// streams read.
#include "engine/resource/KeResourceBinary.h"
#include "engine/ui/KeUIResourceAudio.h"
#include "fuzz/engine/ui/KeUIFuzzDriver.h"

// Builds the seed pack for the shared driver, which caches it, patches or replaces it with the
// fuzz bytes, registers the result and triggers "click" if it loads.
void KeUIFuzz::WriteSoundPack(KeResourceChunkWriter& writer)
{
    // The RIFF size is 40 because the array holds 48 bytes and the first 8 are not counted.
    static const uint8_t wav[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                  1,   0,   1,   0,   0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
                                  'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0};
    KeResourceBinary::WriteChunk(writer, "fuzz.binary.click.wav", wav, sizeof(wav));
    std::string error;
    // The second sound names a binary that is not written to this pack.
    KeUIResourceAudio::WriteChunk(writer, "fuzz.uisound.s",
                                  {{"click", "fuzz.binary.click.wav", 3}, {"0x00000077", "fuzz.binary.none", 2}}, error);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KeUIFuzz::Run(data, size);
}
