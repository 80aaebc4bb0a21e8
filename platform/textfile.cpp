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

}  // namespace corv::platform
