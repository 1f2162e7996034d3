// The waveform writer alone: changes reported out of order come out in time order, repeated values
// are dropped, a change older than what is written is placed at the oldest open time and counted,
// and what it holds stays bounded however long the run; one resumed from another's state writes
// what the other writes after it.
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

// The initial values' time stamp and values.
std::string dump(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string all = ss.str();
    const size_t from = all.find("$enddefinitions $end\n") + 21;
    return all.substr(from, all.find("$end\n", all.find("$dumpvars")) + 5 - from);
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

TEST(VcdWriter, ResumedFromAnothersStateWritesWhatTheOtherWritesAfterIt)
{
    constexpr uint64_t kW = VcdWriter::kWindowNs;
    VcdWriter first, second, other;
    int a = 0, t = 0;
    for (VcdWriter* w : {&first, &second})
    {
        a = w->add("s", "a", VcdWriter::Kind::Wire);
        t = w->add("s", "t", VcdWriter::Kind::Text, 1, 0, 0, "x");
    }
    other.add("s", "a", VcdWriter::Kind::Wire);
    std::string error;
    ASSERT_TRUE(first.open(tempPath("first.vcd"), error)) << error;
    ASSERT_TRUE(second.open(tempPath("second.vcd"), error)) << error;
    ASSERT_TRUE(other.open(tempPath("other.vcd"), error)) << error;
    first.change(a, 100, 1);
    first.changeText(t, 150, "one");
    first.change(a, kW + 500, 0);     // ahead of time: still held when the state is taken
    first.advance(kW + 200);          // writes up to 200
    first.changeText(t, 140, "late"); // older than what is written: placed at 150, counted
    const VcdWriter::State s = first.state();
    EXPECT_FALSE(other.resume(s)) << "other signals";
    ASSERT_TRUE(second.resume(s));
    for (VcdWriter* w : {&first, &second})
    {
        w->changeText(t, kW + 300, "two");
        w->advance(3 * kW);
        w->close(4 * kW);
    }
    EXPECT_EQ(second.lateChanges(), 1u);
    EXPECT_EQ(dump(tempPath("second.vcd")), "#150\n$dumpvars\n1!\nsone \"\n$end\n");
    const std::string after = "slate \"\n#" + std::to_string(kW + 300) + "\nstwo \"\n#" +
                              std::to_string(kW + 500) + "\n0!\n#" + std::to_string(4 * kW) + "\n";
    EXPECT_EQ(body(tempPath("first.vcd")), "#100\n1!\n#150\nsone \"\n" + after);
    EXPECT_EQ(body(tempPath("second.vcd")), after);
    EXPECT_FALSE(second.resume(s)) << "a waveform already written";
}

TEST(VcdWriter, ReportsAFileItCannotWrite)
{
    VcdWriter w;
    std::string error;
    EXPECT_FALSE(w.open("/nonexistent-dir/x.vcd", error));
    EXPECT_NE(error.find("/nonexistent-dir/x.vcd"), std::string::npos);
}
} // namespace
