// Builds TIFF tag structures byte by byte for the reader tests: one or more
// directories with entries of any type, in either byte order, optionally
// wrapped in a JPEG APP1 segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk::test {

struct TestEntry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::string data;          // the value bytes, already in the file's byte order
  int subDirectory = -1;     // index of a directory this entry points to (value = its offset)
};

struct TestDirectory {
  std::vector<TestEntry> entries;
  int next = -1;              // index of the next directory in the chain; -1: none
};

class TiffBuilder {
 public:
  explicit TiffBuilder(bool littleEndian = true) : little_(littleEndian) {}

  std::string u16(std::uint32_t v) const { return bytes(v, 2); }
  std::string u32(std::uint32_t v) const { return bytes(v, 4); }
  std::string rational(std::uint32_t n, std::uint32_t d) const { return u32(n) + u32(d); }

  int addDirectory() {
    dirs.emplace_back();
    return static_cast<int>(dirs.size()) - 1;
  }
  TestEntry& add(int dir, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string data) {
    dirs[static_cast<std::size_t>(dir)].entries.push_back({tag, type, count, std::move(data), -1});
    return dirs[static_cast<std::size_t>(dir)].entries.back();
  }
  void ascii(int dir, std::uint16_t tag, const std::string& text) {
    add(dir, tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + std::string(1, '\0'));
  }
  void shortValue(int dir, std::uint16_t tag, std::uint16_t v) { add(dir, tag, 3, 1, u16(v)); }
  void rationalValue(int dir, std::uint16_t tag, std::uint32_t n, std::uint32_t d) {
    add(dir, tag, 5, 1, rational(n, d));
  }
  void pointer(int dir, std::uint16_t tag, int target) { add(dir, tag, 4, 1, u32(0)).subDirectory = target; }

  // The TIFF bytes: header, then every directory followed by its long values.
  std::string build() const {
    std::vector<std::uint32_t> offsets(dirs.size());
    std::uint32_t pos = 8;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      offsets[i] = pos;
      pos += 2 + 12 * static_cast<std::uint32_t>(dirs[i].entries.size()) + 4;
      for (const auto& e : dirs[i].entries)
        if (e.data.size() > 4) pos += static_cast<std::uint32_t>(e.data.size());
    }
    std::string out = little_ ? std::string("II") + '\x2a' + '\0' : std::string("MM") + '\0' + '\x2a';
    out += u32(dirs.empty() ? 0 : offsets[0]);
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      const auto& d = dirs[i];
      std::uint32_t valuePos = offsets[i] + 2 + 12 * static_cast<std::uint32_t>(d.entries.size()) + 4;
      std::string values;
      out += u16(static_cast<std::uint32_t>(d.entries.size()));
      for (const auto& e : d.entries) {
        out += u16(e.tag) + u16(e.type) + u32(e.count);
        if (e.subDirectory >= 0) {
          out += u32(offsets[static_cast<std::size_t>(e.subDirectory)]);
        } else if (e.data.size() > 4) {
          out += u32(valuePos);
          valuePos += static_cast<std::uint32_t>(e.data.size());
          values += e.data;
        } else {
          out += e.data + std::string(4 - e.data.size(), '\0');
        }
      }
      out += u32(d.next >= 0 ? offsets[static_cast<std::size_t>(d.next)] : 0);
      out += values;
    }
    return out;
  }

  // A JPEG: SOI, APP0 (JFIF), APP1 "Exif\0\0" + the TIFF bytes, a baseline
  // frame header of the given size, EOI.
  std::string buildJpeg(int width = 64, int height = 48) const {
    const std::string tiff = build();
    std::string out = "\xFF\xD8";
    out += jpegSegment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    out += jpegSegment(0xE1, std::string("Exif\0\0", 6) + tiff);
    std::string sof = "\x08";
    sof += static_cast<char>(height >> 8);
    sof += static_cast<char>(height & 0xFF);
    sof += static_cast<char>(width >> 8);
    sof += static_cast<char>(width & 0xFF);
    sof += std::string("\x01\x01\x11\x00", 4);
    out += jpegSegment(0xC0, sof);
    out += "\xFF\xD9";
    return out;
  }

  static std::string jpegSegment(int marker, const std::string& payload) {
    const std::size_t len = payload.size() + 2;
    std::string s = "\xFF";
    s += static_cast<char>(marker);
    s += static_cast<char>((len >> 8) & 0xFF);
    s += static_cast<char>(len & 0xFF);
    return s + payload;
  }

  std::vector<TestDirectory> dirs;

 private:
  std::string bytes(std::uint32_t v, int n) const {
    std::string s(static_cast<std::size_t>(n), '\0');
    for (int k = 0; k < n; ++k) {
      const int shift = little_ ? 8 * k : 8 * (n - 1 - k);
      s[static_cast<std::size_t>(k)] = static_cast<char>((v >> shift) & 0xFF);
    }
    return s;
  }
  bool little_;
};

}  // namespace corv::desk::test
