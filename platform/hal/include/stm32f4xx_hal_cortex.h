// Interrupt controller services of the HAL driver: priority grouping, priorities, enable/disable.
#pragma once

#include "stm32f4xx_hal_def.h"

#ifdef __cplusplus
// Splits each interrupt's priority into pre-emption and sub-priority and switches single
// interrupts on and off; the grouping comes first, because it decides how later priorities are
// encoded.
extern "C"
{
#endif

// AIRCR.PRIGROUP values: group 4 = 4 bits of pre-emption priority, no sub-priority.
#define NVIC_PRIORITYGROUP_0 0x00000007U
// Each step down in value moves one of the four bits to pre-emption: 6 gives 1 bit of pre-emption
// and 3 of sub-priority, so 2 levels with 8 sub-levels each.
#define NVIC_PRIORITYGROUP_1 0x00000006U
#define NVIC_PRIORITYGROUP_2 0x00000005U
#define NVIC_PRIORITYGROUP_3 0x00000004U
#define NVIC_PRIORITYGROUP_4 0x00000003U

    void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
    void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);
    void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);
    void HAL_NVIC_DisableIRQ(IRQn_Type IRQn);
    uint32_t HAL_NVIC_GetPriorityGrouping(void);
    void HAL_NVIC_GetPriority(IRQn_Type IRQn, uint32_t PriorityGroup, uint32_t* pPreemptPriority,
                              uint32_t* pSubPriority);
    uint32_t HAL_NVIC_GetPendingIRQ(IRQn_Type IRQn);
    void HAL_NVIC_SetPendingIRQ(IRQn_Type IRQn);
    void HAL_NVIC_ClearPendingIRQ(IRQn_Type IRQn);
    uint32_t HAL_NVIC_GetActive(IRQn_Type IRQn);
    uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb);

#ifdef __cplusplus
}
#endif
