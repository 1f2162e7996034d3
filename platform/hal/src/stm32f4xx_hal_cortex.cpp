// Interrupt controller services: thin layer over the CMSIS core functions.
#include "stm32f4xx_hal.h"

// Forwards interrupt priority, enable, pending and active requests to the CMSIS core functions and
// keeps no state of its own. The grouping has to be set before the priorities, since each priority
// is encoded under the grouping in force at that moment.
extern "C"
{

    void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
    {
        NVIC_SetPriorityGrouping(PriorityGroup);
    }

    void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority)
    {
        NVIC_SetPriority(IRQn, NVIC_EncodePriority(NVIC_GetPriorityGrouping(), PreemptPriority, SubPriority));
    }

    void HAL_NVIC_EnableIRQ(IRQn_Type IRQn)
    {
        NVIC_EnableIRQ(IRQn);
    }

    void HAL_NVIC_DisableIRQ(IRQn_Type IRQn)
    {
        NVIC_DisableIRQ(IRQn);
    }

    uint32_t HAL_NVIC_GetPriorityGrouping(void)
    {
        return NVIC_GetPriorityGrouping();
    }

    void HAL_NVIC_GetPriority(IRQn_Type IRQn, uint32_t PriorityGroup, uint32_t* pPreemptPriority,
                              uint32_t* pSubPriority)
    {
        // Splits the value by the caller's PriorityGroup, not the current one; another group than
        // the one used for encoding gives different parts.
        NVIC_DecodePriority(NVIC_GetPriority(IRQn), PriorityGroup, pPreemptPriority, pSubPriority);
    }

    uint32_t HAL_NVIC_GetPendingIRQ(IRQn_Type IRQn)
    {
        return NVIC_GetPendingIRQ(IRQn);
    }

    void HAL_NVIC_SetPendingIRQ(IRQn_Type IRQn)
    {
        NVIC_SetPendingIRQ(IRQn);
    }

    void HAL_NVIC_ClearPendingIRQ(IRQn_Type IRQn)
    {
        NVIC_ClearPendingIRQ(IRQn);
    }

    uint32_t HAL_NVIC_GetActive(IRQn_Type IRQn)
    {
        return NVIC_GetActive(IRQn);
    }

    uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb)
    {
        // Returns 0 on success and 1 when TicksNumb does not fit the 24-bit reload register.
        return SysTick_Config(TicksNumb);
    }

} // extern "C"
