// The choices the window's lists and kivo-cli's options share: each speed's
// text and number agree and lead back to its index; kivo-cli lists the kinds
// by the names of the window's buttons.
#include <gtest/gtest.h>

#include <string>

#include "core/download_choices.h"

namespace kivo {
namespace {

TEST(DownloadChoicesTest, EachSpeedsTextAndNumberAgreeAndLeadBackToItsIndex) {
    for (std::size_t i = 0; i < kSpeedCount; ++i) {
        EXPECT_EQ(std::to_string(kSpeedBauds[i]), kSpeedTexts[i]);
        EXPECT_EQ(SpeedIndexOfBaud(kSpeedBauds[i]), static_cast<int>(i));
    }
    for (const int baud : {0, 2400, 14400, 38401, 230400}) {
        EXPECT_FALSE(SpeedIndexOfBaud(baud).has_value()) << baud;
    }
}

TEST(DownloadChoicesTest, KindsAreListedInOrderWithTheirNumbers) {
    EXPECT_EQ(KindList(), "1 F/W1, 2 F/W2, 3 F/W3, 4 F/W ALL, 5 TEMP, 6 FONT, 7 Flash #2, 8 KOREAN HANJA");
}

}  // namespace
}  // namespace kivo
