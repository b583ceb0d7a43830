// kepack: the pack compiler.
//   kepack hash TEXT                 prints KeNameHash(TEXT) (and the folded lookup hash)
//   kepack build PACK_DIR OUT_DIR    compiles PACK_DIR/pack.txt into OUT_DIR/<pack>.cpu/.gpu
//   kepack build PACK_DIR OUT_DIR MANIFEST
//                                    compiles PACK_DIR/MANIFEST ("game.txt") into OUT_DIR/game.cpu/.gpu
//   kepack dump FILE.res             lists every chunk and every table
//   kepack blob SHADER_DIR OUT.cpp NAME...
//                                    writes the named shaders as compiled-in containers (C++ source)
// Exit status 0 on success, 1 on an error (printed as file:line: message).
#include "engine/core/KeNameHash.h"
#include "tools/kepack/KePackBuilder.h"
#include "tools/kepack/KePackDump.h"
#include "tools/kepack/KePackShader.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char k_HELP[] =
    "usage: kepack COMMAND ...\n"
    "commands:\n"
    "  hash TEXT                    prints the name hash of TEXT and the hash of its\n"
    "                               lower-case form, as packs look names up\n"
    "  build PACK_DIR OUT_DIR [MANIFEST]\n"
    "                               compiles PACK_DIR/MANIFEST (default pack.txt) into\n"
    "                               OUT_DIR/<pack>.cpu and OUT_DIR/<pack>.gpu\n"
    "  dump FILE.cpu                lists every chunk and every table of a built pack\n"
    "  blob SHADER_DIR OUT.cpp NAME...\n"
    "                               writes the named shaders as compiled-in containers\n"
    "                               (a C++ source)\n"
    "options:\n"
    "  --help, -h                   prints this help\n"
    "exit status: 0 done, 1 an error (printed as file:line: message), 2 a usage error\n"
    "example:\n"
    "  kepack build data/yard build/release/data && kepack dump build/release/data/yard.cpu\n";

int Usage()
{
    std::fputs(k_HELP, stderr);
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h")
    {
        std::fputs(k_HELP, stdout);
        return 0;
    }
    if (command == "hash" && argc == 3)
    {
        std::printf("0x%08x\n", KeNameHash(argv[2]));
        return 0;
    }
    if (command == "build" && (argc == 4 || argc == 5))
    {
        std::string error;
        if (!KePackBuilder::Build(argv[2], argv[3], error, argc == 5 ? argv[4] : "pack.txt"))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "blob" && argc >= 5)
    {
        std::string error;
        if (!KePackShader::WriteBlobSource(argv[2], std::vector<std::string>(argv + 4, argv + argc), argv[3], error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "dump" && argc == 3)
    {
        std::string error;
        if (!KePackDump::Dump(argv[2], stdout, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
