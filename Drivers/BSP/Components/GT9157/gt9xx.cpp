/*
 * Talks to the touch controller over blocking I2C and turns its reports into one current position.
 * GTP_Init_Panel must run first: it resets the chip, probes it, reads its identity and uploads the
 * matching configuration. After that, each GT9xx_GetOnePiont call polls once through
 * Goodix_TS_Work_Func, which leaves its result in pre_x and pre_y. Transfers go through
 * GTP_I2C_Read and GTP_I2C_Write, which retry failures. The shared globals have no locking, so
 * calls must not overlap.
 */
#include "gt9xx.h"

#include <cstring>

#include "bsp_i2c_touch.h"
#include "stm32f4xx_hal.h"

extern I2C_HandleTypeDef hi2c2;

namespace
{
// Applies to one HAL call, in HAL ticks: 0x1000 is 4096 ms, and the retry loops multiply it when
// the bus hangs.
constexpr uint32_t TRANSFER_TIMEOUT_TICKS = 0x1000;
constexpr int ATTEMPTS = 5;
constexpr uint32_t CONFIG_SETTLE_COUNT = 0xFFFFF;
constexpr int32_t TRANSFER_FAILED = -1;
constexpr int CHECKSUM_INDEX = GTP_CONFIG_MIN_LENGTH - 2;
constexpr int REFRESH_INDEX = GTP_CONFIG_MIN_LENGTH - 1;
} // namespace

TOUCH_IC touchIC = GT9157;
// -1 in both coordinates means no touch; GT9xx_GetOnePiont tests exactly this.
int16_t pre_x = -1;
int16_t pre_y = -1;
// The first two bytes hold the register address 0x814E and must stay intact, since each poll sends
// them again. Reads fill only bytes 2 to 11.
uint8_t point_data[12] = {GTP_READ_COOR_ADDR >> 8, GTP_READ_COOR_ADDR & 0xFF};
uint8_t config[GTP_ADDR_LENGTH + GTP_CONFIG_MAX_LENGTH] = {GTP_REG_CONFIG_DATA >> 8,
                                                           GTP_REG_CONFIG_DATA & 0xFF};

// Panel tuning of the GT9157; bytes 184 (checksum) and 185 (refresh) are recomputed before sending.
const uint8_t CTP_CFG_GT9157[GTP_CONFIG_MIN_LENGTH] = {
    0x00, 0x20, 0x03, 0xE0, 0x01, 0x05, 0x3C, 0x00, 0x01, 0x08, 0x28, 0x0C, 0x50, 0x32, 0x03, 0x05, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x19, 0x1E, 0x14, 0x8B, 0x2B, 0x0D, 0x33, 0x35, //
    0x0C, 0x08, 0x00, 0x00, 0x00, 0x9A, 0x03, 0x11, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, //
    0x00, 0x00, 0x00, 0x20, 0x58, 0x94, 0xC5, 0x02, 0x00, 0x00, 0x00, 0x04, 0xB0, 0x23, 0x00, 0x93, //
    0x2B, 0x00, 0x7B, 0x35, 0x00, 0x69, 0x41, 0x00, 0x5B, 0x4F, 0x00, 0x5B, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0xFF, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, //
    0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0F, 0x10, 0x12, 0x13, 0x16, 0x18, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, //
    0x21, 0x22, 0x24, 0x26, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x48, 0x01};

// Panel tuning of the GT911; bytes 184 and 185 are recomputed before sending.
const uint8_t CTP_CFG_GT911[GTP_CONFIG_MIN_LENGTH] = {
    0x00, 0x20, 0x03, 0xE0, 0x01, 0x05, 0x0D, 0x00, 0x01, 0x08, 0x28, 0x0F, 0x50, 0x32, 0x03, 0x05, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8A, 0x2A, 0x0C, 0x45, 0x47, //
    0x0C, 0x08, 0x00, 0x00, 0x00, 0x02, 0x02, 0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x64, 0x32, //
    0x00, 0x00, 0x00, 0x28, 0x64, 0x94, 0xC5, 0x02, 0x07, 0x00, 0x00, 0x04, 0x9C, 0x2C, 0x00, 0x8F, //
    0x34, 0x00, 0x84, 0x3F, 0x00, 0x7C, 0x4C, 0x00, 0x77, 0x5B, 0x00, 0x77, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x18, 0x16, 0x14, 0x12, 0x10, 0x0E, 0x0C, 0x0A, 0x08, 0x06, 0x04, 0x02, 0xFF, 0xFF, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x16, 0x18, //
    0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x24, 0x13, 0x12, 0x10, 0x0F, 0x0A, 0x08, 0x06, 0x04, //
    0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x01};

// Each message is a HAL transaction of its own with its own stop condition, so an address write
// and the read after it are not joined by a repeated start. Addresses are in the HAL's shifted
// form: 0xBA is the 7-bit address 0x5D.
int32_t I2C_Transfer(struct i2c_msg* msgs, int32_t num)
{
    for (int32_t i = 0; i < num; i++)
    {
        HAL_StatusTypeDef status;
        if (msgs[i].flags & I2C_M_RD)
        {
            status = HAL_I2C_Master_Receive(&hi2c2, msgs[i].addr, msgs[i].buf, msgs[i].len,
                                            TRANSFER_TIMEOUT_TICKS);
        }
        else
        {
            status = HAL_I2C_Master_Transmit(&hi2c2, msgs[i].addr, msgs[i].buf, msgs[i].len,
                                             TRANSFER_TIMEOUT_TICKS);
        }
        if (status != HAL_OK)
        {
            return TRANSFER_FAILED;
        }
    }
    return num;
}

// Success is 2, the number of messages, not of bytes. len counts the address too and must exceed
// 2. A retry repeats both messages, because the read depends on the address sent just before it.
int32_t GTP_I2C_Read(uint8_t client_addr, uint8_t* buf, int32_t len)
{
    i2c_msg msgs[2];
    msgs[0].addr = client_addr;
    msgs[0].flags = 0;
    msgs[0].len = GTP_ADDR_LENGTH;
    msgs[0].buf = buf;
    msgs[1].addr = client_addr;
    msgs[1].flags = I2C_M_RD;
    msgs[1].len = static_cast<uint16_t>(len - GTP_ADDR_LENGTH);
    msgs[1].buf = buf + GTP_ADDR_LENGTH;

    int32_t ret = TRANSFER_FAILED;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++)
    {
        ret = I2C_Transfer(msgs, 2);
        if (ret == 2)
        {
            break;
        }
    }
    return ret;
}

// Success is 1, the single message; after five failed attempts the result is -1.
int32_t GTP_I2C_Write(uint8_t client_addr, uint8_t* buf, int32_t len)
{
    i2c_msg msg;
    msg.addr = client_addr;
    msg.flags = 0;
    msg.len = static_cast<uint16_t>(len);
    msg.buf = buf;

    int32_t ret = TRANSFER_FAILED;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++)
    {
        ret = I2C_Transfer(&msg, 1);
        if (ret == 1)
        {
            break;
        }
    }
    return ret;
}

// Probes for the chip by reading one configuration byte. Its loop wraps the one in GTP_I2C_Read,
// so an absent chip costs up to 5 x 5 = 25 attempts.
int32_t GTP_I2C_Test(void)
{
    uint8_t test[3] = {GTP_REG_CONFIG_DATA >> 8, GTP_REG_CONFIG_DATA & 0xFF, 0};
    int32_t ret = TRANSFER_FAILED;
    for (int attempt = 0; attempt < ATTEMPTS; attempt++)
    {
        ret = GTP_I2C_Read(GTP_ADDRESS, test, sizeof(test));
        if (ret > 0)
        {
            break;
        }
    }
    return ret;
}

int32_t GTP_Read_Version(void)
{
    uint8_t buf[8] = {GTP_REG_VERSION >> 8, GTP_REG_VERSION & 0xFF};
    const int32_t ret = GTP_I2C_Read(GTP_ADDRESS, buf, sizeof(buf));
    if (ret < 0)
    {
        return ret;
    }
    const uint8_t* id = buf + GTP_ADDR_LENGTH;
    // The fourth character separates the two: "9157" fills all four, while "911" is followed by a
    // zero byte. With any other identity touchIC keeps its previous value, initially GT9157.
    if (id[3] != 0 && std::memcmp(id, "9157", 4) == 0)
    {
        touchIC = GT9157;
    }
    else if (id[3] == 0 && std::memcmp(id, "911", 3) == 0)
    {
        touchIC = GT911;
    }
    return ret;
}

namespace
{
void sendConfig(int32_t length)
{
    for (int attempt = 0; attempt < ATTEMPTS; attempt++)
    {
        if (GTP_I2C_Write(GTP_ADDRESS, config, length) > 0)
        {
            break;
        }
    }
}
} // namespace

// Returns 0 on success, or the probe's negative result before anything is uploaded.
int32_t GTP_Init_Panel(void)
{
    I2C_Touch_Init();

    const int32_t present = GTP_I2C_Test();
    if (present < 0)
    {
        return present;
    }

    (void)GTP_Read_Version();

    const uint8_t* block = (touchIC == GT911) ? CTP_CFG_GT911 : CTP_CFG_GT9157;
    uint8_t* const data = config + GTP_ADDR_LENGTH;
    std::memset(data, 0, GTP_CONFIG_MAX_LENGTH);
    std::memcpy(data, block, GTP_CONFIG_MIN_LENGTH);

    uint8_t sum = 0;
    for (int i = 0; i < CHECKSUM_INDEX; i++)
    {
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    // Two's complement of the sum, so bytes 0 to 184 add up to 0 modulo 256: a sum of 0xB8 gives
    // 0x48. It must follow any change to the data.
    data[CHECKSUM_INDEX] = static_cast<uint8_t>(~sum + 1);
    data[REFRESH_INDEX] = 1;

    // 2 + 186 = 188 bytes; the zeroed tail of the buffer is not sent.
    const int32_t length = GTP_ADDR_LENGTH + GTP_CONFIG_MIN_LENGTH;
    sendConfig(length);
    sendConfig(length);

    Delay(CONFIG_SETTLE_COUNT);
    return 0;
}

void Goodix_TS_Work_Func(void)
{
    static uint8_t IsTouch = 0;
    // Since when the coordinate reads have been failing (valid while failing is true).
    static bool failing = false;
    static uint32_t failingSince = 0;

    // Taken before the read, so time spent in its retries counts towards the failure period.
    const uint32_t start = HAL_GetTick();
    if (GTP_I2C_Read(GTP_ADDRESS, point_data, sizeof(point_data)) < 0)
    {
        // A failed read keeps the touch state, but a chip that stays silent cannot report the
        // lift: after GTP_TOUCH_LOST_MS of failures the touch ends, or it would stay pressed for ever.
        if (!failing)
        {
            failing = true;
            failingSince = start;
        }
        // With a first failure at tick 5000, a failed poll ends the touch from tick 6000 on. The
        // unsigned difference stays right when the tick counter wraps.
        if (IsTouch == 1 && HAL_GetTick() - failingSince >= GTP_TOUCH_LOST_MS)
        {
            pre_x = -1;
            pre_y = -1;
            IsTouch = 0;
        }
        return;
    }
    // One good read restarts the measurement, so only an unbroken run of failures ends a touch.
    failing = false;

    const uint8_t status = point_data[GTP_ADDR_LENGTH];
    if (status == 0)
    {
        if (IsTouch == 1)
        {
            pre_x = -1;
            pre_y = -1;
            IsTouch = 0;
        }
        return;
    }

    const uint8_t count = status & 0x0F;
    // 0x81 passes, with the top bit set and a count of 1. 0x82 fails on its count: the old
    // position stays, but the status is still cleared below.
    if ((status & 0x80) != 0 && count <= GTP_MAX_TOUCH)
    {
        const uint8_t* point = point_data + GTP_ADDR_LENGTH + 1;
        IsTouch = 1;
        // Low byte first: 0x90, 0x01 gives 0x0190 = 400. point[0] is not used.
        pre_x = static_cast<int16_t>(point[1] | (point[2] << 8));
        pre_y = static_cast<int16_t>(point[3] | (point[4] << 8));
    }

    // Writes 0 to the status register so that the chip can post its next report.
    uint8_t ack[3] = {GTP_READ_COOR_ADDR >> 8, GTP_READ_COOR_ADDR & 0xFF, 0};
    (void)GTP_I2C_Write(GTP_ADDRESS, ack, sizeof(ack));
}

// After a failed read this still returns 1 with the last position, until the touch is dropped.
// Both pointers are written on either path and must be valid.
int8_t GT9xx_GetOnePiont(int16_t* x, int16_t* y)
{
    Goodix_TS_Work_Func();
    if (pre_x != -1 && pre_y != -1)
    {
        *x = pre_x;
        *y = pre_y;
        return 1;
    }
    *x = -1;
    *y = -1;
    return 0;
}
