// The waveform writer alone: changes reported out of order come out in time order, repeated values
// are dropped, a change older than what is written is placed at the oldest open time and counted,
// and what it holds stays bounded however long the run.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vboard/probe/vcd_writer.hpp"

namespace
{
using vboard::probe::VcdWriter;

std::string body(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string all = ss.str();
    return all.substr(all.find("$end\n", all.find("$dumpvars")) + 5);
}

std::string tempPath(const char* name)
{
    return std::string(::testing::TempDir()) + name;
}

TEST(VcdWriter, OrdersChangesDropsRepeatsAndPlacesLateOnes)
{
    VcdWriter w;
    const int a = w.add("s", "a", VcdWriter::Kind::Wire);
    const int t = w.add("s", "t", VcdWriter::Kind::Text, 1, 0, 0, "x");
    std::string error;
    const std::string path = tempPath("order.vcd");
    ASSERT_TRUE(w.open(path, error)) << error;
    w.change(a, 300, 1); // ahead of time (an LTDC line's edges)
    w.change(a, 100, 1); // after the fact (an I2C byte)
    w.change(a, 200, 1); // no change: dropped
    w.changeText(t, 200, "two words");
    w.advance(VcdWriter::kWindowNs + 250); // writes up to 250
    w.change(a, 150, 0);                   // older than what is written: placed at 200, counted
    w.close(1000);
    EXPECT_EQ(w.lateChanges(), 1u);
    EXPECT_EQ(body(path), "#100\n1!\n#200\nstwo_words \"\n0!\n#300\n1!\n#1000\n");
}

TEST(VcdWriter, HoldsOnlyTheWindowOfALongRun)
{
    VcdWriter w;
    const int a = w.add("s", "a", VcdWriter::Kind::Wire);
    std::string error;
    ASSERT_TRUE(w.open(tempPath("long.vcd"), error)) << error;
    size_t most = 0;
    for (uint64_t i = 1; i <= 200000; ++i)
    {
        const uint64_t t = i * 1000; // a change every microsecond for 0.2 s
        w.change(a, t, i & 1u);
        w.advance(t);
        most = std::max(most, w.held());
    }
    EXPECT_LE(most, VcdWriter::kWindowNs / 1000 + 1);
    w.close(200000000);
    EXPECT_EQ(w.lateChanges(), 0u);
}

TEST(VcdWriter, ReportsAFileItCannotWrite)
{
    VcdWriter w;
    std::string error;
    EXPECT_FALSE(w.open("/nonexistent-dir/x.vcd", error));
    EXPECT_NE(error.find("/nonexistent-dir/x.vcd"), std::string::npos);
}
} // namespace
