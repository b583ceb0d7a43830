#include "engine/app/KeAudioStream_WavFile.h"

#include <cstddef>
#include <cstdint>

// Any bytes as a WAV image: the chunk walk and every read must stay inside them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeAudioStream_WavFile reader;
    if (!reader.OpenFromMemory(data, (unsigned int)size))
        return 0;
    unsigned char buffer[8096];
    unsigned int ended = 0;
    for (int i = 0; i < 4 && !ended; ++i)
        reader.ReadData(buffer, sizeof(buffer), ended);
    reader.Reset(1);
    reader.ReadData(buffer, 17, ended);
    return 0;
}
