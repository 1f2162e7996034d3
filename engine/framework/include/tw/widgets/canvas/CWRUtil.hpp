#ifndef TW_WIDGETS_CANVAS_CWRUTIL_HPP
#define TW_WIDGETS_CANVAS_CWRUTIL_HPP

#include "tw/hal/Types.hpp"

namespace tw
{

/**
 * Fixed-point helpers shared by the canvas shapes and the rasterizer. Integer arithmetic only, and
 * 32-bit operations only (the board has no cheap 64-bit divide).
 *
 * Q5, Q10 and Q15 hold one signed 32-bit raw value `v` with 5, 10 and 15 fraction bits. The
 * constructors take the raw value: Q5(32) is one pixel (or one degree). Angles are degrees,
 * clockwise, 0 pointing up; sine and cosine return Q15 (32768 is 1.0).
 */
struct CWRUtil
{
    class Q15;

    class Q5
    {
    public:
        Q5() : v(0) {}
        explicit Q5(int32 raw) : v(raw) {}

        /** Whole units, truncated toward zero. */
        int32 toInt() const { return v / 32; }

        Q5 operator+(const Q5& q) const { return Q5(v + q.v); }
        Q5 operator-(const Q5& q) const { return Q5(v - q.v); }
        Q5 operator-() const { return Q5(-v); }
        /** Q5 x Q15 is a Q5: muldiv(v, q15.v, 32768). */
        Q5 operator*(const Q15& q) const;

        bool operator==(const Q5& q) const { return v == q.v; }
        bool operator!=(const Q5& q) const { return v != q.v; }
        bool operator<(const Q5& q) const { return v < q.v; }
        bool operator<=(const Q5& q) const { return v <= q.v; }
        bool operator>(const Q5& q) const { return v > q.v; }
        bool operator>=(const Q5& q) const { return v >= q.v; }

        int32 v;
    };

    class Q10
    {
    public:
        Q10() : v(0) {}
        explicit Q10(int32 raw) : v(raw) {}

        int32 v;
    };

    class Q15
    {
    public:
        Q15() : v(0) {}
        explicit Q15(int32 raw) : v(raw) {}

        bool operator==(const Q15& q) const { return v == q.v; }
        bool operator!=(const Q15& q) const { return v != q.v; }

        int32 v;
    };

    /** A whole number as Q5 (n x 32). */
    static Q5 toQ5(int n) { return Q5(n * 32); }

    /** Sine of whole degrees, from the table (any angle; reduced to 0..359). */
    static Q15 sine(int degrees);
    /** Sine of a Q5 angle: table values linearly interpolated between whole degrees. */
    static Q15 sine(Q5 angle);
    static Q15 cosine(int degrees);
    static Q15 cosine(Q5 angle);

    /**
     * factor1 x factor2 / divisor, exact as if the product had 64 bits, truncated toward zero.
     * remainder receives (|factor1| x |factor2|) mod |divisor|. divisor must not be 0.
     */
    static int muldiv(int factor1, int factor2, int divisor, int& remainder);
    static int muldiv(int factor1, int factor2, int divisor);

    /**
     * The largest left shift that keeps |x| below 2^31: 31 for 0, 30 for 1 and -1, 0 for 0x40000000.
     * INT32_MIN has no such shift and gives 0.
     */
    static int clz(int x);

    /** round(32768 x sin(i degrees)) for i = 0..90. */
    static const uint16 sineTable[91];
};

inline CWRUtil::Q5 CWRUtil::Q5::operator*(const CWRUtil::Q15& q) const
{
    return Q5(CWRUtil::muldiv(v, q.v, 32768));
}

} // namespace tw

#endif // TW_WIDGETS_CANVAS_CWRUTIL_HPP
