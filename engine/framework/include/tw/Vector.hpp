#pragma once

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Fixed-capacity array held in place, with a 16-bit count. No allocation; adding to a full vector
 * is a caller error and is ignored rather than written past the end.
 */
template <class T, uint16 capacity>
class Vector
{
public:
    Vector() : _elem(), _size(0) {}

    T& operator[](uint16 idx) { return _elem[idx]; }
    const T& operator[](uint16 idx) const { return _elem[idx]; }

    void add(T e)
    {
        if (_size < capacity)
        {
            _elem[_size] = e;
            _size++;
        }
    }

    /** Removes every element equal to `e`, keeping the order of the others. */
    void remove(T e)
    {
        uint16 i = 0;
        while (i < _size)
        {
            if (_elem[i] == e)
            {
                for (uint16 j = i; j + 1 < _size; j++)
                {
                    _elem[j] = _elem[j + 1];
                }
                _size--;
            }
            else
            {
                i++;
            }
        }
    }

    /** Removes the element at `idx` by moving the last one into its place; order is not kept.
     *  An index at or beyond the size changes nothing and yields T(). */
    T quickRemoveAt(uint16 idx)
    {
        if (idx >= _size)
        {
            return T();
        }
        T e = _elem[idx];
        _size--;
        if (idx < _size)
        {
            _elem[idx] = _elem[_size];
        }
        return e;
    }

    uint16 size() const { return _size; }

    uint16 maxSize() const { return capacity; }

    bool isFull() const { return _size == capacity; }

    bool contains(T e) const
    {
        for (uint16 i = 0; i < _size; i++)
        {
            if (_elem[i] == e)
            {
                return true;
            }
        }
        return false;
    }

    void clear() { _size = 0; }

private:
    T _elem[capacity];
    uint16 _size;
};

} // namespace tw
