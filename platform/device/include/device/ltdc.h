// LCD-TFT controller (LTDC) of the STM32F429: register block, its two layer blocks, base addresses
// and bit names. Included by the device header; usable as LTDC->SRCR, LTDC_Layer1->CFBAR on both
// substrates (on the host the pointers reach the LTDC model's register mirror).
#pragma once

#include "device/tw_reg.h"

#include <cstddef>

// Global registers; offsets as in the reference manual's register map.
typedef struct
{
    tw_reg32_t RESERVED0[2]; // 0x00
    tw_reg32_t SSCR;         // 0x08 synchronization size configuration
    tw_reg32_t BPCR;         // 0x0C back porch configuration
    tw_reg32_t AWCR;         // 0x10 active width configuration
    tw_reg32_t TWCR;         // 0x14 total width configuration
    tw_reg32_t GCR;          // 0x18 global control
    tw_reg32_t RESERVED1[2]; // 0x1C
    tw_reg32_t SRCR;         // 0x24 shadow reload configuration
    tw_reg32_t RESERVED2[1]; // 0x28
    tw_reg32_t BCCR;         // 0x2C background colour configuration
    tw_reg32_t RESERVED3[1]; // 0x30
    tw_reg32_t IER;          // 0x34 interrupt enable
    tw_reg32_t ISR;          // 0x38 interrupt status
    tw_reg32_t ICR;          // 0x3C interrupt clear
    tw_reg32_t LIPCR;        // 0x40 line interrupt position configuration
    tw_reg32_t CPSR;         // 0x44 current position status
    tw_reg32_t CDSR;         // 0x48 current display status
} LTDC_TypeDef;

// One layer; layer 1 at offset 0x84, layer 2 at 0x104 of the LTDC block.
typedef struct
{
    tw_reg32_t CR;           // 0x00 control
    tw_reg32_t WHPCR;        // 0x04 window horizontal position configuration
    tw_reg32_t WVPCR;        // 0x08 window vertical position configuration
    tw_reg32_t CKCR;         // 0x0C colour keying configuration
    tw_reg32_t PFCR;         // 0x10 pixel format configuration
    tw_reg32_t CACR;         // 0x14 constant alpha configuration
    tw_reg32_t DCCR;         // 0x18 default colour configuration
    tw_reg32_t BFCR;         // 0x1C blending factors configuration
    tw_reg32_t RESERVED0[2]; // 0x20
    tw_reg32_t CFBAR;        // 0x28 colour frame-buffer address
    tw_reg32_t CFBLR;        // 0x2C colour frame-buffer length
    tw_reg32_t CFBLNR;       // 0x30 colour frame-buffer line number
    tw_reg32_t RESERVED1[3]; // 0x34
    tw_reg32_t CLUTWR;       // 0x40 CLUT write
} LTDC_Layer_TypeDef;

static_assert(offsetof(LTDC_TypeDef, SRCR) == 0x24, "LTDC register map");
static_assert(offsetof(LTDC_TypeDef, IER) == 0x34, "LTDC register map");
static_assert(offsetof(LTDC_TypeDef, CDSR) == 0x48, "LTDC register map");
static_assert(offsetof(LTDC_Layer_TypeDef, CFBAR) == 0x28, "LTDC layer register map");
static_assert(offsetof(LTDC_Layer_TypeDef, CLUTWR) == 0x40, "LTDC layer register map");

#define LTDC_BASE 0x40016800U
#define LTDC_Layer1_BASE (LTDC_BASE + 0x84U)
#define LTDC_Layer2_BASE (LTDC_BASE + 0x104U)
// Bytes of device address space the LTDC decodes (both layers included).
#define LTDC_BLOCK_SIZE 0x400U
// Distance between the two layer blocks.
#define LTDC_LAYER_STRIDE 0x80U

#define LTDC TW_PERIPH(LTDC_TypeDef, LTDC_BASE)
#define LTDC_Layer1 TW_PERIPH(LTDC_Layer_TypeDef, LTDC_Layer1_BASE)
#define LTDC_Layer2 TW_PERIPH(LTDC_Layer_TypeDef, LTDC_Layer2_BASE)

// ---- SSCR, BPCR, AWCR, TWCR: horizontal value in bits 27:16, vertical value in bits 10:0 ----------
#define LTDC_SSCR_VSH_Pos 0U
#define LTDC_SSCR_VSH_Msk (0x7FFU << LTDC_SSCR_VSH_Pos)
#define LTDC_SSCR_VSH LTDC_SSCR_VSH_Msk
#define LTDC_SSCR_HSW_Pos 16U
#define LTDC_SSCR_HSW_Msk (0xFFFU << LTDC_SSCR_HSW_Pos)
#define LTDC_SSCR_HSW LTDC_SSCR_HSW_Msk

#define LTDC_BPCR_AVBP_Pos 0U
#define LTDC_BPCR_AVBP_Msk (0x7FFU << LTDC_BPCR_AVBP_Pos)
#define LTDC_BPCR_AVBP LTDC_BPCR_AVBP_Msk
#define LTDC_BPCR_AHBP_Pos 16U
#define LTDC_BPCR_AHBP_Msk (0xFFFU << LTDC_BPCR_AHBP_Pos)
#define LTDC_BPCR_AHBP LTDC_BPCR_AHBP_Msk

#define LTDC_AWCR_AAH_Pos 0U
#define LTDC_AWCR_AAH_Msk (0x7FFU << LTDC_AWCR_AAH_Pos)
#define LTDC_AWCR_AAH LTDC_AWCR_AAH_Msk
#define LTDC_AWCR_AAW_Pos 16U
#define LTDC_AWCR_AAW_Msk (0xFFFU << LTDC_AWCR_AAW_Pos)
#define LTDC_AWCR_AAW LTDC_AWCR_AAW_Msk

#define LTDC_TWCR_TOTALH_Pos 0U
#define LTDC_TWCR_TOTALH_Msk (0x7FFU << LTDC_TWCR_TOTALH_Pos)
#define LTDC_TWCR_TOTALH LTDC_TWCR_TOTALH_Msk
#define LTDC_TWCR_TOTALW_Pos 16U
#define LTDC_TWCR_TOTALW_Msk (0xFFFU << LTDC_TWCR_TOTALW_Pos)
#define LTDC_TWCR_TOTALW LTDC_TWCR_TOTALW_Msk

// ---- GCR ----------------------------------------------------------------------------------------
#define LTDC_GCR_LTDCEN_Pos 0U
#define LTDC_GCR_LTDCEN (0x1U << LTDC_GCR_LTDCEN_Pos)
#define LTDC_GCR_DBW_Pos 4U
#define LTDC_GCR_DBW (0x7U << LTDC_GCR_DBW_Pos)
#define LTDC_GCR_DGW_Pos 8U
#define LTDC_GCR_DGW (0x7U << LTDC_GCR_DGW_Pos)
#define LTDC_GCR_DRW_Pos 12U
#define LTDC_GCR_DRW (0x7U << LTDC_GCR_DRW_Pos)
#define LTDC_GCR_DEN_Pos 16U
#define LTDC_GCR_DEN (0x1U << LTDC_GCR_DEN_Pos)
#define LTDC_GCR_PCPOL_Pos 28U
#define LTDC_GCR_PCPOL (0x1U << LTDC_GCR_PCPOL_Pos)
#define LTDC_GCR_DEPOL_Pos 29U
#define LTDC_GCR_DEPOL (0x1U << LTDC_GCR_DEPOL_Pos)
#define LTDC_GCR_VSPOL_Pos 30U
#define LTDC_GCR_VSPOL (0x1U << LTDC_GCR_VSPOL_Pos)
#define LTDC_GCR_HSPOL_Pos 31U
#define LTDC_GCR_HSPOL (0x1U << LTDC_GCR_HSPOL_Pos)

// ---- SRCR: IMR reloads the shadow registers at once, VBR at the next vertical blanking -----------
#define LTDC_SRCR_IMR_Pos 0U
#define LTDC_SRCR_IMR (0x1U << LTDC_SRCR_IMR_Pos)
#define LTDC_SRCR_VBR_Pos 1U
#define LTDC_SRCR_VBR (0x1U << LTDC_SRCR_VBR_Pos)

// ---- BCCR ---------------------------------------------------------------------------------------
#define LTDC_BCCR_BCBLUE_Pos 0U
#define LTDC_BCCR_BCBLUE (0xFFU << LTDC_BCCR_BCBLUE_Pos)
#define LTDC_BCCR_BCGREEN_Pos 8U
#define LTDC_BCCR_BCGREEN (0xFFU << LTDC_BCCR_BCGREEN_Pos)
#define LTDC_BCCR_BCRED_Pos 16U
#define LTDC_BCCR_BCRED (0xFFU << LTDC_BCCR_BCRED_Pos)

// ---- IER, ISR, ICR: line, FIFO underrun, transfer error, register reload -------------------------
#define LTDC_IER_LIE_Pos 0U
#define LTDC_IER_LIE (0x1U << LTDC_IER_LIE_Pos)
#define LTDC_IER_FUIE_Pos 1U
#define LTDC_IER_FUIE (0x1U << LTDC_IER_FUIE_Pos)
#define LTDC_IER_TERRIE_Pos 2U
#define LTDC_IER_TERRIE (0x1U << LTDC_IER_TERRIE_Pos)
#define LTDC_IER_RRIE_Pos 3U
#define LTDC_IER_RRIE (0x1U << LTDC_IER_RRIE_Pos)

#define LTDC_ISR_LIF_Pos 0U
#define LTDC_ISR_LIF (0x1U << LTDC_ISR_LIF_Pos)
#define LTDC_ISR_FUIF_Pos 1U
#define LTDC_ISR_FUIF (0x1U << LTDC_ISR_FUIF_Pos)
#define LTDC_ISR_TERRIF_Pos 2U
#define LTDC_ISR_TERRIF (0x1U << LTDC_ISR_TERRIF_Pos)
#define LTDC_ISR_RRIF_Pos 3U
#define LTDC_ISR_RRIF (0x1U << LTDC_ISR_RRIF_Pos)

#define LTDC_ICR_CLIF_Pos 0U
#define LTDC_ICR_CLIF (0x1U << LTDC_ICR_CLIF_Pos)
#define LTDC_ICR_CFUIF_Pos 1U
#define LTDC_ICR_CFUIF (0x1U << LTDC_ICR_CFUIF_Pos)
#define LTDC_ICR_CTERRIF_Pos 2U
#define LTDC_ICR_CTERRIF (0x1U << LTDC_ICR_CTERRIF_Pos)
#define LTDC_ICR_CRRIF_Pos 3U
#define LTDC_ICR_CRRIF (0x1U << LTDC_ICR_CRRIF_Pos)

// ---- LIPCR, CPSR, CDSR --------------------------------------------------------------------------
#define LTDC_LIPCR_LIPOS_Pos 0U
#define LTDC_LIPCR_LIPOS (0x7FFU << LTDC_LIPCR_LIPOS_Pos)

#define LTDC_CPSR_CYPOS_Pos 0U
#define LTDC_CPSR_CYPOS (0xFFFFU << LTDC_CPSR_CYPOS_Pos)
#define LTDC_CPSR_CXPOS_Pos 16U
#define LTDC_CPSR_CXPOS (0xFFFFU << LTDC_CPSR_CXPOS_Pos)

#define LTDC_CDSR_VDES_Pos 0U
#define LTDC_CDSR_VDES (0x1U << LTDC_CDSR_VDES_Pos)
#define LTDC_CDSR_HDES_Pos 1U
#define LTDC_CDSR_HDES (0x1U << LTDC_CDSR_HDES_Pos)
#define LTDC_CDSR_VSYNCS_Pos 2U
#define LTDC_CDSR_VSYNCS (0x1U << LTDC_CDSR_VSYNCS_Pos)
#define LTDC_CDSR_HSYNCS_Pos 3U
#define LTDC_CDSR_HSYNCS (0x1U << LTDC_CDSR_HSYNCS_Pos)

// ---- Layer registers ----------------------------------------------------------------------------
#define LTDC_LxCR_LEN_Pos 0U
#define LTDC_LxCR_LEN (0x1U << LTDC_LxCR_LEN_Pos)
#define LTDC_LxCR_COLKEN_Pos 1U
#define LTDC_LxCR_COLKEN (0x1U << LTDC_LxCR_COLKEN_Pos)
#define LTDC_LxCR_CLUTEN_Pos 4U
#define LTDC_LxCR_CLUTEN (0x1U << LTDC_LxCR_CLUTEN_Pos)

#define LTDC_LxWHPCR_WHSTPOS_Pos 0U
#define LTDC_LxWHPCR_WHSTPOS (0xFFFU << LTDC_LxWHPCR_WHSTPOS_Pos)
#define LTDC_LxWHPCR_WHSPPOS_Pos 16U
#define LTDC_LxWHPCR_WHSPPOS (0xFFFFU << LTDC_LxWHPCR_WHSPPOS_Pos)

#define LTDC_LxWVPCR_WVSTPOS_Pos 0U
#define LTDC_LxWVPCR_WVSTPOS (0xFFFU << LTDC_LxWVPCR_WVSTPOS_Pos)
#define LTDC_LxWVPCR_WVSPPOS_Pos 16U
#define LTDC_LxWVPCR_WVSPPOS (0xFFFFU << LTDC_LxWVPCR_WVSPPOS_Pos)

#define LTDC_LxCKCR_CKBLUE (0xFFU << 0U)
#define LTDC_LxCKCR_CKGREEN (0xFFU << 8U)
#define LTDC_LxCKCR_CKRED (0xFFU << 16U)

#define LTDC_LxPFCR_PF_Pos 0U
#define LTDC_LxPFCR_PF (0x7U << LTDC_LxPFCR_PF_Pos)

#define LTDC_LxCACR_CONSTA_Pos 0U
#define LTDC_LxCACR_CONSTA (0xFFU << LTDC_LxCACR_CONSTA_Pos)

#define LTDC_LxDCCR_DCBLUE (0xFFU << 0U)
#define LTDC_LxDCCR_DCGREEN (0xFFU << 8U)
#define LTDC_LxDCCR_DCRED (0xFFU << 16U)
#define LTDC_LxDCCR_DCALPHA (0xFFU << 24U)

#define LTDC_LxBFCR_BF2_Pos 0U
#define LTDC_LxBFCR_BF2 (0x7U << LTDC_LxBFCR_BF2_Pos)
#define LTDC_LxBFCR_BF1_Pos 8U
#define LTDC_LxBFCR_BF1 (0x7U << LTDC_LxBFCR_BF1_Pos)

#define LTDC_LxCFBLR_CFBLL_Pos 0U
#define LTDC_LxCFBLR_CFBLL (0x1FFFU << LTDC_LxCFBLR_CFBLL_Pos)
#define LTDC_LxCFBLR_CFBP_Pos 16U
#define LTDC_LxCFBLR_CFBP (0x1FFFU << LTDC_LxCFBLR_CFBP_Pos)

#define LTDC_LxCFBLNR_CFBLNBR_Pos 0U
#define LTDC_LxCFBLNR_CFBLNBR (0x7FFU << LTDC_LxCFBLNR_CFBLNBR_Pos)

#define LTDC_LxCLUTWR_BLUE (0xFFU << 0U)
#define LTDC_LxCLUTWR_GREEN (0xFFU << 8U)
#define LTDC_LxCLUTWR_RED (0xFFU << 16U)
#define LTDC_LxCLUTWR_CLUTADD (0xFFU << 24U)
