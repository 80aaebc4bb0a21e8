/*
 * Each dialog call is recorded in `calls` before an answer is looked for, so a call is counted
 * even when its queue is empty. Answers leave their queue from the front. messageBox and
 * timedQuestion draw on the same `answers` queue, and inputBox and saveFileDialog on the same
 * `textAnswers`, so a test must queue them in the order the code under test will ask. FakeClock's
 * tick and date-time move together through advance.
 */
#include "desk/services/fakes.h"

#include <algorithm>

namespace corv::desk {

int ScriptedDialogs::messageBox(const std::string& prompt, int buttons, const std::string& title) {
  calls.push_back({"messageBox", prompt, title, buttons});
  if (answers.empty()) return defaultMessageBoxAnswer(buttons);
  const int a = answers.front();
  answers.pop_front();
  return a;
}

std::optional<std::string> ScriptedDialogs::inputBox(const std::string& prompt, const std::string& title,
                                                     const std::string& defaultText) {
  calls.push_back({"inputBox", prompt, title, 0});
  // With nothing queued the user is taken to accept the offered text; a queued nullopt is handed
  // back as it is.
  if (textAnswers.empty()) return defaultText;
  auto a = textAnswers.front();
  textAnswers.pop_front();
  return a;
}

std::vector<std::string> ScriptedDialogs::openFileDialog(const FileDialogRequest& request) {
  calls.push_back({"openFile", request.initialName, request.title, request.multiSelect ? 1 : 0});
  if (fileAnswers.empty()) return {};
  auto a = fileAnswers.front();
  fileAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedDialogs::saveFileDialog(const FileDialogRequest& request) {
  calls.push_back({"saveFile", request.initialName, request.title, 0});
  // Unlike inputBox, an empty queue gives no name at all, not the initial name.
  if (textAnswers.empty()) return std::nullopt;
  auto a = textAnswers.front();
  textAnswers.pop_front();
  return a;
}

int ScriptedDialogs::timedQuestion(const std::string& message, int style, int defaultAnswer, int,
                                   const TimedQuestionLook& look) {
  calls.push_back({"timedQuestion", message, look.caption, style});
  if (answers.empty()) return defaultAnswer;
  const int a = answers.front();
  answers.pop_front();
  return a;
}

void ScriptedDialogs::tinyNote(const std::string& text) { calls.push_back({"tinyNote", text, {}, 0}); }

void ScriptedDialogs::longText(const std::string& text, const std::string& title, int, int) {
  calls.push_back({"longText", text, title, 0});
}

std::size_t ScriptedDialogs::count(const std::string& kind) const {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.kind == kind; }));
}

std::vector<std::string> ScriptedDialogs::texts(const std::string& kind) const {
  std::vector<std::string> out;
  for (const Call& c : calls)
    if (c.kind == kind) out.push_back(c.text);
  return out;
}

// The date-time moves by whole seconds, and the rest waits in pendingMs_: with 700 pending,
// advance(600) adds 600 to tick, moves the date-time one second and leaves 300 pending. Without
// that remainder, many short sleeps would never move the date-time.
void FakeClock::advance(int milliseconds) {
  if (milliseconds <= 0) return;
  tick += static_cast<std::uint32_t>(milliseconds);
  pendingMs_ += milliseconds;
  const int seconds = pendingMs_ / 1000;
  pendingMs_ %= 1000;
  if (seconds) current = DateTime::fromSeconds(current.toSeconds() + seconds);
}

}  // namespace corv::desk
