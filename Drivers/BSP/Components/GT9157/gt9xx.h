// Polled single-touch driver for the Goodix GT9157 and GT911 on I2C2 (handle hi2c2, set up by the
// board code). Plain functions and global state, used by the GUI task only: bring-up once at
// start-up, then one poll per touch sample. Failures are negative results; nothing is logged.
#pragma once

#include <cstdint>

#define GTP_ADDRESS 0xBA
#define GTP_ADDR_LENGTH 2
#define GTP_REG_CONFIG_DATA 0x8047
#define GTP_REG_VERSION 0x8140
#define GTP_READ_COOR_ADDR 0x814E
#define GTP_CONFIG_MIN_LENGTH 186
#define GTP_CONFIG_MAX_LENGTH 240
#define GTP_MAX_TOUCH 1
// Failing coordinate reads for this long (ms of HAL ticks) end a touch in progress.
#define GTP_TOUCH_LOST_MS 1000U
#define GTP_MAX_WIDTH 800
#define GTP_MAX_HEIGHT 480

#define I2C_M_RD 0x0001

// One bus transfer: a read when flags holds I2C_M_RD, else a write.
struct i2c_msg
{
    uint8_t addr;
    uint16_t flags;
    uint16_t len;
    uint8_t* buf;
};

enum TOUCH_IC
{
    GT9157 = 0,
    GT911 = 1
};

extern TOUCH_IC touchIC;
extern int16_t pre_x;
extern int16_t pre_y;
extern uint8_t point_data[12];
extern uint8_t config[GTP_ADDR_LENGTH + GTP_CONFIG_MAX_LENGTH];
extern const uint8_t CTP_CFG_GT9157[GTP_CONFIG_MIN_LENGTH];
extern const uint8_t CTP_CFG_GT911[GTP_CONFIG_MIN_LENGTH];

// Performs the messages in order; returns num, or a negative value at the first failed transfer.
int32_t I2C_Transfer(struct i2c_msg* msgs, int32_t num);
// buf: 16-bit register address (high byte first), then room for len - 2 bytes read from it.
int32_t GTP_I2C_Read(uint8_t client_addr, uint8_t* buf, int32_t len);
// buf: 16-bit register address followed by the data; all len bytes in one message.
int32_t GTP_I2C_Write(uint8_t client_addr, uint8_t* buf, int32_t len);
int32_t GTP_I2C_Test(void);
int32_t GTP_Read_Version(void);
int32_t GTP_Init_Panel(void);
void Goodix_TS_Work_Func(void);
// One poll; 1 with the position in *x, *y, or 0 with both set to -1.
int8_t GT9xx_GetOnePiont(int16_t* x, int16_t* y);
