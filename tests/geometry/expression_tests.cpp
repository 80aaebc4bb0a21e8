// The formula evaluator of the user-defined projection.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "engine/expression.h"

namespace corv::engine {
namespace {

constexpr double kPi = 3.141592653589793;

// The table fixes the grammar as well as the functions. Powers group from the left, so 2^3^2 is
// 8^2 = 64 and not 512; the backslash gives the remainder, so 7\3 is 1; ATANH at or beyond its
// limits gives 999 or -999 instead of an error.
TEST(Expression, ValuesOfWellFormedTexts) {
  const struct { const char* text; double value; } cases[] = {
      {"2*-3", -6},           {"-(1+2)", -3},          {"2^3^2", 64},           {"10-2-3", 5},
      {"8/4/2", 1},           {"1+2*3", 7},            {"2*3+1", 7},            {"1-2+3", 2},
      {"2/6*3", 1},           {"ATAN2(1,0)", kPi / 2}, {"1E-3", 0.001},         {"PI", kPi},
      {"-PI/2", -kPi / 2},    {"7\\3", 1},             {"SQRT(16)+ABS(-2)", 6}, {"EXP(LN(5))", 5},
      {"ATANH(1)", 999},      {"ATANH(-2)", -999},     {"ASINH(0)", 0},         {"ACOSH(1)", 0},
      {"COS(0)*SINH(0)+TANH(0)+COSH(0)", 1},          {"ATAN(1)*4", kPi},      {"ASIN(1)+ACOS(1)", kPi / 2},
      {"TAN(0)", 0},          {"0", 0},                {".5*4", 2},             {"--2", 2},
      // Pending operators of the first argument are finished at the comma.
      {"ATAN2(2*3,4)", std::atan2(6.0, 4.0)},          {"ATAN2(1-2,2^2)", std::atan2(-1.0, 4.0)},
  };
  for (const auto& c : cases) {
    double value = 0;
    // Ends the test at the first text that does not evaluate, since its value would mean nothing.
    ASSERT_EQ(evaluateExpression(c.text, value), kExpressionOk) << c.text;
    EXPECT_NEAR(value, c.value, 1e-12) << c.text;
  }
}

TEST(Expression, ErrorsAreReportedNotThrown) {
  // Domain errors are well-formed texts that meet a bad value. An unknown name is a syntax error,
  // and so is YAW here, because plain evaluation has no variables.
  const struct { const char* text; int result; } cases[] = {
      {"LN(0)", kExpressionDomainError},  {"1/0", kExpressionDomainError},  {"5\\0", kExpressionDomainError},
      {"SQRT(-1)", kExpressionDomainError}, {"X", kExpressionSyntaxError},  {"1)", kExpressionSyntaxError},
      {"(1+2", kExpressionSyntaxError},   {"SIN(1", kExpressionSyntaxError}, {"", kExpressionSyntaxError},
      {"1+", kExpressionSyntaxError},     {",1", kExpressionSyntaxError},  {"(1,2)", kExpressionSyntaxError},
      {"YAW*2", kExpressionSyntaxError},
  };
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_EQ(evaluateExpression(c.text, value), c.result) << c.text;
  }
  // Deep nesting runs out of stack room instead of memory.
  std::string deep(300, '(');
  // The parentheses balance, so the depth alone has to cause the error.
  deep += "1";
  deep += std::string(300, ')');
  double value = 0;
  EXPECT_EQ(evaluateExpression(deep, value), kExpressionSyntaxError);
  EXPECT_EQ(evaluateExpression(std::string(1000, '9'), value), kExpressionSyntaxError);  // token too long
}

// The syntax of a whole formula, whatever values it meets on the way: a
// division by 0 early in the text does not hide a fault after it.
TEST(Expression, SyntaxIsCheckedToTheEndOfTheFormula) {
  // In LN(PITCH-PITCH)*( the logarithm of 0 comes before the open parenthesis, and the syntax
  // error still has to be the one reported. SQRT(-1)+YAW fails for every angle yet its syntax is
  // fine.
  const struct { const char* text; int result; } cases[] = {
      {"YAW+", kExpressionSyntaxError},         {"YAW/0+", kExpressionSyntaxError},
      {"LN(PITCH-PITCH)*(", kExpressionSyntaxError}, {"", kExpressionSyntaxError},
      {"SQRT(-1)+YAW", kExpressionOk},          {"PITCH/0", kExpressionOk},
      {"ATAN2(YAW,PITCH)", kExpressionOk},      {"2*YAW-PITCH", kExpressionOk},
  };
  for (const auto& c : cases) {
    const Formula formula(c.text, "YAW", "PITCH");
    EXPECT_EQ(formula.checkSyntax(), c.result) << c.text;
  }
  // A formula whose values fail at a point still evaluates elsewhere, as fast
  // as any other (its names are taken as operands).
  const Formula early("1/YAW+PITCH", "YAW", "PITCH");
  EXPECT_TRUE(early.direct());
  double value = 0;
  // At yaw 0 the division fails; at yaw 0.5 and pitch 1 the result is 1 / 0.5 + 1 = 3.
  EXPECT_EQ(early.evaluate(0.0, 1.0, value), kExpressionDomainError);
  ASSERT_EQ(early.evaluate(0.5, 1.0, value), kExpressionOk);
  EXPECT_DOUBLE_EQ(value, 3.0);
}

TEST(Expression, SubstitutionWritesEightDecimals) {
  // The number replaces the name as it is, sign included and without parentheses.
  EXPECT_EQ(substituteAngles(-0.5, 1.25, "YAW*2"), "-0.50000000*2");
  EXPECT_EQ(substituteAngles(0.1, 2.0, "PITCH+YAW-PITCH"), "2.00000000+0.10000000-2.00000000");
  EXPECT_EQ(substitutePosition(3.0, -0.25, "ATAN2(YPOS,XPOS)"), "ATAN2(-0.25000000,3.00000000)");
  double value = 0;
  ASSERT_EQ(evaluateExpression(substituteAngles(-0.5, 0.0, "YAW*2"), value), kExpressionOk);
  // An exact comparison works because -0.5 and its double have exact binary forms.
  EXPECT_EQ(value, -1.0);
}

// Runs each formula both ways and expects the same result code and value. The list includes names
// glued to other text: with yaw 0.75, 2YAW becomes 20.75000000, not a product. It also covers
// signs that meet, as -YAW at yaw -1.25 becomes --1.25000000.
TEST(Expression, FormulasAgreeWithTextSubstitution) {
  const char* formulas[] = {"YAW*2",        "-YAW",         "2*-YAW",           "1-YAW",     "YAW^2",
                            "PITCH-YAW",    "SIN(YAW)*COS(PITCH)", "ATAN2(PITCH,YAW)", "2YAW",  "YAWPITCH+1",
                            "ABS(YAW)\\0.3"};
  for (const char* text : formulas) {
    const Formula formula(text, "YAW", "PITCH");
    for (double yaw : {-1.25, -0.5, 0.0, 0.75}) {
      for (double pitch : {-0.3, 0.0, 0.6}) {
        double viaFormula = 0, viaText = 0;
        const int a = formula.evaluate(yaw, pitch, viaFormula);
        const int b = evaluateExpression(substituteAngles(yaw, pitch, text), viaText);
        EXPECT_EQ(a, b) << text;
        // Values are compared only after success. The tolerance leaves room for the eight decimals
        // of the text route.
        if (a == kExpressionOk) {
          EXPECT_NEAR(viaFormula, viaText, 1e-7) << text << " " << yaw << " " << pitch;
        }
      }
    }
  }
  // A formula is direct when its names stand as whole operands; in 2YAW the name continues a
  // number, so it is not.
  EXPECT_TRUE(Formula("SIN(YAW)+PITCH", "YAW", "PITCH").direct());
  EXPECT_FALSE(Formula("2YAW", "YAW", "PITCH").direct());
  // Whole-operand variables keep every digit.
  double value = 0;
  // With eight decimals 1e-12 would turn into 0.00000000, so this sum shows that the text route
  // was not taken.
  ASSERT_EQ(Formula("XPOS+YPOS", "XPOS", "YPOS").evaluate(1e-12, 0.1234567890123, value), kExpressionOk);
  EXPECT_DOUBLE_EQ(value, 1e-12 + 0.1234567890123);
}

TEST(Expression, IndependentOfTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  const std::string saved = previous ? previous : "C";
  // German writes a decimal comma, which would break both parsing and printing that follow the
  // locale. The two spellings are tried because systems name it differently.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
    GTEST_SKIP() << "no German locale here";
  double value = 0;
  const int result = evaluateExpression("1.5*2", value);
  const std::string text = substituteAngles(0.25, 0.0, "YAW");
  // Restored before the checks, so that their outcome cannot leave the German locale to later
  // tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(result, kExpressionOk);
  EXPECT_EQ(value, 3.0);
  EXPECT_EQ(text, "0.25000000");
}

}  // namespace
}  // namespace corv::engine
