// The one list of the firmware's exception and interrupt handlers. Both substrates build their
// vector table from it: the board's table in flash and the table the virtual core dispatches
// through on the host.
//
// TW_SYSTEM_VECTORS(X) expands X(handlerName, exceptionNumber) for the Cortex-M4 exceptions that
// have a handler (the reset vector is separate: it exists on the board only).
// TW_DEVICE_VECTORS(X) expands X(line) for every device line: the handler is line##_IRQHandler and
// its number line##_IRQn (exception number 16 + line##_IRQn).
#pragma once

// Supplies handler names and numbers as two X-macro lists that generate no code by themselves. The
// user defines a macro, passes its name as X, and gets one expansion per entry, so declarations
// and table slots made from the same list cannot drift apart. Entries here carry their exception
// number explicitly because the numbers have gaps: 7 to 10 and 13 are reserved on the Cortex-M4. A
// table must therefore be filled by number, not by position in the list. Slots 0 and 1, the
// initial stack pointer and the reset vector, have to be supplied separately.
#define TW_SYSTEM_VECTORS(X)                                                                                 \
    X(NMI_Handler, 2)                                                                                        \
    X(HardFault_Handler, 3)                                                                                  \
    X(MemManage_Handler, 4)                                                                                  \
    X(BusFault_Handler, 5)                                                                                   \
    X(UsageFault_Handler, 6)                                                                                 \
    X(SVC_Handler, 11)                                                                                       \
    X(DebugMon_Handler, 12)                                                                                  \
    X(PendSV_Handler, 14)                                                                                    \
    X(SysTick_Handler, 15)

// X must paste its parameter with ## directly: device headers define names such as TIM2 and RCC as
// macros, and handing the parameter to another macro first would expand them. X(TIM2) then yields
// TIM2_IRQHandler and TIM2_IRQn. The list has 90 entries for 91 device slots, as the STM32F4
// numbering jumps from 78 for DCMI to 80 for HASH_RNG; a table needs its own filler for slot 79.
// DMA2D, number 90, gives the highest exception number, 16 + 90 = 106, the last index of a table
// of TW_VECTOR_COUNT entries.
#define TW_DEVICE_VECTORS(X)                                                                                 \
    X(WWDG)                                                                                                  \
    X(PVD)                                                                                                   \
    X(TAMP_STAMP)                                                                                            \
    X(RTC_WKUP)                                                                                              \
    X(FLASH)                                                                                                 \
    X(RCC)                                                                                                   \
    X(EXTI0)                                                                                                 \
    X(EXTI1)                                                                                                 \
    X(EXTI2)                                                                                                 \
    X(EXTI3)                                                                                                 \
    X(EXTI4)                                                                                                 \
    X(DMA1_Stream0)                                                                                          \
    X(DMA1_Stream1)                                                                                          \
    X(DMA1_Stream2)                                                                                          \
    X(DMA1_Stream3)                                                                                          \
    X(DMA1_Stream4)                                                                                          \
    X(DMA1_Stream5)                                                                                          \
    X(DMA1_Stream6)                                                                                          \
    X(ADC)                                                                                                   \
    X(CAN1_TX)                                                                                               \
    X(CAN1_RX0)                                                                                              \
    X(CAN1_RX1)                                                                                              \
    X(CAN1_SCE)                                                                                              \
    X(EXTI9_5)                                                                                               \
    X(TIM1_BRK_TIM9)                                                                                         \
    X(TIM1_UP_TIM10)                                                                                         \
    X(TIM1_TRG_COM_TIM11)                                                                                    \
    X(TIM1_CC)                                                                                               \
    X(TIM2)                                                                                                  \
    X(TIM3)                                                                                                  \
    X(TIM4)                                                                                                  \
    X(I2C1_EV)                                                                                               \
    X(I2C1_ER)                                                                                               \
    X(I2C2_EV)                                                                                               \
    X(I2C2_ER)                                                                                               \
    X(SPI1)                                                                                                  \
    X(SPI2)                                                                                                  \
    X(USART1)                                                                                                \
    X(USART2)                                                                                                \
    X(USART3)                                                                                                \
    X(EXTI15_10)                                                                                             \
    X(RTC_Alarm)                                                                                             \
    X(OTG_FS_WKUP)                                                                                           \
    X(TIM8_BRK_TIM12)                                                                                        \
    X(TIM8_UP_TIM13)                                                                                         \
    X(TIM8_TRG_COM_TIM14)                                                                                    \
    X(TIM8_CC)                                                                                               \
    X(DMA1_Stream7)                                                                                          \
    X(FMC)                                                                                                   \
    X(SDIO)                                                                                                  \
    X(TIM5)                                                                                                  \
    X(SPI3)                                                                                                  \
    X(UART4)                                                                                                 \
    X(UART5)                                                                                                 \
    X(TIM6_DAC)                                                                                              \
    X(TIM7)                                                                                                  \
    X(DMA2_Stream0)                                                                                          \
    X(DMA2_Stream1)                                                                                          \
    X(DMA2_Stream2)                                                                                          \
    X(DMA2_Stream3)                                                                                          \
    X(DMA2_Stream4)                                                                                          \
    X(ETH)                                                                                                   \
    X(ETH_WKUP)                                                                                              \
    X(CAN2_TX)                                                                                               \
    X(CAN2_RX0)                                                                                              \
    X(CAN2_RX1)                                                                                              \
    X(CAN2_SCE)                                                                                              \
    X(OTG_FS)                                                                                                \
    X(DMA2_Stream5)                                                                                          \
    X(DMA2_Stream6)                                                                                          \
    X(DMA2_Stream7)                                                                                          \
    X(USART6)                                                                                                \
    X(I2C3_EV)                                                                                               \
    X(I2C3_ER)                                                                                               \
    X(OTG_HS_EP1_OUT)                                                                                        \
    X(OTG_HS_EP1_IN)                                                                                         \
    X(OTG_HS_WKUP)                                                                                           \
    X(OTG_HS)                                                                                                \
    X(DCMI)                                                                                                  \
    X(HASH_RNG)                                                                                              \
    X(FPU)                                                                                                   \
    X(UART7)                                                                                                 \
    X(UART8)                                                                                                 \
    X(SPI4)                                                                                                  \
    X(SPI5)                                                                                                  \
    X(SPI6)                                                                                                  \
    X(SAI1)                                                                                                  \
    X(LTDC)                                                                                                  \
    X(LTDC_ER)                                                                                               \
    X(DMA2D)

// Number of vector-table entries after the initial stack pointer and the core exceptions.
#define TW_VECTOR_COUNT (16 + 91)
