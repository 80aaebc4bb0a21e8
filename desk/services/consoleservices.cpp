/*
 * Answers the program's dialogs without a user: each one is printed as a message and answered at
 * once with its default or with no file. The dialog methods all pass through report, which writes
 * to standard output and to the log function given at construction. SystemClock, apart from that,
 * supplies local time, a millisecond counter and sleeping from the system's clocks.
 */
#include "desk/services/consoleservices.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

#include "desk/services/programinfo.h"

namespace corv::desk {

std::vector<int> messageBoxAnswers(int buttons) {
  // Only the low four bits name the button set; the rest of the value carries other options. The
  // order of each list matters, as defaultMessageBoxAnswer picks from it by position.
  switch (buttons & 0xF) {
    case vb::OKCancel: return {vb::OK, vb::Cancel};
    case vb::AbortRetryIgnore: return {vb::Abort, vb::Retry, vb::Ignore};
    case vb::YesNoCancel: return {vb::Yes, vb::No, vb::Cancel};
    case vb::YesNo: return {vb::Yes, vb::No};
    case vb::RetryCancel: return {vb::Retry, vb::Cancel};
    default: return {vb::OK};
  }
}

int defaultMessageBoxAnswer(int buttons) {
  const std::vector<int> answers = messageBoxAnswers(buttons);
  // Bits 8 to 11 hold the position of the default button: YesNo with 0x100 gives index 1, so No. A
  // position past the end falls back to the first answer, and no list is empty.
  const std::size_t index = static_cast<std::size_t>((buttons >> 8) & 0xF);
  return index < answers.size() ? answers[index] : answers.front();
}

ConsoleDialogs::ConsoleDialogs(std::function<void(const std::string&)> logLine)
    : logLine_(std::move(logLine)) {}

namespace {

// A question on one line, as the program's console messages are: each line
// break, with the blanks around it (a paragraph's empty lines among them),
// becomes one blank, and goes at either end of the text.
std::string onOneLine(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string out;
  std::size_t k = 0;
  while (k < text.size()) {
    if (!blank(text[k])) {
      out += text[k++];
      continue;
    }
    const std::size_t from = k;
    while (k < text.size() && blank(text[k])) ++k;
    // Tells whether the run from "from" up to k holds a line break; npos is never below k. So
    // "Save?\r\n\r\n  Now" becomes "Save? Now", while the two blanks in "a  b" stay.
    const bool lineBreak = text.find_first_of("\r\n", from) < k;
    if (!lineBreak) out.append(text, from, k - from);
    else if (!out.empty() && k < text.size()) out += ' ';
  }
  return out;
}

}  // namespace

void ConsoleDialogs::report(const std::string& title, const std::string& text) {
  const std::string line = "MsgBox: " + (title.empty() ? std::string(kProgramTitle) : title) + ": " + text;
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Flushed at once, so that the message is out before the run goes on, even when the output goes
  // to a pipe or a file.
  std::fflush(stdout);
  if (logLine_) logLine_(line);
}

int ConsoleDialogs::messageBox(const std::string& prompt, int buttons, const std::string& title) {
  report(title, prompt);
  return defaultMessageBoxAnswer(buttons);
}

std::optional<std::string> ConsoleDialogs::inputBox(const std::string& prompt, const std::string& title,
                                                    const std::string& defaultText) {
  report(title, prompt);
  // The default counts as the answer even when it is empty, so the caller gets a text and never
  // nullopt.
  return defaultText;
}

std::vector<std::string> ConsoleDialogs::openFileDialog(const FileDialogRequest& request) {
  report(request.title, "no file chosen in an unattended run");
  return {};
}

std::optional<std::string> ConsoleDialogs::saveFileDialog(const FileDialogRequest& request) {
  report(request.title, "no file chosen in an unattended run");
  return std::nullopt;
}

int ConsoleDialogs::timedQuestion(const std::string& message, int, int defaultAnswer, int,
                                  const TimedQuestionLook& look) {
  // The timed questions are written for a window, in paragraphs; answered
  // by their default here, they are one line of the run's output.
  report(look.caption, onOneLine(message));
  return defaultAnswer;
}

void ConsoleDialogs::tinyNote(const std::string& text) { report({}, text); }

void ConsoleDialogs::longText(const std::string& text, const std::string& title, int, int) { report(title, text); }

DateTime SystemClock::now() {
  const time_t t = time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  DateTime d;
  d.year = local.tm_year + 1900;
  d.month = local.tm_mon + 1;
  d.day = local.tm_mday;
  d.hour = local.tm_hour;
  d.minute = local.tm_min;
  // A leap second may be reported as 60; it is held at 59 to keep the time within the usual range.
  d.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return d;
}

std::uint32_t SystemClock::tickCount() {
  struct timespec ts {};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count starts again from 0 after about 49.7 days. Unsigned
  // subtraction still gives the right span across that point: 5 - 4294967290 is 11.
  return static_cast<std::uint32_t>(ms);
}

void SystemClock::sleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec ts {};
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // When a signal interrupts the sleep, nanosleep leaves the remaining time in ts, so the loop
  // sleeps only the rest. Any other error ends it.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace corv::desk
