#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cmdline.h"

using corv::platform::quoteArgument;
using corv::platform::splitArguments;
using corv::platform::splitCommandLine;
using Args = std::vector<std::string>;

TEST(CommandLine, ArgumentRules) {
  struct Case {
    const char* text;
    Args expected;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   b  ", {"a", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(x"a b"y)", {"xa by"}},
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(a\b\\c)", {R"(a\b\\c)"}},                  // backslashes without a quote are literal
      {R"(a\"b)", {R"(a"b)"}},                        // 1 backslash + quote: literal quote
      {R"(a\\"b c")", {R"(a\b c)"}},                   // 2 backslashes + quote: one backslash, quote toggles
      {R"(a\\\"b)", {R"(a\"b)"}},                     // 3 backslashes + quote: one backslash, literal quote
      {R"(a\\\\"b c")", {R"(a\\b c)"}},                // 4 backslashes + quote: two backslashes, toggle
      {R"("C:\dir\\" next)", {R"(C:\dir\)", "next"}},  // the classic trailing-backslash folder
      {R"("a""b" c)", {R"(a"b)", "c"}},                // "" inside a quoted run: literal quote
      {R"("a""""b")", {R"(a""b)"}},
      {R"("a\\""b")", {R"(a\"b)"}},                   // even backslashes, then "" inside quotes
      {R"("unterminated run)", {"unterminated run"}},
      {R"($HOME & rm ; x|y >z *)", {"$HOME", "&", "rm", ";", "x|y", ">z", "*"}},
      {"grüße \"Ölbild 1.tif\"", {"grüße", "Ölbild 1.tif"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitArguments(c.text), c.expected) << c.text;
}

TEST(CommandLine, ProgramNameKeepsBackslashesAndQuotesOnlyGroup) {
  EXPECT_EQ(splitCommandLine(R"("/opt/my tools/run" -o "out file.tif" x)"),
            (Args{"/opt/my tools/run", "-o", "out file.tif", "x"}));
  // In the program name backslashes are literal, and a trailing one does not escape the quote.
  EXPECT_EQ(splitCommandLine(R"("C:\Program Files\tool\" arg)"), (Args{R"(C:\Program Files\tool\)", "arg"}));
  EXPECT_EQ(splitCommandLine(R"(pro"g n"ame a\"b)"), (Args{"prog name", R"(a"b)"}));
  EXPECT_EQ(splitCommandLine("   prog"), (Args{"prog"}));
  EXPECT_EQ(splitCommandLine("\"\" a"), (Args{"", "a"}));
  EXPECT_TRUE(splitCommandLine("").empty());
}

TEST(CommandLine, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::string> samples = {
      "plain", "", "with blank", "tab\there", R"(quote"inside)", R"("starts and ends")", R"(back\slash)",
      R"(trailing\)", R"(trailing two\\)", R"(\"mixed\\"\)", R"(a b\)", "$x & y; z | w", "Ölbild ü 1.tif",
      R"("")", "\\\\server\\share\\"};
  std::string line;
  for (const auto& s : samples) line += quoteArgument(s) + " ";
  EXPECT_EQ(splitArguments(line), samples);
  EXPECT_EQ(splitCommandLine("prog " + line), [&] {
    Args all{"prog"};
    all.insert(all.end(), samples.begin(), samples.end());
    return all;
  }());
  EXPECT_EQ(quoteArgument("plain"), "plain");
  EXPECT_EQ(quoteArgument("a b"), "\"a b\"");
}
