// I2C master driver (polling). The flag sequences follow the peripheral's master transmitter and
// receiver procedures: SB is cleared by reading SR1 and writing the address to DR, ADDR by reading
// SR1 then SR2; the last bytes of a reception are closed with ACK, POS and STOP set at the points
// the procedure gives for 1, 2 and 3 remaining bytes. A transfer that succeeds returns only once
// its STOP condition has been generated.
#include "stm32f4xx_hal.h"

#include "hal_wait.h"

namespace
{
constexpr uint32_t kMinPclkStandard = 2000000U;
constexpr uint32_t kMinPclkFast = 4000000U;
constexpr uint32_t kStandardModeMax = 100000U;
constexpr uint32_t kNoOptionFrame = 0xFFFF0000U;

enum class Reg
{
    SR1,
    SR2
};

bool flagSet(I2C_TypeDef* i2c, Reg reg, uint32_t flag)
{
    return ((reg == Reg::SR1 ? static_cast<uint32_t>(i2c->SR1) : static_cast<uint32_t>(i2c->SR2)) & flag) !=
           0U;
}

// Ends a transfer without a result: the handle is free again.
void release(I2C_HandleTypeDef* hi2c, uint32_t error)
{
    hi2c->PreviousState = 0U;
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Mode = HAL_I2C_MODE_NONE;
    hi2c->ErrorCode |= error;
    __HAL_UNLOCK(hi2c);
}

bool timedOut(uint32_t tickstart, uint32_t timeout)
{
    return timeout != HAL_MAX_DELAY && (timeout == 0U || (HAL_GetTick() - tickstart) > timeout);
}

// Bus faults during a transfer end it at once. After a lost arbitration the peripheral is a slave
// and none of the flags a master waits for will come (waiting would take the whole time-out on
// every retry); after a bus error the slave has dropped the transaction, so the data read or written
// since is not what was asked for. The bus is left to the other master, or released with a STOP.
bool busFault(I2C_HandleTypeDef* hi2c)
{
    I2C_TypeDef* i2c = hi2c->Instance;
    if (flagSet(i2c, Reg::SR1, I2C_SR1_ARLO))
    {
        i2c->SR1 = ~I2C_SR1_ARLO;
        release(hi2c, HAL_I2C_ERROR_ARLO);
        return true;
    }
    if (flagSet(i2c, Reg::SR1, I2C_SR1_BERR))
    {
        // The bytes after the error were not acknowledged either.
        i2c->SR1 = ~(I2C_SR1_BERR | I2C_SR1_AF);
        i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
        release(hi2c, HAL_I2C_ERROR_BERR);
        return true;
    }
    return false;
}

// Polls until done() holds. Once a transfer is under way a bus fault ends it (HAL_ERROR) before
// anything else is looked at; failed() is asked on every turn that is not done: when it returns
// true it has ended the transfer itself (HAL_ERROR); a time-out releases the handle (HAL_TIMEOUT).
template <typename Done, typename Failed>
HAL_StatusTypeDef pollUntil(I2C_HandleTypeDef* hi2c, Done done, Failed failed, uint32_t timeout,
                            uint32_t tickstart)
{
    for (;;)
    {
        if (hi2c->State != HAL_I2C_STATE_READY && busFault(hi2c))
        {
            return HAL_ERROR;
        }
        if (done())
        {
            break;
        }
        if (failed())
        {
            return HAL_ERROR;
        }
        if (timedOut(tickstart, timeout))
        {
            // A transfer given up on still asks for its STOP: once the slave lets go of the bus the
            // peripheral ends the transfer, and the bus is free for the next one instead of held.
            if (hi2c->State == HAL_I2C_STATE_BUSY_TX || hi2c->State == HAL_I2C_STATE_BUSY_RX)
            {
                hi2c->Instance->CR1 = hi2c->Instance->CR1 | I2C_CR1_STOP;
            }
            release(hi2c, HAL_I2C_ERROR_TIMEOUT);
            return HAL_TIMEOUT;
        }
        tw_hal::pollWait();
    }
    return HAL_OK;
}

bool neverFails()
{
    return false;
}

HAL_StatusTypeDef waitFlag(I2C_HandleTypeDef* hi2c, Reg reg, uint32_t flag, bool set, uint32_t timeout,
                           uint32_t tickstart)
{
    return pollUntil(
        hi2c, [hi2c, reg, flag, set] { return flagSet(hi2c->Instance, reg, flag) == set; }, neverFails,
        timeout, tickstart);
}

// A data byte was not acknowledged: clear AF and end the transfer with HAL_I2C_ERROR_AF.
bool acknowledgeFailed(I2C_HandleTypeDef* hi2c)
{
    if (!flagSet(hi2c->Instance, Reg::SR1, I2C_SR1_AF))
    {
        return false;
    }
    hi2c->Instance->SR1 = ~I2C_SR1_AF;
    release(hi2c, HAL_I2C_ERROR_AF);
    return true;
}

// Waits for a data-phase flag, failing early when the slave answers NACK.
HAL_StatusTypeDef waitDataFlag(I2C_HandleTypeDef* hi2c, uint32_t flag, uint32_t timeout, uint32_t tickstart)
{
    return pollUntil(
        hi2c, [hi2c, flag] { return flagSet(hi2c->Instance, Reg::SR1, flag); },
        [hi2c] { return acknowledgeFailed(hi2c); }, timeout, tickstart);
}

// Waits for the address to be acknowledged. A NACK ends the transfer with a STOP and HAL_ERROR.
HAL_StatusTypeDef waitAddress(I2C_HandleTypeDef* hi2c, uint32_t timeout, uint32_t tickstart)
{
    return pollUntil(
        hi2c, [hi2c] { return flagSet(hi2c->Instance, Reg::SR1, I2C_SR1_ADDR); },
        [hi2c]
        {
            if (!flagSet(hi2c->Instance, Reg::SR1, I2C_SR1_AF))
            {
                return false;
            }
            hi2c->Instance->CR1 = hi2c->Instance->CR1 | I2C_CR1_STOP;
            hi2c->Instance->SR1 = ~I2C_SR1_AF;
            release(hi2c, HAL_I2C_ERROR_AF);
            return true;
        },
        timeout, tickstart);
}

void clearAddrFlag(I2C_TypeDef* i2c)
{
    volatile uint32_t tmp = i2c->SR1;
    tmp = i2c->SR2;
    (void)tmp;
}

// START, then the address byte with the direction bit, then wait for its acknowledge.
HAL_StatusTypeDef requestMaster(I2C_HandleTypeDef* hi2c, uint16_t devAddress, bool read, uint32_t timeout,
                                uint32_t tickstart)
{
    I2C_TypeDef* i2c = hi2c->Instance;
    if (read)
    {
        i2c->CR1 = i2c->CR1 | I2C_CR1_ACK;
    }
    i2c->CR1 = i2c->CR1 | I2C_CR1_START;
    if (waitFlag(hi2c, Reg::SR1, I2C_SR1_SB, true, timeout, tickstart) != HAL_OK)
    {
        return HAL_TIMEOUT;
    }
    i2c->DR =
        read ? (static_cast<uint32_t>(devAddress) | 0x01U) : (static_cast<uint32_t>(devAddress) & 0xFEU);
    return waitAddress(hi2c, timeout, tickstart);
}

// Common entry of both directions: HAL_BUSY unless the handle is free and the bus idle; then the
// slave is addressed in the direction the state names.
HAL_StatusTypeDef begin(I2C_HandleTypeDef* hi2c, HAL_I2C_StateTypeDef state, uint16_t devAddress,
                        uint8_t* pData, uint16_t size, uint32_t timeout, uint32_t tickstart)
{
    if (hi2c->State != HAL_I2C_STATE_READY)
    {
        return HAL_BUSY;
    }
    if (waitFlag(hi2c, Reg::SR2, I2C_SR2_BUSY, false, I2C_TIMEOUT_BUSY_FLAG, tickstart) != HAL_OK)
    {
        return HAL_BUSY;
    }
    __HAL_LOCK(hi2c);
    I2C_TypeDef* i2c = hi2c->Instance;
    if ((i2c->CR1 & I2C_CR1_PE) == 0U)
    {
        i2c->CR1 = i2c->CR1 | I2C_CR1_PE;
    }
    i2c->CR1 = i2c->CR1 & ~I2C_CR1_POS;
    hi2c->State = state;
    hi2c->Mode = HAL_I2C_MODE_MASTER;
    hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
    hi2c->pBuffPtr = pData;
    hi2c->XferCount = size;
    hi2c->XferSize = size;
    hi2c->XferOptions = kNoOptionFrame;
    return requestMaster(hi2c, devAddress, state == HAL_I2C_STATE_BUSY_RX, timeout, tickstart);
}

// Waits until the peripheral has generated the STOP requested in CR1 (hardware clears the bit when
// the STOP condition is on the bus). Only then is the transfer over: the slave has seen the whole
// transaction (a GT9xx adopts a configuration write at its STOP), the bus is free, and CR1 may be
// written again (a write while STOP is pending may request a second one).
HAL_StatusTypeDef waitStopSent(I2C_HandleTypeDef* hi2c, uint32_t timeout, uint32_t tickstart)
{
    return pollUntil(
        hi2c, [hi2c] { return (hi2c->Instance->CR1 & I2C_CR1_STOP) == 0U; }, neverFails, timeout, tickstart);
}

// Common end of both directions once the STOP is requested: the handle is free when it is sent.
HAL_StatusTypeDef finish(I2C_HandleTypeDef* hi2c, uint32_t timeout, uint32_t tickstart)
{
    const HAL_StatusTypeDef status = waitStopSent(hi2c, timeout, tickstart);
    if (status != HAL_OK)
    {
        return status;
    }
    hi2c->State = HAL_I2C_STATE_READY;
    hi2c->Mode = HAL_I2C_MODE_NONE;
    __HAL_UNLOCK(hi2c);
    return HAL_OK;
}

void takeByte(I2C_HandleTypeDef* hi2c)
{
    *hi2c->pBuffPtr++ = static_cast<uint8_t>(hi2c->Instance->DR);
    hi2c->XferSize--;
    hi2c->XferCount--;
}

void putByte(I2C_HandleTypeDef* hi2c)
{
    hi2c->Instance->DR = *hi2c->pBuffPtr++;
    hi2c->XferSize--;
    hi2c->XferCount--;
}

// A data-phase failure: after a NACK the bus is released with a STOP.
HAL_StatusTypeDef dataFailure(I2C_HandleTypeDef* hi2c, HAL_StatusTypeDef status)
{
    if (status == HAL_ERROR)
    {
        hi2c->Instance->CR1 = hi2c->Instance->CR1 | I2C_CR1_STOP;
    }
    return status;
}

// Replaces the FLTR bits under mask on a free handle.
HAL_StatusTypeDef configFilter(I2C_HandleTypeDef* hi2c, uint32_t mask, uint32_t bits)
{
    if (hi2c->State != HAL_I2C_STATE_READY)
    {
        return HAL_BUSY;
    }
    __HAL_LOCK(hi2c);
    hi2c->State = HAL_I2C_STATE_BUSY;
    I2C_TypeDef* i2c = hi2c->Instance;
    // The filters may change only while the peripheral is off.
    i2c->CR1 = i2c->CR1 & ~I2C_CR1_PE;
    i2c->FLTR = (i2c->FLTR & ~mask) | bits;
    i2c->CR1 = i2c->CR1 | I2C_CR1_PE;
    hi2c->State = HAL_I2C_STATE_READY;
    __HAL_UNLOCK(hi2c);
    return HAL_OK;
}

uint32_t ccrFor(uint32_t pclk, const I2C_InitTypeDef& init)
{
    // Rounded up, so that SCL never runs faster than asked for.
    auto divide = [pclk, &init](uint32_t coefficient)
    { return (((pclk - 1U) / (init.ClockSpeed * coefficient)) + 1U) & I2C_CCR_CCR; };
    if (init.ClockSpeed <= kStandardModeMax)
    {
        const uint32_t ccr = divide(2U);
        return ccr < 4U ? 4U : ccr;
    }
    const uint32_t ccr =
        (init.DutyCycle == I2C_DUTYCYCLE_2) ? divide(3U) : (divide(25U) | I2C_DUTYCYCLE_16_9);
    return ((ccr & I2C_CCR_CCR) == 0U ? (ccr | 1U) : ccr) | I2C_CCR_FS;
}
} // namespace

extern "C"
{

    HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c)
    {
        if (hi2c == nullptr || hi2c->Init.ClockSpeed == 0U)
        {
            return HAL_ERROR;
        }
        if (hi2c->State == HAL_I2C_STATE_RESET)
        {
            hi2c->Lock = HAL_UNLOCKED;
            HAL_I2C_MspInit(hi2c);
        }
        hi2c->State = HAL_I2C_STATE_BUSY;
        I2C_TypeDef* i2c = hi2c->Instance;
        i2c->CR1 = i2c->CR1 & ~I2C_CR1_PE;
        // A software reset clears a state machine left half-way by an earlier run or a glitch.
        i2c->CR1 = i2c->CR1 | I2C_CR1_SWRST;
        i2c->CR1 = i2c->CR1 & ~I2C_CR1_SWRST;

        const uint32_t pclk1 = HAL_RCC_GetPCLK1Freq();
        const bool standard = hi2c->Init.ClockSpeed <= kStandardModeMax;
        if (pclk1 < (standard ? kMinPclkStandard : kMinPclkFast))
        {
            hi2c->State = HAL_I2C_STATE_ERROR;
            return HAL_ERROR;
        }
        const uint32_t freqMHz = pclk1 / 1000000U;
        i2c->CR2 = (i2c->CR2 & ~I2C_CR2_FREQ) | freqMHz;
        i2c->TRISE = standard ? (freqMHz + 1U) : ((freqMHz * 300U) / 1000U + 1U);
        i2c->CCR = ccrFor(pclk1, hi2c->Init);
        i2c->CR1 = (i2c->CR1 & ~(I2C_CR1_ENGC | I2C_CR1_NOSTRETCH)) | hi2c->Init.GeneralCallMode |
                   hi2c->Init.NoStretchMode;
        i2c->OAR1 = hi2c->Init.AddressingMode | hi2c->Init.OwnAddress1;
        i2c->OAR2 = hi2c->Init.DualAddressMode | hi2c->Init.OwnAddress2;
        i2c->CR1 = i2c->CR1 | I2C_CR1_PE;

        hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
        hi2c->State = HAL_I2C_STATE_READY;
        hi2c->PreviousState = 0U;
        hi2c->Mode = HAL_I2C_MODE_NONE;
        return HAL_OK;
    }

    HAL_StatusTypeDef HAL_I2C_DeInit(I2C_HandleTypeDef* hi2c)
    {
        if (hi2c == nullptr)
        {
            return HAL_ERROR;
        }
        hi2c->State = HAL_I2C_STATE_BUSY;
        hi2c->Instance->CR1 = hi2c->Instance->CR1 & ~I2C_CR1_PE;
        HAL_I2C_MspDeInit(hi2c);
        hi2c->ErrorCode = HAL_I2C_ERROR_NONE;
        hi2c->State = HAL_I2C_STATE_RESET;
        hi2c->PreviousState = 0U;
        hi2c->Mode = HAL_I2C_MODE_NONE;
        __HAL_UNLOCK(hi2c);
        return HAL_OK;
    }

    __weak void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c)
    {
        UNUSED(hi2c);
    }

    __weak void HAL_I2C_MspDeInit(I2C_HandleTypeDef* hi2c)
    {
        UNUSED(hi2c);
    }

    HAL_StatusTypeDef HAL_I2C_Master_Transmit(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint8_t* pData,
                                              uint16_t Size, uint32_t Timeout)
    {
        const uint32_t tickstart = HAL_GetTick();
        HAL_StatusTypeDef status =
            begin(hi2c, HAL_I2C_STATE_BUSY_TX, DevAddress, pData, Size, Timeout, tickstart);
        if (status != HAL_OK)
        {
            return status;
        }
        I2C_TypeDef* i2c = hi2c->Instance;
        clearAddrFlag(i2c);
        while (hi2c->XferSize > 0U)
        {
            status = waitDataFlag(hi2c, I2C_SR1_TXE, Timeout, tickstart);
            if (status != HAL_OK)
            {
                return dataFailure(hi2c, status);
            }
            putByte(hi2c);
            // The shift register took the byte at once: the next one can follow into DR.
            if (hi2c->XferSize != 0U && flagSet(i2c, Reg::SR1, I2C_SR1_BTF))
            {
                putByte(hi2c);
            }
        }
        status = waitDataFlag(hi2c, I2C_SR1_BTF, Timeout, tickstart);
        if (status != HAL_OK)
        {
            return dataFailure(hi2c, status);
        }
        i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
        return finish(hi2c, Timeout, tickstart);
    }

    HAL_StatusTypeDef HAL_I2C_Master_Receive(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint8_t* pData,
                                             uint16_t Size, uint32_t Timeout)
    {
        const uint32_t tickstart = HAL_GetTick();
        HAL_StatusTypeDef status =
            begin(hi2c, HAL_I2C_STATE_BUSY_RX, DevAddress, pData, Size, Timeout, tickstart);
        if (status != HAL_OK)
        {
            return status;
        }
        I2C_TypeDef* i2c = hi2c->Instance;
        if (hi2c->XferSize == 0U)
        {
            clearAddrFlag(i2c);
            i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
        }
        else if (hi2c->XferSize == 1U)
        {
            // The only byte is answered with NACK, and STOP follows it.
            i2c->CR1 = i2c->CR1 & ~I2C_CR1_ACK;
            clearAddrFlag(i2c);
            i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
        }
        else if (hi2c->XferSize == 2U)
        {
            // With POS the cleared ACK applies to the second byte: the first is acknowledged.
            i2c->CR1 = i2c->CR1 & ~I2C_CR1_ACK;
            i2c->CR1 = i2c->CR1 | I2C_CR1_POS;
            clearAddrFlag(i2c);
        }
        else
        {
            i2c->CR1 = i2c->CR1 | I2C_CR1_ACK;
            clearAddrFlag(i2c);
        }

        while (hi2c->XferSize > 0U)
        {
            if (hi2c->XferSize == 1U)
            {
                status = waitDataFlag(hi2c, I2C_SR1_RXNE, Timeout, tickstart);
                if (status != HAL_OK)
                {
                    return status;
                }
                takeByte(hi2c);
            }
            else if (hi2c->XferSize == 2U)
            {
                // Both bytes are in (DR and shift register): STOP, then read them.
                if (waitFlag(hi2c, Reg::SR1, I2C_SR1_BTF, true, Timeout, tickstart) != HAL_OK)
                {
                    return HAL_TIMEOUT;
                }
                i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
                takeByte(hi2c);
                takeByte(hi2c);
            }
            else if (hi2c->XferSize == 3U)
            {
                // N-2 in DR, N-1 in the shift register: NACK the last byte, which follows.
                if (waitFlag(hi2c, Reg::SR1, I2C_SR1_BTF, true, Timeout, tickstart) != HAL_OK)
                {
                    return HAL_TIMEOUT;
                }
                i2c->CR1 = i2c->CR1 & ~I2C_CR1_ACK;
                takeByte(hi2c);
                if (waitFlag(hi2c, Reg::SR1, I2C_SR1_BTF, true, Timeout, tickstart) != HAL_OK)
                {
                    return HAL_TIMEOUT;
                }
                i2c->CR1 = i2c->CR1 | I2C_CR1_STOP;
                takeByte(hi2c);
                takeByte(hi2c);
            }
            else
            {
                status = waitDataFlag(hi2c, I2C_SR1_RXNE, Timeout, tickstart);
                if (status != HAL_OK)
                {
                    return status;
                }
                takeByte(hi2c);
                if (hi2c->XferSize > 3U && flagSet(i2c, Reg::SR1, I2C_SR1_BTF))
                {
                    takeByte(hi2c);
                }
            }
        }
        // Every path above has requested the STOP by now.
        return finish(hi2c, Timeout, tickstart);
    }

    HAL_I2C_StateTypeDef HAL_I2C_GetState(I2C_HandleTypeDef* hi2c)
    {
        return hi2c->State;
    }

    uint32_t HAL_I2C_GetError(I2C_HandleTypeDef* hi2c)
    {
        return hi2c->ErrorCode;
    }

    HAL_StatusTypeDef HAL_I2CEx_ConfigAnalogFilter(I2C_HandleTypeDef* hi2c, uint32_t AnalogFilter)
    {
        return configFilter(hi2c, I2C_FLTR_ANOFF, AnalogFilter & I2C_FLTR_ANOFF);
    }

    HAL_StatusTypeDef HAL_I2CEx_ConfigDigitalFilter(I2C_HandleTypeDef* hi2c, uint32_t DigitalFilter)
    {
        return configFilter(hi2c, I2C_FLTR_DNF, (DigitalFilter << I2C_FLTR_DNF_Pos) & I2C_FLTR_DNF);
    }

} // extern "C"
