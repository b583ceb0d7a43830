#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A pack folder of a few small sound sources, made once per fuzzing process, for
// the targets whose functions read their sources from a folder. Left in place at
// exit: libFuzzer ends the process without running destructors.
inline const std::string& KePackFuzzFolder()
{
    static const std::string s_folder = [] {
        std::string root = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        root += "/kepackfuzzXXXXXX";
        const char* made = ::mkdtemp(root.data());
        const std::string pack = std::string(made ? made : "/tmp") + "/demo";
        std::filesystem::create_directories(pack);
        std::filesystem::create_directories(std::string(made ? made : "/tmp") + "/shaders");
        auto put = [&](const char* name, const char* text) { std::ofstream(pack + "/" + name) << text; };
        put("table.csv", "name,value:int,scale\nalpha,1,0.5\nbeta,2,1.5\n");
        put("notes.txt", "hello");
        put("bend.txt", "degree 1\npoint 0 0 0\npoint 1 0 0\npoint 2 0 1\n");
        put("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
        put("decl.txt", "element 0 0 float 3 position\n");
        put("verts.txt", "0 0 0 1 0 0 0 1 0\n");
        put("index.txt", "0 1 2\n");
        put("flat.vert", "void main() {}\n");
        put("flat.frag", "void main() {}\n");
        put("flat.shd", "vertex flat.vert\nfragment flat.frag\nattribute position 0\n");
        put("flat.mat", "pass flat\n");
        return pack;
    }();
    return s_folder;
}
