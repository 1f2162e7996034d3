/*
 * Turns the stream of executed blocks and exception entries and returns into a callgrind profile
 * and an lcov tracefile. The DWARF line table maps addresses to sources; each block is decoded
 * once, cached by start and size, and followed by the block that came next in the same task or
 * exception. The profiler charges cycles one event late: each report first credits the time since
 * the previous one to the block that was running, then moves the call stack on. Coverage counts
 * block runs and branch outcomes, and spreads them over lines when it writes. The last class ties
 * both watchers to the command line, the machine and the end of the run.
 */
#include "vboard/arm/profile.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "vboard/arm/machine.hpp"
#include "vboard/chip.hpp"
#include "vboard/core.hpp"
#include "vboard/firmware.hpp"
#include "vboard/frontend/options.hpp"
#include "vboard/probe.hpp"

namespace vboard::arm
{
// ---- The line table ----------------------------------------------------------------------------------

bool LineTable::load(const std::string& imagePath)
{
    // Cleared before the open, so a failed load leaves an empty table in which find() answers null
    // for every address.
    rows_.clear();
    files_.clear();
    const int fd = open(imagePath.c_str(), O_RDONLY);
    if (fd < 0)
    {
        return false;
    }
    // Ids are indices into files_ in the order the names are first met. The map spans all units,
    // so a header used by several of them keeps one id.
    std::map<std::string, uint32_t> fileIds;
    if (Dwarf* dw = dwarf_begin(fd, DWARF_C_READ))
    {
        Dwarf_Off at = 0;
        Dwarf_Off next = 0;
        size_t headerSize = 0;
        // dwarf_nextcu gives 0 while a unit is there, and something else both at the end and on an
        // error, so damaged data ends the loop and keeps the rows read so far.
        while (dwarf_nextcu(dw, at, &next, &headerSize, nullptr, nullptr, nullptr) == 0)
        {
            Dwarf_Die cu;
            Dwarf_Lines* lines = nullptr;
            size_t count = 0;
            if (dwarf_offdie(dw, at + headerSize, &cu) != nullptr &&
                dwarf_getsrclines(&cu, &lines, &count) == 0)
            {
                for (size_t i = 0; i < count; ++i)
                {
                    Dwarf_Line* l = dwarf_onesrcline(lines, i);
                    Dwarf_Addr address = 0;
                    int line = 0;
                    bool end = false;
                    if (l == nullptr || dwarf_lineaddr(l, &address) != 0 || dwarf_lineno(l, &line) != 0 ||
                        dwarf_lineendsequence(l, &end) != 0)
                    {
                        continue;
                    }
                    const char* src = dwarf_linesrc(l, nullptr, nullptr);
                    uint32_t file = kNone;
                    if (!end && src != nullptr && line > 0)
                    {
                        auto it = fileIds.find(src);
                        if (it == fileIds.end())
                        {
                            it = fileIds.emplace(src, static_cast<uint32_t>(files_.size())).first;
                            files_.push_back(src);
                        }
                        file = it->second;
                    }
                    rows_.push_back(
                        Row{static_cast<uint32_t>(address), file, end ? 0u : static_cast<uint32_t>(line)});
                }
            }
            at = next;
        }
        dwarf_end(dw);
    }
    close(fd);
    // Later rows at one address win (the last row of a sequence before the next begins).
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.address < b.address; });
    std::vector<Row> unique;
    for (const Row& r : rows_)
    {
        if (!unique.empty() && unique.back().address == r.address)
        {
            if (r.file != kNone || unique.back().file == kNone)
            {
                unique.back() = r;
            }
            continue;
        }
        unique.push_back(r);
    }
    rows_.swap(unique);
    return !rows_.empty();
}

// Takes the last row at or below the address: with rows at 0x100 and 0x108, 0x104 gives the one at
// 0x100. Null means the address lies before the first row or in a kNone stretch. The pointer goes
// into rows_ and is valid until the next load().
const LineTable::Row* LineTable::find(uint32_t address) const
{
    auto it = std::upper_bound(rows_.begin(), rows_.end(), address,
                               [](uint32_t a, const Row& r) { return a < r.address; });
    if (it == rows_.begin())
    {
        return nullptr;
    }
    --it;
    return it->file == kNone ? nullptr : &*it;
}

namespace
{
// ---- Decoding what ends a block --------------------------------------------------------------------------

bool thumb32(uint16_t hw)
{
    // A first halfword whose top five bits are 11101, 11110 or 11111 starts a 32-bit instruction.
    // The 16-bit B, 0xE000 to 0xE7FF, stays just below the limit.
    return (hw & 0xF800u) >= 0xE800u;
}

// Plain jumps and returns count as Other: the profiler recognises them by where the next block
// starts, not by the instruction.
enum class End : uint8_t
{
    Other,
    Call,      // BL, BLX: the next block is the callee
    CondBranch // B<cond>, CBZ, CBNZ: the next block tells taken or not
};

// target is filled in for conditional branches only. For a call it stays 0, as the callee is read
// from the block that follows.
struct Decoded
{
    uint32_t length = 2;
    End end = End::Other;
    uint32_t target = 0;
};

// hw2 matters only if hw1 starts a 32-bit instruction, so callers may pass padding there. Targets
// count from pc + 4, which is what the PC reads as in Thumb state.
Decoded decode(uint32_t pc, uint16_t hw1, uint16_t hw2)
{
    Decoded d;
    if (thumb32(hw1))
    {
        d.length = 4;
        if ((hw1 & 0xF800u) == 0xF000u && (hw2 & 0xC000u) == 0xC000u)
        {
            d.end = End::Call; // BL (bit 12 set) or BLX immediate
        }
        else if ((hw1 & 0xF800u) == 0xF000u && (hw2 & 0xD000u) == 0x8000u && ((hw1 >> 6) & 0xFu) < 0xEu)
        {
            // B<cond>.W: S:J2:J1:imm6:imm11:0, sign-extended from 21 bits.
            const uint32_t s = (hw1 >> 10) & 1u;
            const uint32_t j1 = (hw2 >> 13) & 1u;
            const uint32_t j2 = (hw2 >> 11) & 1u;
            uint32_t imm =
                (s << 20) | (j2 << 19) | (j1 << 18) | ((hw1 & 0x3Fu) << 12) | ((hw2 & 0x7FFu) << 1);
            // Bits 21 to 31 copy the sign, and the unsigned addition below then wraps to a
            // backward target. 0xF43F 0xAFFE gives 0x1FFFFC, extended to 0xFFFFFFFC, that is -4:
            // the target is pc itself.
            if (s != 0)
            {
                imm |= 0xFFE00000u;
            }
            d.end = End::CondBranch;
            d.target = pc + 4u + imm;
        }
        return d;
    }
    // The mask leaves out the register field: 0x4798 (BLX r3) matches, while BX LR, 0x4770, gives
    // 0x4700 and stays Other.
    if ((hw1 & 0xFF87u) == 0x4780u)
    {
        d.end = End::Call; // BLX register
    }
    else if ((hw1 & 0xF000u) == 0xD000u && ((hw1 >> 8) & 0xFu) < 0xEu)
    {
        // Condition values 0xE and 0xF are kept out by the test above, as they encode an undefined
        // instruction and SVC. The offset is a signed count of halfwords: 0xD1FC holds -4, so the
        // target is pc + 4 - 8 = pc - 4.
        d.end = End::CondBranch;
        d.target =
            pc + 4u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(hw1 & 0xFFu)) * 2);
    }
    else if ((hw1 & 0xF500u) == 0xB100u)
    {
        d.end = End::CondBranch; // CBZ, CBNZ: forward only
        // Bit 9 becomes offset bit 6, and bits 3 to 7 become offset bits 1 to 5. 0xB11B holds 3
        // there, so the target is pc + 4 + 6; the greatest offset is 126.
        d.target = pc + 4u + ((((hw1 >> 9) & 1u) << 6) | (((hw1 >> 3) & 0x1Fu) << 1));
    }
    return d;
}

// A translated block as the watchers need it: its instructions and how it ends.
struct Shape
{
    std::vector<uint32_t> instructions; // addresses
    End end = End::Other;
    uint32_t target = 0;
    uint32_t fallthrough = 0;
    uint32_t last = 0; // address of the last instruction
};

// The result holds at least one instruction, whatever the input: a block that is empty or cannot
// be read becomes a single two-byte one at its start. Profiler::Impl relies on this when it takes
// the first slot and divides by the number of slots.
Shape shapeOf(const CodeReader& read, uint32_t address, uint32_t size)
{
    Shape s;
    // The zero bytes behind the code let the loop read a second halfword even when the last
    // instruction is a 16-bit one.
    std::vector<uint8_t> code(size + 4u, 0);
    if (size == 0 || !read(address, code.data(), size))
    {
        s.instructions.push_back(address);
        s.last = address;
        s.fallthrough = address + 2u;
        return s;
    }
    // End, target, last and fallthrough are overwritten at each step, so after the loop they
    // describe the final instruction. A single odd byte at the end is not decoded.
    for (uint32_t o = 0; o + 1 < size;)
    {
        const uint16_t hw1 = static_cast<uint16_t>(code[o] | (code[o + 1] << 8));
        const uint16_t hw2 = static_cast<uint16_t>(code[o + 2] | (code[o + 3] << 8));
        const Decoded d = decode(address + o, hw1, hw2);
        s.instructions.push_back(address + o);
        s.last = address + o;
        s.end = d.end;
        s.target = d.target;
        s.fallthrough = address + o + d.length;
        o += d.length;
    }
    // Reached with a size of 1, where the loop finds no whole halfword.
    if (s.instructions.empty())
    {
        s.instructions.push_back(address);
        s.last = address;
        s.fallthrough = address + 2u;
    }
    return s;
}

// Translated blocks by start and size, with what a watcher keeps per block (Extra). A direct-mapped
// front table answers the hot path without hashing; entries never move.
template <typename Extra>
class BlockCache
{
public:
    struct Entry
    {
        Shape shape;
        Extra extra{};
    };

    explicit BlockCache(CodeReader read) : read_(std::move(read)) {}
    // fresh: set when the entry was just decoded (the watcher fills in its Extra).
    Entry& get(uint32_t address, uint32_t size, bool& fresh)
    {
        // Thumb code starts at even addresses, so bit 0 is dropped from the index; the mask needs
        // kFront to be a power of two. Blocks 0x8000 bytes apart share a slot, such as 0x08000100
        // and 0x08008100. The one displaced stays in entries_ and is found through the map.
        Slot& slot = front_[(address >> 1) & (kFront - 1)];
        fresh = false;
        if (slot.entry != nullptr && slot.address == address && slot.size == size)
        {
            return *slot.entry;
        }
        // The size is part of the key: two blocks with one start but different lengths are
        // separate entries with their own counts.
        const uint64_t key = (static_cast<uint64_t>(address) << 32) | size;
        auto it = entries_.find(key);
        if (it == entries_.end())
        {
            it = entries_.emplace(key, Entry{shapeOf(read_, address, size), Extra{}}).first;
            fresh = true;
        }
        // Keeping a raw pointer here is valid because unordered_map leaves its elements in place
        // when it rehashes, and no entry is ever erased.
        slot = Slot{address, size, &it->second};
        return it->second;
    }
    const CodeReader& reader() const { return read_; }
    template <typename Fn>
    void forEach(Fn fn) const
    {
        for (const auto& e : entries_)
        {
            fn(e.second);
        }
    }

private:
    // A null entry marks a slot not used yet, so the zero address and size of a new slot cannot
    // match by chance.
    struct Slot
    {
        uint32_t address = 0;
        uint32_t size = 0;
        Entry* entry = nullptr;
    };
    static constexpr uint32_t kFront = 1u << 14;
    CodeReader read_;
    std::unordered_map<uint64_t, Entry> entries_;
    std::vector<Slot> front_ = std::vector<Slot>(kFront);
};

// The image's functions by address.
struct Functions
{
    struct Fn
    {
        uint32_t address;
        uint32_t size;
        std::string name;
    };
    std::vector<Fn> fns; // sorted

    explicit Functions(const Image& image)
    {
        for (const Symbol& s : image.symbols)
        {
            if (s.function && s.size > 0)
            {
                // Bit 0 of a Thumb function symbol is the state bit, not part of the address:
                // 0x08000201 becomes 0x08000200, which is what block addresses compare with.
                fns.push_back(Fn{s.address & ~1u, s.size, s.demangled});
            }
        }
        // Several symbols may name one address. One of them is kept, and since std::sort is not
        // stable, which one is not defined.
        std::sort(fns.begin(), fns.end(), [](const Fn& a, const Fn& b) { return a.address < b.address; });
        fns.erase(std::unique(fns.begin(), fns.end(),
                              [](const Fn& a, const Fn& b) { return a.address == b.address; }),
                  fns.end());
    }
    // Index of the function holding address, or -1.
    int find(uint32_t address) const
    {
        auto it = std::upper_bound(fns.begin(), fns.end(), address,
                                   [](uint32_t a, const Fn& f) { return a < f.address; });
        if (it == fns.begin())
        {
            return -1;
        }
        --it;
        // The size test rejects gaps between functions: one at 0x100 of size 0x20 holds 0x11F but
        // not 0x120. The subtraction cannot wrap, as the step back found a start at or below the
        // address.
        return address - it->address < it->size ? static_cast<int>(it - fns.begin()) : -1;
    }
};

// Succession of blocks per execution context (a task, or one active exception), so that what
// follows a block is known although an interrupt or a task switch came between.
template <typename Context>
class Contexts
{
public:
    // The innermost active exception, or the selected thread if there is none. A reference to an
    // exception's context must not be kept across entered(), because the vector may move its
    // elements when it grows.
    Context& current() { return exceptions_.empty() ? *thread_ : exceptions_.back(); }
    void entered(int exception)
    {
        exceptions_.emplace_back();
        exceptions_.back().exception = exception;
    }
    // The context that ends, for the caller to close before it goes.
    template <typename Close>
    void returned(bool inThread, uint32_t tcb, Close close)
    {
        // A return without a recorded entry is accepted: there is nothing to close, and only the
        // thread is selected below.
        if (!exceptions_.empty())
        {
            close(exceptions_.back());
            exceptions_.pop_back();
        }
        // The task is chosen once the last nested exception is gone, since the switch takes effect
        // there. A tcb seen for the first time gets a new context; a known one resumes with its
        // stack and previous block as they were.
        if (inThread && exceptions_.empty())
        {
            thread_ = &threads_[tcb];
            thread_->tcb = tcb;
        }
    }
    std::map<uint32_t, Context>& threads() { return threads_; }
    std::vector<Context>& exceptions() { return exceptions_; }

private:
    std::map<uint32_t, Context> threads_{{0u, Context{}}}; // tcb 0: the reset context before the kernel
    // Must be declared after threads_, which has to exist when this pointer is set. Map nodes stay
    // in place, so the pointer holds while more tasks are added.
    Context* thread_ = &threads_[0];
    std::vector<Context> exceptions_;
};

// Exception numbers from 16 up are interrupts: number 53 without a name of its own gives
// "[exception IRQ37]".
std::string exceptionRoot(int e)
{
    const char* n = chip::exceptionName(e);
    return "[exception " + (n != nullptr ? std::string(n) : "IRQ" + std::to_string(e - 16)) + "]";
}
} // namespace

// ---- The profiler
// ------------------------------------------------------------------------------------------

struct Profiler::Impl
{
    struct Site
    {
        uint32_t fn;
        uint32_t file; // LineTable::kNone: unknown
        uint32_t line;
    };
    struct Cost
    {
        uint64_t cycles = 0;
        uint64_t instructions = 0;
    };
    // calls and inclusive grow when the call returns, not when it is made; inclusive holds the
    // callee together with everything it called.
    struct Edge
    {
        uint32_t site; // cost slot of the call site
        uint32_t callee;
        uint64_t calls = 0;
        Cost inclusive;
    };
    // Per translated block: the cost slot of each instruction, its function, and the edge its
    // call (if it ends in one) took last.
    struct Extra
    {
        std::vector<uint32_t> slots;
        uint32_t fn = 0;
        // No function has this id, so the first call from a block misses the memo and looks its
        // edge up.
        uint32_t lastCallee = UINT32_MAX;
        uint32_t lastEdge = 0;
    };
    using Cache = BlockCache<Extra>;
    using Entry = Cache::Entry;
    struct Frame
    {
        uint32_t fn;
        uint32_t returnAddress;
        uint32_t edge; // index into edges
        // The context's own cost when the call was made. The inclusive cost is the difference from
        // it at the return, so no cost has to be added to every open frame.
        Cost start;
    };
    struct Context
    {
        std::vector<Frame> stack;
        // Grows only with blocks run in this context. Time spent in an interrupt therefore does
        // not enter the inclusive cost of the function it interrupted.
        Cost own;
        // The last block of this context. Unlike Impl::last it survives an interrupt or task
        // switch, so a call cut off from its callee's first block is still recognised.
        const Entry* prev = nullptr;
        int exception = 0;
        uint32_t tcb = 0;
        uint32_t root = UINT32_MAX;
        uint32_t rootSlot = UINT32_MAX;
    };

    const Image& image;
    const LineTable& lines;
    Cache blocks;
    Functions functions;
    // The index is the function id. The image's functions come first, in the order of
    // functions.fns, so an index from Functions::find() is an id as it stands.
    std::vector<std::string> names; // function names: the image's, then synthesised ones
    std::unordered_map<std::string, uint32_t> extraNames;
    std::vector<Site> slotSites; // cost slots: (fn, file, line)
    // Runs in step with slotSites: a slot number indexes both.
    std::vector<Cost> costs;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> slotOf;
    std::vector<Edge> edges;
    std::unordered_map<uint64_t, uint32_t> edgeOf; // (site slot, callee) -> index
    Contexts<Context> contexts;
    std::function<std::string(uint32_t)> taskName;
    bool on = false;
    uint64_t lastBusy = 0;
    // Cycles that passed while no block was known to be running, such as those of an exception
    // entry. The next credited block receives them.
    uint64_t carry = 0;
    // The block that the cycles since lastBusy belong to; null right after an exception entry or
    // return. lastContext is meaningful only while this is set.
    const Entry* last = nullptr;
    Context* lastContext = nullptr;
    Cost total;

    Impl(const Image& i, CodeReader read, const LineTable& l)
        : image(i), lines(l), blocks(std::move(read)), functions(i)
    {
        for (const auto& f : functions.fns)
        {
            names.push_back(f.name);
        }
    }

    uint32_t named(const std::string& name)
    {
        auto it = extraNames.find(name);
        if (it == extraNames.end())
        {
            it = extraNames.emplace(name, static_cast<uint32_t>(names.size())).first;
            names.push_back(name);
        }
        return it->second;
    }

    // Code outside every known function gets a function named after its address, so its cost stays
    // visible. Ten characters and the terminator fit the buffer.
    uint32_t fnOf(uint32_t address)
    {
        const int f = functions.find(address);
        if (f >= 0)
        {
            return static_cast<uint32_t>(f);
        }
        char text[16];
        std::snprintf(text, sizeof text, "0x%08" PRIx32, address);
        return named(text);
    }

    // The emplace offers the next free number. If the stored number equals the size of slotSites,
    // the key was new and the slot must be appended now; an existing key returns its older,
    // smaller number. edge() uses the same test.
    uint32_t slot(uint32_t fn, uint32_t file, uint32_t line)
    {
        auto it =
            slotOf.emplace(std::make_tuple(fn, file, line), static_cast<uint32_t>(slotSites.size())).first;
        if (it->second == slotSites.size())
        {
            slotSites.push_back(Site{fn, file, line});
            costs.emplace_back();
        }
        return it->second;
    }

    Entry& entry(uint32_t address, uint32_t size)
    {
        bool fresh = false;
        Entry& e = blocks.get(address, size, fresh);
        if (fresh)
        {
            for (uint32_t a : e.shape.instructions)
            {
                const LineTable::Row* r = lines.find(a);
                e.extra.slots.push_back(
                    slot(fnOf(a), r != nullptr ? r->file : LineTable::kNone, r != nullptr ? r->line : 0u));
            }
            // The block as a whole counts to the function of its first instruction, even if later
            // instructions lie in another one.
            e.extra.fn = slotSites[e.extra.slots.front()].fn;
        }
        return e;
    }

    // The root is named at its first use and then kept. Contexts whose names are equal share one
    // root, since named() looks up by text.
    uint32_t rootOf(Context& c)
    {
        if (c.root == UINT32_MAX)
        {
            if (c.exception != 0)
            {
                c.root = named(exceptionRoot(c.exception));
            }
            else
            {
                const std::string task = c.tcb == 0 ? "main" : (taskName ? taskName(c.tcb) : "?");
                c.root = named("[task " + task + "]");
            }
            c.rootSlot = slot(c.root, LineTable::kNone, 0);
        }
        return c.root;
    }

    // Must run before an event changes last or the context. While profiling is off lastBusy still
    // advances, so those cycles are dropped. Say 12 cycles pass with last null: they go to carry,
    // and if the next block takes 30, it is credited with 42. busy must not go backwards, as the
    // difference is unsigned.
    void flush(uint64_t busy)
    {
        const uint64_t delta = busy - lastBusy;
        lastBusy = busy;
        if (!on)
        {
            return;
        }
        if (last == nullptr)
        {
            carry += delta;
            return;
        }
        credit(*last, *lastContext, delta + carry);
        carry = 0;
    }

    // Splits the cycles evenly and gives the last instruction the remainder, so that nothing is
    // lost: 10 cycles over 4 instructions give 2, 2, 2 and 4.
    void credit(const Entry& e, Context& c, uint64_t cycles)
    {
        const std::vector<uint32_t>& v = e.extra.slots;
        const uint64_t n = v.size();
        const uint64_t share = cycles / n;
        for (size_t i = 0; i + 1 < v.size(); ++i)
        {
            Cost& k = costs[v[i]];
            k.cycles += share;
            k.instructions += 1;
        }
        Cost& k = costs[v.back()];
        k.cycles += cycles - share * (n - 1);
        k.instructions += 1;
        c.own.cycles += cycles;
        c.own.instructions += n;
        total.cycles += cycles;
        total.instructions += n;
    }

    uint32_t edge(uint32_t site, uint32_t callee)
    {
        const uint64_t key = (static_cast<uint64_t>(site) << 32) | callee;
        auto it = edgeOf.emplace(key, static_cast<uint32_t>(edges.size())).first;
        if (it->second == edges.size())
        {
            edges.push_back(Edge{site, callee, 0, Cost{}});
        }
        return it->second;
    }

    void pop(Context& c)
    {
        const Frame f = c.stack.back();
        c.stack.pop_back();
        // The stack is followed even while profiling is off, so that it is right when a window
        // opens; such returns leave the edge untouched. A call that spans several windows counts
        // only their cycles, because own stands still in between.
        if (!on)
        {
            return;
        }
        Edge& e = edges[f.edge];
        e.calls += 1;
        e.inclusive.cycles += c.own.cycles - f.start.cycles;
        e.inclusive.instructions += c.own.instructions - f.start.instructions;
    }

    void push(Context& c, uint32_t fn, uint32_t returnAddress, uint32_t edgeIndex)
    {
        if (c.stack.size() >= 4096)
        {
            return; // a runaway recursion: deeper calls count to the deepest frame kept
        }
        c.stack.push_back(Frame{fn, returnAddress, edgeIndex, c.own});
    }

    // A call from the end of block p (or from the context's root) to fn.
    uint32_t callEdge(Context& c, const Entry* p, uint32_t fn)
    {
        if (p == nullptr)
        {
            rootOf(c);
            return edge(c.rootSlot, fn);
        }
        // prev is held as a pointer to const, but the entry itself lives in the non-const cache.
        // Only the memo of the last edge is changed here.
        Extra& x = const_cast<Extra&>(p->extra);
        // A direct call keeps hitting the memo; a BLX through a register that changes its callee
        // goes back to the edge table. The call site is the block's last slot, the call
        // instruction itself.
        if (x.lastCallee != fn)
        {
            x.lastCallee = fn;
            x.lastEdge = edge(x.slots.back(), fn);
        }
        return x.lastEdge;
    }

    void block(uint32_t address, uint32_t size, uint64_t busy)
    {
        // First, because own must include the caller's final block before push() takes its
        // snapshot; otherwise that block would count to the callee.
        flush(busy);
        const Entry& e = entry(address, size);
        Context& c = contexts.current();
        const Entry* p = c.prev;
        const uint32_t fn = e.extra.fn;
        if (c.stack.empty())
        {
            // The first block of a context is entered as a call from its root. The return address
            // is odd, so no block start matches it and this frame stays at the bottom.
            push(c, fn, 0xFFFFFFFFu, callEdge(c, nullptr, fn));
        }
        else if (p != nullptr && p->shape.end == End::Call && address != p->shape.fallthrough)
        {
            // This case comes before the comparison of functions, so a function that calls itself
            // gets a new frame too. A call followed by its own fallthrough address opens none.
            push(c, fn, p->shape.fallthrough, callEdge(c, p, fn));
        }
        else if (address == c.stack.back().returnAddress)
        {
            // A return (BX LR, POP {pc}, LDR pc); tail calls that share the address go with it.
            while (!c.stack.empty() && c.stack.back().returnAddress == address)
            {
                pop(c);
            }
            if (c.stack.empty())
            {
                push(c, fn, 0xFFFFFFFFu, callEdge(c, nullptr, fn));
            }
        }
        else if (fn != c.stack.back().fn)
        {
            // Another function without a call: a return past frames whose end went unseen, or a jump
            // into another function (a tail call, which returns where its caller would).
            size_t i = c.stack.size();
            // Looks from the top for the nearest frame that returns here; i ends one above its
            // index. With five frames and a match at index 2, i is 3, and the loop below pops
            // until two are left, the matching frame included.
            while (i > 0 && c.stack[i - 1].returnAddress != address)
            {
                --i;
            }
            if (i > 0)
            {
                while (c.stack.size() >= i)
                {
                    pop(c);
                }
                if (c.stack.empty())
                {
                    push(c, fn, 0xFFFFFFFFu, callEdge(c, nullptr, fn));
                }
            }
            else
            {
                // The new frame takes over the return address below it. If A calls B with return
                // address 0x110 and B jumps to C, both B and C hold 0x110, and the block at 0x110
                // pops both.
                push(c, fn, c.stack.back().returnAddress, callEdge(c, p, fn));
            }
        }
        c.prev = &e;
        last = &e;
        lastContext = &c;
    }

    // An exception's frames are not ended by a matching return address, so they are closed here;
    // otherwise their inclusive cost would never reach the edges.
    void unwind(Context& c)
    {
        while (!c.stack.empty())
        {
            pop(c);
        }
    }
};

// image and lines are kept by reference and must outlive the profiler.
Profiler::Profiler(const Image& image, CodeReader read, const LineTable& lines)
    : d_(std::make_unique<Impl>(image, std::move(read), lines))
{
}
Profiler::~Profiler() = default;

// Blocks and exceptions have to be reported before this call and between windows too, since the
// call stacks are built from them at all times.
void Profiler::start(uint64_t busy)
{
    d_->flush(busy);
    d_->on = true;
    d_->lastBusy = busy;
}

void Profiler::stop(uint64_t busy)
{
    // Has to come before on is cleared, or the cycles since the last event would be dropped.
    d_->flush(busy);
    d_->on = false;
}

bool Profiler::on() const
{
    return d_->on;
}

void Profiler::block(uint32_t address, uint32_t size, uint64_t busy)
{
    d_->block(address, size, busy);
}

void Profiler::exceptionEntered(int exception, uint64_t busy)
{
    d_->flush(busy);
    // entered() may move the exception contexts and leave lastContext dangling; with last null,
    // flush() does not use it. The cost of the entry itself goes to carry.
    d_->last = nullptr;
    d_->contexts.entered(exception);
}

void Profiler::exceptionReturned(uint64_t busy, bool inThread, uint32_t tcb)
{
    d_->flush(busy);
    // The context that last ran is about to be destroyed, so it must not be credited again. The
    // flush above has settled its final cycles, which unwind() needs for correct inclusive costs.
    d_->last = nullptr;
    d_->contexts.returned(inThread, tcb, [this](Impl::Context& c) { d_->unwind(c); });
}

void Profiler::nameTasks(std::function<std::string(uint32_t tcb)> name)
{
    d_->taskName = std::move(name);
}

uint64_t Profiler::totalCycles() const
{
    // Includes the carry, which total receives only once a further block is credited.
    return d_->total.cycles + d_->carry;
}

uint64_t Profiler::totalInstructions() const
{
    return d_->total.instructions;
}

bool Profiler::write(const std::string& path, const std::string& command) const
{
    Impl& d = *d_;
    // Frames still open count as if they returned now, so that inclusive costs reach the roots.
    std::vector<Impl::Edge> edges = d.edges;
    // Does what pop() does, but on the copy of the edges, so the live stacks and counts are not
    // changed by writing.
    auto close = [&edges](const Impl::Context& c)
    {
        for (const Impl::Frame& f : c.stack)
        {
            Impl::Edge& e = edges[f.edge];
            e.calls += 1;
            e.inclusive.cycles += c.own.cycles - f.start.cycles;
            e.inclusive.instructions += c.own.instructions - f.start.instructions;
        }
    };
    for (const auto& t : d.contexts.threads())
    {
        close(t.second);
    }
    for (const auto& c : d.contexts.exceptions())
    {
        close(c);
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
    {
        return false;
    }
    const uint32_t none = LineTable::kNone;
    std::vector<bool> fnSeen(d.names.size(), false);
    std::vector<bool> flSeen(d.lines.files().size() + 1, false);
    // Callgrind's short form for names: the first mention is "(id) name", later ones just "(id)".
    // The calls must therefore be made in the order the text is written.
    auto fnRef = [&](uint32_t fn)
    {
        std::string s = "(" + std::to_string(fn + 1) + ")";
        if (!fnSeen[fn])
        {
            fnSeen[fn] = true;
            s += " " + d.names[fn];
        }
        return s;
    };
    auto flRef = [&](uint32_t file)
    {
        // Id 0 stands for the unknown file and the others move up by one, which is why flSeen has
        // one element more than there are files.
        const uint32_t id = file == none ? 0u : file + 1u;
        std::string s = "(" + std::to_string(id) + ")";
        if (!flSeen[id])
        {
            flSeen[id] = true;
            s += " " + (file == none ? std::string("???") : d.lines.files()[file]);
        }
        return s;
    };
    // Per function: its cost slots (by file and line) and the calls it makes.
    std::map<uint32_t, std::vector<uint32_t>> slotsOf;
    for (uint32_t i = 0; i < d.slotSites.size(); ++i)
    {
        slotsOf[d.slotSites[i].fn].push_back(i);
    }
    std::map<uint32_t, std::vector<uint32_t>> callsOf;
    for (uint32_t i = 0; i < edges.size(); ++i)
    {
        // Edges are also created while profiling is off; those without a counted call are left
        // out.
        if (edges[i].calls != 0)
        {
            callsOf[d.slotSites[edges[i].site].fn].push_back(i);
        }
    }
    auto bySite = [&d](uint32_t a, uint32_t b)
    {
        return std::make_pair(d.slotSites[a].file, d.slotSites[a].line) <
               std::make_pair(d.slotSites[b].file, d.slotSites[b].line);
    };
    std::vector<uint32_t> fnFile(d.names.size(), none);
    for (auto& [fn, slots] : slotsOf)
    {
        std::sort(slots.begin(), slots.end(), bySite);
        // After the sort this is the file of the first slot. The same value is used for fl= and,
        // where the function is called, for cfi=.
        fnFile[fn] = d.slotSites[slots.front()].file;
    }
    std::fprintf(f, "# callgrind format\nversion: 1\ncreator: tarnwick-emu\n");
    std::fprintf(f, "cmd: %s\npart: 1\npositions: line\nevents: Cycles Instructions\n", command.c_str());
    std::fprintf(f, "summary: %" PRIu64 " %" PRIu64 "\n\n", d.total.cycles + d.carry, d.total.instructions);
    // Cycles after the last block that ran (an exception entry or return just before the run's
    // end) belong to no instruction: the root of the context they came in holds them.
    const uint32_t carryFn = d.carry != 0 ? d.rootOf(d.contexts.current()) : UINT32_MAX;
    if (carryFn != UINT32_MAX)
    {
        slotsOf[carryFn];
    }
    for (const auto& [fn, slots] : slotsOf)
    {
        // Holds the file named last; a fi= line is written only when a slot or a call site lies in
        // another one.
        uint32_t current = fnFile[fn];
        std::fprintf(f, "fl=%s\nfn=%s\n", flRef(current).c_str(), fnRef(fn).c_str());
        for (uint32_t i : slots)
        {
            const Impl::Cost& c = d.costs[i];
            // Blocks that ran outside a window have slots but no cost.
            if (c.instructions == 0 && c.cycles == 0)
            {
                continue;
            }
            if (d.slotSites[i].file != current)
            {
                current = d.slotSites[i].file;
                std::fprintf(f, "fi=%s\n", flRef(current).c_str());
            }
            std::fprintf(f, "%" PRIu32 " %" PRIu64 " %" PRIu64 "\n", d.slotSites[i].line, c.cycles,
                         c.instructions);
        }
        if (fn == carryFn)
        {
            std::fprintf(f, "0 %" PRIu64 " 0\n", d.carry);
        }
        for (uint32_t i : callsOf[fn])
        {
            const Impl::Edge& e = edges[i];
            const Impl::Site& site = d.slotSites[e.site];
            if (site.file != current)
            {
                current = site.file;
                std::fprintf(f, "fi=%s\n", flRef(current).c_str());
            }
            // The 0 after the count is the callee's position, which is not known as a line. The
            // line after it belongs to this call: the call site and the inclusive cost, not a cost
            // of the caller itself.
            std::fprintf(f, "cfi=%s\ncfn=%s\ncalls=%" PRIu64 " 0\n", flRef(fnFile[e.callee]).c_str(),
                         fnRef(e.callee).c_str(), e.calls);
            std::fprintf(f, "%" PRIu32 " %" PRIu64 " %" PRIu64 "\n", site.line, e.inclusive.cycles,
                         e.inclusive.instructions);
        }
        std::fputc('\n', f);
    }
    // Buffered output may fail as late as fclose(), so both results count. The close stands first
    // in the condition and so happens after an earlier error too.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

// ---- Coverage
// ------------------------------------------------------------------------------------------------

struct Coverage::Impl
{
    struct Extra
    {
        uint64_t runs = 0;  // executions of the block
        uint64_t taken = 0; // when it ends in a conditional branch
        uint64_t notTaken = 0;
    };
    using Cache = BlockCache<Extra>;
    using Entry = Cache::Entry;
    struct Context
    {
        // Not const, unlike the profiler's: the outcome of a branch is written into the earlier
        // block once the next one shows it.
        Entry* prev = nullptr;
        int exception = 0;
        uint32_t tcb = 0;
    };

    const Image& image;
    const LineTable& lines;
    Cache blocks;
    Functions functions;
    Contexts<Context> contexts;

    Impl(const Image& i, CodeReader read, const LineTable& l)
        : image(i), lines(l), blocks(std::move(read)), functions(i)
    {
    }

    void block(uint32_t address, uint32_t size)
    {
        bool fresh = false;
        Entry& e = blocks.get(address, size, fresh);
        e.extra.runs += 1;
        Context& c = contexts.current();
        if (Entry* p = c.prev; p != nullptr && p->shape.end == End::CondBranch)
        {
            // A branch is settled by the next block of the same context, so an interrupt in
            // between is not taken for an outcome. A next block at neither address counts for
            // neither.
            if (address == p->shape.target)
            {
                p->extra.taken += 1;
            }
            else if (address == p->shape.fallthrough)
            {
                p->extra.notTaken += 1;
            }
        }
        c.prev = &e;
    }
};

Coverage::Coverage(const Image& image, CodeReader read, const LineTable& lines)
    : d_(std::make_unique<Impl>(image, std::move(read), lines))
{
}
Coverage::~Coverage() = default;

void Coverage::block(uint32_t address, uint32_t size, uint64_t)
{
    d_->block(address, size);
}

void Coverage::exceptionEntered(int exception, uint64_t)
{
    d_->contexts.entered(exception);
}

void Coverage::exceptionReturned(uint64_t, bool inThread, uint32_t tcb)
{
    // Nothing to close: the counts are in the cached blocks, not in the context that ends.
    d_->contexts.returned(inThread, tcb, [](Impl::Context&) {});
}

bool Coverage::write(const std::string& path, const std::string& testName) const
{
    Impl& d = *d_;
    // Executions per instruction: every execution of an instruction belongs to one block execution.
    // Branch outcomes by the address of the branch (blocks that share their last instruction add up).
    std::map<uint32_t, uint64_t> executed;
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> outcomes;
    d.blocks.forEach(
        [&](const Impl::Entry& e)
        {
            for (uint32_t a : e.shape.instructions)
            {
                // Blocks may overlap, for instance when a jump enters the middle of another one,
                // so the runs of each block holding the instruction add up.
                executed[a] += e.extra.runs;
            }
            if (e.shape.end == End::CondBranch)
            {
                auto& o = outcomes[e.shape.last];
                o.first += e.extra.taken;
                o.second += e.extra.notTaken;
            }
        });
    struct Line
    {
        uint64_t count = 0;
        std::vector<std::pair<uint32_t, bool>> branches; // (address, executed at all)
    };
    // Indexed by file id, then by line in ascending order.
    std::vector<std::map<uint32_t, Line>> files(d.lines.files().size());
    const auto& rows = d.lines.rows();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i].file == LineTable::kNone)
        {
            continue;
        }
        // Creates the line even if nothing on it ran, so that it appears in the report with a
        // count of 0.
        Line& l = files[rows[i].file][rows[i].line];
        // A row reaches up to the next one, and a kNone row ends it as well. The last row has no
        // successor and covers one halfword.
        const uint32_t end = i + 1 < rows.size() ? rows[i + 1].address : rows[i].address + 2u;
        for (auto it = executed.lower_bound(rows[i].address); it != executed.end() && it->first < end; ++it)
        {
            // The highest count among the line's instructions, not the sum: three instructions
            // that ran five times each make 5, not 15.
            l.count = std::max(l.count, it->second);
        }
    }
    // Every conditional branch of the image's functions, found by decoding them from their start.
    const CodeReader& read = d.blocks.reader();
    for (const auto& fn : d.functions.fns)
    {
        std::vector<uint8_t> code(fn.size + 4u, 0);
        if (!read(fn.address, code.data(), fn.size))
        {
            // Functions whose code cannot be read add no branches; their lines and counts are not
            // affected.
            continue;
        }
        for (uint32_t o = 0; o + 1 < fn.size;)
        {
            const uint16_t hw1 = static_cast<uint16_t>(code[o] | (code[o + 1] << 8));
            const uint16_t hw2 = static_cast<uint16_t>(code[o + 2] | (code[o + 3] << 8));
            const Decoded dec = decode(fn.address + o, hw1, hw2);
            if (dec.end == End::CondBranch)
            {
                if (const LineTable::Row* r = d.lines.find(fn.address + o))
                {
                    // Branches that never ran are listed too, flagged false, so that they count as
                    // found but not hit.
                    files[r->file][r->line].branches.push_back(
                        {fn.address + o, executed.count(fn.address + o) != 0});
                }
            }
            o += dec.length;
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
    {
        return false;
    }
    // Functions by the line of their first instruction.
    std::vector<std::vector<std::tuple<uint32_t, std::string, uint64_t>>> fns(files.size());
    for (const auto& fn : d.functions.fns)
    {
        if (const LineTable::Row* r = d.lines.find(fn.address))
        {
            auto it = executed.find(fn.address);
            // A function's count is that of its first instruction, 0 if it never ran.
            fns[r->file].emplace_back(r->line, fn.name, it != executed.end() ? it->second : 0u);
        }
    }
    for (size_t file = 0; file < files.size(); ++file)
    {
        // Sources that are not on this machine (the toolchain's C library) cannot be shown or
        // merged with the host's report: left out.
        if (access(d.lines.files()[file].c_str(), R_OK) != 0)
        {
            continue;
        }
        std::fprintf(f, "TN:%s\nSF:%s\n", testName.c_str(), d.lines.files()[file].c_str());
        unsigned fnHit = 0;
        for (const auto& [line, name, count] : fns[file])
        {
            std::fprintf(f, "FN:%" PRIu32 ",%s\n", line, name.c_str());
        }
        for (const auto& [line, name, count] : fns[file])
        {
            std::fprintf(f, "FNDA:%" PRIu64 ",%s\n", count, name.c_str());
            fnHit += count != 0 ? 1u : 0u;
        }
        std::fprintf(f, "FNF:%zu\nFNH:%u\n", fns[file].size(), fnHit);
        unsigned brFound = 0;
        unsigned brHit = 0;
        for (const auto& [line, l] : files[file])
        {
            // Numbers the branches within one line. Outcome 0 is taken and 1 is not taken: a loop
            // branch taken 9 times and left once gives 9 and 1.
            unsigned block = 0;
            for (const auto& [address, ran] : l.branches)
            {
                const auto it = outcomes.find(address);
                const std::pair<uint64_t, uint64_t> o =
                    it != outcomes.end() ? it->second : std::pair<uint64_t, uint64_t>{};
                for (int which = 0; which < 2; ++which)
                {
                    const uint64_t n = which == 0 ? o.first : o.second;
                    if (ran)
                    {
                        std::fprintf(f, "BRDA:%" PRIu32 ",%u,%d,%" PRIu64 "\n", line, block, which, n);
                    }
                    else
                    {
                        // A dash says the branch was never reached, where a 0 says it ran without
                        // this outcome.
                        std::fprintf(f, "BRDA:%" PRIu32 ",%u,%d,-\n", line, block, which);
                    }
                    // Counts outcomes, not instructions, so each branch adds two.
                    brFound += 1;
                    brHit += n != 0 ? 1u : 0u;
                }
                ++block;
            }
        }
        std::fprintf(f, "BRF:%u\nBRH:%u\n", brFound, brHit);
        unsigned linesHit = 0;
        for (const auto& [line, l] : files[file])
        {
            std::fprintf(f, "DA:%" PRIu32 ",%" PRIu64 "\n", line, l.count);
            linesHit += l.count != 0 ? 1u : 0u;
        }
        std::fprintf(f, "LF:%zu\nLH:%u\nend_of_record\n", files[file].size(), linesHit);
    }
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}
} // namespace vboard::arm

// ---- The emulator's options
// ----------------------------------------------------------------------------------

namespace vboard::arm
{
std::unique_ptr<Profiling> Profiling::start(Machine& machine, const frontend::Options& options)
{
    if (options.profile.empty() && options.coverage.empty())
    {
        return nullptr;
    }
    std::unique_ptr<Profiling> p(new Profiling(machine, options));
    Profiling* self = p.get();
    // The callback holds a bare pointer, so the caller must keep the returned object alive until
    // the run has ended.
    onRunEnd([self] { self->finish(); });
    return p;
}

Profiling::Profiling(Machine& machine, const frontend::Options& options)
    : machine_(machine), profilePath_(options.profile), coveragePath_(options.coverage)
{
    const Image& image = machine.image();
    const bool lines = lines_.load(image.path);
    // Coverage is reported by source line and is impossible without the table, so this ends the
    // process. A profile alone goes on with function names.
    if (!lines && !coveragePath_.empty())
    {
        std::fprintf(stderr,
                     "tarnwick-emu: option --coverage: %s has no debug information (no DWARF line table)\n",
                     image.path.c_str());
        // _exit() does not flush the stdio buffers or run destructors and exit handlers, so the
        // message is pushed out first.
        std::fflush(stderr);
        _exit(2);
    }
    // Captures the machine by reference; it must outlive the watchers that read code and task
    // names through this function.
    CodeReader read = [&machine](uint32_t a, void* out, uint32_t n) { return machine.readMemory(a, out, n); };
    if (!profilePath_.empty())
    {
        if (!lines)
        {
            std::fprintf(
                stderr, "tarnwick-emu: warning: %s has no debug information: the profile is by symbol only\n",
                image.path.c_str());
        }
        profiler_ = std::make_unique<Profiler>(image, read, lines_);
        const Symbol* idle = image.findDataEndingWith(firmware::kIdleTaskRecordSuffix);
        const uint32_t idleHandle = idle != nullptr ? idle->address : 0u;
        // Lives as long as the naming callback and is passed to every call, so a value stored
        // there is there again for the next task. A captured plain int would be const inside the
        // lambda.
        auto offset = std::make_shared<int>(-1);
        profiler_->nameTasks(
            [read, idleHandle, offset](uint32_t tcb)
            {
                const std::string n = probe::taskNameInMemory(read, tcb, idleHandle, *offset);
                return n.empty() ? std::string("?") : n;
            });
        // One reading serves both, so that the window's length and the profiler's cycles begin at
        // the same point. The profiler is on before the machine can report a first block to it.
        windowStart_ = machine.busyCycles();
        profiler_->start(windowStart_);
        machine.addWatcher(profiler_.get());
    }
    if (!coveragePath_.empty())
    {
        coverage_ = std::make_unique<Coverage>(image, read, lines_);
        machine.addWatcher(coverage_.get());
    }
}

void Profiling::window(bool on)
{
    // Opening an open window or closing a closed one does nothing, so windowStart_ is not
    // overwritten. Coverage has no window and counts the whole run.
    if (!profiler_ || on == profiler_->on())
    {
        return;
    }
    const uint64_t busy = machine_.busyCycles();
    if (on)
    {
        windowStart_ = busy;
        profiler_->start(busy);
    }
    else
    {
        // Sums the closed windows: one from 100 to 400 and one from 900 to 1000 make 400.
        windowBusy_ += busy - windowStart_;
        profiler_->stop(busy);
    }
}

void Profiling::printStats(std::FILE* out) const
{
    if (profiler_)
    {
        // A window still open is added up to now without being closed, so this can be called in
        // the middle of a run.
        const uint64_t open = profiler_->on() ? machine_.busyCycles() - windowStart_ : 0u;
        std::fprintf(out, "busy cycles profiled: %" PRIu64 "\n", windowBusy_ + open);
    }
}

void Profiling::finish()
{
    if (profiler_)
    {
        // Closes the window first, so that the cycles since the last event are credited before the
        // costs are written.
        window(false);
        if (!profiler_->write(profilePath_, machine_.image().path))
        {
            std::fprintf(stderr, "tarnwick-emu: option --profile: writing '%s' failed\n",
                         profilePath_.c_str());
            failRunOnEnd(4);
        }
    }
    // Runs even if the profile could not be written: each report is tried on its own, and either
    // failure marks the run as failed.
    if (coverage_ && !coverage_->write(coveragePath_, "tarnwick_emu"))
    {
        std::fprintf(stderr, "tarnwick-emu: option --coverage: writing '%s' failed\n", coveragePath_.c_str());
        failRunOnEnd(4);
    }
}
} // namespace vboard::arm
