// The machine object: which machine is current, its reset, and the core's saved state.
#include "vboard/machine.hpp"

#include <algorithm>

#include "core_internal.hpp"

namespace vboard
{
namespace detail
{
// Keeps track of which Machine, and so which State, the core's free functions act on, and builds,
// tears down, saves and restores that machine. makeCurrent sets currentMachine and currentState as
// a pair; Use swaps the pair for a scope and puts it back. Construction and reset both take a
// fresh State first and then make the declared parts, which register with the current machine.
// save and restore walk the same fields in the same order, so a change to one needs the matching
// change to the other and a look at kCoreVersion.
State* currentState = nullptr;

namespace
{
Machine* currentMachine = nullptr;
Machine* defaultMachine = nullptr; // the simulator's one machine: lives for the whole run

void makeCurrent(Machine* m)
{
    // The two pointers must change together: currentState points into the State that m owns and
    // goes stale when that State is replaced.
    currentMachine = m;
    currentState = m != nullptr ? &m->state() : nullptr;
}
} // namespace

State& defaultState()
{
    // Called for its side effect: it makes the default machine if there is none and leaves
    // currentState set.
    Machine::current();
    return *currentState;
}

// The power-on state: the core's own registers, one block for the whole System Control Space.
std::unique_ptr<State> freshState()
{
    // The new State is not current yet, so each call here is handed it explicitly. The block must
    // be attached before initExceptions, which writes power-on values into its mirror.
    auto s = std::make_unique<State>();
    s->scs = makeSystemControlSpace();
    s->dwt = makeDwt();
    Region* scs = attachRegion(*s, chip::kScsBase, chip::kScsSize, s->scs.get());
    initExceptions(*s, scs->mirror);
    attachRegion(*s, chip::kDwtBase, chip::kDwtSize, s->dwt.get());
    return s;
}

void forgetMachine(Machine* m)
{
    // Clears both pointers to a dying machine, so that a later Machine::current() makes a new
    // default instead of following a dangling pointer.
    if (currentMachine == m)
    {
        makeCurrent(nullptr);
    }
    if (defaultMachine == m)
    {
        defaultMachine = nullptr;
    }
}

Machine* swapCurrent(Machine* m)
{
    Machine* previous = currentMachine;
    makeCurrent(m);
    return previous;
}

Machine& currentOrDefault()
{
    if (currentMachine == nullptr)
    {
        if (defaultMachine == nullptr)
        {
            // defaultMachine is still null while this constructor runs. A part's factory that asks
            // for the current machine still finds the new one, since makePart holds a Use on it.
            defaultMachine = new Machine();
        }
        makeCurrent(defaultMachine);
    }
    return *currentMachine;
}

void refreshCurrent(Machine* m)
{
    if (currentMachine == m)
    {
        // Looks current already, but makeCurrent fetches the address of the machine's State again,
        // and reset() has just replaced that State.
        makeCurrent(m);
    }
}
} // namespace detail

namespace
{
// The kinds of part, in the order they were declared: code of the layers, not state of a board.
std::vector<std::pair<const void*, Machine::PartFactory>>& partKinds()
{
    // A function-local static exists from its first use, so kinds can be declared from static
    // constructors in any order.
    static std::vector<std::pair<const void*, Machine::PartFactory>> kinds;
    return kinds;
}
} // namespace

Machine::Machine() : state_(detail::freshState())
{
    makeDeclaredParts();
}

Machine::~Machine()
{
    // Parts go while state_ is still alive, since their models leave its bus. The Use in dropParts
    // may make this machine current again as it ends, so the pointers are cleared after it.
    dropParts();
    detail::forgetMachine(this);
}

void Machine::makeDeclaredParts()
{
    // Indexed, with the size read again on each turn, because a factory may append kinds; that can
    // reallocate the vector and would invalidate iterators.
    for (size_t i = 0; i < partKinds().size(); ++i)
    {
        const auto kind = partKinds()[i]; // a part's factory may use a kind of its own first
        part(kind.first, kind.second);
    }
}

// Last made, first gone (graphics before the board whose clocks they ask), with this machine
// current, as the parts' models leave its bus.
void Machine::dropParts()
{
    Use use(*this);
    while (!parts_.empty())
    {
        parts_.pop_back();
    }
}

MachinePart& Machine::makePart(const void* key, PartFactory make)
{
    auto& kinds = partKinds();
    if (std::none_of(kinds.begin(), kinds.end(), [key](const auto& k) { return k.first == key; }))
    {
        // Remembering the kind lets reset() make the part again, and lets machines made later have
        // it from the start.
        kinds.emplace_back(key, make);
    }
    Use use(*this);
    // The factory finishes before its part is appended. If part A's factory asks for part B, B
    // lands in parts_ first, so dropParts removes A while B still exists.
    std::unique_ptr<MachinePart> made = make(*this);
    parts_.emplace_back(key, std::move(made));
    return *parts_.back().second;
}

Machine& Machine::current()
{
    return detail::currentOrDefault();
}

// Scopes nest: each Use remembers the machine it displaced, so they must end in the reverse order
// of their start.
Machine::Use::Use(Machine& m) : previous_(detail::swapCurrent(&m)) {}

Machine::Use::~Use()
{
    detail::swapCurrent(previous_);
}

void Machine::reset()
{
    // The parts must leave the old State before it is freed, and currentState must be refreshed
    // before new parts are made, since it still points at the freed one.
    dropParts();
    state_ = detail::freshState();
    detail::refreshCurrent(this);
    makeDeclaredParts();
}

void Machine::addEventTarget(EventTarget* target)
{
    detail::addEventTarget(*state_, target);
}

// ---- Saved state -----------------------------------------------------------------------------------

namespace
{
constexpr uint32_t kCoreVersion = 1;
constexpr size_t kMaxDiagnostics = 1u << 20;
// The limits bound counts read from a saved state before they drive loops or allocations. A
// register block may hold up to 262144 words, which is 1 MiB.
constexpr size_t kMaxRegions = 4096;
constexpr size_t kMaxRegionWords = (1u << 20) / 4u;
} // namespace

void Machine::save(StateWriter& w) const
{
    const detail::State& s = *state_;
    w.beginSection("core", kCoreVersion);
    w.u64(s.cycles);
    w.u32(s.hz);
    w.u64(s.segmentCycle);
    // The 128-bit value goes out as two 64-bit halves, high half first; restore joins them in that
    // order.
    w.u64(static_cast<uint64_t>(s.segmentPs >> 64));
    w.u64(static_cast<uint64_t>(s.segmentPs));
    w.u64(s.nextSequence);

    // Only the events that are data: a front-end's closures are not the board's.
    uint64_t dataEvents = 0;
    // The count precedes the records, so the queue is walked twice, with the same test for a
    // target both times.
    s.events.forEach([&](const detail::Event& e) { dataEvents += e.target != nullptr ? 1 : 0; });
    w.u64(dataEvents);
    s.events.forEach(
        [&](const detail::Event& e)
        {
            if (e.target != nullptr)
            {
                w.u64(e.at);
                w.u64(e.id);
                w.str(e.target->eventTargetName());
                w.u32(e.tag);
                w.u64(e.arg);
            }
        });

    for (const detail::Exception& x : s.exc)
    {
        w.boolean(x.enabled);
        w.boolean(x.pending);
        w.boolean(x.active);
        w.u8(x.priority);
        w.u64(x.taken);
    }
    w.u64(s.active.size());
    for (int e : s.active)
    {
        w.u32(static_cast<uint32_t>(e));
    }
    w.u32(s.primask);
    w.u32(s.basepri);
    w.u32(s.prigroup);

    w.u64(s.faults.size());
    for (const auto& f : s.faults)
    {
        w.str(f.first);
        w.str(f.second);
    }
    for (bool on : s.traceChannels)
    {
        w.boolean(on);
    }
    w.u64(s.diagnostics.size());
    for (const std::string& d : s.diagnostics)
    {
        w.str(d);
    }
    w.u32(static_cast<uint32_t>(s.failStatus));

    w.u64(s.byDevice.size());
    for (const auto& r : s.byDevice)
    {
        w.u32(r.second->base);
        w.u32(r.second->size);
        w.words(r.second->mirror, r.second->size / 4u);
    }
    w.endSection();
    // The models follow in sections of their own, after the core's has ended; restore must take
    // them in this order.
    s.scs->save(w);
    s.dwt->save(w);
    sdram::save(s.sdramBus, w);
}

void Machine::restore(StateReader& r)
{
    detail::State& s = *state_;
    // Helpers such as regionOfDevice take no State argument and work on the current machine, so
    // this one has to be current throughout.
    Use use(*this);
    r.beginSection("core", kCoreVersion, kCoreVersion);
    s.cycles = r.u64();
    s.hz = r.u32();
    if (s.hz == 0)
    {
        r.fail("a core clock of 0 Hz");
    }
    s.segmentCycle = r.u64();
    // Read in a statement of its own: inside one expression the order of the two reads would be
    // unspecified.
    const uint64_t psHigh = r.u64();
    s.segmentPs = (static_cast<unsigned __int128>(psHigh) << 64) | r.u64();
    const uint64_t savedNext = r.u64();

    // The fresh machine's own data events give way to the saved queue; closures stay, numbered
    // after the saved events so that their ids cannot meet a saved one.
    std::vector<detail::Event> closures;
    s.events.forEach(
        [&](const detail::Event& e)
        {
            if (e.target == nullptr)
            {
                closures.push_back(e);
            }
        });
    s.events.clear();
    const uint64_t dataEvents = r.u64();
    for (uint64_t i = 0; i < dataEvents; ++i)
    {
        detail::Event ev{};
        ev.at = r.u64();
        const uint64_t seq = r.u64();
        const std::string name = r.str(256);
        // Targets are found by name, as a saved pointer would mean nothing here. The target must
        // therefore be registered before restore runs.
        auto t = s.eventTargets.find(name);
        if (t == s.eventTargets.end())
        {
            r.fail("an event for " + name + ", which this machine does not have");
        }
        // Ids are handed out from nextSequence upwards, so a saved id at or above it would later
        // be given to a second event.
        if (seq >= savedNext)
        {
            r.fail("an event numbered after the queue's next number");
        }
        bool twice = false;
        s.events.forEach([&](const detail::Event& e) { twice = twice || e.id == seq; });
        if (twice)
        {
            r.fail("two events with the same number");
        }
        ev.id = seq;
        ev.target = t->second;
        ev.tag = r.u32();
        ev.arg = r.u64();
        s.events.add(ev);
    }
    s.nextSequence = savedNext;
    for (detail::Event& c : closures)
    {
        // With a saved next number of 40, two closures become 40 and 41, and nextSequence ends at
        // 42.
        c.id = s.nextSequence++;
        s.events.add(c);
    }

    // The pending count and bit words are not saved. They are rebuilt from the flags below, and
    // selectTakeable relies on all three agreeing.
    s.pendingCount = 0;
    for (uint64_t& bits : s.pendingBits)
    {
        bits = 0;
    }
    for (detail::Exception& x : s.exc)
    {
        x.enabled = r.boolean();
        x.pending = r.boolean();
        x.active = r.boolean();
        x.priority = r.u8();
        x.taken = r.u64();
        s.pendingCount += x.pending ? 1 : 0;
        const size_t e = static_cast<size_t>(&x - s.exc);
        // Exception 70, for example, is bit 6 of word 1.
        s.pendingBits[e / 64] |= x.pending ? uint64_t{1} << (e % 64) : 0;
    }
    const uint64_t nesting = r.u64();
    if (nesting > static_cast<uint64_t>(chip::kExceptionCount))
    {
        r.fail("deeper exception nesting than there are exceptions");
    }
    s.active.clear();
    for (uint64_t i = 0; i < nesting; ++i)
    {
        const uint32_t e = r.u32();
        // The flags were read above, so the nesting list can be checked against them; its order,
        // outermost first, is what currentException depends on.
        if (e >= static_cast<uint32_t>(chip::kExceptionCount) || !s.exc[e].active)
        {
            r.fail("an active exception that is not marked active");
        }
        s.active.push_back(static_cast<int>(e));
    }
    // The masks keep the bits that exist, as the setters of the platform seam do.
    s.primask = r.u32() & 1u;
    s.basepri = r.u32() & 0xF0u;
    s.prigroup = r.u32() & 7u;

    const uint64_t faults = r.u64();
    s.faults.clear();
    for (uint64_t i = 0; i < faults; ++i)
    {
        std::string name = r.str(256);
        s.faults[name] = r.str(256);
    }
    for (bool& on : s.traceChannels)
    {
        on = r.boolean();
    }
    const uint64_t diagnostics = r.u64();
    if (diagnostics > kMaxDiagnostics)
    {
        r.fail("more diagnostics than a run keeps");
    }
    s.diagnostics.clear();
    for (uint64_t i = 0; i < diagnostics; ++i)
    {
        s.diagnostics.push_back(r.str());
    }
    s.failStatus = static_cast<int>(r.u32());

    const uint64_t regions = r.u64();
    if (regions > kMaxRegions)
    {
        r.fail("more register blocks than a machine has");
    }
    for (uint64_t i = 0; i < regions; ++i)
    {
        const uint32_t base = r.u32();
        const uint32_t size = r.u32();
        if (size % 4u != 0 || size / 4u > kMaxRegionWords)
        {
            r.fail("a register block of an impossible size");
        }
        detail::Region* region = detail::regionOfDevice(base);
        if (region == nullptr)
        {
            region = detail::attachRegion(s, base, size, nullptr); // a scratch block of the saved run
        }
        // The lookup finds the block that contains the address, which may start lower or be larger
        // than the saved one. Copying words into such a block would put them in the wrong place.
        if (region->base != base || region->size != size)
        {
            r.fail("a register block that differs from this machine's");
        }
        r.words(region->mirror, size / 4u);
    }
    r.endSection();
    s.scs->restore(r);
    s.dwt->restore(r);
    sdram::restore(s.sdramBus, r);
}
} // namespace vboard
