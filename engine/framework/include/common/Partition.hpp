#pragma once

#include "common/AbstractPartition.hpp"
#include "common/Meta.hpp"
#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Storage for NUMBER_OF_ELEMENTS objects of any one of the types in ListOfTypes. Each block is a
 * whole number of 32-bit words big enough for the largest type; the storage is aligned for the most
 * strictly aligned type of the list (types holding 64-bit members need more than word alignment),
 * and blocks are padded to that alignment so every element is aligned.
 */
template <class ListOfTypes, uint16 NUMBER_OF_ELEMENTS>
class Partition : public AbstractPartition
{
public:
    typedef typename meta::select_type_maxsize<ListOfTypes>::type SuperType;

    static constexpr unsigned ALIGNMENT = meta::select_type_maxalign<ListOfTypes>::value < sizeof(uint32)
                                              ? sizeof(uint32)
                                              : meta::select_type_maxalign<ListOfTypes>::value;

    static constexpr uint16 INTS_PR_ELEMENT =
        static_cast<uint16>(((sizeof(SuperType) + ALIGNMENT - 1) / ALIGNMENT) * (ALIGNMENT / sizeof(uint32)));

    static constexpr uint16 SIZE_OF_ELEMENT = static_cast<uint16>(INTS_PR_ELEMENT * sizeof(uint32));

    Partition() : AbstractPartition() {}

    uint16 capacity() const override { return NUMBER_OF_ELEMENTS; }

    uint32 element_size() override { return SIZE_OF_ELEMENT; }

    void* element(uint16 index) override { return &stBlocks[index]; }

    const void* element(uint16 index) const override { return &stBlocks[index]; }

private:
    struct Block
    {
        alignas(ALIGNMENT) uint32 filler[INTS_PR_ELEMENT];
    };

    static_assert(sizeof(SuperType) <= 0xFFFC, "element size must fit 16 bits");
    static_assert(sizeof(Block) == SIZE_OF_ELEMENT, "blocks must lie back to back");

    Block stBlocks[NUMBER_OF_ELEMENTS];
};

} // namespace tw
