// Bring-up of the graphics hardware before the GUI engine is configured: the FMC with the external
// SDRAM that holds the frame buffers (16 MiB at 0xD0000000), its power-up command sequence, and the
// LCD controller with the panel timing and one RGB888 layer scanning 0xD0000000. Reset context only.
#pragma once

#include "stm32f4xx_hal.h"

extern SDRAM_HandleTypeDef hsdram1;
extern LTDC_HandleTypeDef hltdc;

// MX_FMC_Init, MX_SDRAM_InitEx, MX_LCD_Init, then the engine's debug-signal pins (GPIO::init).
void GRAPHICS_HW_Init(void);
void MX_FMC_Init(void);
void MX_SDRAM_InitEx(void);
void MX_LCD_Init(void);

// Low-level init of the memory controller: clock and pins. Runs once; later calls do nothing.
void HAL_FMC_MspInit(void);
