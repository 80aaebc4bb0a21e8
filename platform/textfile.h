// Text files as editors and other programs write them. Every reader of a text
// file (settings, scripts, lists, presets, queues, projects, command and batch
// files, offsets) takes its text through here, so that a UTF-8 byte-order mark
// before the first line is never read as part of it.
#pragma once

#include <string>
#include <string_view>

namespace corv::platform {

// The UTF-8 byte-order mark that editors on Windows write before the first line.
inline constexpr std::string_view kUtf8ByteOrderMark{"\xEF\xBB\xBF", 3};

// True when text begins with a UTF-8 byte-order mark.
bool startsWithByteOrderMark(std::string_view text);
// The text without a UTF-8 byte-order mark at its start.
std::string_view withoutByteOrderMark(std::string_view text);
// Drops a UTF-8 byte-order mark at the start of text.
void dropByteOrderMark(std::string& text);

// Why the bytes of a file are no text a reader of ours can take, or empty
// when they are. Text is UTF-8, or the 8-bit code page a Windows program
// wrote: any byte but NUL goes. A file that begins with a UTF-16 byte-order
// mark, or that holds a NUL byte (UTF-16 or UTF-32 text without a mark, or no
// text at all), is not: read as bytes it would read as something else.
std::string whyNotText(std::string_view content);

}  // namespace corv::platform
