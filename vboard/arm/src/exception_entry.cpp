// Exception entry and return on the Unicorn core: its registers and memory as exceptions.cpp
// needs them, the NVIC model's bookkeeping and the cycles entry and return take (timing.hpp: entry,
// tail-chaining, lazy FP stacking; a return is priced at the next slice, since an exception taken
// before then tail-chains instead).
#include "machine_impl.hpp"

#include "vboard/chip.hpp"

namespace vboard::arm
{
namespace
{
constexpr uint32_t kVtor = chip::kScbVtor;
constexpr uint32_t kCcr = chip::kScbCcr;
constexpr uint32_t kCcrStkAlign = 1u << 9;
} // namespace

// The Unicorn core as exception entry and return see it.
class Machine::Impl::Core : public ExceptionCore
{
public:
    explicit Core(Impl& d) : d_(d) {}
    uint32_t reg(CoreReg r) override { return d_.rd(ucRegister(r)); }
    void setReg(CoreReg r, uint32_t value) override { d_.wr(ucRegister(r), value); }
    bool readWord(uint32_t address, uint32_t& value) override { return d_.m.readMemory(address, &value, 4); }
    bool writeWord(uint32_t address, uint32_t value) override { return d_.m.writeMemory(address, &value, 4); }
    int activeException() override { return cpu::activeException(); }
    unsigned activeCount() override { return cpu::activeCount(); }
    void returned(int exception) override { cpu::returned(exception); }

private:
    static int ucRegister(CoreReg r)
    {
        static constexpr int kFixed[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,      UC_ARM_REG_R2,
                                         UC_ARM_REG_R3,  UC_ARM_REG_R12,     UC_ARM_REG_LR,
                                         UC_ARM_REG_PC,  UC_ARM_REG_XPSR,    UC_ARM_REG_MSP,
                                         UC_ARM_REG_PSP, UC_ARM_REG_CONTROL, UC_ARM_REG_FPSCR};
        const int i = static_cast<int>(r);
        return i < static_cast<int>(CoreReg::S0) ? kFixed[i]
                                                 : UC_ARM_REG_S0 + (i - static_cast<int>(CoreReg::S0));
    }
    Impl& d_;
};

void Machine::Impl::noteOutcome(const ExceptionOutcome& o)
{
    if (o.fault)
    {
        recordFault(o.fault->what, o.fault->hasAddress, o.fault->address);
        requestStop();
    }
}

void Machine::Impl::enter(int e)
{
    Core core(*this);
    const bool stackAlign = mirrorWord(kCcr) != nullptr && (*mirrorWord(kCcr) & kCcrStkAlign) != 0;
    const uint32_t vtor = mirrorWord(kVtor) != nullptr ? *mirrorWord(kVtor) : 0u;
    const bool fpFrame = (rd(UC_ARM_REG_CONTROL) & kControlFpca) != 0;
    const ExceptionOutcome o = enterException(core, e, cpu::activeCount() > 0, stackAlign, vtor);
    noteOutcome(o);
    if (o.completed)
    {
        cpu::entered(e);
        for (ExecutionWatcher* w : watchers)
        {
            w->exceptionEntered(e, busy());
        }
        // Entry after a return that has not unstacked yet is a tail-chain; the FP state of an
        // extended frame is stacked when the handler first uses the FPU.
        cpu::advance(timer.returnPending ? timing::kTailChainCycles : timing::kEntryCycles);
        timer.returnPending = false;
        timer.lazyFp = fpFrame;
        timer.nextSequential = timing::CoreTimer::kNone;
    }
}

void Machine::Impl::exceptionReturn()
{
    Core core(*this);
    const ExceptionOutcome o = returnFromException(core);
    noteOutcome(o);
    if (o.completed)
    {
        if (!watchers.empty())
        {
            const bool inThread = cpu::activeCount() == 0;
            uint32_t tcb = 0;
            if (inThread && currentTcbAddress != 0)
            {
                m.readMemory(currentTcbAddress, &tcb, 4);
            }
            for (ExecutionWatcher* w : watchers)
            {
                w->exceptionReturned(busy(), inThread, tcb);
            }
        }
        // Priced at the next slice (run_loop.cpp): an exception taken before it tail-chains instead.
        const uint32_t level = 1u << ((cpu::activeCount() + 1) & 31u);
        timer.returnPending = true;
        timer.returnExtra = (timer.fpStackedLevels & level) != 0 ? timing::kFpFrameWords : 0u;
        timer.fpStackedLevels &= ~level;
        timer.lazyFp = false;
        timer.nextSequential = timing::CoreTimer::kNone;
    }
}
} // namespace vboard::arm
