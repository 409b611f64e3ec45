// The course of a run to many ports: in the order given, never more than
// --jobs at once; a first stop starts no more and lets the running ones
// finish, a second (or a hang-up) stops them all.
#include <gtest/gtest.h>

#include <optional>

#include "tools/kivo-cli/many_run.h"

namespace kivo::cli {
namespace {

TEST(ManyScheduleTest, AtMostJobsAtOnceInTheOrderGiven) {
    ManySchedule s(5, 2);
    EXPECT_EQ(s.NextToStart(), 0u);
    EXPECT_EQ(s.NextToStart(), 1u);
    EXPECT_EQ(s.NextToStart(), std::nullopt);  // two run
    s.Ended();
    EXPECT_EQ(s.NextToStart(), 2u);
    EXPECT_EQ(s.NextToStart(), std::nullopt);
    s.Ended();
    s.Ended();
    EXPECT_EQ(s.NextToStart(), 3u);
    EXPECT_EQ(s.NextToStart(), 4u);
    EXPECT_EQ(s.NextToStart(), std::nullopt);  // none left
    EXPECT_FALSE(s.Done());
    s.Ended();
    s.Ended();
    EXPECT_TRUE(s.Done());
}

TEST(ManyScheduleTest, AFirstStopLetsTheRunningFinishASecondStopsThem) {
    ManySchedule s(10, 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.NextToStart());
    EXPECT_EQ(s.Ask(), ManySchedule::Stop::Finish);
    EXPECT_EQ(s.NextToStart(), std::nullopt);  // seven never start
    s.Ended();
    EXPECT_EQ(s.NextToStart(), std::nullopt);
    EXPECT_FALSE(s.Done());  // two still run
    EXPECT_EQ(s.Ask(), ManySchedule::Stop::All);
    s.Ended();
    s.Ended();
    EXPECT_TRUE(s.Done());

    ManySchedule hung_up(4, 2);
    ASSERT_TRUE(hung_up.NextToStart());
    EXPECT_EQ(hung_up.Ask(true), ManySchedule::Stop::All);
}

TEST(ManyScheduleTest, TheStopNoteSaysWhatHappensToThePrinters) {
    EXPECT_EQ(StopNote(ManySchedule::Stop::Finish, "Ctrl+C", 3, 7),
              "Ctrl+C: stopping: no further upload starts (7 not started); the 3 uploads running finish, so that "
              "no printer is left half written. Ctrl+C again stops them too");
    EXPECT_EQ(StopNote(ManySchedule::Stop::All, "SIGTERM", 1, 7),
              "SIGTERM: stopping the 1 upload still running now; a printer stopped in its download may need the "
              "file again");
}

}  // namespace
}  // namespace kivo::cli
