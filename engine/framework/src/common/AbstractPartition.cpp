/*
 * Hands out equal-sized elements in order by counting them, or a chosen element without counting
 * it; clear resets the count and runs no destructors.
 */
#include "common/AbstractPartition.hpp"

#include <cstdint>

namespace tw
{

void* AbstractPartition::allocate(uint16 size)
{
    if (size > element_size() || allocations >= capacity())
    {
        return 0;
    }
    void* e = element(allocations);
    allocations++;
    return e;
}

void* AbstractPartition::allocateAt(uint16 index, uint16 size)
{
    if (size > element_size() || index >= capacity())
    {
        return 0;
    }
    return element(index);
}

uint16 AbstractPartition::getAllocationCount() const
{
    return allocations;
}

uint16 AbstractPartition::indexOf(const void* address)
{
    // The 16-bit distance limits address to 65535 bytes past element 0. With 100-byte elements,
    // distance 250 gives index 2.
    const uint16 distance =
        static_cast<uint16>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(element(0)));
    return static_cast<uint16>(distance / element_size());
}

void AbstractPartition::clear()
{
    allocations = 0;
}

} // namespace tw
