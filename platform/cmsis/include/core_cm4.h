// The Cortex-M4 core peripherals and intrinsics the firmware uses (the CMSIS core subset): NVIC,
// SCB, SysTick and FPU register blocks, the NVIC and SysTick helpers, barriers, interrupt masks.
// Included by the device header after IRQn_Type is defined. On the board the intrinsics are single
// instructions; on the host they go to the virtual core, where PRIMASK and BASEPRI live.
//
// Priority registers are declared as 32-bit words (IPR[60], SHPR[3]: four priority bytes per word,
// lowest number in the lowest byte) because every register cell is a 32-bit word; the helpers
// below hide this.
#pragma once

#include <stdint.h>

#include "cmsis_simd.h"
#include "device/irqn.h"
#include "device/tw_reg.h"

#ifdef __cplusplus
// Maps the core's system control space onto structs and builds interrupt control, reset and tick
// setup on top of them. Each helper turns an interrupt number into a word index and a bit or byte
// position, then reaches the register through the NVIC, SCB or SysTick pointer. Negative numbers
// are system exceptions, which only the priority helpers handle, through SCB. NVIC_SetPriority
// relies on the PRIMASK intrinsics, and SysTick_Config relies on NVIC_SetPriority. The intrinsics
// exist in two versions with the same signatures, so the helpers below them are written once for
// host and board.
extern "C"
{
#endif

#define __CM4_REV 0x0001U
#define __MPU_PRESENT 1U
// Sets the shift and range of each priority helper: a priority byte holds its value in bits 7:4,
// so the shift is 8 - 4 = 4 and the largest value is 15.
#define __NVIC_PRIO_BITS 4U
#define __Vendor_SysTickConfig 0U
#define __FPU_PRESENT 1U

    // ---- Register blocks ----------------------------------------------------------------------------

    typedef struct
    {
        // One bit per interrupt, 32 per word. Writing 1 acts and writing 0 has no effect, so the
        // enable and pending helpers store a single bit without reading first. Reads of ISER and
        // ICER both return the current enable state.
        tw_reg32_t ISER[8]; // 0x000 set-enable
        // The gaps keep the next array at its hardware offset: 8 words end at 0x020, and 24 more
        // reach 0x080. Changing an array length means adjusting the gap after it.
        uint32_t RESERVED0[24];
        tw_reg32_t ICER[8]; // 0x080 clear-enable
        uint32_t RESERVED1[24];
        tw_reg32_t ISPR[8]; // 0x100 set-pending
        uint32_t RESERVED2[24];
        tw_reg32_t ICPR[8]; // 0x180 clear-pending
        uint32_t RESERVED3[24];
        tw_reg32_t IABR[8]; // 0x200 active bits (read only)
        uint32_t RESERVED4[56];
        tw_reg32_t IPR[60]; // 0x300 priority bytes, four per word
        uint32_t RESERVED5[644];
        tw_reg32_t STIR; // 0xE00 software trigger
    } NVIC_Type;

    typedef struct
    {
        tw_reg32_t CPUID;   // 0x00
        tw_reg32_t ICSR;    // 0x04 interrupt control and state
        tw_reg32_t VTOR;    // 0x08
        tw_reg32_t AIRCR;   // 0x0C application interrupt and reset control
        tw_reg32_t SCR;     // 0x10
        tw_reg32_t CCR;     // 0x14
        // Exception 4 is the lowest byte of SHPR[0], so an exception's word is (number - 4) / 4.
        // PendSV (14) and SysTick (15) share SHPR[2] with others, which is why updates must
        // preserve the neighbouring bytes.
        tw_reg32_t SHPR[3]; // 0x18 system handler priorities, exceptions 4..15
        tw_reg32_t SHCSR;   // 0x24
        tw_reg32_t CFSR;    // 0x28
        tw_reg32_t HFSR;    // 0x2C
        tw_reg32_t DFSR;    // 0x30
        tw_reg32_t MMFAR;   // 0x34
        tw_reg32_t BFAR;    // 0x38
        tw_reg32_t AFSR;    // 0x3C
        tw_reg32_t PFR[2];  // 0x40
        tw_reg32_t DFR;     // 0x48
        tw_reg32_t ADR;     // 0x4C
        tw_reg32_t MMFR[4]; // 0x50
        tw_reg32_t ISAR[5]; // 0x60
        uint32_t RESERVED0[5];
        // Resets to no access for the FPU; code must grant coprocessors 10 and 11 here before the
        // first floating-point instruction, or that instruction faults.
        tw_reg32_t CPACR; // 0x88 coprocessor access
    } SCB_Type;

    typedef struct
    {
        tw_reg32_t CTRL;  // 0x00
        tw_reg32_t LOAD;  // 0x04
        tw_reg32_t VAL;   // 0x08
        tw_reg32_t CALIB; // 0x0C
    } SysTick_Type;

    typedef struct
    {
        // Placeholder for the word at FPU_BASE itself, which puts FPCCR at 0xE000EF34.
        uint32_t RESERVED0[1];
        tw_reg32_t FPCCR;  // 0x04 floating-point context control
        tw_reg32_t FPCAR;  // 0x08
        tw_reg32_t FPDSCR; // 0x0C
        tw_reg32_t MVFR0;  // 0x10
        tw_reg32_t MVFR1;  // 0x14
    } FPU_Type;

#define SCS_BASE (0xE000E000UL)
#define SysTick_BASE (SCS_BASE + 0x0010UL)
#define NVIC_BASE (SCS_BASE + 0x0100UL)
#define SCB_BASE (SCS_BASE + 0x0D00UL)
#define FPU_BASE (SCS_BASE + 0x0F30UL)

#define SCB TW_PERIPH(SCB_Type, SCB_BASE)
#define SysTick TW_PERIPH(SysTick_Type, SysTick_BASE)
#define NVIC TW_PERIPH(NVIC_Type, NVIC_BASE)
#define FPU TW_PERIPH(FPU_Type, FPU_BASE)

    // ---- Bit fields ---------------------------------------------------------------------------------

#define SCB_ICSR_NMIPENDSET_Pos 31U
#define SCB_ICSR_NMIPENDSET_Msk (1UL << SCB_ICSR_NMIPENDSET_Pos)
// Set and clear are separate write-1 bits, so pending or unpending PendSV or SysTick takes a plain
// store of one mask. An OR into ICSR could write back a set bit that was read as 1.
#define SCB_ICSR_PENDSVSET_Pos 28U
#define SCB_ICSR_PENDSVSET_Msk (1UL << SCB_ICSR_PENDSVSET_Pos)
#define SCB_ICSR_PENDSVCLR_Pos 27U
#define SCB_ICSR_PENDSVCLR_Msk (1UL << SCB_ICSR_PENDSVCLR_Pos)
#define SCB_ICSR_PENDSTSET_Pos 26U
#define SCB_ICSR_PENDSTSET_Msk (1UL << SCB_ICSR_PENDSTSET_Pos)
#define SCB_ICSR_PENDSTCLR_Pos 25U
#define SCB_ICSR_PENDSTCLR_Msk (1UL << SCB_ICSR_PENDSTCLR_Pos)
#define SCB_ICSR_ISRPENDING_Pos 22U
#define SCB_ICSR_ISRPENDING_Msk (1UL << SCB_ICSR_ISRPENDING_Pos)
#define SCB_ICSR_VECTPENDING_Pos 12U
#define SCB_ICSR_VECTPENDING_Msk (0x1FFUL << SCB_ICSR_VECTPENDING_Pos)
#define SCB_ICSR_RETTOBASE_Pos 11U
#define SCB_ICSR_RETTOBASE_Msk (1UL << SCB_ICSR_RETTOBASE_Pos)
// Number of the running exception, 0 in thread mode. It counts from the start of the vector table,
// so device interrupt n appears as n + 16.
#define SCB_ICSR_VECTACTIVE_Pos 0U
#define SCB_ICSR_VECTACTIVE_Msk (0x1FFUL << SCB_ICSR_VECTACTIVE_Pos)

#define SCB_AIRCR_VECTKEY_Pos 16U
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFUL << SCB_AIRCR_VECTKEY_Pos)
// Same bits as VECTKEY: the field reads back as a different value from the key that must be
// written, so a read-modify-write has to clear it before inserting the key.
#define SCB_AIRCR_VECTKEYSTAT_Pos 16U
#define SCB_AIRCR_VECTKEYSTAT_Msk (0xFFFFUL << SCB_AIRCR_VECTKEYSTAT_Pos)
#define SCB_AIRCR_ENDIANESS_Pos 15U
#define SCB_AIRCR_ENDIANESS_Msk (1UL << SCB_AIRCR_ENDIANESS_Pos)
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP_Msk (7UL << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_AIRCR_SYSRESETREQ_Pos 2U
#define SCB_AIRCR_SYSRESETREQ_Msk (1UL << SCB_AIRCR_SYSRESETREQ_Pos)
#define SCB_AIRCR_VECTCLRACTIVE_Pos 1U
#define SCB_AIRCR_VECTCLRACTIVE_Msk (1UL << SCB_AIRCR_VECTCLRACTIVE_Pos)
#define SCB_AIRCR_VECTRESET_Pos 0U
#define SCB_AIRCR_VECTRESET_Msk (1UL << SCB_AIRCR_VECTRESET_Pos)
// Writes to AIRCR take effect only with this key in VECTKEY.
#define TW_SCB_AIRCR_KEY 0x05FAUL

#define SCB_SCR_SEVONPEND_Pos 4U
#define SCB_SCR_SEVONPEND_Msk (1UL << SCB_SCR_SEVONPEND_Pos)
#define SCB_SCR_SLEEPDEEP_Pos 2U
#define SCB_SCR_SLEEPDEEP_Msk (1UL << SCB_SCR_SLEEPDEEP_Pos)
#define SCB_SCR_SLEEPONEXIT_Pos 1U
#define SCB_SCR_SLEEPONEXIT_Msk (1UL << SCB_SCR_SLEEPONEXIT_Pos)

#define SCB_SHCSR_USGFAULTENA_Pos 18U
#define SCB_SHCSR_USGFAULTENA_Msk (1UL << SCB_SHCSR_USGFAULTENA_Pos)
#define SCB_SHCSR_BUSFAULTENA_Pos 17U
#define SCB_SHCSR_BUSFAULTENA_Msk (1UL << SCB_SHCSR_BUSFAULTENA_Pos)
#define SCB_SHCSR_MEMFAULTENA_Pos 16U
#define SCB_SHCSR_MEMFAULTENA_Msk (1UL << SCB_SHCSR_MEMFAULTENA_Pos)

// Set when the counter has reached 0 since the last read. Reading CTRL clears it, so a read made
// for another purpose, such as a debug dump, can lose the event.
#define SysTick_CTRL_COUNTFLAG_Pos 16U
#define SysTick_CTRL_COUNTFLAG_Msk (1UL << SysTick_CTRL_COUNTFLAG_Pos)
#define SysTick_CTRL_CLKSOURCE_Pos 2U
#define SysTick_CTRL_CLKSOURCE_Msk (1UL << SysTick_CTRL_CLKSOURCE_Pos)
#define SysTick_CTRL_TICKINT_Pos 1U
#define SysTick_CTRL_TICKINT_Msk (1UL << SysTick_CTRL_TICKINT_Pos)
#define SysTick_CTRL_ENABLE_Pos 0U
#define SysTick_CTRL_ENABLE_Msk (1UL << SysTick_CTRL_ENABLE_Pos)
#define SysTick_LOAD_RELOAD_Pos 0U
#define SysTick_LOAD_RELOAD_Msk (0xFFFFFFUL << SysTick_LOAD_RELOAD_Pos)
#define SysTick_VAL_CURRENT_Pos 0U
#define SysTick_VAL_CURRENT_Msk (0xFFFFFFUL << SysTick_VAL_CURRENT_Pos)

// ASPEN makes exception entry reserve stack space for the floating-point registers when they are
// in use; LSPEN delays the actual saving until the handler uses the FPU.
#define FPU_FPCCR_ASPEN_Pos 31U
#define FPU_FPCCR_ASPEN_Msk (1UL << FPU_FPCCR_ASPEN_Pos)
#define FPU_FPCCR_LSPEN_Pos 30U
#define FPU_FPCCR_LSPEN_Msk (1UL << FPU_FPCCR_LSPEN_Pos)

    // ---- Intrinsics ---------------------------------------------------------------------------------

#if defined(TW_SUBSTRATE_HOST)

    static inline void __NOP(void) {}
    // The three barriers share one hook on the host, so there they differ only in name. The
    // twhook:: calls need C++, so code that includes this header for the host must be compiled as
    // C++.
    static inline void __DSB(void)
    {
        twhook::deliveryPoint();
    }
    static inline void __ISB(void)
    {
        twhook::deliveryPoint();
    }
    static inline void __DMB(void)
    {
        twhook::deliveryPoint();
    }
    static inline void __WFI(void)
    {
        twhook::waitForInterrupt();
    }
    static inline void __disable_irq(void)
    {
        twhook::setPrimask(1U);
    }
    static inline void __enable_irq(void)
    {
        twhook::setPrimask(0U);
    }
    static inline uint32_t __get_PRIMASK(void)
    {
        return twhook::getPrimask();
    }
    static inline void __set_PRIMASK(uint32_t priMask)
    {
        twhook::setPrimask(priMask);
    }
    static inline uint32_t __get_BASEPRI(void)
    {
        return twhook::getBasepri();
    }
    static inline void __set_BASEPRI(uint32_t basePri)
    {
        twhook::setBasepri(basePri);
    }
    static inline uint32_t __get_IPSR(void)
    {
        return twhook::getIpsr();
    }
    static inline uint8_t __CLZ(uint32_t value)
    {
        // __builtin_clz is undefined for 0, so that case is answered separately with 32, the
        // result of the clz instruction. For example, 1 gives 31 and 0x80000000 gives 0.
        return value == 0U ? 32U : (uint8_t)__builtin_clz(value);
    }

#else

static inline __attribute__((always_inline)) void __NOP(void)
{
    __asm volatile("nop");
}
static inline __attribute__((always_inline)) void __DSB(void)
{
    // The "memory" clobber also stops the compiler from moving memory accesses across the barrier;
    // the instruction alone would order only what the compiler had already placed.
    __asm volatile("dsb 0xF" ::: "memory");
}
static inline __attribute__((always_inline)) void __ISB(void)
{
    __asm volatile("isb 0xF" ::: "memory");
}
static inline __attribute__((always_inline)) void __DMB(void)
{
    __asm volatile("dmb 0xF" ::: "memory");
}
static inline __attribute__((always_inline)) void __WFI(void)
{
    // With PRIMASK set, a pending interrupt still wakes the core but its handler waits until
    // PRIMASK is cleared. Code can therefore mask, test a condition and sleep without missing a
    // wake-up in between.
    __asm volatile("wfi");
}
static inline __attribute__((always_inline)) void __disable_irq(void)
{
    // Masks every exception with configurable priority; NMI and HardFault still run. Calls do not
    // nest: one __enable_irq undoes any number of them, so code that may run already masked should
    // save and restore PRIMASK instead.
    __asm volatile("cpsid i" ::: "memory");
}
static inline __attribute__((always_inline)) void __enable_irq(void)
{
    __asm volatile("cpsie i" ::: "memory");
}
static inline __attribute__((always_inline)) uint32_t __get_PRIMASK(void)
{
    uint32_t r;
    __asm volatile("mrs %0, primask" : "=r"(r)::"memory");
    return r;
}
static inline __attribute__((always_inline)) void __set_PRIMASK(uint32_t priMask)
{
    __asm volatile("msr primask, %0" ::"r"(priMask) : "memory");
}
static inline __attribute__((always_inline)) uint32_t __get_BASEPRI(void)
{
    uint32_t r;
    __asm volatile("mrs %0, basepri" : "=r"(r)::"memory");
    return r;
}
static inline __attribute__((always_inline)) void __set_BASEPRI(uint32_t basePri)
{
    // Takes the raw register form, with the priority in the top 4 bits: 0x50 blocks priorities 5
    // to 15 and lets 0 to 4 through. Writing 0 turns this masking off rather than blocking
    // everything.
    __asm volatile("msr basepri, %0" ::"r"(basePri) : "memory");
}
static inline __attribute__((always_inline)) uint32_t __get_IPSR(void)
{
    uint32_t r;
    __asm volatile("mrs %0, ipsr" : "=r"(r));
    return r;
}
static inline __attribute__((always_inline)) uint8_t __CLZ(uint32_t value)
{
    uint32_t r;
    __asm volatile("clz %0, %1" : "=r"(r) : "r"(value));
    return (uint8_t)r;
}

#endif

    // ---- NVIC ---------------------------------------------------------------------------------------

    // Priority groupings as AIRCR.PRIGROUP values: with 4 implemented bits, 3 means 4 bits of
    // pre-emption priority and no sub-priority.
    static inline void NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
    {
        uint32_t reg = SCB->AIRCR;
        // Clears the old key field as well as the old group, since the value read there is not the
        // write key and would corrupt it when ORed. The remaining bits go back as read.
        reg &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
        reg |=
            (TW_SCB_AIRCR_KEY << SCB_AIRCR_VECTKEY_Pos) | ((PriorityGroup & 7UL) << SCB_AIRCR_PRIGROUP_Pos);
        SCB->AIRCR = reg;
    }

    static inline uint32_t NVIC_GetPriorityGrouping(void)
    {
        return (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
    }

    static inline void NVIC_EnableIRQ(IRQn_Type IRQn)
    {
        if ((int32_t)IRQn >= 0)
        {
            // The upper bits of the number pick the word and the low five pick the bit: interrupt
            // 37 is bit 5 of ISER[1]. Negative numbers are ignored, as system exceptions have no
            // enable bit here.
            NVIC->ISER[((uint32_t)IRQn) >> 5] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
        }
    }

    static inline void NVIC_DisableIRQ(IRQn_Type IRQn)
    {
        if ((int32_t)IRQn >= 0)
        {
            NVIC->ICER[((uint32_t)IRQn) >> 5] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
            // Waits for the disable to complete and then refetches instructions, so the interrupt
            // cannot still be taken in the code after the call.
            __DSB();
            __ISB();
        }
    }

    static inline uint32_t NVIC_GetEnableIRQ(IRQn_Type IRQn)
    {
        if ((int32_t)IRQn < 0)
        {
            return 0U;
        }
        return (NVIC->ISER[((uint32_t)IRQn) >> 5] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
    }

    static inline uint32_t NVIC_GetPendingIRQ(IRQn_Type IRQn)
    {
        if ((int32_t)IRQn < 0)
        {
            return 0U;
        }
        return (NVIC->ISPR[((uint32_t)IRQn) >> 5] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
    }

    static inline void NVIC_SetPendingIRQ(IRQn_Type IRQn)
    {
        if ((int32_t)IRQn >= 0)
        {
            // Pending is independent of enable: a disabled interrupt stays pending and is taken
            // once it is enabled.
            NVIC->ISPR[((uint32_t)IRQn) >> 5] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
        }
    }

    static inline void NVIC_ClearPendingIRQ(IRQn_Type IRQn)
    {
        if ((int32_t)IRQn >= 0)
        {
            // Clears only the NVIC's pending state. A peripheral that still asserts its request
            // line makes the interrupt pending again, so clear the peripheral's flag first.
            NVIC->ICPR[((uint32_t)IRQn) >> 5] = 1UL << (((uint32_t)IRQn) & 0x1FUL);
        }
    }

    static inline uint32_t NVIC_GetActive(IRQn_Type IRQn)
    {
        if ((int32_t)IRQn < 0)
        {
            return 0U;
        }
        // Active covers a handler that has been pre-empted as well as the one now running.
        return (NVIC->IABR[((uint32_t)IRQn) >> 5] >> (((uint32_t)IRQn) & 0x1FUL)) & 1UL;
    }

    // Priority value (0 most urgent .. 15) into the top 4 bits of the interrupt's priority byte.
    // Negative numbers address the system exceptions 4..15 through SHPR. The word is updated with
    // interrupts masked, since an interrupt between the read and the write could change a neighbour.
    static inline void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority)
    {
        // Priority 5 becomes 0x50. Bits above the low four are cut off, so 16 would wrap to 0, the
        // most urgent; callers keep to 0..15.
        const uint32_t byteValue = (priority << (8U - __NVIC_PRIO_BITS)) & 0xFFUL;
        // Saving the mask lets callers that already run with interrupts off keep them off; an
        // unconditional enable at the end would open their critical section.
        const uint32_t primask = __get_PRIMASK();
        __disable_irq();
        if ((int32_t)IRQn >= 0)
        {
            const uint32_t n = (uint32_t)IRQn;
            // Interrupt 38 is byte 2 of IPR[9], so its shift is 16.
            const uint32_t shift = (n & 3UL) * 8U;
            NVIC->IPR[n >> 2] = (NVIC->IPR[n >> 2] & ~(0xFFUL << shift)) | (byteValue << shift);
        }
        else
        {
            const uint32_t exc = (uint32_t)((int32_t)IRQn + 16);
            // Exceptions 1 to 3 (reset, NMI, HardFault) have fixed priorities and no SHPR byte, so
            // requests for them are dropped. PendSV, number -2, gives exception 14: SHPR[2], shift
            // 16.
            if (exc >= 4U)
            {
                const uint32_t shift = (exc & 3UL) * 8U;
                const uint32_t idx = (exc - 4U) >> 2;
                SCB->SHPR[idx] = (SCB->SHPR[idx] & ~(0xFFUL << shift)) | (byteValue << shift);
            }
        }
        __set_PRIMASK(primask);
    }

    static inline uint32_t NVIC_GetPriority(IRQn_Type IRQn)
    {
        // Stays 0 for the fixed-priority exceptions, so a result of 0 does not prove that a
        // priority was configured. A single word is read, so no masking is needed.
        uint32_t byteValue = 0U;
        if ((int32_t)IRQn >= 0)
        {
            const uint32_t n = (uint32_t)IRQn;
            byteValue = (NVIC->IPR[n >> 2] >> ((n & 3UL) * 8U)) & 0xFFUL;
        }
        else
        {
            const uint32_t exc = (uint32_t)((int32_t)IRQn + 16);
            if (exc >= 4U)
            {
                byteValue = (SCB->SHPR[(exc - 4U) >> 2] >> ((exc & 3UL) * 8U)) & 0xFFUL;
            }
        }
        return byteValue >> (8U - __NVIC_PRIO_BITS);
    }

    // Combines a pre-emption priority and a sub-priority into a priority value for a grouping.
    static inline uint32_t NVIC_EncodePriority(uint32_t PriorityGroup, uint32_t PreemptPriority,
                                               uint32_t SubPriority)
    {
        const uint32_t group = PriorityGroup & 7UL;
        // The group splits the 4 implemented bits: groups 0 to 3 give 4 pre-emption bits and no
        // sub-priority, 4 gives 3 and 1, 5 gives 2 and 2, 7 gives 0 and 4. For group 5,
        // pre-emption 1 and sub-priority 2 encode as (1 << 2) | 2 = 6. Values too large for their
        // field lose their upper bits.
        const uint32_t preemptBits = ((7UL - group) > __NVIC_PRIO_BITS) ? __NVIC_PRIO_BITS : (7UL - group);
        const uint32_t subBits = ((group + __NVIC_PRIO_BITS) < 7UL) ? 0UL : (group + __NVIC_PRIO_BITS - 7UL);
        return ((PreemptPriority & ((1UL << preemptBits) - 1UL)) << subBits) |
               (SubPriority & ((1UL << subBits) - 1UL));
    }

    static inline void NVIC_DecodePriority(uint32_t Priority, uint32_t PriorityGroup,
                                           uint32_t* pPreemptPriority, uint32_t* pSubPriority)
    {
        // Must split the bits exactly as NVIC_EncodePriority does, with the same group: 6 under
        // group 5 gives back 1 and 2. Both output pointers are written unconditionally, so neither
        // may be null.
        const uint32_t group = PriorityGroup & 7UL;
        const uint32_t preemptBits = ((7UL - group) > __NVIC_PRIO_BITS) ? __NVIC_PRIO_BITS : (7UL - group);
        const uint32_t subBits = ((group + __NVIC_PRIO_BITS) < 7UL) ? 0UL : (group + __NVIC_PRIO_BITS - 7UL);
        *pPreemptPriority = (Priority >> subBits) & ((1UL << preemptBits) - 1UL);
        *pSubPriority = Priority & ((1UL << subBits) - 1UL);
    }

    static inline void NVIC_SystemReset(void)
    {
        // Lets outstanding memory writes finish before the reset is requested.
        __DSB();
        // Key, current grouping and request go out in one store, because a write without the key
        // is ignored.
        SCB->AIRCR = (TW_SCB_AIRCR_KEY << SCB_AIRCR_VECTKEY_Pos) | (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) |
                     SCB_AIRCR_SYSRESETREQ_Msk;
        __DSB();
        // The reset is not immediate, so the loop keeps the caller's next statements from running
        // meanwhile.
        for (;;)
        {
            __NOP();
        }
    }

    // ---- SysTick ------------------------------------------------------------------------------------

    // Interrupt every `ticks` core cycles at the lowest priority. Returns 1 when ticks does not fit
    // the 24-bit reload, 0 on success.
    static inline uint32_t SysTick_Config(uint32_t ticks)
    {
        // Zero is tested first because ticks - 1 would wrap. The largest accepted value is
        // 0x1000000, which loads 0xFFFFFF. On failure no register has been touched.
        if (ticks == 0U || (ticks - 1UL) > SysTick_LOAD_RELOAD_Msk)
        {
            return 1UL;
        }
        // The counter passes through 0 as well, so a period is LOAD + 1 cycles: 168000 ticks load
        // 167999.
        SysTick->LOAD = ticks - 1UL;
        NVIC_SetPriority(SysTick_IRQn, (1UL << __NVIC_PRIO_BITS) - 1UL);
        // Any write clears the counter, so the first period starts from the new LOAD instead of a
        // leftover count. CTRL comes last, so counting and interrupts begin only with reload and
        // priority in place.
        SysTick->VAL = 0UL;
        SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
        return 0UL;
    }

#ifdef __cplusplus
}
#endif
