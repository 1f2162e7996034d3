// The model units' entry points, for graphics.cpp.
#pragma once

#include "vboard/graphics.hpp"

namespace vboard
{
void installLtdcModel();
void installDma2dModel();
LtdcStats ltdcModelStats();
Dma2dStats dma2dModelStats();
// The LTDC's share of the SDRAM bus: average bytes per second its scan-out fetches (0 while stopped).
uint64_t ltdcSdramFetchBytesPerSecond();
} // namespace vboard
