// The progress line: what it says, when it is drawn and when it is cleared, on a clock of the test's.
#include "Progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace msv::cli {
namespace {

TEST(Progress, TheLineTellsDoneOfAllTimeSoFarAndWhatIsLeft) {
    // 3 of 10 in 6 s: 2 s each, so 7 more take 14 s.
    EXPECT_EQ(Progress::line("rendering a.png", "layer", 3, 10, 6.0),
              "mistvale: rendering a.png: layer 3 of 10, 0:06 so far, about 0:14 left");
    // Nothing done yet, or all: no estimate.
    EXPECT_EQ(Progress::line("rendering a.png", "layer", 0, 10, 61.4),
              "mistvale: rendering a.png: layer 0 of 10, 1:01 so far");
    EXPECT_EQ(Progress::line("decoding", "picture", 2, 2, 1.0), "mistvale: decoding: picture 2 of 2, 0:01 so far");
    EXPECT_EQ(Progress::duration(0.4), "0:00");
    EXPECT_EQ(Progress::duration(59.6), "1:00");
    EXPECT_EQ(Progress::duration(3723), "1:02:03");
    // 200 layers, 1 done in 2.1 s: 199 × 2.1 = 417.9 s left, 6:58.
    EXPECT_EQ(Progress::line("r", "layer", 1, 200, 2.1), "mistvale: r: layer 1 of 200, 0:02 so far, about 6:58 left");
}

TEST(Progress, DrawnOverItselfAfterHalfASecondAtMostFourTimesASecondAndClearedAtTheEnd) {
    std::ostringstream out;
    double now = 100;
    Progress progress(out, true, [&] { return now; });
    progress.start("rendering a.png", "layer", 4);
    now = 100.3;
    progress.advance(1);  // quick work shows nothing
    EXPECT_EQ(out.str(), "");
    now = 101;
    progress.advance(2);
    EXPECT_EQ(out.str(), "\rmistvale: rendering a.png: layer 2 of 4, 0:01 so far, about 0:01 left\033[K");
    now = 101.1;
    progress.advance(3);  // too soon after the last drawing
    EXPECT_EQ(out.str().find("layer 3"), std::string::npos);
    progress.advance(4);  // the last step is always drawn
    EXPECT_NE(out.str().find("\rmistvale: rendering a.png: layer 4 of 4, 0:01 so far\033[K"), std::string::npos);
    out.str("");
    progress.finish();
    EXPECT_EQ(out.str(), "\r\033[K");
    progress.finish();  // nothing left to clear
    EXPECT_EQ(out.str(), "\r\033[K");
}

TEST(Progress, NotShownSaysNothing) {
    std::ostringstream out;
    double now = 0;
    {
        Progress progress(out, false, [&] { return now; });
        progress.start("rendering", "layer", 2);
        now = 10;
        progress.advance(1);
        progress.advance(2, 2);
    }
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace msv::cli
