// Timer model (time base).
#include "vboard/periph/timer.hpp"

#include <cinttypes>

#include "vboard/periph/clocks.hpp"

namespace vboard
{
namespace
{
// Models an up-counting 16-bit timer without stepping it: cnt_ is the count at cycle anchor_, and
// the present count is worked out from the cycles since then. Register hooks that change counting
// first call settle(), which folds elapsed ticks into cnt_, then apply the change and call
// reschedule(), which plans the next overflow. onEvent() handles that overflow, runs the update
// and plans the following one. activeArr_ and activePsc_ hold the values in force, which can lag
// behind the ARR and PSC registers until an update event.
constexpr uint32_t CR1 = 0x00, CR2 = 0x04, SMCR = 0x08, DIER = 0x0C, SR = 0x10, EGR = 0x14, CCMR1 = 0x18,
                   CCMR2 = 0x1C, CCER = 0x20, CNT = 0x24, PSC = 0x28, ARR = 0x2C, RCR = 0x30, CCR1 = 0x34,
                   BDTR = 0x44, DCR = 0x48, DMAR = 0x4C, OR = 0x50;
constexpr uint32_t CEN = 1u << 0, UDIS = 1u << 1, URS = 1u << 2, OPM = 1u << 3, DIR = 1u << 4, CMS = 3u << 5,
                   ARPE = 1u << 7;
constexpr uint32_t UIE = 1u << 0, UIF = 1u << 0, UG = 1u << 0;
} // namespace

Timer::Timer(const char* name, uint32_t base, int irqn, PeriphClock clock, bool basic, Rcc& rcc)
    : RegisterBlock(kSize,
                    {{CR1, "CR1", 0, basic ? (CEN | UDIS | URS | OPM | ARPE) : 0x3FFu, Access::ReadWrite},
                     {CR2, "CR2", 0, basic ? 0x70u : 0xF8u, Access::ReadWrite},
                     {SMCR, "SMCR", 0, basic ? 0u : 0xFFF7u, Access::ReadWrite},
                     {DIER, "DIER", 0, basic ? 0x101u : 0x5F5Fu, Access::ReadWrite},
                     {SR, "SR", 0, 0xFFFFFFFFu, Access::WriteZeroToClear},
                     {EGR, "EGR", 0, 0xFFFFFFFFu, Access::WriteOnly},
                     {CCMR1, "CCMR1", 0, 0xFFFFFFFFu, Access::ReadWrite},
                     {CCMR2, "CCMR2", 0, 0xFFFFFFFFu, Access::ReadWrite},
                     {CCER, "CCER", 0, 0xFFFFFFFFu, Access::ReadWrite},
                     {CNT, "CNT", 0, 0xFFFFu, Access::ReadWrite},
                     {PSC, "PSC", 0, 0xFFFFu, Access::ReadWrite},
                     {ARR, "ARR", 0xFFFFu, 0xFFFFu, Access::ReadWrite},
                     {RCR, "RCR", 0, 0xFFFFFFFFu, Access::ReadWrite},
                     {CCR1, "CCR1", 0, 0xFFFFFFFFu, Access::ReadWrite, 4},
                     {BDTR, "BDTR", 0, 0xFFFFFFFFu, Access::ReadWrite},
                     {DCR, "DCR", 0, 0xFFFFFFFFu, Access::ReadWrite},
                     {DMAR, "DMAR", 0, 0xFFFFFFFFu, Access::ReadWrite},
                     {OR, "OR", 0, 0xFFFFFFFFu, Access::ReadWrite}}),
      name_(name), base_(base), irqn_(irqn), clock_(clock), rcc_(rcc)
{
    onWrite(CR1,
            [this](uint32_t old, uint32_t)
            {
                // The ticks so far were counted under the old control bits.
                const uint32_t next = value(CR1);
                set(CR1, old);
                // running() reads CEN from CR1, so the old word has to be back in place here;
                // otherwise a write that stops the timer would discard the ticks counted up to it.
                settle();
                set(CR1, next);
                if ((next & (DIR | CMS)) != 0u)
                {
                    diag(name_, "down and centre-aligned counting are not modelled");
                }
                if ((next & ARPE) == 0u)
                {
                    // Without preload the ARR register takes effect at once; with ARPE set,
                    // activeArr_ waits for the next update event.
                    activeArr_ = value(ARR);
                }
                reschedule();
            });
    onWrite(SMCR,
            [this](uint32_t, uint32_t)
            {
                if ((value(SMCR) & 7u) != 0u)
                {
                    diag(name_, "slave mode %" PRIu32 " is not modelled", value(SMCR) & 7u);
                }
            });
    onWrite(DIER,
            [this](uint32_t old, uint32_t word)
            {
                // UIF may have been set while UIE was off, so turning UIE on with the flag pending
                // raises the interrupt immediately.
                if (((word & ~old) & UIE) != 0u && (value(SR) & UIF) != 0u)
                {
                    raiseIrq(irqn_);
                }
            });
    onWrite(EGR,
            [this](uint32_t, uint32_t word)
            {
                if ((word & UG) == 0u)
                {
                    return;
                }
                settle();
                if ((value(CR1) & UDIS) == 0u)
                {
                    updateEvent(false);
                }
                else
                {
                    // With UDIS set, UG still restarts the counter and loads the prescaler, but
                    // ARR is not transferred and UIF stays untouched.
                    cnt_ = 0;
                    activePsc_ = value(PSC);
                }
                anchor_ = now();
                reschedule();
            });
    onRead(CNT, [this](uint32_t) { return counter(); });
    onWrite(CNT,
            [this](uint32_t, uint32_t word)
            {
                settle();
                cnt_ = word & 0xFFFFu;
                anchor_ = now();
                reschedule();
            });
    onWrite(ARR,
            [this](uint32_t, uint32_t)
            {
                // Must precede the change of activeArr_, because settle() limits the count by the
                // limit that was in force.
                settle();
                if ((value(CR1) & ARPE) == 0u)
                {
                    activeArr_ = value(ARR);
                }
                reschedule();
            });
    // The callback captures this, so the timer must still exist whenever the clock tree reports a
    // change.
    rcc_.onChange([this] { clockChanged(); });
    reset();
}

void Timer::reset()
{
    overflow_.cancel();
    resetRegisters();
    activeArr_ = 0xFFFFu;
    activePsc_ = 0;
    cnt_ = 0;
    updates_ = 0;
    anchor_ = now();
    coreHz_ = coreClockHz();
    timerHz_ = rcc_.clockOn(clock_) ? rcc_.apb1TimerHz() : 0u;
}

bool Timer::accessAllowed(uint32_t offset, bool write, uint32_t word)
{
    return clockGate(rcc_.clockOn(clock_), write, name_, offset, word);
}

// A limit of zero halts counting, as does a gated clock, stored as 0 Hz. The rate checks also keep
// the divisions in settle(), counter() and reschedule() away from zero.
bool Timer::running() const
{
    return (value(CR1) & CEN) != 0u && activeArr_ != 0u && timerHz_ != 0u && coreHz_ != 0u;
}

uint64_t Timer::countClockHz() const
{
    return timerHz_ / (activePsc_ + 1u);
}

// Rounds up, so that at the returned cycle the tick has really happened. With a core at 3 Hz, a
// timer at 2 Hz and no prescaling, one tick gives 2 cycles; after 1 cycle the count would still be
// 0. timerHz_ must not be zero.
uint64_t Timer::cyclesForTicks(uint64_t ticks) const
{
    const unsigned __int128 num = static_cast<unsigned __int128>(ticks) * coreHz_ * (activePsc_ + 1u);
    return static_cast<uint64_t>((num + timerHz_ - 1u) / timerHz_);
}

void Timer::settle()
{
    if (running())
    {
        const unsigned __int128 elapsed = now() - anchor_;
        uint64_t ticks = static_cast<uint64_t>(elapsed * timerHz_ /
                                               (static_cast<unsigned __int128>(coreHz_) * (activePsc_ + 1u)));
        // The overflow event advances the counter past ARR; anything beyond is a few cycles of lateness.
        const uint64_t room = cnt_ <= activeArr_ ? activeArr_ - cnt_ : 0xFFFFu - cnt_;
        if (ticks > room)
        {
            ticks = room;
        }
        // Advances by whole ticks only, keeping the started tick. At 200 MHz core, 100 MHz timer
        // and activePsc_ 9, a tick takes 20 cycles: 50 elapsed cycles add 2 ticks, move anchor_ by
        // 40 and leave 10 for later.
        anchor_ += cyclesForTicks(ticks);
        cnt_ += static_cast<uint32_t>(ticks);
    }
    else
    {
        // Time spent stopped must not turn into ticks once counting resumes.
        anchor_ = now();
    }
}

void Timer::reschedule()
{
    overflow_.cancel();
    coreHz_ = coreClockHz();
    timerHz_ = rcc_.clockOn(clock_) ? rcc_.apb1TimerHz() : 0u;
    if (!running())
    {
        return;
    }
    // The overflow comes one tick after the limit: count 0 with limit 999 needs 1000 ticks. A
    // count already above the limit first wraps at 0x10000: 0xFFF0 with limit 0x0F needs 16 + 16 =
    // 32.
    const uint64_t ticks =
        cnt_ <= activeArr_ ? (activeArr_ + 1u - cnt_) : (0x10000u - cnt_) + activeArr_ + 1u;
    scheduleOverflow(anchor_ + cyclesForTicks(ticks));
}

void Timer::scheduleOverflow(uint64_t at)
{
    overflow_.schedule(at, this, 0, at);
}

void Timer::onEvent(uint32_t, uint64_t at)
{
    overflow_.fired();
    // Anchoring at the planned cycle instead of now() keeps late delivery from shifting later
    // periods.
    anchor_ = at;
    cnt_ = 0;
    if ((value(CR1) & UDIS) == 0u)
    {
        updateEvent(true);
    }
    if ((value(CR1) & OPM) != 0u)
    {
        // One-pulse mode stops here, so the reschedule() below plans nothing.
        clearBits(CR1, CEN);
    }
    reschedule();
}

void Timer::clockChanged()
{
    // Ticks so far counted at the old rates, from here on at the new ones.
    settle();
    // settle() used the cached coreHz_ and timerHz_; the new rates are read only here, so the
    // order matters.
    reschedule();
}

void Timer::updateEvent(bool fromOverflow)
{
    cnt_ = 0;
    activePsc_ = value(PSC);
    activeArr_ = value(ARR);
    ++updates_;
    // An overflow always sets UIF, while a software update through EGR does so only with URS
    // clear.
    if (fromOverflow || (value(CR1) & URS) == 0u)
    {
        setBits(SR, UIF);
        if ((value(DIER) & UIE) != 0u)
        {
            raiseIrq(irqn_);
        }
    }
}

uint32_t Timer::counter()
{
    if (!running())
    {
        return cnt_;
    }
    const unsigned __int128 elapsed = now() - anchor_;
    const uint64_t ticks = static_cast<uint64_t>(
        elapsed * timerHz_ / (static_cast<unsigned __int128>(coreHz_) * (activePsc_ + 1u)));
    const uint64_t c = cnt_ + ticks;
    // If the overflow is due but not yet handled, the count holds at the limit instead of showing
    // a value beyond it. A count that started above the limit wraps through 16 bits.
    return static_cast<uint32_t>(cnt_ <= activeArr_ && c > activeArr_ ? activeArr_ : (c & 0xFFFFu));
}

void Timer::save(StateWriter& w) const
{
    w.beginSection(name_, 1);
    saveRegisters(w);
    w.u32(activeArr_);
    w.u32(activePsc_);
    w.u32(cnt_);
    w.u64(anchor_);
    w.u64(coreHz_);
    w.u64(timerHz_);
    w.u64(updates_);
    overflow_.save(w);
    w.endSection();
}

// Reads the fields in exactly the order save() writes them; a change to one needs the same change
// in the other.
void Timer::restore(StateReader& r)
{
    r.beginSection(name_, 1);
    restoreRegisters(r);
    activeArr_ = r.u32();
    activePsc_ = r.u32();
    cnt_ = r.u32();
    anchor_ = r.u64();
    coreHz_ = r.u64();
    timerHz_ = r.u64();
    updates_ = r.u64();
    overflow_.restore(r);
    r.endSection();
}

// restore() hands over no handler for the overflow event, so this separate step supplies it.
void Timer::resumeEvents()
{
    overflow_.resume(this);
}
} // namespace vboard
