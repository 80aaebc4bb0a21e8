/*
 * Checks the conversions between text, numbers, dates and bytes, which follow Visual Basic's ways
 * of rounding, writing numbers and numbering errors. Two rounding rules live side by side:
 * conversion to whole numbers takes halves to the even neighbour, formatting takes them away from
 * zero. Reading accepts a comma or a period as the decimal point, while writing uses a period. The
 * last test runs under a German locale to show that neither depends on it, and its fixture
 * switches back afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include "desk/services/cRect.h"
#include "desk/services/conversions.h"
#include "desk/services/fileroutines.h"
#include "desk/services/utilities.h"
#include "desk/services/vberror.h"
#include "desk_fixture.h"

using namespace corv::desk;

namespace {

struct ReadCase {
  const char* text;
  double value;
};

TEST(Conversions, MCDblReadsTheLeadingNumberLikeVal) {
  // Blanks are skipped, also between digits, and reading stops at the first character that doesn't
  // fit: in 1,234.5 the comma is the decimal point, so the period ends the number at 1.234. An
  // exponent without digits is ignored. Hexadecimal numbers of 16 or 32 bits are signed, so &HFFFF
  // is -1 while &H10000 is 65536.
  const ReadCase cases[] = {
      {" 1 2", 12},       {"1,5", 1.5},      {"1.5", 1.5},       {"1,234.5", 1.234}, {"12abc", 12},
      {"", 0},            {"abc", 0},        {"1e3", 1000},      {"&H10", 16},       {"&h1f", 31},
      {"1E-06", 1e-6},    {"-.5", -0.5},     {"+7", 7},          {"1D2", 100},       {"1e", 1},
      {"2e+", 2},         {"&O17", 15},      {"&HFFFF", -1},     {"&H10000", 65536}, {"&HFFFFFFFF", -1},
      {"\t-3\n", -3},     {"1.2.3", 1.2},    {"- 4", -4},        {"1 e 2", 100},     {"&H", 0},
      {".", 0},           {"-", 0},          {"0.000", 0},       {"1e-400", 0},      {"98.7654321", 98.7654321},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(mCDbl(c.text), c.value) << '"' << c.text << '"';
  // EXPECT_DOUBLE_EQ takes -0 and 0 as equal, so the sign bit needs a check of its own.
  EXPECT_FALSE(std::signbit(mCDbl("-0")));
}

TEST(Conversions, ReadingErrorsCarryNumberSourceAndDescription) {
  try {
    mCDbl("1e400");
    FAIL() << "no overflow";
  } catch (const VbError& e) {
    EXPECT_EQ(e.number(), 6);
    EXPECT_EQ(e.source(), "mCDbl");
    EXPECT_EQ(e.description(), "Error parsing expression into double");
  }
  // 1e39 fits a double but exceeds the single range of about 3.4e38, and the hexadecimal text has
  // 33 bits.
  for (const char* text : {"1e39", "-1e39", "&H1FFFFFFFF"}) {
    try {
      mcSng(text);
      FAIL() << text;
    } catch (const VbError& e) {
      EXPECT_EQ(e.number(), 6) << text;
      EXPECT_EQ(e.source(), "mcSng");
      EXPECT_EQ(e.description(), "Error parsing expression into single");
    }
  }
  EXPECT_FLOAT_EQ(mcSng("3.4e38"), 3.4e38f);
  EXPECT_FLOAT_EQ(mcSng("0,1"), 0.1f);
}

TEST(Conversions, WholeNumbersTakeHalvesToTheEvenNeighbour) {
  const std::pair<double, int> cases[] = {{2.5, 2},   {3.5, 4},   {-2.5, -2}, {0.5, 0},     {1.5, 2},
                                          {-1.5, -2}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0}, {32766.5, 32766}};
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(vbCInt(in), out) << in;
    EXPECT_EQ(vbCLng(in), out) << in;
  }
  // The range applies to the rounded value: -32768.5 goes to the even -32768 and fits, 32767.5
  // goes to 32768 and doesn't.
  EXPECT_EQ(vbCInt(-32768.5), -32768);
  EXPECT_THROW(vbCInt(32767.5), VbError);
  EXPECT_THROW(vbCInt(NAN), VbError);
  EXPECT_EQ(vbCLng(2147483647.4), 2147483647);
  EXPECT_THROW(vbCLng(2147483647.5), VbError);
  EXPECT_DOUBLE_EQ(vbRound(2.5), 2);
  // 0.125 with two places is 12.5 hundredths, which goes to the even 12; formatFixed gives 0.13
  // for the same value.
  EXPECT_DOUBLE_EQ(vbRound(0.125, 2), 0.12);
  EXPECT_DOUBLE_EQ(vbRound(-3.5), -4);
}

TEST(Conversions, FormatWithPatternRoundsHalvesAwayFromZero) {
  // 1.005 is stored as a double slightly below 1.005, so the rounding has to start from its
  // decimal digits to reach 1.01. Trailing zeros are cut down to the minimum number of decimals,
  // and a result of zero has no minus sign.
  struct Case {
    double value;
    int minDec, maxDec;
    const char* text;
  } cases[] = {
      {2.5, 0, 0, "3"},          {-2.5, 0, 0, "-3"},         {0.125, 2, 2, "0.13"},
      {1.005, 2, 2, "1.01"},     {9.995, 2, 2, "10.00"},     {1234567.891, 2, 2, "1234567.89"},
      {0, 2, 2, "0.00"},         {-0.001, 2, 2, "0.00"},     {0.5, 0, 2, "0.5"},
      {12, 0, 2, "12"},          {1e-7, 0, 10, "0.0000001"}, {123456789012.5, 0, 0, "123456789013"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.value, c.minDec, c.maxDec), c.text) << c.value;
}

TEST(Conversions, FormatSingleWritesSevenDigitsWithAPeriod) {
  // Beside the limit on decimals there is one of seven significant digits: 123456789 becomes
  // 123456800 and 98.7654321 becomes 98.76543.
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {5, 10, "5"},
      {0.5, 10, "0.5"},
      {-12.25, 10, "-12.25"},
      {1.0 / 3.0, 10, "0.3333333"},
      {98.7654321, 10, "98.76543"},
      {0.000000000001, 10, "0"},
      {-0.000000000001, 10, "0"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {1.25, 1, "1.3"},
      {-1.25, 1, "-1.3"},
      {0.1234567891, 10, "0.1234568"},
      {0.1, 10, "0.1"},
      {1e7, 10, "10000000"},
      {123456789, 10, "123456800"},
      {0.99999999, 3, "1"},
      {50, 10, "50"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSingle(c.value, c.decimals), c.text) << c.value;
  EXPECT_EQ(formatScriptNumber(0.1234567891), "0.1234568");
  EXPECT_EQ(formatSingle("1,5", 10), "1.5");
  try {
    formatSingle(1e39, 10);
    FAIL();
  } catch (const VbError& e) {
    EXPECT_EQ(e.number(), 6);
  }
}

TEST(Conversions, DefaultTextOfDoubleAndSingle) {
  // Doubles show up to 15 digits and singles up to 7. The exponent form is used for 1E+15 and
  // 1E-05 as doubles, but already for 12345678 as a single.
  const std::pair<double, const char*> doubles[] = {
      {0.00001, "1E-05"},  {0.0001, "0.0001"},         {1e15, "1E+15"},
      {1e-6, "1E-06"},     {123456789012345, "123456789012345"},
      {0.1, "0.1"},        {-1.5e-7, "-1.5E-07"},       {1e100, "1E+100"},
      {0, "0"},            {1.0 / 3.0, "0.333333333333333"}, {-2.5, "-2.5"},
  };
  for (const auto& [v, t] : doubles) EXPECT_EQ(vbText(v), t) << v;
  EXPECT_EQ(vbTextSingle(12345678.0f), "1.234568E+07");
  EXPECT_EQ(vbTextSingle(1234567.0f), "1234567");
  EXPECT_EQ(vbTextSingle(0.1f), "0.1");
  EXPECT_EQ(vbTextSingle(0.00001f), "1E-05");
  // What is written reads back.
  for (double v : {0.1, 1.0 / 3.0, 1e-6, 6.02214076e23, -123.456})
    EXPECT_NEAR(mCDbl(vbText(v)), v, std::fabs(v) * 1e-14) << v;
}

TEST(Conversions, ParseDateTimeAcceptsEitherOrder) {
  const DateTime expected{2010, 5, 12, 14, 30, 5};
  for (const char* text : {"2010:05:12 14:30:05", "14:30:05 2010:05:12", "2010-05-12 14:30:05",
                           "  2010/5/12 14:30:05  ", "2010:05:12 14:30:05 extra", "2010.05.12 14-30-05"})
    EXPECT_EQ(parseDateTime(text), expected) << text;
  EXPECT_EQ(parseDateTime("2010:05:12 14:30"), (DateTime{2010, 5, 12, 14, 30, 0}));
  // Among the rejected are a missing time, values outside the calendar or clock, a two-digit year,
  // two blanks between the parts and text attached to the date; text after a further blank is
  // accepted above.
  for (const char* text : {"2010:05:12", "", "abc def", "2010:13:01 10:00:00", "2010:02:30 10:00:00",
                           "2010:05:12 25:00:00", "2010:05:12 14:61", "2010:05:12  14:30:05", "10:05:12 14:30:05",
                           "2010:05:12x 14:30:05"}) {
    try {
      parseDateTime(text);
      ADD_FAILURE() << text;
    } catch (const VbError& e) {
      EXPECT_EQ(e.number(), 13) << text;
    }
    EXPECT_FALSE(isDateTimeText(text)) << text;
  }
  EXPECT_TRUE(isDateTimeText("2012:02:29 00:00:00"));
  EXPECT_FALSE(isDateTimeText("2011:02:29 00:00:00"));
}

TEST(Conversions, DateValuesCountCivilTime) {
  EXPECT_DOUBLE_EQ((DateTime{1899, 12, 30, 0, 0, 0}).toVbDate(), 0);
  EXPECT_DOUBLE_EQ((DateTime{1900, 1, 1, 0, 0, 0}).toVbDate(), 2);
  EXPECT_DOUBLE_EQ((DateTime{2010, 5, 12, 12, 0, 0}).toVbDate(), 40310.5);
  EXPECT_EQ(DateTime::fromVbDate(40310.5), (DateTime{2010, 5, 12, 12, 0, 0}));
  // The fraction counts forward from midnight also for negative values: -1.25 is day -1,
  // 1899-12-29, plus a quarter day, 06:00.
  EXPECT_EQ(DateTime::fromVbDate(-1.25), (DateTime{1899, 12, 29, 6, 0, 0}));
  // The night a clock is put forward still has every civil second.
  const DateTime before{2021, 3, 28, 1, 59, 59};
  EXPECT_EQ(DateTime::fromSeconds(before.toSeconds() + 1), (DateTime{2021, 3, 28, 2, 0, 0}));
  EXPECT_EQ((DateTime{2021, 3, 28, 3, 0, 0}).toSeconds() - before.toSeconds(), 3601);
  EXPECT_EQ((DateTime{2010, 5, 12, 14, 30, 5}).toText(), "2010-05-12 14:30:05");
}

TEST(Conversions, BytesAndLargeIntegers) {
  // 1 reads the low byte first, 1 + 2 * 256 = 513; 0 reads the high byte first, 1 * 256 + 2 = 258;
  // the order 2 gives 0.
  EXPECT_EQ(bytesToNumber(std::string("\x01\x02", 2), 1), 513);
  EXPECT_EQ(bytesToNumber(std::string("\x01\x02", 2), 0), 258);
  EXPECT_EQ(bytesToNumber(std::string("\x01\x02", 2), 2), 0);
  EXPECT_EQ(bytesToNumber("", 1), 0);
  EXPECT_EQ(bytesToNumber(std::string("\xFF\xFF\xFF\xFF", 4), 1), 4294967295.0);
  EXPECT_EQ(bytesToNumber(std::string("\x00\x00\x00\x00\x01", 5), 1), 4294967296.0);
  // Both halves are taken as unsigned: a low part of -1 is 4294967295, and the high part counts in
  // steps of 4294967296.
  EXPECT_EQ(largeIntegerToDouble(-1, 0), 4294967295.0);
  EXPECT_EQ(largeIntegerToDouble(0, 1), 4294967296.0);
  EXPECT_EQ(largeIntegerToDouble(5, -1), 5 + 4294967295.0 * 4294967296.0);
}

// Under a German locale (decimal comma) nothing these routines write holds a
// comma, and reading still takes "." as the decimal point.
class GermanLocale : public corv::desk::test::DeskTest {
 protected:
  void SetUp() override {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    try {
      std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  // The locale belongs to the whole process, so both the C and the C++ one go back to the classic
  // state before another test runs.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
};

TEST_F(GermanLocale, NothingWrittenHasADecimalComma) {
  const std::vector<std::string> written = {
      formatSingle(1.5, 10),     formatScriptNumber(-12.25), formatScriptNumber(1.0 / 3.0),
      formatFixed(2.5, 2, 2),    formatFixed(1234.5678, 0, 3), vbText(1.5),
      vbText(1e-6),              vbText(123456.789),          vbTextSingle(0.25f),
      joinCollection(std::vector<double>{1.5, 2.25}, ";"),
  };
  for (const std::string& text : written) EXPECT_EQ(text.find(','), std::string::npos) << text;
  EXPECT_EQ(formatScriptNumber(-12.25), "-12.25");
  EXPECT_EQ(vbText(1e-6), "1E-06");
  EXPECT_DOUBLE_EQ(mCDbl("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(mCDbl("1,5"), 1.5);

  // Logging is on before getDiskSpace so that its line with sizes in G is searched for commas as
  // well.
  logToFile();
  double available = 0, total = 0, freeBytes = 0;
  ASSERT_TRUE(getDiskSpace(temp.path().string(), available, total, freeBytes));
  app_.logger().output("value " + formatScriptNumber(0.5));
  const std::string log = logText();
  EXPECT_NE(log.find(" G) "), std::string::npos);
  EXPECT_NE(log.find("value 0.5"), std::string::npos);
  EXPECT_EQ(log.find(','), std::string::npos) << log;

  const std::string file = (temp / "numbers.txt").string();
  ASSERT_TRUE(writeTextFile(formatScriptNumber(0.75) + " " + vbText(2.5), file));
  EXPECT_EQ(corv::test::readFile(file), "0.75 2.5\r\n");
}

}  // namespace
