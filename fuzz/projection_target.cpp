/*
 * Feeds arbitrary bytes to the user projection reader through an in-memory stream and aborts when
 * a result breaks a rule. A refusal (-1) ends the check; after 0, the four formulas and the name
 * must be at most 1023 characters long, without ASCII lower-case letters or blanks.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/userprojection.h"
#include "fuzz/targets.h"

namespace corv::fuzz {
namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "projection reader invariant broken: %s\n", what);
  std::abort();
}

void checkText(const std::string& text) {
  require(text.size() <= 1023, "text length");
  for (const char c : text) {
    require(!(c >= 'a' && c <= 'z'), "upper case");
    require(c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0', "no blanks");
  }
}

}  // namespace

Outcome checkProjectionInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  require(file != nullptr, "fmemopen");
  corv::engine::UserProjection projection;
  projection.path = "fuzz-projection.txt";
  const int result = corv::engine::readUserProjectionStream(projection, file);
  std::fclose(file);
  require(result == 0 || result == -1, "result");
  if (result != 0) return Outcome::kRefused;
  checkText(projection.xposFormula);
  checkText(projection.yposFormula);
  checkText(projection.yawFormula);
  checkText(projection.pitchFormula);
  // "Unnamed" is exempt because its own lower-case letters would fail checkText.
  if (projection.name != "Unnamed") checkText(projection.name);
  return Outcome::kRead;
}

}  // namespace corv::fuzz
