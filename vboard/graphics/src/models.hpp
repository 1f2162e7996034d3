// The model units' entry points, for graphics.cpp.
#pragma once

#include "vboard/graphics.hpp"

namespace vboard
{
void installLtdcModel();
void installDma2dModel();
LtdcStats ltdcModelStats();
Dma2dStats dma2dModelStats();
} // namespace vboard
