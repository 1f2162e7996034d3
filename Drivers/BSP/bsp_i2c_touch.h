// Reset and bus-address selection of the GT9xx touch controller, and the driver's busy-wait delay.
// Called from the GUI task during start-up only.
#pragma once

#include <cstdint>

// Counts a volatile counter down from nCount to 0; not calibrated in time.
void Delay(volatile uint32_t nCount);

// Resets the chip with its interrupt line held low, which selects bus address 0xBA, then leaves
// the interrupt line a floating input.
void I2C_ResetChip(void);
void I2C_Touch_Init(void);
