// A target for the GDB server without a CPU: 64 KiB of flash at 0x08000000 and of RAM at
// 0x20000000; each "instruction" advances pc by 2, and the one at kStoreAt stores r0 to the word at
// kStoreTo, so that write watchpoints have something to catch. Running past kEndAt ends the run.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "vboard/arm/gdb_server.hpp"

namespace twdbg
{
using namespace vboard::arm::gdb;

class FakeTarget : public Target
{
public:
    static constexpr uint32_t kFlash = 0x08000000u, kRam = 0x20000000u, kSize = 0x10000u;
    static constexpr uint32_t kStoreAt = 0x08000040u, kStoreTo = 0x20000100u, kEndAt = 0x08001000u;

    uint64_t regs[kRegisterCount] = {};
    std::vector<uint8_t> flash = std::vector<uint8_t>(kSize), ram = std::vector<uint8_t>(kSize);
    std::set<uint32_t> breakpoints;
    std::map<uint32_t, uint32_t> watches; // address -> length
    long stepsRun = 0;
    bool loopAtEnd = false;  // the program ends in a loop (polling for the interrupt) instead of exiting
    bool reversible = false; // executes backwards too: pc steps back by 2 down to the start of flash

    FakeTarget()
    {
        regs[kPc] = kFlash;
        regs[kSp] = kRam + kSize;
        regs[kXpsr] = 0x01000000u;
        regs[kMsp] = kRam + kSize;
    }

    uint8_t* at(uint32_t a, size_t n)
    {
        if (a >= kFlash && a - kFlash + n <= kSize)
        {
            return &flash[a - kFlash];
        }
        if (a >= kRam && a - kRam + n <= kSize)
        {
            return &ram[a - kRam];
        }
        return nullptr;
    }

    uint64_t readRegister(int r) override { return regs[r]; }
    void writeRegister(int r, uint64_t v) override { regs[r] = v; }
    bool readMemory(uint32_t a, uint8_t* out, size_t n) override
    {
        uint8_t* p = at(a, n);
        return p != nullptr && (std::memcpy(out, p, n), true);
    }
    bool writeMemory(uint32_t a, const uint8_t* data, size_t n) override
    {
        uint8_t* p = at(a, n);
        return p != nullptr && (std::memcpy(p, data, n), true);
    }
    bool setPoint(Point type, uint32_t a, uint32_t length, bool insert) override
    {
        if (type == Point::Software || type == Point::Hardware)
        {
            insert ? (void)breakpoints.insert(a) : (void)breakpoints.erase(a);
            return true;
        }
        if (type == Point::Write)
        {
            insert ? (void)(watches[a] = length) : (void)watches.erase(a);
            return true;
        }
        return false;
    }

    // One instruction; true with s filled when it stops the run.
    bool execute(Stop& s)
    {
        const uint32_t pc = static_cast<uint32_t>(regs[kPc]);
        ++stepsRun;
        regs[kPc] = pc + 2;
        if (pc == kStoreAt)
        {
            const uint32_t v = static_cast<uint32_t>(regs[kR0]);
            writeMemory(kStoreTo, reinterpret_cast<const uint8_t*>(&v), 4);
            for (const auto& w : watches)
            {
                if (kStoreTo < w.first + w.second && w.first < kStoreTo + 4)
                {
                    s.kind = Stop::Kind::Watch;
                    s.address = w.first;
                    return true;
                }
            }
        }
        if (regs[kPc] >= kEndAt)
        {
            s.kind = Stop::Kind::Exited;
            s.status = 0;
            return true;
        }
        return false;
    }

    bool canReverse() const override { return reversible; }
    Stop reverse(bool step, const std::function<bool()>& interrupted) override
    {
        (void)interrupted;
        Stop s;
        do
        {
            if (regs[kPc] <= kFlash)
            {
                s.kind = Stop::Kind::HistoryBegins;
                return s;
            }
            regs[kPc] -= 2;
        } while (!step && breakpoints.count(static_cast<uint32_t>(regs[kPc])) == 0);
        return s;
    }

    Stop run(bool step, const std::function<bool()>& interrupted) override
    {
        Stop s;
        if (step)
        {
            execute(s);
            return s;
        }
        for (;;)
        {
            if (execute(s))
            {
                return s;
            }
            if (breakpoints.count(static_cast<uint32_t>(regs[kPc])) != 0)
            {
                return Stop{};
            }
            if (loopAtEnd && regs[kPc] == kEndAt - 2)
            {
                regs[kPc] = kEndAt - 4;
                if (interrupted())
                {
                    s.kind = Stop::Kind::Interrupted;
                    return s;
                }
            }
        }
    }
};
} // namespace twdbg
