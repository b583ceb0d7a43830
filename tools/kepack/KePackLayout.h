#pragma once

#include "engine/ui/KeUIResourceLayout.h"

#include <cstdint>
#include <string>

// Reads a layout source: one node a line, nesting by indentation (two spaces
// a level, the first node is the root), '#' comments. A line is the type name
// followed by key=value words (a value in double quotes may hold spaces):
//   name= texture= text= font=            the node's strings
//   pos=X,Y size=W,H scale=X,Y pivot=X,Y  canvas units
//   rotation=DEG sizefromtexture=0|1 keepaspect=0|1
//   pivotmode=X,Y (0 zero, 1 half, 2 full, 3 explicit)
//   colour=R,G,B,A (0..255)
//   align=left|centre|right|justify valign=top|middle|bottom
// Any other key is a free property, kept with its value for the control.
namespace KePackLayout
{
// Returns 1, or 0 with "file:line: message" in outError.
uint32_t Read(const std::string& path, KeUIResourceLayout::SourceNode& outRoot, std::string& outError);
} // namespace KePackLayout
