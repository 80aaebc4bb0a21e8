/*
 * Turns binary PPM bytes into an Image and back, with rounding between sample depths. readPpm runs
 * a small cursor over the header, taking width, height and maximum value in file order, and checks
 * the pixel bytes against the size before it allocates. Both allocate and the reader report
 * failure by exception, while writePpm returns false. The bits field decides which of the two
 * sample vectors is filled, so code that uses an Image tests it first.
 */
#include "tools/corvconv/picture.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace corv::conv {

void allocate(Image& img, std::size_t width, std::size_t height, int bits) {
  // Dividing instead of multiplying keeps the test free of overflow: with height 3, widths up to
  // 357913941 pass. The throw comes before any change to img.
  if (width == 0 || height == 0 || width > kMaxPixels / height) throw std::runtime_error("unsupported image size");
  img.width = width;
  img.height = height;
  img.bits = bits;
  // Both vectors are emptied so that a reused Image can't keep samples of its former depth.
  img.rgb.clear();
  img.rgb16.clear();
  if (bits == 16) img.rgb16.assign(width * height * 3, 0);
  else img.rgb.assign(width * height * 3, 0);
}

Image to8Bits(const Image& img) {
  if (img.bits != 16) return img;
  Image out;
  allocate(out, img.width, img.height, 8);
  // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, 129 gives 65662 /
  // 65535 = 1, and 65535 gives 255.
  for (std::size_t i = 0; i < img.rgb16.size(); ++i)
    out.rgb[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(img.rgb16[i]) * 255 + 32767) / 65535);
  return out;
}

namespace {

[[noreturn]] void damaged(const std::string& what) { throw std::runtime_error("PPM: " + what); }

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the header's values one after another.
class HeaderReader {
 public:
  // Keeps the pointer without copying, so the bytes must outlive the reader.
  HeaderReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Blanks and comments, then a decimal number no larger than limit.
  std::uint32_t number(const char* name, std::uint32_t limit) {
    skipBlanksAndComments();
    if (at_ >= size_) damaged(std::string("the file ends before its ") + name);
    if (data_[at_] < '0' || data_[at_] > '9') damaged(std::string("the ") + name + " is not a number");
    std::uint64_t value = 0;
    while (at_ < size_ && data_[at_] >= '0' && data_[at_] <= '9') {
      value = value * 10 + (data_[at_++] - '0');
      // Tested after each digit, so value stays small enough for the next step however many digits
      // follow.
      if (value > limit) damaged(std::string("the ") + name + " is too large (at most " + std::to_string(limit) + ")");
    }
    return static_cast<std::uint32_t>(value);
  }

  // The one blank (or a comment with its line end) between the maximum value
  // and the pixels; where the pixels begin.
  std::size_t pixelStart() {
    if (at_ >= size_) damaged("the file ends in its header");
    if (data_[at_] == '#') {
      skipComment();
      if (at_ >= size_) damaged("the file ends in its header");
    } else if (!isBlank(data_[at_])) {
      damaged("the maximum value is not followed by a blank");
    }
    // Steps over exactly one byte, since a first sample of 10 or 32 would look like another blank.
    return at_ + 1;
  }

 private:
  void skipComment() {
    while (at_ < size_ && data_[at_] != '\n' && data_[at_] != '\r') ++at_;
  }
  void skipBlanksAndComments() {
    while (at_ < size_) {
      // The comment's line end is left in place and taken as a blank on the next turn.
      if (data_[at_] == '#') skipComment();
      else if (isBlank(data_[at_])) ++at_;
      else break;
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  // Relies on readPpm having checked the first two bytes.
  std::size_t at_ = 2;  // after "P6"
};

}  // namespace

Image readPpm(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || data[0] != 'P' || data[1] != '6') damaged("not a binary PPM file (it does not begin with \"P6\")");
  if (size < 3 || (!isBlank(data[2]) && data[2] != '#')) damaged("\"P6\" is not followed by a blank");
  // Each side at most a billion: their product and the byte count fit 64 bits.
  HeaderReader header(data, size);
  const std::uint32_t width = header.number("width", 999999999);
  const std::uint32_t height = header.number("height", 999999999);
  const std::uint32_t maxval = header.number("maximum value", 65535);
  if (width == 0 || height == 0) damaged("the image is empty (" + std::to_string(width) + " x " + std::to_string(height) + ")");
  if (maxval == 0) damaged("the maximum value is 0");
  const std::size_t start = header.pixelStart();

  const std::uint64_t bytesPerSample = maxval < 256 ? 1 : 2;
  const std::uint64_t samples = std::uint64_t{width} * height * 3;
  const std::uint64_t available = size - std::min<std::size_t>(start, size);
  // Comes before allocate, so a short file with huge dimensions costs no memory. Bytes after the
  // last sample are ignored.
  if (samples * bytesPerSample > available)
    damaged("the file is truncated: " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
            std::to_string(samples * bytesPerSample) + " bytes, it holds " + std::to_string(available));

  Image img;
  const int bits = maxval < 256 ? 8 : 16;
  allocate(img, width, height, bits);
  const std::uint8_t* p = data + start;
  const std::uint32_t full = bits == 8 ? 255 : 65535;
  for (std::size_t i = 0; i < samples; ++i) {
    std::uint32_t v = bytesPerSample == 1 ? p[i] : (std::uint32_t{p[2 * i]} << 8 | p[2 * i + 1]);
    // Tested before scaling, which keeps the result within full and the 32-bit product below from
    // overflowing.
    if (v > maxval)
      damaged("a sample (" + std::to_string(v) + ") is above the maximum value " + std::to_string(maxval));
    // Rounds to nearest: with maximum 100, sample 50 becomes (12750 + 50) / 100 = 128.
    if (maxval != full) v = (v * full + maxval / 2) / maxval;
    if (bits == 8) img.rgb[i] = static_cast<std::uint8_t>(v);
    else img.rgb16[i] = static_cast<std::uint16_t>(v);
  }
  return img;
}

// Expects the vector chosen by bits to hold width * height * 3 samples. The file is neither
// flushed nor closed here.
bool writePpm(const Image& img, std::FILE* file) {
  const bool wide = img.bits == 16;
  const std::string head = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n" +
                           (wide ? "65535" : "255") + "\n";
  if (std::fwrite(head.data(), 1, head.size(), file) != head.size()) return false;
  if (!wide) {
    for (std::size_t y = 0; y < img.height; ++y) {
      const std::size_t n = img.width * 3;
      if (std::fwrite(img.rgb.data() + y * n, 1, n, file) != n) return false;
    }
    return true;
  }
  // One row, six bytes a pixel, reused so the whole picture isn't copied.
  std::vector<std::uint8_t> row(img.width * 6);
  for (std::size_t y = 0; y < img.height; ++y) {
    const std::uint16_t* s = img.rgb16.data() + y * img.width * 3;
    for (std::size_t i = 0; i < img.width * 3; ++i) {
      // High byte first whatever the machine's byte order: 258 is written as 1, 2.
      row[2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
      row[2 * i + 1] = static_cast<std::uint8_t>(s[i] & 0xFF);
    }
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return false;
  }
  return true;
}

}  // namespace corv::conv
