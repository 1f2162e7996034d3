// Timer model (time base).
#include "vboard/periph/timer.hpp"

#include <cinttypes>

#include "vboard/periph/clocks.hpp"

namespace vboard
{
namespace
{
constexpr uint32_t CR1 = 0x00, CR2 = 0x04, SMCR = 0x08, DIER = 0x0C, SR = 0x10, EGR = 0x14, CNT = 0x24,
                   PSC = 0x28, ARR = 0x2C;
constexpr uint32_t CEN = 1u << 0, UDIS = 1u << 1, URS = 1u << 2, OPM = 1u << 3, DIR = 1u << 4, CMS = 3u << 5,
                   ARPE = 1u << 7;
constexpr uint32_t UIE = 1u << 0, UIF = 1u << 0, UG = 1u << 0;
} // namespace

Timer::Timer(const char* name, uint32_t base, int irqn, PeriphClock clock, bool basic, Rcc& rcc)
    : name_(name), base_(base), irqn_(irqn), clock_(clock), basic_(basic), rcc_(rcc)
{
    rcc_.onChange([this] { clockChanged(); });
    reset();
}

void Timer::reset()
{
    cancel(event_);
    event_ = 0;
    cr1_ = cr2_ = smcr_ = dier_ = sr_ = psc_ = 0;
    arr_ = activeArr_ = 0xFFFFu;
    for (auto& r : other_)
    {
        r = 0;
    }
    activePsc_ = 0;
    cnt_ = 0;
    updates_ = 0;
    anchor_ = now();
    coreHz_ = coreClockHz();
    timerHz_ = rcc_.clockOn(clock_) ? rcc_.apb1TimerHz() : 0u;
}

bool Timer::running() const
{
    return (cr1_ & CEN) != 0u && activeArr_ != 0u && timerHz_ != 0u && coreHz_ != 0u;
}

uint64_t Timer::countClockHz() const
{
    return timerHz_ / (activePsc_ + 1u);
}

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
        anchor_ += cyclesForTicks(ticks);
        cnt_ += static_cast<uint32_t>(ticks);
    }
    else
    {
        anchor_ = now();
    }
}

void Timer::reschedule()
{
    cancel(event_);
    event_ = 0;
    coreHz_ = coreClockHz();
    timerHz_ = rcc_.clockOn(clock_) ? rcc_.apb1TimerHz() : 0u;
    if (!running())
    {
        return;
    }
    const uint64_t ticks =
        cnt_ <= activeArr_ ? (activeArr_ + 1u - cnt_) : (0x10000u - cnt_) + activeArr_ + 1u;
    const uint64_t at = anchor_ + cyclesForTicks(ticks);
    event_ = schedule(at,
                      [this, at]
                      {
                          event_ = 0;
                          anchor_ = at;
                          cnt_ = 0;
                          if ((cr1_ & UDIS) == 0u)
                          {
                              updateEvent(true);
                          }
                          if ((cr1_ & OPM) != 0u)
                          {
                              cr1_ &= ~CEN;
                          }
                          reschedule();
                      });
}

void Timer::clockChanged()
{
    // Ticks so far counted at the old rates, from here on at the new ones.
    settle();
    reschedule();
}

void Timer::updateEvent(bool fromOverflow)
{
    cnt_ = 0;
    activePsc_ = psc_;
    activeArr_ = arr_;
    ++updates_;
    if (fromOverflow || (cr1_ & URS) == 0u)
    {
        sr_ |= UIF;
        if ((dier_ & UIE) != 0u)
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
    return static_cast<uint32_t>(cnt_ <= activeArr_ && c > activeArr_ ? activeArr_ : (c & 0xFFFFu));
}

uint32_t Timer::read(uint32_t offset, uint32_t stored)
{
    (void)stored;
    if (!rcc_.clockOn(clock_))
    {
        return 0;
    }
    switch (offset)
    {
    case CR1:
        return cr1_;
    case CR2:
        return cr2_;
    case SMCR:
        return smcr_;
    case DIER:
        return dier_;
    case SR:
        return sr_;
    case EGR:
        return 0;
    case CNT:
        return counter();
    case PSC:
        return psc_;
    case ARR:
        return arr_;
    default:
        return offset < sizeof other_ ? other_[offset / 4] : 0u;
    }
}

void Timer::write(uint32_t offset, uint32_t value, uint32_t& stored)
{
    if (!rcc_.clockOn(clock_))
    {
        diag(name_, "write 0x%08" PRIX32 " at offset 0x%02" PRIX32 " while its clock is off: ignored", value,
             offset);
        return;
    }
    stored = value;
    switch (offset)
    {
    case CR1:
    {
        settle();
        const uint32_t mask = basic_ ? (CEN | UDIS | URS | OPM | ARPE) : 0x3FFu;
        const uint32_t next = value & mask;
        if ((next & (DIR | CMS)) != 0u)
        {
            diag(name_, "down and centre-aligned counting are not modelled");
        }
        cr1_ = next;
        if ((cr1_ & ARPE) == 0u)
        {
            activeArr_ = arr_;
        }
        reschedule();
        break;
    }
    case CR2:
        cr2_ = value & (basic_ ? 0x70u : 0xF8u);
        break;
    case SMCR:
        smcr_ = basic_ ? 0u : (value & 0xFFF7u);
        if ((smcr_ & 7u) != 0u)
        {
            diag(name_, "slave mode %" PRIu32 " is not modelled", smcr_ & 7u);
        }
        break;
    case DIER:
    {
        const uint32_t rose = value & ~dier_;
        dier_ = value & (basic_ ? 0x101u : 0x5F5Fu);
        if ((rose & UIE) != 0u && (sr_ & UIF) != 0u)
        {
            raiseIrq(irqn_);
        }
        break;
    }
    case SR:
        // Flags clear where 0 is written; writing 1 leaves them alone.
        sr_ &= value;
        break;
    case EGR:
        if ((value & UG) != 0u)
        {
            settle();
            if ((cr1_ & UDIS) == 0u)
            {
                updateEvent(false);
            }
            else
            {
                cnt_ = 0;
                activePsc_ = psc_;
            }
            anchor_ = now();
            reschedule();
        }
        break;
    case CNT:
        settle();
        cnt_ = value & 0xFFFFu;
        anchor_ = now();
        reschedule();
        break;
    case PSC:
        psc_ = value & 0xFFFFu; // loaded at the next update event
        break;
    case ARR:
        settle();
        arr_ = value & 0xFFFFu;
        if ((cr1_ & ARPE) == 0u)
        {
            activeArr_ = arr_;
        }
        reschedule();
        break;
    default:
        if (offset < sizeof other_)
        {
            other_[offset / 4] = value;
        }
        break;
    }
}
} // namespace vboard
