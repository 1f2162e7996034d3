// The GDB server against a fake target, over a real loopback connection: framing, checksums and
// acknowledgements, the packets a debugger uses, stop replies, the interrupt byte, and answers to
// malformed packets that leave the session usable.
#include <string>

#include <gtest/gtest.h>

#include "GdbSession.hpp"

namespace twdbg
{
namespace
{
// The server takes the bad packet off the connection, answers only with '-' and sends no reply, so
// the next byte read belongs to the retransmission.
TEST_F(Session, BadChecksumIsRefusedAndTheRetransmissionAnswered)
{
    // The payload's bytes add up to 911, which is 8f modulo 256, so 00 cannot match.
    raw("$qAttached#00");
    EXPECT_EQ(byte(), '-');
    EXPECT_EQ(ask("qAttached"), "1");
    // A reply the debugger refuses is sent again.
    raw(framed("?"));
    EXPECT_EQ(byte(), '+');
    EXPECT_EQ(packet(), "T05");
}

TEST_F(Session, MalformedAndUnknownPacketsGetProtocolAnswersAndTheSessionGoesOn)
{
    const struct
    {
        const char* packet;
        // E01 answers packets that do not parse or a point the target refuses, E00 a bad register
        // or object, E14 memory the target does not map; an empty reply means unsupported.
        const char* reply;
    } cases[] = {
        {"m20000000", "E01"},
        {"mzz,4", "E01"},
        {"m20000000,", "E01"},
        {"M20000000,4:00", "E01"},
        {"M20000000,1:zz", "E01"},
        {"X20000000,2:a", "E01"},
        {"p", "E01"},
        {"p99", "E00"},
        {"P1=00", "E00"},
        {"G00", "E01"},
        {"m0,4", "E14"},
        {"M10000000,1:00", "E14"},
        {"Z0,8000000", "E01"},
        {"Z9,8000000,2", ""},
        {"qNoSuchThing", ""},
        {"vCont;x", "E01"},
        {"c123456789", "E01"},
        {"qXfer:features:read:other.xml:0,10", "E00"},
        {"qXfer:features:read:target.xml:zz", "E01"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ask(c.packet), c.reply) << c.packet;
    }
    EXPECT_EQ(ask("qAttached"), "1");
}

TEST_F(Session, FeaturesAnnounceThePacketSizeAndTheTargetDescriptionReadsBackInPieces)
{
    const std::string supported = ask("qSupported:multiprocess+;swbreak+;xmlRegisters=arm");
    EXPECT_NE(supported.find("PacketSize=4000"), std::string::npos) << supported;
    EXPECT_NE(supported.find("qXfer:features:read+"), std::string::npos);
    std::string xml;
    for (;;)
    {
        char q[64];
        // The offset is the number of bytes received so far, in hex like the length: 100 asks for
        // 256 bytes.
        std::snprintf(q, sizeof q, "qXfer:features:read:target.xml:%zx,100", xml.size());
        const std::string part = ask(q);
        // Must stop the test here: an empty part has no marker to look at, and substr(1) on it
        // would throw.
        ASSERT_FALSE(part.empty());
        xml += part.substr(1);
        // The first character is a marker, not XML: 'l' for the last part, 'm' when more follows.
        if (part[0] == 'l')
        {
            break;
        }
        ASSERT_EQ(part[0], 'm');
    }
    EXPECT_EQ(xml, targetDescription());
    for (const char* f : {"org.gnu.gdb.arm.m-profile", "org.gnu.gdb.arm.m-system", "org.gnu.gdb.arm.vfp",
                          "name=\"xpsr\"", "name=\"d15\"", "name=\"fpscr\""})
    {
        EXPECT_NE(xml.find(f), std::string::npos) << f;
    }
}

TEST_F(Session, RegistersAndMemoryReadBackWhatWasWritten)
{
    target.regs[kR0 + 3] = 0x11223344u;
    target.regs[kD0 + 1] = 0x0102030405060708ull;
    const std::string g = ask("g");
    // 23 registers of 4 bytes, 16 of 8 and a 4-byte fpscr make 224 bytes, sent as 448 hex digits.
    ASSERT_EQ(g.size(), (23u * 4 + 16 * 8 + 4) * 2);
    EXPECT_EQ(g.substr(3 * 8, 8), "44332211"); // little-endian
    // Register numbers are hex: 18 is 24, the second 8-byte register after the 23 core ones.
    EXPECT_EQ(ask("p18"), "0807060504030201");
    EXPECT_EQ(ask("P0=efbeadde"), "OK");
    EXPECT_EQ(target.regs[kR0], 0xDEADBEEFu);
    EXPECT_EQ(ask("P27=1122334455667788"), "E00"); // fpscr is 32 bits
    EXPECT_EQ(ask("P27=11223344"), "OK");
    EXPECT_EQ(target.regs[kFpscr], 0x44332211u);
    // Only the first eight digits, r0, differ from the earlier snapshot.
    std::string all = g;
    all.replace(0, 8, "78563412");
    EXPECT_EQ(ask("G" + all), "OK");
    EXPECT_EQ(target.regs[kR0], 0x12345678u);

    EXPECT_EQ(ask("M20000010,4:deadbeef"), "OK");
    EXPECT_EQ(ask("m20000010,4"), "deadbeef");
    // Binary writes carry '#', '$', '}' and '*' escaped.
    EXPECT_EQ(ask(std::string("X20000020,5:") + "}\x03}\x04}]}\x0a" + "A"), "OK");
    // The byte after each '}' is XORed with 0x20 (03 gives 23, ']' gives 7d), and the length 5
    // counts decoded bytes.
    EXPECT_EQ(ask("m20000020,5"), "23247d2a41");
    EXPECT_EQ(ask("m0800fffe,4"), "E14"); // runs off the end of flash
}

TEST_F(Session, BreakpointsStepsAndWatchpointsStopWithTheirReasons)
{
    // The fake tests breakpoints after each instruction, so it stops with pc on the breakpoint,
    // eight steps from the start of flash.
    EXPECT_EQ(ask("Z0,8000010,2"), "OK");
    EXPECT_EQ(ask("c"), "T05");
    EXPECT_EQ(target.regs[kPc], 0x08000010u);
    EXPECT_EQ(ask("z0,8000010,2"), "OK");
    EXPECT_EQ(ask("s"), "T05");
    EXPECT_EQ(target.regs[kPc], 0x08000012u);
    EXPECT_EQ(ask("vCont;s:1"), "T05");
    EXPECT_EQ(target.regs[kPc], 0x08000014u);
    // r0 is what the fake's store instruction writes, so this value must turn up in memory after
    // the watchpoint hit.
    EXPECT_EQ(ask("P0=2a000000"), "OK");
    EXPECT_EQ(ask("Z2,20000100,4"), "OK");
    EXPECT_EQ(ask("vCont;c"), "T05watch:20000100;");
    // The watch stop comes after the store has been carried out, so pc is already past it.
    EXPECT_EQ(target.regs[kPc], FakeTarget::kStoreAt + 2);
    EXPECT_EQ(ask("m20000100,4"), "2a000000");
    EXPECT_EQ(ask("Z3,20000100,4"), "E01"); // the fake has no read watchpoints
    EXPECT_EQ(ask("c"), "W00");             // runs to its end
    // Blocks until the server's thread returns, and uses up the future, so TearDown has nothing
    // left to wait for.
    EXPECT_EQ(ended.get(), Server::End::Exited);
}

TEST_F(Session, ReverseExecutionIsOfferedOnlyByATargetThatHasIt)
{
    EXPECT_EQ(ask("qSupported").find("Reverse"), std::string::npos);
    EXPECT_EQ(ask("bs"), "") << "not supported";
    // Changed between requests, while the server is waiting for a packet and not using the target.
    target.reversible = true;
    const std::string supported = ask("qSupported");
    EXPECT_NE(supported.find(";ReverseStep+;ReverseContinue+"), std::string::npos) << supported;
    target.regs[kPc] = 0x08000020u;
    EXPECT_EQ(ask("bs"), "T05");
    EXPECT_EQ(target.regs[kPc], 0x0800001Eu);
    EXPECT_EQ(ask("Z0,8000010,2"), "OK");
    EXPECT_EQ(ask("bc"), "T05");
    EXPECT_EQ(target.regs[kPc], 0x08000010u);
    // The fake steps back before it tests breakpoints, so starting on 0x08000010 does not stop
    // there again and the run reaches the start of flash.
    EXPECT_EQ(ask("bc"), "T05replaylog:begin;") << "past the oldest state kept";
    EXPECT_EQ(target.regs[kPc], FakeTarget::kFlash);
    EXPECT_EQ(ask("bsx"), "") << "only the exact packets";
}

TEST_F(Session, InterruptByteStopsAFreeRun)
{
    target.loopAtEnd = true;
    // Not ask(): the stop reply comes only after the interrupt byte, so the acknowledgement is
    // read on its own first.
    raw(framed("c"));
    EXPECT_EQ(byte(), '+');
    raw("\x03");
    EXPECT_EQ(packet(), "T02");
    // Holds however early the byte arrives: the fake first polls for it after 2047 instructions,
    // when pc reaches kEndAt - 2.
    EXPECT_GT(target.stepsRun, 1000);
    EXPECT_EQ(ask("qAttached"), "1");
}

TEST_F(Session, NoAckModeDropsTheAcknowledgements)
{
    // This exchange is itself still acknowledged in both directions; the mode applies from the
    // next packet.
    EXPECT_EQ(ask("QStartNoAckMode"), "OK");
    raw(framed("qAttached"));
    EXPECT_EQ(byte(), '$'); // no '+' first
}

TEST_F(Session, DetachLetsTheRunGoOnAndKillEndsIt)
{
    EXPECT_EQ(ask("D"), "OK");
    // The reply is sent before serve() returns, so the session's end is checked second.
    EXPECT_EQ(ended.get(), Server::End::Detached);
}

TEST_F(Session, KillEndsTheSessionWithoutAReply)
{
    raw(framed("k"));
    EXPECT_EQ(byte(), '+');
    EXPECT_EQ(ended.get(), Server::End::Killed);
}

TEST(Listener, AcceptsOnlyOnTheLoopbackAddress)
{
    Server server;
    std::string error;
    ASSERT_TRUE(server.listen(0, error)) << error;
    // 127.0.0.2 is this machine too: a listener on every address would take it.
    EXPECT_EQ(connectTo("127.0.0.2", server.port()), -1);
    // The kernel completes the connection from the listen queue, so connecting before accept()
    // works on a single thread.
    const int fd = connectTo("127.0.0.1", server.port());
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(server.accept(false));
    ::close(fd);
}
} // namespace
} // namespace twdbg
