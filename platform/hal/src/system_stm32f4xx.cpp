// Device-layer clock variable and prescaler tables.
#include "stm32f4xx.h"
#include "stm32f4xx_hal_conf.h"

uint32_t SystemCoreClock = 16000000U; // HSI after reset
const uint8_t AHBPrescTable[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
const uint8_t APBPrescTable[8] = {0, 0, 0, 0, 1, 2, 3, 4};

// Nothing to do before main: the clock tree is set up by the board code through the RCC driver,
// and the vector table stays where the start-up code put it.
void SystemInit(void) {}

void SystemCoreClockUpdate(void)
{
    uint32_t sysclk = HSI_VALUE;
    switch (RCC->CFGR & RCC_CFGR_SWS)
    {
    case RCC_CFGR_SWS_HSE:
        sysclk = HSE_VALUE;
        break;
    case RCC_CFGR_SWS_PLL:
    {
        const uint32_t pllcfgr = RCC->PLLCFGR;
        const uint32_t m = (pllcfgr & RCC_PLLCFGR_PLLM) >> RCC_PLLCFGR_PLLM_Pos;
        const uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN) >> RCC_PLLCFGR_PLLN_Pos;
        const uint32_t p = (((pllcfgr & RCC_PLLCFGR_PLLP) >> RCC_PLLCFGR_PLLP_Pos) + 1U) * 2U;
        const uint32_t input = (pllcfgr & RCC_PLLCFGR_PLLSRC) != 0U ? HSE_VALUE : HSI_VALUE;
        sysclk = (m == 0U) ? 0U : static_cast<uint32_t>((static_cast<uint64_t>(input) * n / m) / p);
        break;
    }
    default:
        break;
    }
    SystemCoreClock = sysclk >> AHBPrescTable[(RCC->CFGR & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos];
}
