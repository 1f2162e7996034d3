// Declared registers: access kinds, byte lanes, hooks and the mirror cells.
#include "vboard/regblock.hpp"

#include <cinttypes>
#include <stdexcept>
#include <string>

namespace vboard
{
namespace
{
// Holds a peripheral's registers as cells and applies the declared access kind to each bus read
// and write. Accesses of any size are brought to a whole word plus a mask of the byte lanes they
// touch: one byte at offset 2 gives 0x00FF0000. byWord_ leads from the word to its cell,
// accessAllowed may refuse the access, and hooks let the owning model supply a value or react to a
// store. The mirror is kept as a copy of what a read would show, while the cells hold the real
// state. ModelEvent, at the end, carries a model's scheduled event through a save and restore.
uint32_t laneMask(uint32_t offset, unsigned size)
{
    if (size >= 4)
    {
        return 0xFFFFFFFFu;
    }
    return ((1u << (size * 8u)) - 1u) << ((offset & 3u) * 8u);
}
} // namespace

RegisterBlock::RegisterBlock(uint32_t size, std::initializer_list<RegisterSpec> registers)
    : size_(size), byWord_((size + 3u) / 4u, -1)
{
    for (const RegisterSpec& s : registers)
    {
        for (uint32_t i = 0; i < s.count; ++i)
        {
            // A spec with a count stands for consecutive words: offset 0x20 with count 3 declares
            // 0x20, 0x24 and 0x28.
            const uint32_t offset = s.offset + 4u * i;
            // The range test comes before the lookup, so byWord_ is not indexed past its end; -1
            // there marks a word without a register.
            if ((offset & 3u) != 0u || offset >= size || byWord_[offset / 4u] >= 0)
            {
                throw std::logic_error(std::string("register ") + s.name + " is misplaced or declared twice");
            }
            byWord_[offset / 4u] = static_cast<int32_t>(regs_.size());
            regs_.push_back(Cell{s.name, offset, s.reset, s.writable, s.reset, s.access, nullptr, nullptr});
        }
    }
}

RegisterBlock::~RegisterBlock() = default;

void RegisterBlock::attachAt(uint32_t base)
{
    // The block must be on the bus before its mirror can be found. Until then mirror_ is null and
    // mirrorOut does nothing, so registers may be set earlier.
    attach(base, size_, this);
    mirror_ = mirrorWord(base);
    for (const Cell& c : regs_)
    {
        mirrorOut(c, c.access == Access::WriteOnly ? 0u : c.value);
    }
}

void RegisterBlock::undeclared(uint32_t offset) const
{
    throw std::logic_error("no register declared at offset " + std::to_string(offset));
}

bool RegisterBlock::declared(uint32_t offset) const
{
    return offset < size_ && byWord_[offset / 4u] >= 0;
}

const char* RegisterBlock::registerName(uint32_t offset) const
{
    return declared(offset) ? regs_[static_cast<size_t>(byWord_[offset / 4u])].name : nullptr;
}

void RegisterBlock::resetRegisters()
{
    // Runs no hooks, so state that a model keeps outside its registers must be reset by the model
    // itself.
    for (Cell& c : regs_)
    {
        c.value = c.reset;
        mirrorOut(c, c.access == Access::WriteOnly ? 0u : c.value);
    }
}

void RegisterBlock::setResetValue(uint32_t offset, uint32_t value)
{
    regs_[indexOf(offset)].reset = value;
}

void RegisterBlock::onWrite(uint32_t offset, WriteHook hook)
{
    regs_[indexOf(offset)].writeHook = std::move(hook);
}

void RegisterBlock::onRead(uint32_t offset, ReadHook hook)
{
    regs_[indexOf(offset)].readHook = std::move(hook);
}

void RegisterBlock::set(uint32_t offset, uint32_t v)
{
    // The model's own way in: it ignores the access kind and the writable mask and runs no write
    // hook. With a read hook the mirror is left alone, because the stored value is not what a read
    // returns.
    Cell& c = regs_[indexOf(offset)];
    c.value = v;
    if (!c.readHook)
    {
        mirrorOut(c, c.access == Access::WriteOnly ? 0u : v);
    }
}

void RegisterBlock::refreshMirror(uint32_t offset)
{
    const Cell& c = regs_[indexOf(offset)];
    // This calls the read hook outside a bus read, so any side effect of the hook happens here
    // too.
    mirrorOut(c, c.readHook ? c.readHook(c.value) : c.value);
}

void RegisterBlock::mirrorOut(const Cell& c, uint32_t readValue)
{
    if (mirror_ != nullptr)
    {
        mirror_[c.offset / 4u] = readValue;
    }
}

uint32_t RegisterBlock::readWord(uint32_t offset)
{
    const int32_t i = offset < size_ ? byWord_[offset / 4u] : -1;
    // Asked before anything else, so a refused read returns 0 without running the hook or clearing
    // bits.
    if (!accessAllowed(offset, false, 0))
    {
        return 0;
    }
    if (i < 0)
    {
        return unmappedRead(offset);
    }
    Cell& c = regs_[static_cast<size_t>(i)];
    uint32_t v = c.access == Access::WriteOnly ? 0u : c.value;
    if (c.readHook)
    {
        v = c.readHook(c.value);
    }
    if (c.access == Access::ClearOnRead)
    {
        // Cleared after v was taken, so the reader gets the old bits. With value 0x13 and writable
        // 0x03 the read returns 0x13 and leaves 0x10, which the mirror then shows.
        c.value &= ~c.writable;
    }
    mirrorOut(c, c.access == Access::ClearOnRead && !c.readHook ? c.value : v);
    return v;
}

void RegisterBlock::writeWord(uint32_t offset, uint32_t word, uint32_t lanes)
{
    const int32_t i = offset < size_ ? byWord_[offset / 4u] : -1;
    if (i < 0)
    {
        if (accessAllowed(offset, true, word))
        {
            unmappedWrite(offset, word);
        }
        return;
    }
    Cell& c = regs_[static_cast<size_t>(i)];
    // The bytes outside the store's lanes carry what leaves the register as it is.
    switch (c.access)
    {
    case Access::ReadWrite:
        // A narrow store is completed with the stored bytes, so the check and the hook below see a
        // full word.
        word = (c.value & ~lanes) | (word & lanes);
        break;
    case Access::WriteZeroToClear:
        // Writing 1 is the neutral value here. A byte store of 0xFE onto 0x0101 becomes 0xFFFFFFFE
        // and, if both bits are writable, leaves 0x0100.
        word |= ~lanes;
        break;
    default:
        word &= lanes;
        break;
    }
    if (!accessAllowed(offset, true, word))
    {
        return;
    }
    const uint32_t old = c.value;
    const uint32_t w = c.writable;
    switch (c.access)
    {
    case Access::ReadWrite:
        // Bits outside the writable mask keep their value: old 0xF0, mask 0x0F and word 0x35 give
        // 0xF5.
        c.value = (old & ~w) | (word & w);
        break;
    case Access::WriteOneToClear:
        c.value = old & ~(word & w);
        break;
    case Access::WriteZeroToClear:
        c.value = old & (word | ~w);
        break;
    case Access::WriteOnly:
        c.value = word & w;
        break;
    case Access::ReadOnly:
    // The value stays, but the write hook below still runs, so a model can react to such a store.
    case Access::ClearOnRead:
        break;
    }
    if (c.writeHook)
    {
        // The hook runs with the new value already stored, so it can overrule it through set(). It
        // receives the word before the writable mask was applied.
        c.writeHook(old, word);
    }
    if (!c.readHook)
    {
        // The value is taken again after the hook, which may have changed it.
        const Cell& now = regs_[static_cast<size_t>(i)];
        mirrorOut(now, now.access == Access::WriteOnly ? 0u : now.value);
    }
}

uint32_t RegisterBlock::busRead(uint32_t offset, unsigned size, uint32_t& stored)
{
    (void)stored;
    // Even a byte read performs a full word read, so the read hook and clear-on-read act on the
    // whole register.
    const uint32_t v = readWord(offset & ~3u);
    return size >= 4 ? v : (v & laneMask(offset, size)) >> ((offset & 3u) * 8u);
}

void RegisterBlock::busWrite(uint32_t offset, unsigned size, uint32_t value, uint32_t& stored)
{
    (void)stored;
    const unsigned shift = (offset & 3u) * 8u;
    // A halfword 0x1234 at offset 2 becomes word 0x12340000 with lanes 0xFFFF0000.
    writeWord(offset & ~3u, size >= 4 ? value : value << shift, laneMask(offset, size));
}

// Word accesses (the simulator's, and the emulator's until it passes sizes) skip the lane arithmetic.
uint32_t RegisterBlock::read(uint32_t offset, uint32_t stored)
{
    (void)stored;
    return readWord(offset & ~3u);
}

void RegisterBlock::write(uint32_t offset, uint32_t value, uint32_t& stored)
{
    (void)stored;
    writeWord(offset & ~3u, value, 0xFFFFFFFFu);
}

void RegisterBlock::saveRegisters(StateWriter& w) const
{
    // Only values are written, in declaration order, so reordering the declarations changes the
    // meaning of a saved state.
    w.u32(static_cast<uint32_t>(regs_.size()));
    for (const Cell& c : regs_)
    {
        w.u32(c.value);
    }
}

void RegisterBlock::restoreRegisters(StateReader& r)
{
    if (r.u32() != regs_.size())
    {
        r.fail("a register file of the wrong length");
    }
    for (Cell& c : regs_)
    {
        // Stored directly, without write hooks: a restored value must not start the actions that a
        // firmware store would.
        c.value = r.u32();
        mirrorOut(c, c.access == Access::WriteOnly ? 0u : c.value);
    }
}

bool reportClockGate(const char* model, uint32_t offset, uint32_t word, int offsetDigits, const char* prefix)
{
    // offsetDigits is the width for the offset: with 3 digits, 0x1C prints as 0x01C. The result is
    // false in every case, the answer with which accessAllowed refuses an access.
    diag(model, "%swrite 0x%08" PRIX32 " at offset 0x%0*" PRIX32 " while its clock is off: ignored", prefix,
         word, offsetDigits, offset);
    return false;
}

void ModelEvent::schedule(uint64_t at, EventTarget* target, uint32_t tag, uint64_t arg)
{
    // The arguments are kept because save needs them and the queue is not asked for them. An id of
    // 0 means that nothing is scheduled.
    at_ = at;
    tag_ = tag;
    arg_ = arg;
    resume_ = false;
    id_ = vboard::schedule(at, target, tag, arg);
}

void ModelEvent::cancel()
{
    vboard::cancel(id_);
    id_ = 0;
    resume_ = false;
}

void ModelEvent::save(StateWriter& w) const
{
    // The id itself is not saved; resume finds the event again by its cycle, target, tag and
    // argument.
    w.boolean(id_ != 0);
    w.u64(at_);
    w.u32(tag_);
    w.u64(arg_);
}

void ModelEvent::restore(StateReader& r)
{
    cancel();
    // Only notes what was scheduled. The event becomes live again when the owner calls resume,
    // which needs the target.
    resume_ = r.boolean();
    at_ = r.u64();
    tag_ = r.u32();
    arg_ = r.u64();
}

void ModelEvent::resume(EventTarget* target)
{
    if (resume_)
    {
        // A restored core queue already holds it (with its place among events of the same cycle).
        const EventId queued = queuedEvent(at_, target, tag_, arg_);
        id_ = queued != 0 ? queued : vboard::schedule(at_, target, tag_, arg_);
    }
}
} // namespace vboard
