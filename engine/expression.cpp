/*
 * Evaluates arithmetic formulas given as text, in one pass with a stack of values and a stack of
 * pending operators. An Evaluator alternates between reading an operand and reading an operator,
 * and apply() reduces the stacks as precedence, brackets or the end of the text demand. A Formula
 * decides once, in its constructor, how its two names get their values: handed to the Evaluator as
 * operands, or written into the text as digits before each evaluation. Function and constant names
 * are recognised in upper case only.
 */
#include "engine/expression.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "shared/angles.h"

namespace corv::engine {
namespace {

// Limits the value stack and the operator stack alike; a formula that needs more ends as a syntax
// error.
constexpr int kStackSize = 256;
constexpr std::size_t kMaxToken = 255;
// Room for a formula with its variables written out at full precision.
constexpr std::size_t kSubstitutionBuffer = 8192;

// A function's text includes its opening bracket, so one stack entry stands for both. Precedence 0
// marks entries that hold back the operators below them until a bracket closes. The others apply
// from high to low: in 2*8\3 the remainder (5) goes before the product (4), which gives 2*2 = 4.
struct Operator {
  char code;
  const char* text;
  std::size_t length;
  int precedence;
};

// Searched in this order.
constexpr Operator kOperators[] = {
    {'+', "+", 1, 2},          {'-', "-", 1, 3},           {'*', "*", 1, 4},
    {'/', "/", 1, 5},          {'\\', "\\", 1, 5},         {'^', "^", 1, 6},
    {',', ",", 1, 0},          {'(', "(", 1, 0},           {')', ")", 1, 99},
    {'S', "SIN(", 4, 0},       {'s', "ASIN(", 5, 0},       {'C', "COS(", 4, 0},
    {'c', "ACOS(", 5, 0},      {'T', "TAN(", 4, 0},        {'t', "ATAN(", 5, 0},
    {'u', "ATAN2(", 6, 0},     {'D', "SINH(", 5, 0},       {'d', "ASINH(", 6, 0},
    {'V', "COSH(", 5, 0},      {'v', "ACOSH(", 6, 0},      {'Y', "TANH(", 5, 0},
    {'y', "ATANH(", 6, 0},     {'A', "ABS(", 4, 0},        {'L', "LN(", 3, 0},
    {'E', "EXP(", 4, 0},       {'q', "SQRT(", 5, 0},
};

// The operator that starts at text[pos], or nullptr.
const Operator* operatorAt(std::string_view text, std::size_t pos) {
  const std::string_view rest = text.substr(pos);
  for (const Operator& op : kOperators) {
    if (rest.size() >= op.length && std::memcmp(rest.data(), op.text, op.length) == 0) return &op;
  }
  return nullptr;
}

int precedenceOf(char code) {
  for (const Operator& op : kOperators)
    if (op.code == code) return op.precedence;
  return 0;
}

bool isFunction(char code) {
  return precedenceOf(code) == 0 && code != ',' && code != '(';
}

struct Variables {
  std::string_view names[2];
  double values[2] = {0, 0};
  int count = 0;
  int hits = 0;  // how often a name was taken as a whole operand
};

// Good for one run() only, because the position and both stacks are members that are not reset. It
// keeps a view of the text and a pointer to the variables, so both must outlive it. run() writes
// its result only on success.
class Evaluator {
 public:
  // syntaxOnly: a domain error gives no number and the evaluation goes on, so
  // the whole text is read.
  Evaluator(std::string_view text, Variables* variables, bool syntaxOnly = false)
      : text_(text), variables_(variables), syntaxOnly_(syntaxOnly) {}

  int run(double& result) {
    bool expectOperand = true;
    while (pos_ < text_.size()) {
      const int status = expectOperand ? operand(expectOperand) : operatorStep(expectOperand);
      if (status != kExpressionOk) return status;
    }
    while (valueCount_ > 1) {
      if (opCount_ == 0) return kExpressionSyntaxError;
      const int status = apply();
      if (status != kExpressionOk) return status;
    }
    // Catches operators that lack an operand. In 2+*3 both signs are pushed, the product turns 2
    // and 3 into 6, and the + left on the stack makes it a syntax error.
    if (opCount_ > 0 || valueCount_ == 0) return kExpressionSyntaxError;
    result = values_[valueCount_ - 1];
    return kExpressionOk;
  }

 private:
  bool pushValue(double v) {
    if (valueCount_ >= kStackSize) return false;
    values_[valueCount_++] = v;
    return true;
  }
  bool pushOperator(char code) {
    if (opCount_ >= kStackSize) return false;
    ops_[opCount_++] = code;
    return true;
  }

  // A variable that stands as a whole operand at the current position.
  bool variableHere(double& value) const {
    if (!variables_) return false;
    for (int i = 0; i < variables_->count; ++i) {
      const std::string_view name = variables_->names[i];
      if (name.empty() || text_.compare(pos_, name.size(), name) != 0) continue;
      const std::size_t end = pos_ + name.size();
      // The name must end at an operator or at the end of the text. With the name YAW, YAW+1
      // matches, while YAW2 does not and is left to the text substitution in Formula::run().
      if (end == text_.size() || operatorAt(text_, end) != nullptr) {
        value = variables_->values[i];
        return true;
      }
    }
    return false;
  }

  // The next operand token (the text before the first operator); may push the
  // 0 of a leading minus.
  bool nextToken(std::string_view& token) {
    const std::size_t start = pos_;
    std::size_t i = start;
    for (; i < text_.size(); ++i) {
      const Operator* op = operatorAt(text_, i);
      if (!op) continue;
      if (i == start) {
        if (op->code == '-') {
          const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
          // A minus before a digit or point belongs to the number, so -5^2 is 25. Before anything
          // else it becomes a subtraction from a pushed 0, so -YAW^2 is 0 - YAW^2.
          if ((next >= '0' && next <= '9') || next == '.') continue;
          if (!pushValue(0.0)) return false;
          token = text_.substr(start, 1);
          pos_ = start + 1;
          return true;
        }
        if (op->code == ',') {
          // The empty token matches no operator and holds no number, so operand() reports a syntax
          // error for a missing argument, as in ATAN2(,1).
          token = std::string_view();
          pos_ = start + 1;
          return true;
        }
        token = text_.substr(start, op->length);
        pos_ = start + op->length;
        return true;
      }
      // Keeps the exponent in the number: 1E-5 is one token, not 1E minus 5.
      if (op->code == '-' && text_[i - 1] == 'E') continue;
      break;
    }
    token = text_.substr(start, i - start);
    pos_ = i;
    return true;
  }

  int operand(bool& expectOperand) {
    double value = 0.0;
    // Variables are tried before PI; otherwise a name such as PITCH would be read as PI followed
    // by stray text.
    if (variableHere(value)) {
      ++variables_->hits;
      for (int i = 0; i < variables_->count; ++i) {
        if (text_.compare(pos_, variables_->names[i].size(), variables_->names[i]) == 0) {
          pos_ += variables_->names[i].size();
          break;
        }
      }
      if (!pushValue(value)) return kExpressionSyntaxError;
      expectOperand = false;
      return kExpressionOk;
    }
    if (text_.compare(pos_, 2, "PI") == 0) {
      pos_ += 2;
      if (!pushValue(kPi)) return kExpressionSyntaxError;
      expectOperand = false;
      return kExpressionOk;
    }
    std::string_view token;
    if (!nextToken(token)) return kExpressionSyntaxError;
    for (const Operator& op : kOperators) {
      if (token.size() == op.length && std::memcmp(token.data(), op.text, op.length) == 0) {
        if (!pushOperator(op.code)) return kExpressionSyntaxError;
        // Counts plain brackets and functions alike, since both wait for a closing bracket.
        // expectOperand stays true, as the content of the bracket or the operand of a minus comes
        // next.
        if (op.precedence == 0 && op.code != ',') ++parenCount_;
        return kExpressionOk;
      }
    }
    if (token.size() > kMaxToken) return kExpressionSyntaxError;
    // Like strtod: the longest leading number, 0 when there is none.
    value = 0.0;
    std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::general);
    // A value of 0 means either a written zero or no number at all; the digit 0 in the token tells
    // them apart, so 0.0 passes and X is an error.
    if (value == 0.0 && token.find('0') == std::string_view::npos) return kExpressionSyntaxError;
    if (!pushValue(value)) return kExpressionSyntaxError;
    expectOperand = false;
    return kExpressionOk;
  }

  int operatorStep(bool& expectOperand) {
    const Operator* op = operatorAt(text_, pos_);
    if (!op) return kExpressionSyntaxError;
    pos_ += op->length;
    if (op->code == ')') {
      // Also stops 2(3): there the bracket arrives where an operator is due and is pushed without
      // being counted, so its closing bracket finds a count of 0.
      if (parenCount_ < 1) return kExpressionSyntaxError;
      --parenCount_;
      for (;;) {
        if (opCount_ == 0) return kExpressionSyntaxError;
        const char top = ops_[opCount_ - 1];
        if (top == '(') {
          --opCount_;
          return kExpressionOk;
        }
        // For SIN(0+1) the first round applies the sum and the second the sine, whose precedence
        // of 0 ends the loop because its name held the bracket. expectOperand stays false, so an
        // operator must follow.
        const int status = apply();
        if (status != kExpressionOk) return status;
        if (precedenceOf(top) == 0) return kExpressionOk;
      }
    }
    // The comma itself is not pushed. In ATAN2(1+2,3) it turns 1+2 into 3 and stops at the
    // function, which then finds exactly its two arguments on the value stack.
    if (op->code == ',') {
      // Finish the first argument before the second one starts.
      while (opCount_ > 0 && precedenceOf(ops_[opCount_ - 1]) != 0) {
        const int status = apply();
        if (status != kExpressionOk) return status;
      }
      expectOperand = true;
      return kExpressionOk;
    }
    // Equal precedence applies the earlier operator first, so 2^3^2 is (2^3)^2 = 64 and 9-3-2 is
    // 4.
    while (opCount_ > 0 && op->precedence <= precedenceOf(ops_[opCount_ - 1])) {
      const int status = apply();
      if (status != kExpressionOk) return status;
    }
    if (!pushOperator(op->code)) return kExpressionSyntaxError;
    expectOperand = true;
    return kExpressionOk;
  }

  // A value outside an operation's domain: the end of the evaluation, or no
  // number when only the syntax is checked.
  int outsideDomain(double& r) const {
    if (!syntaxOnly_) return kExpressionDomainError;
    // NaN fails the comparisons in apply(), so the later steps carry it along without another
    // domain error.
    r = std::numeric_limits<double>::quiet_NaN();
    return kExpressionOk;
  }

  // Callers make sure that the operator stack is not empty. The top value a is the right operand
  // or last argument, b the left or first one, so ATAN2(1,0) calls atan2(1, 0).
  int apply() {
    const char code = ops_[--opCount_];
    if (code == '(' || code == ')' || code == ',') return kExpressionSyntaxError;
    const bool binary = !isFunction(code) || code == 'u';
    if (valueCount_ < (binary ? 2 : 1)) return kExpressionSyntaxError;
    const double a = values_[valueCount_ - 1];
    if (binary) {
      const double b = values_[valueCount_ - 2];
      double r = 0.0;
      switch (code) {
        case '+': r = b + a; break;
        case '-': r = b - a; break;
        case '*': r = b * a; break;
        case '/':
          if (a == 0.0) {
            if (outsideDomain(r) != kExpressionOk) return kExpressionDomainError;
          } else {
            r = b / a;
          }
          break;
        case '\\':
          if (a == 0.0) {
            if (outsideDomain(r) != kExpressionOk) return kExpressionDomainError;
          } else {
            r = std::fmod(b, a);
          }
          break;
        case '^': r = std::pow(b, a); break;
        case 'u': r = std::atan2(b, a); break;
        default: return kExpressionSyntaxError;
      }
      valueCount_ -= 2;
      values_[valueCount_++] = r;
      return kExpressionOk;
    }
    // Of the functions, only LN and SQRT report a domain error. ASIN(2) or ACOSH(0) gives NaN with
    // kExpressionOk, so that status does not promise a finite number.
    double r = 0.0;
    switch (code) {
      case 'S': r = std::sin(a); break;
      case 's': r = std::asin(a); break;
      case 'C': r = std::cos(a); break;
      case 'c': r = std::acos(a); break;
      case 'T': r = std::tan(a); break;
      case 't': r = std::atan(a); break;
      case 'D': r = std::sinh(a); break;
      case 'd': r = std::log(a + std::sqrt(a * a + 1.0)); break;
      case 'V': r = std::cosh(a); break;
      case 'v': r = std::log(a + std::sqrt(a * a - 1.0)); break;
      case 'Y': r = std::tanh(a); break;
      // Stands in for the infinite limits: ATANH(1) gives 999 and ATANH(-1) gives -999.
      case 'y': r = a >= 1.0 ? 999.0 : a <= -1.0 ? -999.0 : 0.5 * std::log((1.0 + a) / (1.0 - a)); break;
      case 'A': r = std::fabs(a); break;
      case 'L':
        if (a <= 0.0) {
          if (outsideDomain(r) != kExpressionOk) return kExpressionDomainError;
        } else {
          r = std::log(a);
        }
        break;
      case 'E': r = std::exp(a); break;
      case 'q':
        if (a < 0.0) {
          if (outsideDomain(r) != kExpressionOk) return kExpressionDomainError;
        } else {
          r = std::sqrt(a);
        }
        break;
      default: return kExpressionSyntaxError;
    }
    values_[valueCount_ - 1] = r;
    return kExpressionOk;
  }

  std::string_view text_;
  Variables* variables_;
  bool syntaxOnly_ = false;
  std::size_t pos_ = 0;
  int parenCount_ = 0;
  int opCount_ = 0;
  int valueCount_ = 0;
  char ops_[kStackSize] = {};
  double values_[kStackSize] = {};
};

std::size_t countOccurrences(std::string_view text, std::string_view name) {
  // An empty name is found at every position without moving on, so the loop below would not end.
  if (name.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + name.size())) ++n;
  return n;
}

// Writes text with every `name` replaced by `value` printed with `decimals`
// decimals; false when it does not fit.
bool replaceAll(std::string_view text, std::string_view name, double value, int decimals, char* out,
                std::size_t capacity, std::size_t& length) {
  // Fixed notation of the largest double takes a sign, 309 digits, a point and the decimals, 328
  // characters with 17 of them. It also avoids the lower-case exponent, whose minus nextToken()
  // would take for an operator.
  char number[400];
  const auto converted = std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, decimals);
  if (converted.ec != std::errc()) return false;
  const std::size_t numberLength = static_cast<std::size_t>(converted.ptr - number);
  length = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = name.empty() ? std::string_view::npos : text.find(name, pos);
    const std::size_t copyEnd = at == std::string_view::npos ? text.size() : at;
    if (length + (copyEnd - pos) > capacity) return false;
    std::memcpy(out + length, text.data() + pos, copyEnd - pos);
    length += copyEnd - pos;
    if (at == std::string_view::npos) break;
    if (length + numberLength > capacity) return false;
    std::memcpy(out + length, number, numberLength);
    length += numberLength;
    pos = at + name.size();
  }
  return true;
}

std::string substitute(double first, double second, std::string_view formula, std::string_view firstName,
                       std::string_view secondName) {
  static constexpr std::size_t kCapacity = 65536;
  std::string once(kCapacity, '\0');
  std::string twice(kCapacity, '\0');
  std::size_t length = 0;
  // An empty result means that the text outgrew the buffer or that the formula was empty; callers
  // cannot tell which. With 0.5 and -1, YAW+PITCH becomes 0.50000000+-1.00000000, which the
  // evaluator reads as 0.5 + (-1).
  if (!replaceAll(formula, firstName, first, 8, once.data(), kCapacity, length)) return std::string();
  once.resize(length);
  if (!replaceAll(once, secondName, second, 8, twice.data(), kCapacity, length)) return std::string();
  twice.resize(length);
  return twice;
}

}  // namespace

int evaluateExpression(std::string_view text, double& value) {
  Evaluator evaluator(text, nullptr);
  return evaluator.run(value);
}

std::string substituteAngles(double yaw, double pitch, std::string_view formula) {
  return substitute(yaw, pitch, formula, "YAW", "PITCH");
}

std::string substitutePosition(double x, double y, std::string_view formula) {
  return substitute(x, y, formula, "XPOS", "YPOS");
}

Formula::Formula(std::string text, std::string_view first, std::string_view second)
    : text_(std::move(text)), first_(first), second_(second) {
  // Evaluate once with the names taken as operands: when every occurrence of
  // them was used that way, per-point evaluation can skip the text.
  Variables variables;
  variables.names[0] = first_;
  variables.names[1] = second_;
  variables.values[0] = 0.25;
  variables.values[1] = 0.5;
  variables.count = 2;
  double ignored = 0.0;
  // In 1/(YAW-0.25)+PITCH the trial value 0.25 makes the divisor 0. Without the syntax-only mode
  // the run would stop at the +, PITCH would not be counted, and the formula would take the slower
  // path.
  Evaluator evaluator(text_, &variables, true);  // read to the end, whatever the values give
  evaluator.run(ignored);
  const std::size_t occurrences = countOccurrences(text_, first_) + countOccurrences(text_, second_);
  // 2*YAW has one hit for one occurrence and is direct. 2YAW has none, because the token is read
  // as the number 2; with YAW = 5 the substitution makes it 25. A formula without either name
  // compares 0 with 0 and is direct too.
  direct_ = static_cast<std::size_t>(variables.hits) == occurrences;
}

int Formula::evaluate(double first, double second, double& value) const {
  return run(first, second, value, false);
}

// Judges the form, not the values: 1/0 passes, while 1/ is a syntax error.
int Formula::checkSyntax() const {
  double ignored = 0.0;
  return run(0.25, 0.5, ignored, true);
}

int Formula::run(double first, double second, double& value, bool syntaxOnly) const {
  if (direct_) {
    Variables variables;
    variables.names[0] = first_;
    variables.names[1] = second_;
    variables.values[0] = first;
    variables.values[1] = second;
    variables.count = 2;
    Evaluator evaluator(text_, &variables, syntaxOnly);
    return evaluator.run(value);
  }
  // The names are glued to other text: write the values in, exactly as text
  // substitution would, but with all the digits a double carries.
  char once[kSubstitutionBuffer];
  char twice[kSubstitutionBuffer];
  std::size_t length = 0;
  // Text that outgrows the buffer is reported as a syntax error, so a long glued formula can fail
  // here although its form is right. The second name is replaced in the result of the first
  // replacement.
  if (!replaceAll(text_, first_, first, 17, once, sizeof once, length)) return kExpressionSyntaxError;
  if (!replaceAll(std::string_view(once, length), second_, second, 17, twice, sizeof twice, length))
    return kExpressionSyntaxError;
  Evaluator evaluator(std::string_view(twice, length), nullptr, syntaxOnly);
  return evaluator.run(value);
}

}  // namespace corv::engine
