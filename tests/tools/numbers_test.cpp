// The number reader every tool shares: what it takes, each reason it refuses
// a text, and the limits at their edges.
#include "tools/common/numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavik {

namespace {

using tavik::NumberError;

// Feeds tables of texts to the unsigned, signed and real readers and checks two results for each
// row: the reason code returned and the value left in the output variable. Each loop refills that
// variable with a marker before the call, so a refused text must leave it untouched and an
// accepted one must overwrite it. The checks are EXPECT, so one bad row doesn't hide the rows
// after it. The last test covers the overloads that return a bool and put the refusal into words.
struct UnsignedCase {
  const char* text;
  // Both ends are inclusive: with 1 to 16, the texts "1" and "16" are accepted, "0" and "17"
  // refused.
  uint64_t min, max;
  // Bit flags joined with OR. They decide how a text is read as well as whether it is taken: "017"
  // is 15 with kCStyle but 17 with kDecimal alone.
  unsigned bases;
  NumberError error;
  uint64_t value;  // when accepted
};

TEST(Numbers, UnsignedTable) {
  constexpr uint64_t kAll = UINT64_MAX;
  const unsigned dec = tavik::kDecimal, c = tavik::kCStyle, hex = tavik::kDecimal | tavik::kHex;
  const unsigned bin = tavik::kDecimal | tavik::kBinary;
  // The refusal rows also fix which reason wins when several could apply. Form comes first, so
  // "-x" is not a number rather than negative. The sign comes before the size, so a minus with 23
  // digits is negative, not out of range.
  const UnsignedCase cases[] = {
      // accepted, in each base
      {"0", 0, kAll, dec, NumberError::kNone, 0},
      {"600", 0, kAll, dec, NumberError::kNone, 600},
      {"0x1F", 0, kAll, hex, NumberError::kNone, 31},
      {"0XaB", 0, kAll, hex, NumberError::kNone, 0xAB},
      {"017", 0, kAll, c, NumberError::kNone, 15},  // C style: a leading 0 is octal
      {"017", 0, kAll, dec, NumberError::kNone, 17},  // decimal only: just a digit
      {"0", 0, kAll, tavik::kOctal, NumberError::kNone, 0},
      {"0b101", 0, kAll, bin, NumberError::kNone, 5},
      // limits at the edge
      {"18446744073709551615", 0, kAll, dec, NumberError::kNone, UINT64_MAX},
      {"0xFFFFFFFFFFFFFFFF", 0, kAll, hex, NumberError::kNone, UINT64_MAX},
      {"18446744073709551616", 0, kAll, dec, NumberError::kAboveMaximum, 0},  // never wrapped
      {"0x10000000000000000", 0, kAll, hex, NumberError::kAboveMaximum, 0},
      {"99999999999999999999999999", 0, kAll, dec, NumberError::kAboveMaximum, 0},
      {"16", 1, 16, dec, NumberError::kNone, 16},
      {"1", 1, 16, dec, NumberError::kNone, 1},
      {"17", 1, 16, dec, NumberError::kAboveMaximum, 0},
      {"0", 1, 16, dec, NumberError::kBelowMinimum, 0},
      {"0xFFFFFFFF", 0, 0xFFFFFFFF, c, NumberError::kNone, 0xFFFFFFFF},
      {"0x100000000", 0, 0xFFFFFFFF, c, NumberError::kAboveMaximum, 0},
      // refused: each reason
      {"", 0, kAll, dec, NumberError::kEmpty, 0},
      {"-1", 0, kAll, dec, NumberError::kNegative, 0},
      {"-99999999999999999999999", 0, kAll, dec, NumberError::kNegative, 0},
      {"-x", 0, kAll, dec, NumberError::kNotANumber, 0},
      {"12abc", 0, kAll, dec, NumberError::kNotANumber, 0},
      {"99999999999999999999999z", 0, kAll, dec, NumberError::kNotANumber, 0},  // the form before the size
      {" 5", 0, kAll, dec, NumberError::kNotANumber, 0},
      {"5 ", 0, kAll, dec, NumberError::kNotANumber, 0},
      {"+5", 0, kAll, dec, NumberError::kNotANumber, 0},
      {"1.5", 0, kAll, dec, NumberError::kNotANumber, 0},
      {"0x", 0, kAll, hex, NumberError::kNotANumber, 0},
      {"0x1G", 0, kAll, hex, NumberError::kNotANumber, 0},
      {"0x10", 0, kAll, dec, NumberError::kNotANumber, 0},  // hex not taken here
      {"1F", 0, kAll, hex, NumberError::kNotANumber, 0},     // hex needs its 0x
      {"08", 0, kAll, c, NumberError::kNotANumber, 0},       // no octal digit
      {"0b102", 0, kAll, bin, NumberError::kNotANumber, 0},
      {"0b1", 0, kAll, c, NumberError::kNotANumber, 0},      // binary not taken here
      {"0b", 0, kAll, bin, NumberError::kNotANumber, 0},
  };
  for (const UnsignedCase& t : cases) {
    // No row expects 12345, so a reader that reports success without storing its result fails too.
    uint64_t v = 12345;
    EXPECT_EQ(tavik::read_unsigned(t.text, t.min, t.max, t.bases, v), t.error) << "'" << t.text << "'";
    // The value column is ignored for refused rows; the 0 there is only filler.
    EXPECT_EQ(v, t.error == NumberError::kNone ? t.value : 12345) << "'" << t.text << "'";
  }
}

TEST(Numbers, SignedTable) {
  // The negative range reaches one further than the positive: 9223372036854775808 is refused, yet
  // the same digits after a minus are accepted as kMin. Reading the digits into an int64_t and
  // negating afterwards would lose that case.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* text;
    int64_t min, max;
    NumberError error;
    int64_t value;
  };
  // The minus comes off before the base prefix is looked at, so "-017" is octal 15 negated. The LL
  // on the negative limits matters: plain 0xFFFFFFFF is a 32-bit unsigned int, and negating it
  // gives 1.
  const Case cases[] = {
      {"-0x10", kMin, kMax, NumberError::kNone, -16},
      {"-017", kMin, kMax, NumberError::kNone, -15},
      {"42", kMin, kMax, NumberError::kNone, 42},
      {"-9223372036854775808", kMin, kMax, NumberError::kNone, kMin},
      {"9223372036854775807", kMin, kMax, NumberError::kNone, kMax},
      {"-9223372036854775809", kMin, kMax, NumberError::kBelowMinimum, 0},
      {"9223372036854775808", kMin, kMax, NumberError::kAboveMaximum, 0},
      {"-0xFFFFFFFF", -0xFFFFFFFFLL, 0xFFFFFFFF, NumberError::kNone, -0xFFFFFFFFLL},
      {"-0x100000000", -0xFFFFFFFFLL, 0xFFFFFFFF, NumberError::kBelowMinimum, 0},
      {"0x100000000", -0xFFFFFFFFLL, 0xFFFFFFFF, NumberError::kAboveMaximum, 0},
      {"-", kMin, kMax, NumberError::kNotANumber, 0},
      {"--5", kMin, kMax, NumberError::kNotANumber, 0},
      {"-5x", kMin, kMax, NumberError::kNotANumber, 0},
      {"", kMin, kMax, NumberError::kEmpty, 0},
  };
  for (const Case& t : cases) {
    int64_t v = 12345;
    EXPECT_EQ(tavik::read_signed(t.text, t.min, t.max, tavik::kCStyle, v), t.error) << "'" << t.text << "'";
    EXPECT_EQ(v, t.error == NumberError::kNone ? t.value : 12345) << "'" << t.text << "'";
  }
}

TEST(Numbers, RealTable) {
  struct Case {
    const char* text;
    NumberError error;
    double value;
  };
  // "nan" needs its own refusal, because comparisons with NaN are false and a plain range check
  // could let it through. "1e999" is too big for a double but still has the form of a number, so
  // it counts as above the maximum. The accepted values are exact in binary, which lets the loop
  // compare doubles with EXPECT_EQ.
  const Case cases[] = {
      {"1", NumberError::kNone, 1.0},       {"0.5", NumberError::kNone, 0.5},
      {".25", NumberError::kNone, 0.25},    {"1e3", NumberError::kNone, 1000.0},
      {"1000", NumberError::kNone, 1000.0}, {"1000.5", NumberError::kAboveMaximum, 0},
      {"-0.5", NumberError::kNegative, 0},  {"1e999", NumberError::kAboveMaximum, 0},
      {"loud", NumberError::kNotANumber, 0}, {"nan", NumberError::kNotANumber, 0},
      {"inf", NumberError::kNotANumber, 0}, {"0x10", NumberError::kNotANumber, 0},
      {" 1", NumberError::kNotANumber, 0},  {"1e", NumberError::kNotANumber, 0},
      {".", NumberError::kNotANumber, 0},   {"", NumberError::kEmpty, 0},
  };
  for (const Case& t : cases) {
    // -7 lies outside 0 to 1000, so it can't be mistaken for an accepted result.
    double v = -7;
    EXPECT_EQ(tavik::read_real(t.text, 0.0, 1000.0, v), t.error) << "'" << t.text << "'";
    EXPECT_EQ(v, t.error == NumberError::kNone ? t.value : -7) << "'" << t.text << "'";
  }
}

TEST(Numbers, ReasonsNameTheTextAndTheLimit) {
  uint64_t v = 0;
  // One string serves all the calls without being cleared, so each refusal has to replace the
  // previous text, not append to it.
  std::string why;
  EXPECT_FALSE(tavik::read_unsigned("17", 1, 16, tavik::kDecimal, v, why));
  EXPECT_EQ(why, "'17' is above 16");
  EXPECT_FALSE(tavik::read_unsigned("0", 1, 16, tavik::kDecimal, v, why));
  EXPECT_EQ(why, "'0' is below 1");
  EXPECT_FALSE(tavik::read_unsigned("12abc", 1, 16, tavik::kDecimal, v, why));
  EXPECT_EQ(why, "'12abc' is not a number");
  // -3 is also below the minimum of 1, but the sign is the reason reported.
  EXPECT_FALSE(tavik::read_unsigned("-3", 1, 16, tavik::kDecimal, v, why));
  EXPECT_EQ(why, "'-3' is negative");
  int64_t s = 0;
  // Here the range includes negative numbers, so -9 is refused by the limit and the message names
  // -8 instead of calling the text negative.
  EXPECT_FALSE(tavik::read_signed("-9", -8, 8, tavik::kDecimal, s, why));
  EXPECT_EQ(why, "'-9' is below -8");
}

}  // namespace

}  // namespace tavik
