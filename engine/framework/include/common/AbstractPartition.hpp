#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * A fixed number of equally sized, statically reserved memory blocks in which objects are
 * constructed in place. Nothing is constructed or destroyed by the partition itself. Requests that
 * do not fit (an element too small, an index beyond the capacity) yield null instead of a pointer
 * outside the storage.
 */
class AbstractPartition
{
public:
    virtual ~AbstractPartition() {}

    /** Hands out the next unused element; null when `size` does not fit or all are handed out. */
    virtual void* allocate(uint16 size);

    /** The element at `index` (the count of handed-out elements is unchanged); null when it does not fit. */
    virtual void* allocateAt(uint16 index, uint16 size);

    virtual uint16 getAllocationCount() const;

    /** Index of the element that starts at `address`. */
    virtual uint16 indexOf(const void* address);

    /** Forgets every allocation; nothing is destroyed. */
    virtual void clear();

    virtual uint16 capacity() const = 0;
    virtual uint32 element_size() = 0;
    virtual void* element(uint16 index) = 0;
    virtual const void* element(uint16 index) const = 0;

    /** Element `index` as a pointer to T; constructs nothing. */
    template <class T>
    T* at(const uint16 index)
    {
        return static_cast<T*>(element(index));
    }

protected:
    AbstractPartition() : allocations(0) {}

private:
    uint16 allocations;
};

} // namespace tw
