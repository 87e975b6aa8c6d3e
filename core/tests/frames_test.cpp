// Frame ranges, frame number patterns and rates.
#include "core/frames.h"

#include <gtest/gtest.h>

#include "core/parse_error.h"
#include "error_of.h"

namespace core {
namespace {

using test::ErrorOf;

// Pins down how frame ranges, frame number patterns and rates are read, and the exact wording when
// they are refused. Most tests walk a small table of cases, and the refusals go through ErrorOf,
// which returns the message of a ParseError or "no error" when nothing was thrown. Messages are
// compared whole, so changing a word or a position in the parsers means changing the case here.
// Positions count characters from 0.
TEST(FrameRange, Parses) {
  struct Case {
    const char* text;
    int64_t first, last;
  };
  // The cases show that both ends are inclusive, that a single number stands for both ends, that
  // spaces around the text are ignored, and that 2147483647 is the highest frame.
  for (const Case& c :
       {Case{"1-48", 1, 48}, Case{"12", 12, 12}, Case{"0-0", 0, 0}, Case{" 3-4 ", 3, 4},
        Case{"2147483646-2147483647", 2147483646, 2147483647}}) {
    const FrameRange r = ParseFrameRange(c.text);
    // The case's text is streamed into each check, since the line number alone would not tell
    // which round of the loop failed.
    EXPECT_EQ(r.first, c.first) << c.text;
    EXPECT_EQ(r.last, c.last) << c.text;
  }
}

TEST(FrameRange, Refuses) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The position points at the part that is wrong. In "5--3" the second minus sign is character 2,
  // where the last frame should start; in "1-4x" the stray letter is character 3. "5-3" has no
  // position because each number is fine and only their order is not.
  for (const Case& c : {
           Case{"", "position 0: expected a frame number"},
           Case{"-5", "position 0: a frame number cannot be negative"},
           Case{"5--3", "position 2: the last frame number cannot be negative"},
           Case{"5-3", "the last frame 3 comes before the first 5"},
           Case{"1-", "position 2: expected the last frame number"},
           Case{"1-4x",
                "position 3: expected a frame range such as 1-48 or a single frame such as 12"},
           Case{"1.5",
                "position 1: expected a frame range such as 1-48 or a single frame such as 12"},
           Case{"99999999999999999999",
                "position 0: a frame number is too large (at most 2147483647)"},
           Case{"2147483648", "position 0: a frame number is too large (at most 2147483647)"},
           Case{"1-9223372036854775807",
                "position 2: the last frame number is too large (at most 2147483647)"},
       }) {
    // The message is streamed with the input, and a range accepted by mistake shows up as "no
    // error" against the expected text.
    EXPECT_EQ(ErrorOf([&] { ParseFrameRange(c.text); }), c.message) << c.text;
  }
}

TEST(FramePattern, WhatCountsAsAPattern) {
  EXPECT_TRUE(HasFramePattern("out_%04d.png"));
  EXPECT_TRUE(HasFramePattern("%d.png"));
  EXPECT_TRUE(HasFramePattern("out_%s.png"));  // a pattern, refused when formatted
  EXPECT_TRUE(HasFramePattern("out_%4d.png"));
  EXPECT_FALSE(HasFramePattern("out.png"));
  // A percent sign followed by a dot does not make a pattern, so such a name is taken as a plain
  // file.
  EXPECT_FALSE(HasFramePattern("100%.png"));
  EXPECT_FALSE(HasFramePattern("100%%d.png"));  // a literal "%d" in the name
  // A percent sign at the very end has nothing after it to make a conversion.
  EXPECT_FALSE(HasFramePattern("trailing%"));
}

TEST(FramePattern, Formats) {
  EXPECT_EQ(FormatFramePath("out_%04d.png", 7), "out_0007.png");
  // The width is a minimum: frame 123456 keeps all six digits under %04d.
  EXPECT_EQ(FormatFramePath("out_%04d.png", 123456), "out_123456.png");
  EXPECT_EQ(FormatFramePath("%d", 0), "0");
  // The doubled percent sign comes out as one and is not counted as a frame number.
  EXPECT_EQ(FormatFramePath("50%%_%02d.tif", 3), "50%_03.tif");
  // 18 is the largest width allowed; the next test shows 19 refused.
  EXPECT_EQ(FormatFramePath("f%018d", 1), "f000000000000000001");
}

TEST(FramePattern, RefusesEverythingButOneFrameNumber) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  // Each case breaks one rule: a conversion other than %d, a width without its leading zero, a
  // second number, a width out of range or missing, a single percent sign, or no number at all. In
  // "%d_%d" the position is 3, where the second conversion starts.
  for (const Case& c : {
           Case{"out_%s.png",
                "frame pattern 'out_%s.png': position 4: only %d or %0Nd (e.g. %04d) may stand "
                "for the frame number; write %% for a percent sign"},
           Case{"out_%4d.png",
                "frame pattern 'out_%4d.png': position 4: only %d or %0Nd (e.g. %04d) may stand "
                "for the frame number; write %% for a percent sign"},
           Case{"%n",
                "frame pattern '%n': position 0: only %d or %0Nd (e.g. %04d) may stand for "
                "the frame number; write %% for a percent sign"},
           Case{"%d_%d",
                "frame pattern '%d_%d': position 3: more than one frame number in the pattern"},
           Case{"%019d", "frame pattern '%019d': position 0: the width in %0Nd is from 1 to 18"},
           Case{"%0123d",
                "frame pattern '%0123d': position 0: expected %d or %0Nd (N from 1 to 18), e.g. "
                "%04d"},
           Case{"%0d",
                "frame pattern '%0d': position 0: expected %d or %0Nd (N from 1 to 18), e.g. %04d"},
           Case{"50%_%04d",
                "frame pattern '50%_%04d': position 2: only %d or %0Nd (e.g. %04d) may "
                "stand for the frame number; write %% for a percent sign"},
           Case{"plain.png",
                "frame pattern 'plain.png': no frame number (%d or %04d) in the pattern"},
       }) {
    EXPECT_EQ(ErrorOf([&] { FormatFramePath(c.pattern, 1); }), c.message) << c.pattern;
  }
  // Here the pattern is good and the frame is not, so the message names the frame.
  EXPECT_EQ(ErrorOf([] { FormatFramePath("%04d", -1); }),
            "frame pattern '%04d': position 0: frame -1 is negative");
}

TEST(Rate, Parses) {
  EXPECT_EQ(ParseRate("24"), (std::pair<uint32_t, uint32_t>{24, 1}));
  EXPECT_EQ(ParseRate("30000/1001"), (std::pair<uint32_t, uint32_t>{30000, 1001}));
  EXPECT_EQ(ParseRate(" 25 "), (std::pair<uint32_t, uint32_t>{25, 1}));
  // The numerator may use the full unsigned 32-bit range; the tighter limit of 2147483647 applies
  // to the denominator.
  EXPECT_EQ(ParseRate("4294967295/1"), (std::pair<uint32_t, uint32_t>{4294967295u, 1}));
  // A denominator too fine for a frame's time is brought to lowest terms;
  // one that fits stays as given.
  EXPECT_EQ(ParseRate("4294967295/4294967295"), (std::pair<uint32_t, uint32_t>{1, 1}));
  EXPECT_EQ(ParseRate("4294967294/4294967294"), (std::pair<uint32_t, uint32_t>{1, 1}));
  // 48/2 equals 24 but comes back as 48 and 2, so a rate is not reduced without need.
  EXPECT_EQ(ParseRate("48/2"), (std::pair<uint32_t, uint32_t>{48, 2}));
  struct Case {
    const char* text;
    const char* message;
  };
  // In the last case 1/4294967295 is already in lowest terms, so reducing cannot bring the
  // denominator down to 2147483647 and the rate is refused. 4294967296 is one more than an
  // unsigned 32-bit number holds.
  for (const Case& c : {
           Case{"0", "position 0: the rate must be above zero"},
           Case{"24/0", "position 3: the denominator must be above zero"},
           Case{"-24", "position 0: a whole number cannot be negative"},
           Case{"29.97", "position 2: expected N or N/D with whole numbers, e.g. 24 or 30000/1001"},
           Case{"24/", "position 3: expected a whole number after '/'"},
           Case{"4294967296", "position 0: a whole number is too large (at most 4294967295)"},
           Case{"abc", "position 0: expected a whole number"},
           Case{"1/4294967295",
                "position 2: the denominator, 4294967295 in lowest terms, is above 2147483647, "
                "finer than a frame's time can count"},
       }) {
    EXPECT_EQ(ErrorOf([&] { ParseRate(c.text); }), c.message) << c.text;
  }
}

}  // namespace
}  // namespace core
