/*
 * Brings up the external SDRAM and then the LCD controller that shows pixels from it, and supplies
 * the callbacks through which the HAL library turns on clocks, pins and interrupts. HAL_SDRAM_Init
 * and HAL_LTDC_Init call their MspInit callbacks from inside, so hltdc must name its peripheral
 * before the HAL sees it. The memory has to answer before the display layer is enabled, because
 * the controller then reads it continuously. The DMA2D callbacks at the end come into play later,
 * when STM32F4DMA::initialize hands its own handle to the HAL.
 */
#include "HW_Init.hpp"

#include "PanelTiming.hpp"
#include "main.h"
#include "tw/hal/GPIO.hpp"

SDRAM_HandleTypeDef hsdram1;
FMC_SDRAM_CommandTypeDef Command;
LTDC_HandleTypeDef hltdc;

namespace
{
constexpr uint32_t SDRAM_TIMEOUT = 0xFFFF;
// Burst length 1, sequential, CAS latency 3, standard operation, single-location write burst.
constexpr uint32_t SDRAM_MODE_REGISTER = 0x230;
// (1386 + 20) SDRAM clocks at 90 MHz: a refresh request every 15.6 us.
constexpr uint32_t SDRAM_REFRESH_COUNT = 1386;

// BoardConfiguration.cpp holds the same address and the 800 x 480 size in constants of its own, so
// a change on one side needs the same change on the other.
constexpr uint32_t FRAME_BUFFER_START = panel_timing::kFrameBufferStart;
constexpr uint32_t PANEL_WIDTH = panel_timing::kWidth;
constexpr uint32_t PANEL_HEIGHT = panel_timing::kHeight;

void sendSdramCommand(uint32_t mode, uint32_t autoRefreshNumber, uint32_t modeRegister)
{
    // Every field of the shared Command is rewritten on each call, so nothing carries over from
    // the previous command. The target must stay the bank that MX_FMC_Init configures.
    Command.CommandMode = mode;
    Command.CommandTarget = FMC_SDRAM_CMD_TARGET_BANK2;
    Command.AutoRefreshNumber = autoRefreshNumber;
    Command.ModeRegisterDefinition = modeRegister;
    (void)HAL_SDRAM_SendCommand(&hsdram1, &Command, SDRAM_TIMEOUT);
}

void initPins(GPIO_TypeDef* port, uint32_t pins, uint32_t speed, uint32_t alternate)
{
    GPIO_InitTypeDef GPIO_InitStruct = {};
    GPIO_InitStruct.Pin = pins;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = speed;
    GPIO_InitStruct.Alternate = alternate;
    HAL_GPIO_Init(port, &GPIO_InitStruct);
}

// The LCD controller's pins, in the order they are configured and returned to reset.
struct LcdPins
{
    GPIO_TypeDef* port;
    uint32_t pins;
    uint32_t alternate;
};

void forEachLcdPinGroup(void (*fn)(const LcdPins&))
{
    // Ports G and B appear twice because some of their pins reach the LCD controller through AF9
    // and others through AF14, and one initPins call sets a single alternate function. None of
    // these pins is also set up by HAL_FMC_MspInit; an added pin must keep that so, or the LCD
    // de-init would cut an SDRAM line.
    const LcdPins groups[] = {
        {GPIOE, GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_6, GPIO_AF14_LTDC},
        {GPIOI, GPIO_PIN_0 | GPIO_PIN_2 | GPIO_PIN_4 | GPIO_PIN_9 | GPIO_PIN_10, GPIO_AF14_LTDC},
        {GPIOF, GPIO_PIN_10, GPIO_AF14_LTDC},
        {GPIOH, GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_8 | GPIO_PIN_13 | GPIO_PIN_15, GPIO_AF14_LTDC},
        {GPIOA, GPIO_PIN_3 | GPIO_PIN_11 | GPIO_PIN_12, GPIO_AF14_LTDC},
        {GPIOB, GPIO_PIN_0 | GPIO_PIN_1, GPIO_AF9_LTDC},
        {GPIOG, GPIO_PIN_6 | GPIO_PIN_7 | GPIO_PIN_11 | GPIO_PIN_12, GPIO_AF14_LTDC},
        {GPIOC, GPIO_PIN_7, GPIO_AF14_LTDC},
        {GPIOD, GPIO_PIN_6, GPIO_AF14_LTDC},
        {GPIOG, GPIO_PIN_10, GPIO_AF9_LTDC},
        {GPIOB, GPIO_PIN_8 | GPIO_PIN_9, GPIO_AF14_LTDC},
    };
    for (const LcdPins& g : groups)
    {
        fn(g);
    }
}
} // namespace

// Set on the first pass through HAL_FMC_MspInit and not cleared afterwards, so a repeated SDRAM
// init leaves the running bus alone.
uint32_t FMC_Initialized = 0;

void HAL_FMC_MspInit(void)
{
    if (FMC_Initialized != 0)
    {
        return;
    }
    FMC_Initialized = 1;
    __HAL_RCC_FMC_CLK_ENABLE();

    // Address, data, bank select, control and clock lines of the SDRAM.
    const uint32_t speed = GPIO_SPEED_FREQ_VERY_HIGH;
    initPins(GPIOF,
             GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_3 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_11 |
                 GPIO_PIN_12 | GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15,
             speed, GPIO_AF12_FMC);
    initPins(GPIOC, GPIO_PIN_0, speed, GPIO_AF12_FMC);
    initPins(GPIOG, GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_2 | GPIO_PIN_4 | GPIO_PIN_5 | GPIO_PIN_8 | GPIO_PIN_15,
             speed, GPIO_AF12_FMC);
    initPins(GPIOE,
             GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_7 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_11 |
                 GPIO_PIN_12 | GPIO_PIN_13 | GPIO_PIN_14 | GPIO_PIN_15,
             speed, GPIO_AF12_FMC);
    initPins(GPIOH, GPIO_PIN_6 | GPIO_PIN_7, speed, GPIO_AF12_FMC);
    initPins(GPIOD,
             GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10 | GPIO_PIN_14 | GPIO_PIN_15,
             speed, GPIO_AF12_FMC);
}

void GRAPHICS_HW_Init(void)
{
    MX_FMC_Init();
    MX_SDRAM_InitEx();
    MX_LCD_Init();
    tw::GPIO::init();
}

void MX_FMC_Init(void)
{
    FMC_SDRAM_TimingTypeDef SdramTiming = {};

    hsdram1.Instance = FMC_SDRAM_DEVICE;
    // Bank 2 (0xD0000000): 8 column and 13 row bits, 16-bit bus, 4 internal banks = 16 MiB.
    hsdram1.Init.SDBank = FMC_SDRAM_BANK2;
    hsdram1.Init.ColumnBitsNumber = FMC_SDRAM_COLUMN_BITS_NUM_8;
    hsdram1.Init.RowBitsNumber = FMC_SDRAM_ROW_BITS_NUM_13;
    hsdram1.Init.MemoryDataWidth = FMC_SDRAM_MEM_BUS_WIDTH_16;
    hsdram1.Init.InternalBankNumber = FMC_SDRAM_INTERN_BANKS_NUM_4;
    // The controller and the memory must agree on the latency: bits 4 to 6 of SDRAM_MODE_REGISTER
    // (0x230) hold the same 3. Change both together, or reads are sampled in the wrong cycle.
    hsdram1.Init.CASLatency = FMC_SDRAM_CAS_LATENCY_3;
    hsdram1.Init.WriteProtection = FMC_SDRAM_WRITE_PROTECTION_DISABLE;
    hsdram1.Init.SDClockPeriod = FMC_SDRAM_CLOCK_PERIOD_2; // HCLK / 2 = 90 MHz
    hsdram1.Init.ReadBurst = FMC_SDRAM_RBURST_DISABLE;
    hsdram1.Init.ReadPipeDelay = FMC_SDRAM_RPIPE_DELAY_1;

    // In SDRAM clock cycles.
    SdramTiming.LoadToActiveDelay = 2;
    // One cycle at 90 MHz is 11.1 ns, so 7 cycles are about 78 ns and 5 are about 56 ns. Another
    // HCLK or divider means recalculating these counts and SDRAM_REFRESH_COUNT.
    SdramTiming.ExitSelfRefreshDelay = 7;
    SdramTiming.SelfRefreshTime = 4;
    SdramTiming.RowCycleDelay = 5;
    SdramTiming.WriteRecoveryTime = 3;
    SdramTiming.RPDelay = 2;
    SdramTiming.RCDDelay = 2;

    if (HAL_SDRAM_Init(&hsdram1, &SdramTiming) != HAL_OK)
    {
        Error_Handler();
    }
}

void MX_SDRAM_InitEx(void)
{
    sendSdramCommand(FMC_SDRAM_CMD_CLK_ENABLE, 1, 0);
    // The memory needs at least 100 us of stable clock before the first real command.
    HAL_Delay(1);
    // Precharging closes all rows, which auto-refresh requires. The mode register follows the
    // refresh cycles, and periodic refresh starts last, once the memory is configured.
    sendSdramCommand(FMC_SDRAM_CMD_PALL, 1, 0);
    sendSdramCommand(FMC_SDRAM_CMD_AUTOREFRESH_MODE, 4, 0);
    sendSdramCommand(FMC_SDRAM_CMD_LOAD_MODE, 1, SDRAM_MODE_REGISTER);
    (void)HAL_SDRAM_ProgramRefreshRate(&hsdram1, SDRAM_REFRESH_COUNT);
}

void MX_LCD_Init(void)
{
    LTDC_LayerCfgTypeDef pLayerCfg = {};

    // The instance is set first so that the low-level de-init recognises its peripheral.
    hltdc.Instance = LTDC;
    (void)HAL_LTDC_DeInit(&hltdc);

    // The de-init has put the handle back in its reset state, so HAL_LTDC_Init calls
    // HAL_LTDC_MspInit again and restores the clock, pins and interrupts just removed.
    panel_timing::configure(hltdc.Init);
    hltdc.Init.Backcolor.Blue = 0;
    hltdc.Init.Backcolor.Green = 0;
    hltdc.Init.Backcolor.Red = 0;
    if (HAL_LTDC_Init(&hltdc) != HAL_OK)
    {
        Error_Handler();
    }

    pLayerCfg.WindowX0 = 0;
    // Window edges are in panel coordinates and the HAL adds the back porch: columns 0 to 800
    // become controller positions 47 to 846, which is 800 pixels.
    pLayerCfg.WindowX1 = PANEL_WIDTH;
    pLayerCfg.WindowY0 = 0;
    pLayerCfg.WindowY1 = PANEL_HEIGHT;
    pLayerCfg.PixelFormat = LTDC_PIXEL_FORMAT_RGB888;
    pLayerCfg.Alpha = 255;
    pLayerCfg.Alpha0 = 255;
    // The layer is weighted by the constant alpha and what lies behind it by one minus that alpha;
    // with 255 the layer is fully opaque.
    pLayerCfg.BlendingFactor1 = LTDC_BLENDING_FACTOR1_CA;
    pLayerCfg.BlendingFactor2 = LTDC_BLENDING_FACTOR2_CA;
    // One frame takes 800 x 480 x 3 = 1,152,000 bytes (0x119400), which is why the engine's second
    // buffer begins at 0xD0119400.
    pLayerCfg.FBStartAdress = FRAME_BUFFER_START;
    pLayerCfg.ImageWidth = PANEL_WIDTH;
    pLayerCfg.ImageHeight = PANEL_HEIGHT;
    pLayerCfg.Backcolor.Blue = 0;
    pLayerCfg.Backcolor.Green = 0;
    pLayerCfg.Backcolor.Red = 0;
    if (HAL_LTDC_ConfigLayer(&hltdc, &pLayerCfg, 0) != HAL_OK)
    {
        Error_Handler();
    }

    (void)HAL_LTDC_SetPitch(&hltdc, PANEL_WIDTH, 0);
}

void HAL_SDRAM_MspInit(SDRAM_HandleTypeDef* hsdram)
{
    (void)hsdram;
    HAL_FMC_MspInit();
}

void HAL_LTDC_MspInit(LTDC_HandleTypeDef* ltdcHandle)
{
    if (ltdcHandle->Instance != LTDC)
    {
        return;
    }
    __HAL_RCC_LTDC_CLK_ENABLE();

    __HAL_RCC_GPIOE_CLK_ENABLE();
    __HAL_RCC_GPIOI_CLK_ENABLE();
    __HAL_RCC_GPIOF_CLK_ENABLE();
    __HAL_RCC_GPIOH_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_GPIOG_CLK_ENABLE();
    __HAL_RCC_GPIOC_CLK_ENABLE();
    __HAL_RCC_GPIOD_CLK_ENABLE();

    forEachLcdPinGroup([](const LcdPins& g) { initPins(g.port, g.pins, GPIO_SPEED_FREQ_LOW, g.alternate); });

    // Raised to 9 for the line interrupt once the engine configures its interrupts.
    HAL_NVIC_SetPriority(LTDC_IRQn, 5, 0);
    HAL_NVIC_EnableIRQ(LTDC_IRQn);
    HAL_NVIC_SetPriority(LTDC_ER_IRQn, 5, 0);
    HAL_NVIC_EnableIRQ(LTDC_ER_IRQn);
}

void HAL_LTDC_MspDeInit(LTDC_HandleTypeDef* ltdcHandle)
{
    if (ltdcHandle->Instance != LTDC)
    {
        return;
    }
    __HAL_RCC_LTDC_CLK_DISABLE();

    // The port clocks stay on, since C, D, E, F, G and H also carry SDRAM lines.
    forEachLcdPinGroup([](const LcdPins& g) { HAL_GPIO_DeInit(g.port, g.pins); });

    HAL_NVIC_DisableIRQ(LTDC_IRQn);
    HAL_NVIC_DisableIRQ(LTDC_ER_IRQn);
}

void HAL_DMA2D_MspInit(DMA2D_HandleTypeDef* dma2dHandle)
{
    if (dma2dHandle->Instance != DMA2D)
    {
        return;
    }
    __HAL_RCC_DMA2D_CLK_ENABLE();
    // Raised to 9 once the engine configures its interrupts.
    HAL_NVIC_SetPriority(DMA2D_IRQn, 5, 0);
    HAL_NVIC_EnableIRQ(DMA2D_IRQn);
}

void HAL_DMA2D_MspDeInit(DMA2D_HandleTypeDef* dma2dHandle)
{
    // Reached from the STM32F4DMA destructor through HAL_DMA2D_DeInit.
    if (dma2dHandle->Instance != DMA2D)
    {
        return;
    }
    __HAL_RCC_DMA2D_CLK_DISABLE();
    HAL_NVIC_DisableIRQ(DMA2D_IRQn);
}
