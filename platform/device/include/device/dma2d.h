// DMA2D of the STM32F429: register block with its two CLUT areas, base address and bit names. Included by the
// device header; usable as DMA2D->CR on both substrates.
#pragma once

#include "device/tw_reg.h"

#include <cstddef>

typedef struct
{
    tw_reg32_t CR;            // 0x000 control
    tw_reg32_t ISR;           // 0x004 interrupt status
    tw_reg32_t IFCR;          // 0x008 interrupt flag clear
    tw_reg32_t FGMAR;         // 0x00C foreground memory address
    tw_reg32_t FGOR;          // 0x010 foreground offset
    tw_reg32_t BGMAR;         // 0x014 background memory address
    tw_reg32_t BGOR;          // 0x018 background offset
    tw_reg32_t FGPFCCR;       // 0x01C foreground PFC control
    tw_reg32_t FGCOLR;        // 0x020 foreground colour
    tw_reg32_t BGPFCCR;       // 0x024 background PFC control
    tw_reg32_t BGCOLR;        // 0x028 background colour
    tw_reg32_t FGCMAR;        // 0x02C foreground CLUT memory address
    tw_reg32_t BGCMAR;        // 0x030 background CLUT memory address
    tw_reg32_t OPFCCR;        // 0x034 output PFC control
    tw_reg32_t OCOLR;         // 0x038 output colour
    tw_reg32_t OMAR;          // 0x03C output memory address
    tw_reg32_t OOR;           // 0x040 output offset
    tw_reg32_t NLR;           // 0x044 number of lines
    tw_reg32_t LWR;           // 0x048 line watermark
    tw_reg32_t AMTCR;         // 0x04C AHB master timer configuration
    tw_reg32_t RESERVED[236]; // 0x050
    tw_reg32_t FGCLUT[256];   // 0x400 foreground CLUT
    tw_reg32_t BGCLUT[256];   // 0x800 background CLUT
} DMA2D_TypeDef;

static_assert(offsetof(DMA2D_TypeDef, AMTCR) == 0x4C, "DMA2D register map");
static_assert(offsetof(DMA2D_TypeDef, FGCLUT) == 0x400, "DMA2D register map");
static_assert(sizeof(DMA2D_TypeDef) == 0xC00, "DMA2D register map");

#define DMA2D_BASE 0x4002B000U
// Bytes of device address space the DMA2D decodes (registers and both CLUTs).
#define DMA2D_BLOCK_SIZE 0xC00U

#define DMA2D TW_PERIPH(DMA2D_TypeDef, DMA2D_BASE)

// ---- CR -----------------------------------------------------------------------------------------
#define DMA2D_CR_START_Pos 0U
#define DMA2D_CR_START (0x1U << DMA2D_CR_START_Pos)
#define DMA2D_CR_SUSP_Pos 1U
#define DMA2D_CR_SUSP (0x1U << DMA2D_CR_SUSP_Pos)
#define DMA2D_CR_ABORT_Pos 2U
#define DMA2D_CR_ABORT (0x1U << DMA2D_CR_ABORT_Pos)
#define DMA2D_CR_TEIE_Pos 8U
#define DMA2D_CR_TEIE (0x1U << DMA2D_CR_TEIE_Pos)
#define DMA2D_CR_TCIE_Pos 9U
#define DMA2D_CR_TCIE (0x1U << DMA2D_CR_TCIE_Pos)
#define DMA2D_CR_TWIE_Pos 10U
#define DMA2D_CR_TWIE (0x1U << DMA2D_CR_TWIE_Pos)
#define DMA2D_CR_CAEIE_Pos 11U
#define DMA2D_CR_CAEIE (0x1U << DMA2D_CR_CAEIE_Pos)
#define DMA2D_CR_CTCIE_Pos 12U
#define DMA2D_CR_CTCIE (0x1U << DMA2D_CR_CTCIE_Pos)
#define DMA2D_CR_CEIE_Pos 13U
#define DMA2D_CR_CEIE (0x1U << DMA2D_CR_CEIE_Pos)
#define DMA2D_CR_MODE_Pos 16U
#define DMA2D_CR_MODE_Msk (0x3U << DMA2D_CR_MODE_Pos)
#define DMA2D_CR_MODE DMA2D_CR_MODE_Msk
#define DMA2D_CR_MODE_0 (0x1U << DMA2D_CR_MODE_Pos)
#define DMA2D_CR_MODE_1 (0x2U << DMA2D_CR_MODE_Pos)

// ---- ISR and IFCR (write 1 to clear the matching ISR flag) ----------------------------------------
#define DMA2D_ISR_TEIF_Pos 0U
#define DMA2D_ISR_TEIF (0x1U << DMA2D_ISR_TEIF_Pos)
#define DMA2D_ISR_TCIF_Pos 1U
#define DMA2D_ISR_TCIF (0x1U << DMA2D_ISR_TCIF_Pos)
#define DMA2D_ISR_TWIF_Pos 2U
#define DMA2D_ISR_TWIF (0x1U << DMA2D_ISR_TWIF_Pos)
#define DMA2D_ISR_CAEIF_Pos 3U
#define DMA2D_ISR_CAEIF (0x1U << DMA2D_ISR_CAEIF_Pos)
#define DMA2D_ISR_CTCIF_Pos 4U
#define DMA2D_ISR_CTCIF (0x1U << DMA2D_ISR_CTCIF_Pos)
#define DMA2D_ISR_CEIF_Pos 5U
#define DMA2D_ISR_CEIF (0x1U << DMA2D_ISR_CEIF_Pos)

#define DMA2D_IFCR_CTEIF (0x1U << 0U)
#define DMA2D_IFCR_CTCIF (0x1U << 1U)
#define DMA2D_IFCR_CTWIF (0x1U << 2U)
#define DMA2D_IFCR_CAECIF (0x1U << 3U)
#define DMA2D_IFCR_CCTCIF (0x1U << 4U)
#define DMA2D_IFCR_CCEIF (0x1U << 5U)

// ---- Offsets and addresses ----------------------------------------------------------------------
#define DMA2D_FGOR_LO_Pos 0U
#define DMA2D_FGOR_LO (0x3FFFU << DMA2D_FGOR_LO_Pos)
#define DMA2D_BGOR_LO_Pos 0U
#define DMA2D_BGOR_LO (0x3FFFU << DMA2D_BGOR_LO_Pos)
#define DMA2D_OOR_LO_Pos 0U
#define DMA2D_OOR_LO (0x3FFFU << DMA2D_OOR_LO_Pos)

// ---- FGPFCCR and BGPFCCR ------------------------------------------------------------------------
#define DMA2D_FGPFCCR_CM_Pos 0U
#define DMA2D_FGPFCCR_CM (0xFU << DMA2D_FGPFCCR_CM_Pos)
#define DMA2D_FGPFCCR_CCM_Pos 4U
#define DMA2D_FGPFCCR_CCM (0x1U << DMA2D_FGPFCCR_CCM_Pos)
#define DMA2D_FGPFCCR_START_Pos 5U
#define DMA2D_FGPFCCR_START (0x1U << DMA2D_FGPFCCR_START_Pos)
#define DMA2D_FGPFCCR_CS_Pos 8U
#define DMA2D_FGPFCCR_CS (0xFFU << DMA2D_FGPFCCR_CS_Pos)
#define DMA2D_FGPFCCR_AM_Pos 16U
#define DMA2D_FGPFCCR_AM (0x3U << DMA2D_FGPFCCR_AM_Pos)
#define DMA2D_FGPFCCR_ALPHA_Pos 24U
#define DMA2D_FGPFCCR_ALPHA (0xFFU << DMA2D_FGPFCCR_ALPHA_Pos)

#define DMA2D_BGPFCCR_CM_Pos 0U
#define DMA2D_BGPFCCR_CM (0xFU << DMA2D_BGPFCCR_CM_Pos)
#define DMA2D_BGPFCCR_CCM_Pos 4U
#define DMA2D_BGPFCCR_CCM (0x1U << DMA2D_BGPFCCR_CCM_Pos)
#define DMA2D_BGPFCCR_START_Pos 5U
#define DMA2D_BGPFCCR_START (0x1U << DMA2D_BGPFCCR_START_Pos)
#define DMA2D_BGPFCCR_CS_Pos 8U
#define DMA2D_BGPFCCR_CS (0xFFU << DMA2D_BGPFCCR_CS_Pos)
#define DMA2D_BGPFCCR_AM_Pos 16U
#define DMA2D_BGPFCCR_AM (0x3U << DMA2D_BGPFCCR_AM_Pos)
#define DMA2D_BGPFCCR_ALPHA_Pos 24U
#define DMA2D_BGPFCCR_ALPHA (0xFFU << DMA2D_BGPFCCR_ALPHA_Pos)

// ---- FGCOLR and BGCOLR (the fixed colour of A8/A4 input) -----------------------------------------
#define DMA2D_FGCOLR_BLUE (0xFFU << 0U)
#define DMA2D_FGCOLR_GREEN (0xFFU << 8U)
#define DMA2D_FGCOLR_RED (0xFFU << 16U)
#define DMA2D_BGCOLR_BLUE (0xFFU << 0U)
#define DMA2D_BGCOLR_GREEN (0xFFU << 8U)
#define DMA2D_BGCOLR_RED (0xFFU << 16U)

// ---- OPFCCR, NLR, LWR, AMTCR --------------------------------------------------------------------
#define DMA2D_OPFCCR_CM_Pos 0U
#define DMA2D_OPFCCR_CM (0x7U << DMA2D_OPFCCR_CM_Pos)

#define DMA2D_NLR_NL_Pos 0U
#define DMA2D_NLR_NL (0xFFFFU << DMA2D_NLR_NL_Pos)
#define DMA2D_NLR_PL_Pos 16U
#define DMA2D_NLR_PL (0x3FFFU << DMA2D_NLR_PL_Pos)

#define DMA2D_LWR_LW (0xFFFFU << 0U)

#define DMA2D_AMTCR_EN (0x1U << 0U)
#define DMA2D_AMTCR_DT (0xFFU << 8U)
