// The words for each way an upload fails name what was seen on the link,
// and claim nothing the link cannot show.
#include <gtest/gtest.h>

#include <string>

#include "core/failure_text.h"

namespace kivo {
namespace {

using protocol::FrameLink;

TEST(FailureTextTest, AnUnansweredChallengeClaimsAProbeAnswerOnlyWhereTheProbeNeedsOne) {
    const struct {
        FrameLink link;
        const char* where;
        std::string want;
    } cases[] = {
        {FrameLink::Serial, "COM3", "the printer on COM3 answered the probe but not the challenge"},
        {FrameLink::Usb, "USB", "the printer on USB answered the probe but not the challenge"},
        // A parallel port passes the probe when it is written, with no printer behind it.
        {FrameLink::Parallel, "LPT1 (/dev/lp0)",
         "nothing answered the challenge on LPT1 (/dev/lp0) (a parallel port takes the probe without an "
         "answer): no printer of this family is there, or it is off or busy, or it cannot answer through "
         "this port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(DescribeUploadFailure(kFailChallengeUnanswered, c.where, c.link, "", 0), c.want);
    }
}

}  // namespace
}  // namespace kivo
