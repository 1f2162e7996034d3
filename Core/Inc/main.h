// Board support of the firmware: the start-up order in main(), the clock tree, the plain GPIO pins,
// the touch controller's I2C bus, the HAL time base on TIM4 and the common failure path. Everything
// here runs once, in the reset context, before the kernel starts; the handles stay in use afterwards.
#pragma once

#include "stm32f4xx_hal.h"

// I2C2, the touch controller bus (100 kHz, 7-bit addressing). GUI task only after start-up.
extern I2C_HandleTypeDef hi2c2;
// TIM4, the HAL's 1 ms time base (interrupt priority 0; never calls the kernel).
extern TIM_HandleTypeDef htim4;
// The LCD controller and the DMA2D, owned by the graphics port; their vectors are served here.
extern LTDC_HandleTypeDef hltdc;
extern DMA2D_HandleTypeDef hdma2d;

// Board initialisation failures end up here. It returns at once, so start-up always continues.
void Error_Handler(void);
// 180 MHz SYSCLK from the 25 MHz crystal through the main PLL, buses at /1, /4, /2, and the 9 MHz
// LCD pixel clock from the PLLSAI.
void SystemClock_Config(void);
// Port clocks, the two status pins PD4/PD7 driven high, the push button PA0 as an input.
void MX_GPIO_Init(void);
void MX_I2C2_Init(void);
