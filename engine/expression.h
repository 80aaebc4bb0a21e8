// The infix evaluator of the user-defined projection's formulas.
//
// Formulas are upper case without blanks (as the projection file reader stores
// them). Numbers are read and written without regard to the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corv::engine {

inline constexpr int kExpressionOk = 0;
inline constexpr int kExpressionSyntaxError = -1;
inline constexpr int kExpressionDomainError = -2;  // division by 0, LN(<=0), SQRT(<0)

// Evaluates `text`; 0 and the value, -1 on a syntax error, -2 on a domain error.
int evaluateExpression(std::string_view text, double& value);

// Copies `formula` with every YAW, then every PITCH (resp. XPOS, YPOS) replaced by
// the value printed with eight decimals ("-0.50000000").
std::string substituteAngles(double yaw, double pitch, std::string_view formula);
std::string substitutePosition(double x, double y, std::string_view formula);

// A formula in two named variables, prepared once and then evaluated per point
// without allocating. When both variables only occur as whole operands the
// values are used as they are; otherwise (names glued to other text) the values
// are written into the text, at full precision, and the text is evaluated.
class Formula {
 public:
  Formula() = default;
  Formula(std::string text, std::string_view first, std::string_view second);

  int evaluate(double first, double second, double& value) const;
  // The syntax alone, read to the end of the text whatever values the
  // operations give: 0, or -1 on a syntax error.
  int checkSyntax() const;
  const std::string& text() const { return text_; }
  bool direct() const { return direct_; }

 private:
  int run(double first, double second, double& value, bool syntaxOnly) const;

  std::string text_;
  std::string first_;
  std::string second_;
  bool direct_ = true;
};

}  // namespace corv::engine
