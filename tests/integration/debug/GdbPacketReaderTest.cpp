// How the GDB server takes packets off the connection, whatever the pieces its reads return: a
// packet split at every position (each piece is read before the next is sent), several packets
// and acknowledgements in one read, and the interrupt byte between packets, while halted and in a
// free run. A fake target over a real loopback connection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GdbSession.hpp"

namespace twdbg
{
namespace
{
class Reader : public Session
{
};

TEST_F(Reader, APacketSplitAtAnyPositionIsAnsweredOnce)
{
    EXPECT_EQ(ask("M20000010,4:deadbeef"), "OK");
    // Every split: inside the payload, before and after '#', and just before the last checksum digit.
    const std::string request = framed("m20000010,4");
    for (size_t at = 1; at < request.size(); ++at)
    {
        SCOPED_TRACE("split after " + std::to_string(at) + " of " + request);
        piece(request.substr(0, at));
        piece(request.substr(at));
        EXPECT_EQ(answer(), "deadbeef");
    }
    // In three pieces around the checksum: '#', first digit, last digit.
    const size_t hash = request.find('#');
    piece(request.substr(0, hash + 1));
    piece(request.substr(hash + 1, 1));
    piece(request.substr(hash + 2));
    EXPECT_EQ(answer(), "deadbeef");
    EXPECT_EQ(ask("qAttached"), "1");
}

TEST_F(Reader, SeveralPacketsInOneReadAreAnsweredInOrder)
{
    target.regs[kR0 + 3] = 0x11223344u;
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<std::string> replies;
    };
    const Case cases[] = {
        {"three packets",
         framed("M20000010,2:abcd") + framed("m20000010,2") + framed("p3"),
         {"OK", "abcd", "44332211"}},
        {"with the debugger's acknowledgements between them",
         "+" + framed("qAttached") + "+" + framed("p3") + "+",
         {"1", "44332211"}},
        {"the last one split off", framed("qAttached") + framed("p3").substr(0, 4), {"1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        piece(c.bytes);
        for (const std::string& reply : c.replies)
        {
            EXPECT_EQ(answer(), reply);
        }
    }
    // The rest of the packet split off above.
    piece(framed("p3").substr(4));
    EXPECT_EQ(answer(), "44332211");
}

TEST_F(Reader, AnInterruptByteBetweenPacketsLosesNeither)
{
    // While halted the byte has nothing to stop: the packets around it are answered.
    piece(framed("qAttached") + "\x03" + framed("m20000010,1"));
    EXPECT_EQ(answer(), "1");
    EXPECT_EQ(answer(), "00");
    piece("\x03");
    EXPECT_EQ(ask("qAttached"), "1");

    // In a free run the byte stops it, and a packet in the same read is answered after the stop.
    target.loopAtEnd = true;
    raw(framed("c"));
    EXPECT_EQ(byte(), '+');
    raw("\x03" + framed("qAttached"));
    EXPECT_EQ(packet(), "T02");
    EXPECT_EQ(answer(), "1");
}
} // namespace
} // namespace twdbg
