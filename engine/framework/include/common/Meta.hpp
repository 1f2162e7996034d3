#pragma once

namespace tw
{
namespace meta
{

/** Terminator of a type list. */
struct Nil
{
};

/** Compile-time list of types: a head and the rest of the list (ending in Nil). */
template <typename First, typename Next>
struct TypeList
{
    typedef First first;
    typedef Next next;
};

/** Picks the first of two types when `choose_first`, else the second. */
template <bool choose_first, typename T1, typename T2>
struct type_if
{
    typedef T1 type;
};

template <typename T1, typename T2>
struct type_if<false, T1, T2>
{
    typedef T2 type;
};

/** The largest type (by sizeof) of a type list; the earliest one on a tie. */
template <typename T>
struct select_type_maxsize;

template <typename First>
struct select_type_maxsize<TypeList<First, Nil>>
{
    typedef First type;
};

template <typename First, typename Next>
struct select_type_maxsize<TypeList<First, Next>>
{
    typedef typename select_type_maxsize<Next>::type rest;
    typedef typename type_if<(sizeof(First) >= sizeof(rest)), First, rest>::type type;
};

/** The strictest alignment among the types of a type list. */
template <typename T>
struct select_type_maxalign;

template <typename First>
struct select_type_maxalign<TypeList<First, Nil>>
{
    static constexpr unsigned value = alignof(First);
};

template <typename First, typename Next>
struct select_type_maxalign<TypeList<First, Next>>
{
    static constexpr unsigned rest = select_type_maxalign<Next>::value;
    static constexpr unsigned value = alignof(First) > rest ? alignof(First) : rest;
};

} // namespace meta
} // namespace tw
