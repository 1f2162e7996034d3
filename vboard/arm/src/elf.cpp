/*
 * Turns a 32-bit little-endian ARM executable into an Image: the segments to load, the entry
 * address and the symbols. Loading reads the whole file into memory, then parsing checks the
 * header, copies the segments and reads the symbol tables, in that order. Offsets and sizes taken
 * from the file are checked against its length before the bytes behind them are read. The lookups
 * afterwards are linear searches over the symbols, in the order the file lists them.
 */
#include "vboard/arm/elf.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vboard::arm
{
namespace
{
constexpr uint16_t kEtExec = 2;
constexpr uint16_t kEmArm = 40;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPfX = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint8_t kSttFunc = 2;

// Little-endian reads at byte offsets in the file. The u8, u16 and u32 readers do not check
// bounds, so has must have covered the range first. It keeps a reference, so the vector must
// outlive it.
class Reader
{
public:
    explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
    bool has(uint64_t offset, uint64_t length) const
    {
        // Written as a subtraction because offset + length could wrap; the first test keeps the
        // subtraction from going below zero.
        return offset <= b_.size() && length <= b_.size() - offset;
    }
    uint8_t u8(uint64_t o) const { return b_[o]; }
    uint16_t u16(uint64_t o) const { return static_cast<uint16_t>(b_[o] | (b_[o + 1] << 8)); }
    uint32_t u32(uint64_t o) const
    {
        return static_cast<uint32_t>(b_[o]) | (static_cast<uint32_t>(b_[o + 1]) << 8) |
               (static_cast<uint32_t>(b_[o + 2]) << 16) | (static_cast<uint32_t>(b_[o + 3]) << 24);
    }

private:
    const std::vector<uint8_t>& b_;
};

bool inside(const MemoryRange& r, uint64_t address, uint64_t length)
{
    // The sums are 64-bit, so a range near the top of the address space cannot wrap round and
    // pass. With flash at 0x08000000 and 2 MiB long, 0x20 bytes at 0x081FFFF0 end at 0x08200010
    // and are refused.
    return address >= r.base && address + length <= static_cast<uint64_t>(r.base) + r.size;
}

std::string demangle(const std::string& name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // A name that does not demangle, such as a plain C one, is kept as it is. Otherwise the result
    // is malloc's and must be freed after copying.
    if (status != 0 || d == nullptr)
    {
        return name;
    }
    std::string r(d);
    std::free(d);
    return r;
}

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%08llX", static_cast<unsigned long long>(v));
    return b;
}
} // namespace

// Matches the raw or the demangled name in full; the first hit wins. The pointer goes into the
// symbols vector, so changing that vector can invalidate it.
const Symbol* Image::find(const std::string& name) const
{
    for (const Symbol& s : symbols)
    {
        if (s.name == name || s.demangled == name)
        {
            return &s;
        }
    }
    return nullptr;
}

const Symbol* Image::findFunctionContaining(const std::string& text) const
{
    for (const Symbol& s : symbols)
    {
        if (s.function && s.demangled.find(text) != std::string::npos)
        {
            return &s;
        }
    }
    return nullptr;
}

// Unlike the other lookups this one runs to the end, so the last match wins. A suffix lets a
// caller leave out the enclosing namespaces.
const Symbol* Image::findDataEndingWith(const std::string& suffix) const
{
    const Symbol* found = nullptr;
    for (const Symbol& s : symbols)
    {
        const std::string& n = s.demangled;
        if (!s.function && n.size() >= suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        {
            found = &s;
        }
    }
    return found;
}

bool parseElf(const std::vector<uint8_t>& file, const std::string& path, Image& out, std::string& error)
{
    const Reader r(file);
    auto fail = [&](const std::string& why)
    {
        error = path + ": " + why;
        return false;
    };
    // 52 bytes is the size of a 32-bit ELF header, so the fixed-offset header reads below need no
    // further checks.
    if (!r.has(0, 52) || std::memcmp(file.data(),
                                     "\x7f"
                                     "ELF",
                                     4) != 0)
    {
        return fail(file.size() < 52 && file.size() >= 4 &&
                            std::memcmp(file.data(),
                                        "\x7f"
                                        "ELF",
                                        4) == 0
                        ? "truncated ELF header"
                        : "not an ELF file");
    }
    if (r.u8(4) != 1)
    {
        return fail("not a 32-bit ELF file (ELFCLASS32 expected)");
    }
    if (r.u8(5) != 1)
    {
        return fail("not a little-endian ELF file");
    }
    if (r.u16(18) != kEmArm)
    {
        return fail("not an ARM executable (machine " + std::to_string(r.u16(18)) + ")");
    }
    if (r.u16(16) != kEtExec)
    {
        return fail("not an executable (ELF type " + std::to_string(r.u16(16)) + ")");
    }
    // Failures above leave out untouched; those below may leave it partly filled, so it is to be
    // used only when the result is true.
    out = Image{};
    out.path = path;
    out.entry = r.u32(24);
    const uint32_t phoff = r.u32(28);
    const uint32_t shoff = r.u32(32);
    const uint16_t phentsize = r.u16(42);
    const uint16_t phnum = r.u16(44);
    const uint16_t shentsize = r.u16(46);
    const uint16_t shnum = r.u16(48);
    if (phnum == 0)
    {
        return fail("no program headers: nothing to load");
    }
    // The stride comes from the file and may exceed 32, the part read here. The cast matters: two
    // 16-bit values multiply as int, and 65535 * 65535 does not fit.
    if (phentsize < 32 || !r.has(phoff, static_cast<uint64_t>(phentsize) * phnum))
    {
        return fail("truncated: program headers run past the end of the file");
    }
    for (unsigned i = 0; i < phnum; ++i)
    {
        const uint64_t ph = phoff + static_cast<uint64_t>(i) * phentsize;
        if (r.u32(ph) != kPtLoad)
        {
            continue;
        }
        const uint32_t offset = r.u32(ph + 4);
        // The physical address is where the bytes are loaded, which for initialised data can
        // differ from where the program uses them.
        const uint32_t paddr = r.u32(ph + 12);
        const uint32_t filesz = r.u32(ph + 16);
        const uint32_t flags = r.u32(ph + 24);
        if (filesz == 0)
        {
            continue; // zero-initialised data: the image's start-up clears it
        }
        if (!r.has(offset, filesz))
        {
            return fail("truncated: segment " + std::to_string(i) + " runs past the end of the file");
        }
        if (!inside(kFlash, paddr, filesz) && !inside(kSram, paddr, filesz) && !inside(kCcm, paddr, filesz))
        {
            return fail("segment " + std::to_string(i) + " at " + hex(paddr) + " + " +
                        std::to_string(filesz) +
                        " bytes lies outside flash (0x08000000, 2 MiB), SRAM (0x20000000, 192 KiB) and CCM "
                        "(0x10000000, 64 KiB)");
        }
        Segment s;
        s.address = paddr;
        s.bytes.assign(file.begin() + offset, file.begin() + offset + filesz);
        s.executable = (flags & kPfX) != 0;
        out.segments.push_back(std::move(s));
    }
    if (out.segments.empty())
    {
        return fail("no loadable segment");
    }

    // The symbol table is optional (a stripped image runs, without the symbols the emulator uses).
    if (shnum != 0 && shentsize >= 40 && r.has(shoff, static_cast<uint64_t>(shentsize) * shnum))
    {
        // Section headers that are missing or out of bounds skip this whole step without an error,
        // while a bad table inside valid headers fails the load.
        for (unsigned i = 0; i < shnum; ++i)
        {
            const uint64_t sh = shoff + static_cast<uint64_t>(i) * shentsize;
            if (r.u32(sh + 4) != kShtSymtab)
            {
                continue;
            }
            const uint32_t symoff = r.u32(sh + 16);
            const uint32_t symsize = r.u32(sh + 20);
            const uint32_t link = r.u32(sh + 24);
            // A link below shnum keeps the string table's own section header inside the range
            // already checked.
            if (link >= shnum || !r.has(symoff, symsize))
            {
                return fail("truncated or malformed symbol table");
            }
            const uint64_t strsh = shoff + static_cast<uint64_t>(link) * shentsize;
            const uint32_t stroff = r.u32(strsh + 16);
            const uint32_t strsize = r.u32(strsh + 20);
            if (!r.has(stroff, strsize))
            {
                return fail("truncated string table");
            }
            // Entries are 16 bytes; a partial one at the end is ignored, so a size of 40 gives
            // two.
            for (uint64_t o = symoff; o + 16 <= static_cast<uint64_t>(symoff) + symsize; o += 16)
            {
                const uint32_t nameOff = r.u32(o);
                const uint8_t info = r.u8(o + 12);
                // Offset 0 means no name. The upper bound also keeps strsize - nameOff above zero
                // for the bounded strnlen, which copes with a table lacking its final terminator.
                if (nameOff == 0 || nameOff >= strsize)
                {
                    continue;
                }
                const char* begin = reinterpret_cast<const char*>(file.data()) + stroff + nameOff;
                const size_t len = strnlen(begin, strsize - nameOff);
                Symbol s;
                s.name.assign(begin, len);
                if (s.name.empty() || s.name[0] == '$')
                {
                    continue; // mapping symbols ($t, $d)
                }
                s.function = (info & 0xF) == kSttFunc;
                // Bit 0 of a function's address marks Thumb code and is cleared, so 0x08000101
                // becomes 0x08000100, the form block addresses are compared with. Data addresses
                // keep all their bits.
                s.address = r.u32(o + 4) & (s.function ? ~1u : ~0u);
                s.size = r.u32(o + 8);
                s.demangled = demangle(s.name);
                out.symbols.push_back(std::move(s));
            }
        }
    }
    return true;
}

bool loadElf(const std::string& path, Image& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = path + ": cannot open the image";
        return false;
    }
    // The segments copy their bytes out, so this buffer can go when the function returns. An empty
    // file ends as "not an ELF file".
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseElf(bytes, path, out, error);
}
} // namespace vboard::arm
