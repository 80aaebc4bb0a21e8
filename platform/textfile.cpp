/*
 * Tells UTF-8 text with a byte-order mark, whose mark can be skipped or erased, from content that
 * is no readable text.
 */
#include "platform/textfile.h"

namespace corv::platform {

bool startsWithByteOrderMark(std::string_view text) { return text.starts_with(kUtf8ByteOrderMark); }

std::string_view withoutByteOrderMark(std::string_view text) {
  if (startsWithByteOrderMark(text)) text.remove_prefix(kUtf8ByteOrderMark.size());
  return text;
}

void dropByteOrderMark(std::string& text) {
  if (startsWithByteOrderMark(text)) text.erase(0, kUtf8ByteOrderMark.size());
}

std::string whyNotText(std::string_view content) {
  if (content.starts_with(std::string_view("\xFF\xFE", 2))) return "it is saved as UTF-16 text (little-endian)";
  if (content.starts_with(std::string_view("\xFE\xFF", 2))) return "it is saved as UTF-16 text (big-endian)";
  // In UTF-16 "A" is the bytes 41 00, so a NUL gives it away. The marks are tested first because
  // they allow the more exact answer.
  if (content.find('\0') != std::string_view::npos)
    return "it holds NUL bytes, as UTF-16 text without a byte-order mark does (or a file that is no text)";
  return {};
}

}  // namespace corv::platform
