// An upload through parport_pc and lp to QEMU's PC parallel port, whose
// output the host keeps in the work folder's parallel.out. The emulated port
// takes bytes but has no printer to answer (the lp driver's reads through it
// fail), so what can be shown is the probe and the challenge on the wire
// exactly as the tool wrote them (a parallel port passes the probe when it is
// written), and a clear, bounded failure that claims no answer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "protocol/challenge.h"
#include "protocol/probe.h"
#include "tests/support/upload_world.h"
#include "tests/vm/drivers_world.h"

namespace kivo {
namespace {

using test::Bytes;
using test::Clock;
using test::SecondsSince;

class ParallelDriversTest : public ::testing::Test, protected test::UploadWorld {
protected:
    ParallelDriversTest() : UploadWorld(test::kCli, test::kSim) {}
};

TEST_F(ParallelDriversTest, TheProbeAndChallengeLeaveThroughLpExactAndTheSilentPortIsAClearFailure) {
    const std::string wire = test::WorkFolder() + "/parallel.out";
    const std::size_t before = test::ReadAll(wire).size();
    const Bytes image = test::Pattern(2 * 1024 * 1024, 31);
    const std::string image_path = dir.Write("firmware.BIN", image);
    const auto start = Clock::now();
    const auto r = Upload("/dev/lp0", 3, image_path);
    const double took = SecondsSince(start);
    EXPECT_EQ(r.exit_status, 4) << r.out << r.err;
    EXPECT_NE(r.err.find("communication error: nothing answered the challenge on LPT1 (/dev/lp0)"), std::string::npos)
        << r.err;
    EXPECT_LT(took, 30.0);
    EXPECT_EQ(test::ReadLines(log).size(), 0u);

    const Bytes all = test::ReadAll(wire);
    ASSERT_GT(all.size(), before) << "nothing reached the parallel port";
    const Bytes sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    const Bytes probe(protocol::kProbeRequest.begin(), protocol::kProbeRequest.end());
    ASSERT_EQ(sent.size(), probe.size() + protocol::kChallengeLength) << "the probe, then the challenge";
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(probe.size())), probe);
    EXPECT_EQ(Bytes(sent.begin() + static_cast<std::ptrdiff_t>(probe.size()),
                    sent.begin() + static_cast<std::ptrdiff_t>(probe.size() + protocol::kChallengeHead.size())),
              Bytes(protocol::kChallengeHead.begin(), protocol::kChallengeHead.end()));
    std::cout << "[ timing   ] " << sent.size() << " bytes on the wire, failed after " << took << " s: " << r.err;
}

}  // namespace
}  // namespace kivo
