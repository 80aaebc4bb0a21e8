// What the preview session's source files share: message boxes, the numbers
// of the text boxes, file tests, and the busy gate.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "desk/preview/cPreviewSession.h"
#include "desk/services/conversions.h"
#include "desk/services/deskapp.h"
#include "desk/services/fileroutines.h"

namespace corv::desk::previewsupport {

inline constexpr const char* CRLF = "\r\n";

inline void message(const std::string& text, int buttons) { app().dialogs().messageBox(text, buttons, ""); }

// The number at the start of a box's text ("," read as "."); 0 for no number.
inline float boxNumber(const std::string& text) {
  try {
    return mcSng(text);
  } catch (const VbError&) {
    return 0.0f;
  }
}

inline std::string numberText(float value) { return vbTextSingle(value); }

inline bool fileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

inline void deleteIfExists(const std::string& path) {
  if (fileExists(path)) killQuietly(path);
}

}  // namespace corv::desk::previewsupport

namespace corv::desk {

// While one lives, the session is busy: no second long operation starts.
class cPreviewSession::Busy {
 public:
  explicit Busy(cPreviewSession& s) : s_(s) {
    s_.busy_ = true;
    s_.window_.refresh();
  }
  // The window shows again what can start now.
  ~Busy() {
    s_.busy_ = false;
    s_.window_.refresh();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  cPreviewSession& s_;
};

}  // namespace corv::desk
