// The string tables' format texts as a damaged pack could hold them, filled the
// way the front end and the overlay fill them: the first byte picks one of the
// argument lists the screens pass, the rest is the format's UTF-16 units. A
// format is used only when the run-time check accepts it for that list, so an
// accepted format that reads an argument as another kind (a number taken for
// a text's address) would crash here under the sanitizers.
#include "engine/core/KeStringT.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Every list of argument kinds the screens format with ('u' unsigned, 'd'
// int, 'f' double, 's' text), as the check spells them.
const char* const k_KINDS[] = {"d", "dd", "df", "f", "fds", "fs", "s", "ss", "sss", "u", "uu", "uus"};
constexpr size_t k_KIND_COUNT = sizeof(k_KINDS) / sizeof(k_KINDS[0]);
const unsigned short k_TEXT[] = {'P', 'i', 'n', 'e', 'w', 'o', 'o', 'd', 0};

void Fill(const unsigned short* f, const char* kinds)
{
    KeStringT<unsigned short> out;
    const unsigned int u = 4000000000u;
    const int d = -2147483647 - 1;
    const double x = -1.0e308;
    if (!std::strcmp(kinds, "d"))
        out.Sprintf(f, d);
    else if (!std::strcmp(kinds, "dd"))
        out.Sprintf(f, d, 7);
    else if (!std::strcmp(kinds, "df"))
        out.Sprintf(f, d, x);
    else if (!std::strcmp(kinds, "f"))
        out.Sprintf(f, x);
    else if (!std::strcmp(kinds, "fds"))
        out.Sprintf(f, x, d, k_TEXT);
    else if (!std::strcmp(kinds, "fs"))
        out.Sprintf(f, x, k_TEXT);
    else if (!std::strcmp(kinds, "s"))
        out.Sprintf(f, k_TEXT);
    else if (!std::strcmp(kinds, "ss"))
        out.Sprintf(f, k_TEXT, k_TEXT);
    else if (!std::strcmp(kinds, "sss"))
        out.Sprintf(f, k_TEXT, k_TEXT, k_TEXT);
    else if (!std::strcmp(kinds, "u"))
        out.Sprintf(f, u);
    else if (!std::strcmp(kinds, "uu"))
        out.Sprintf(f, u, 3u);
    else if (!std::strcmp(kinds, "uus"))
        out.Sprintf(f, u, 3u, k_TEXT);
    // The formatter cuts widths and precisions, so a filled text stays short
    // whatever the format asks for.
    if (out.GetLength() > 200 * (1 + KeStringT<unsigned short>::GetLength(f)))
        __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* kinds = k_KINDS[data[0] % k_KIND_COUNT];
    KeStringT<unsigned short> format;
    for (size_t i = 1; i + 1 < size; i += 2)
    {
        unsigned short unit[2] = {(unsigned short)(data[i] | data[i + 1] << 8), 0};
        if (!unit[0])
            break;
        format.IntConcat(unit, 1);
    }
    if (format.IsEmpty() || !GameSaveDataServices::FormatTakes(format, kinds))
        return 0;
    Fill(format.GetText(), kinds);
    return 0;
}
