/*
 * Writes a Photoshop document, PSD or PSB, in one of two shapes. The layered one takes its layers
 * from the TIFF file of each image and carries a plain grey composite; the single one has no
 * layers and takes its composite from the finished canvas. Both open the output, write the header
 * and the sections in file order, and close it, which puts the new version in place. Sizes known
 * only after compression are written as placeholders and patched by seeking back. Errors end the
 * run on the spot, so the helpers return no status.
 */
#include "engine/photoshop.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/canvas.h"
#include "engine/deflate.h"
#include "engine/fatal.h"
#include "engine/outputs.h"
#include "shared/console.h"
#include "shared/memory.h"

namespace corv::engine {
namespace {
constexpr const char* kModuleName = "photoshop";
constexpr unsigned char kCompositeGrey = 112;

// Shifts give big-endian order on any host. Bits above the low 16 are dropped, so the channel id
// -1 is stored as FF FF.
void put16(std::FILE* file, std::uint32_t value) {
  const unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  writeBytes(file, b, 2);
}
void put32(std::FILE* file, std::uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  writeBytes(file, b, 4);
}
void put64(std::FILE* file, std::uint64_t value) {
  put32(file, static_cast<std::uint32_t>(value >> 32));
  put32(file, static_cast<std::uint32_t>(value));
}

// A length field: 4 bytes in PSD, 8 in PSB. A PSD length that does not fit
// would make the file unreadable, so it ends the run instead.
void putLength(std::FILE* file, bool psb, std::uint64_t value, const std::string& path) {
  if (psb) {
    put64(file, value);
  } else {
    if (value > 0xffffffffull)
      CORV_FATAL(kExitOutput, "%s is too large for a PSD file (a length of %llu bytes); use PSB", path.c_str(),
                 static_cast<unsigned long long>(value));
    put32(file, static_cast<std::uint32_t>(value));
  }
}

std::int64_t tell(std::FILE* file) {
  const std::int64_t position = ftello(file);
  if (position < 0) CORV_FATAL(kExitIo, "Could not write to file. errno: %d\n", errno);
  return position;
}

void seekTo(std::FILE* file, std::int64_t position) {
  if (fseeko(file, position, SEEK_SET) != 0) CORV_FATAL(kExitIo, "Could not write to file. errno: %d\n", errno);
}

// The document is written as a new version beside its name (engine/outputs.h)
// through a stdio stream on a duplicate of that file's descriptor.
struct Output {
  std::FILE* file = nullptr;
  int fd = -1;
};

// The message is a printf format that must hold exactly one %s, for the path.
Output openOutput(const std::string& path, const char* message) {
  Output out;
  out.file = openOutputStream(path, out.fd);
  if (!out.file) {
    std::printf("%s\n", std::strerror(errno));
    CORV_FATAL(kExitOutput, message, path.c_str());
  }
  // The stream uses this buffer until it is closed, so it must outlive this function. There is one
  // per thread, so a thread may have only one output open at a time.
  static thread_local std::vector<char> buffer;
  buffer.resize(1 << 20);
  // setvbuf has to come before the first write to the stream.
  std::setvbuf(out.file, buffer.data(), _IOFBF, buffer.size());
  return out;
}

// The error code is the returned one, not errno, which later calls may have changed.
void closeOutput(Output& out, const std::string& path) {
  const int error = closeOutputStream(out.file, path, out.fd);
  out.file = nullptr;
  if (error) CORV_FATAL(kExitIo, "Could not write to file. errno: %d\n", error);
}

// Cuts at the last separator of either kind, so Windows and Unix paths in a script both work.
std::string baseFileName(const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Picks one channel out of interleaved pixels: with 4 channels, channel 2 reads samples 2, 6, 10
// and so on. Samples are moved unchanged, and both buffers must be aligned for T.
template <typename T>
void copyChannel(unsigned char* out, const unsigned char* layer, std::uint64_t count, int channels, int channel) {
  const T* source = reinterpret_cast<const T*>(layer) + channel;
  T* target = reinterpret_cast<T*>(out);
  for (std::uint64_t i = 0; i < count; ++i) target[i] = source[i * channels];
}

// One channel of a layer, converted to the output sample size, in native order.
unsigned char* gatherChannel(const imagefile::Pixels& layer, int channel, int outBytes, std::uint64_t& bytes) {
  const std::uint64_t count = static_cast<std::uint64_t>(layer.width) * static_cast<std::uint64_t>(layer.height);
  const int bps = layer.bytesPerSample;
  // Samples are converted in place, so the buffer must hold the wider of the two sizes.
  const int wider = std::max(bps, outBytes);
  auto* data = static_cast<unsigned char*>(allocAligned(count * wider + 8));
  switch (bps) {  // pixel buffers are 16-byte aligned, so typed access is safe
    case 1: copyChannel<std::uint8_t>(data, layer.data, count, layer.channels, channel); break;
    case 2: copyChannel<std::uint16_t>(data, layer.data, count, layer.channels, channel); break;
    default: copyChannel<std::uint32_t>(data, layer.data, count, layer.channels, channel); break;
  }
  convertSamples(data, count, bps, outBytes);
  bytes = count * outBytes;
  // The caller owns the buffer and releases it with freeAligned.
  return data;
}

// Swaps without asking for the host's order, so it expects little-endian samples. It must run
// after convertSamples and differenceRows, which work on native values. Single-byte samples stay
// as they are.
void toBigEndian(unsigned char* data, std::uint64_t bytes, int sampleBytes) {
  if (sampleBytes == 2) {
    for (std::uint64_t i = 0; i + 1 < bytes; i += 2) std::swap(data[i], data[i + 1]);
  } else if (sampleBytes == 4) {
    for (std::uint64_t i = 0; i + 3 < bytes; i += 4) {
      std::swap(data[i], data[i + 3]);
      std::swap(data[i + 1], data[i + 2]);
    }
  }
}

// Replaces each sample by its difference from the left neighbour, restarting on every row, whose
// first sample is kept. Differences wrap around: the bytes 10, 13, 11 become 10, 3, 254.
template <typename T>
void differenceRows(unsigned char* data, std::uint64_t width, std::uint64_t height) {
  for (std::uint64_t row = 0; row < height; ++row) {
    unsigned char* base = data + row * width * sizeof(T);
    // Going from right to left keeps the left neighbour unchanged until it has been used. Rows of
    // width 0 or 1 are left alone.
    for (std::uint64_t x = width; x-- > 1;) {
      T current, previous;
      std::memcpy(&current, base + x * sizeof(T), sizeof(T));
      std::memcpy(&previous, base + (x - 1) * sizeof(T), sizeof(T));
      const T difference = static_cast<T>(current - previous);
      std::memcpy(base + x * sizeof(T), &difference, sizeof(T));
    }
  }
}

// The rows of all three channels are identical, so one row is built and written 3 * height times.
// The 64-bit counter keeps that product from overflowing.
void writeGreyComposite(std::FILE* file, const Project& project, bool psb, int outBytes) {
  const std::int32_t width = project.output.width;
  const std::int32_t height = project.output.height;
  if (outBytes == 1) {
    put16(file, 1);  // RLE
    const std::string row = packedConstantRow(width, kCompositeGrey);
    // The byte counts of all rows come before the first row's data, as 2 bytes each in PSD and 4
    // in PSB.
    for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(height); ++i) {
      if (psb) put32(file, static_cast<std::uint32_t>(row.size()));
      else put16(file, static_cast<std::uint32_t>(row.size()));
    }
    for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(height); ++i) writeBytes(file, row.data(), row.size());
  } else {
    put16(file, 0);
    // Filling by bytes gives 16-bit samples of 0x7070 = 28784, which is 112 * 257 and so the same
    // shade as 112 in 8 bits.
    const std::vector<unsigned char> row(static_cast<std::size_t>(std::max(width, 0)) * outBytes, kCompositeGrey);
    for (std::int64_t i = 0; i < 3 * static_cast<std::int64_t>(height); ++i) writeBytes(file, row.data(), row.size());
  }
}

// The output depth: the output bytes per sample when it is 1 or 2, else the
// deepest source image.
int outputBytes(Project& project) {
  const int largest = readAllImageInfo(project);
  const int bytes = project.output.bytesPerSample;
  // Any other setting falls back to the sources: a requested 4 with sources of at most 2 bytes
  // gives 2.
  return bytes == 1 || bytes == 2 ? bytes : largest;
}

// The document stores whole channels one after another, while the canvas interleaves them. The
// canvas is therefore read three times, once per channel, which keeps memory down to two row
// buffers.
void writeCompositeFromCanvas(std::FILE* file, Project& project, CanvasFile& canvas, int outBytes) {
  readCanvasHeader(canvas);
  // The header already carries the project's size, so a canvas of another size would put every
  // later row in the wrong place.
  if (canvas.width != project.output.width || canvas.height != project.output.height)
    CORV_FATAL(kExitGeneric, "Cannot convert data file to Photoshop file: %s", project.outputName.c_str());
  put16(file, 0);
  const std::uint64_t rowBytes = canvasRowBytes(canvas);
  const std::uint64_t width = static_cast<std::uint64_t>(canvas.width);
  const int inBytes = canvas.bytesPerSample;
  auto* row = static_cast<unsigned char*>(allocAligned(rowBytes + 8));
  auto* plane = static_cast<unsigned char*>(allocAligned(width * std::max(inBytes, outBytes) + 8));
  for (int channel = 0; channel < 3; ++channel) {
    if (fseeko(canvas.file, kCanvasHeaderBytes, SEEK_SET) != 0)
      CORV_FATAL(kExitIo, "Read error in %s", canvas.path.c_str());
    for (std::int32_t y = 0; y < canvas.height; ++y) {
      // A short read leaves the rest of the row at zero; ferror below tells a failed read from the
      // end of the file.
      std::memset(row, 0, rowBytes);
      (void)std::fread(row, 1, rowBytes, canvas.file);  // past the end: black
      if (std::ferror(canvas.file)) CORV_FATAL(kExitIo, "Read error in %s", canvas.path.c_str());
      // Channels after the third are skipped.
      for (std::uint64_t x = 0; x < width; ++x)
        std::memcpy(plane + x * inBytes, row + (x * canvas.channels + channel) * inBytes, inBytes);
      convertSamples(plane, width, inBytes, outBytes);
      toBigEndian(plane, width * outBytes, outBytes);
      writeBytes(file, plane, width * outBytes);
    }
  }
  freeAligned(plane);
  freeAligned(row);
}

}  // namespace

// The stream is buffered, so a full disk may show up only in a later write or at closing. ferror
// also catches a failure left over from an earlier call.
void writeBytes(std::FILE* file, const void* data, std::size_t length) {
  if (length == 0) return;
  if (std::fwrite(data, 1, length, file) != length || std::ferror(file))
    CORV_FATAL(kExitIo, "Could not write to file. errno: %d\n", errno);
}

bool isPsbFormat(std::int32_t format) {
  return format == kFormatPsb || format == kFormatPsbMask || format == kFormatPsbNoMask;
}
// kFormatPsb is not among these: it is a PSB without layers.
bool isLayeredPsdFormat(std::int32_t format) {
  return format == kFormatPsdMask || format == kFormatPsdNoMask || format == kFormatPsbMask ||
         format == kFormatPsbNoMask;
}
bool hasMaskChannel(std::int32_t format) { return format == kFormatPsdMask || format == kFormatPsbMask; }

// Writes the fixed 26 bytes that open the document; version 2 marks PSB, and height comes before
// width. The channel count of 3 describes the composite, while layers list their own channels.
void writePsdHeader(std::FILE* file, bool psb, std::int32_t width, std::int32_t height, int depth) {
  writeBytes(file, "8BPS", 4);
  put16(file, psb ? 2 : 1);
  const unsigned char reserved[6] = {};
  writeBytes(file, reserved, 6);
  put16(file, 3);
  put32(file, static_cast<std::uint32_t>(height));
  put32(file, static_cast<std::uint32_t>(width));
  put16(file, static_cast<std::uint32_t>(depth));
  put16(file, 3);  // RGB
}

// The width depends on the field, not just on the file: the colour mode and image resource lengths
// take 4 bytes even in PSB, so callers pass false for them.
void writeZeroLength(std::FILE* file, bool psb) {
  if (psb) put64(file, 0);
  else put32(file, 0);
}

// Packs a row of one value as PackBits, in pieces of at most 128 pixels. A width of 300 gives runs
// of 128, 128 and 44, stored as 81 v 81 v D5 v in hex. A width of 0 or less gives an empty string.
std::string packedConstantRow(std::int32_t width, unsigned char value) {
  std::string row;
  for (std::int32_t left = width; left > 0;) {
    const int n = std::min(left, 128);
    // A run is stored as 1 - n and the value. One or two leftover pixels become a literal, n - 1
    // followed by the pixels, so width 130 ends in 01 v v.
    if (n > 2) {
      row += static_cast<char>(static_cast<unsigned char>(1 - n));
      row += static_cast<char>(value);
    } else {
      row += static_cast<char>(n - 1);
      row.append(static_cast<std::size_t>(n), static_cast<char>(value));
    }
    left -= n;
  }
  return row;
}

// Notes a change of depth in the layer's name: "a/img.tif" with 2-byte samples in a 1-byte
// document becomes "img.tif (16->8)".
std::string psdLayerName(const std::string& fileName, int sourceBytesPerSample, int outBytesPerSample) {
  std::string name = baseFileName(fileName);
  if (sourceBytesPerSample != outBytesPerSample) name += sourceBytesPerSample > 1 ? " (16->8)" : " (8->16)";
  return name;
}

// Returns the compression code stored ahead of the channel data: 2 is plain ZIP, 3 is ZIP over row
// differences. writeChannelZip must prepare the data to match.
int psdZipCode(std::int32_t compression, int outBytesPerSample) {
  if (compression == kCompressionDeflate) return 2;
  // Photoshop predicts 32-bit samples differently; float data goes without.
  return outBytesPerSample == 4 ? 2 : 3;
}

void writeChannelRaw(std::FILE* file, const imagefile::Pixels& layer, int channel, int outBytes) {
  put16(file, 0);
  // Row by row through one small buffer: large layers cost no fresh pages.
  const std::uint64_t width = static_cast<std::uint64_t>(layer.width);
  const int bps = layer.bytesPerSample;
  auto* row = static_cast<unsigned char*>(allocAligned(width * std::max(bps, outBytes) + 8));
  // Source rows are interleaved, so the stride covers all channels at the source depth.
  const std::uint64_t rowStride = width * layer.channels * bps;
  for (std::int32_t y = 0; y < layer.height; ++y) {
    const unsigned char* source = layer.data + rowStride * static_cast<std::uint64_t>(y);
    switch (bps) {
      case 1: copyChannel<std::uint8_t>(row, source, width, layer.channels, channel); break;
      case 2: copyChannel<std::uint16_t>(row, source, width, layer.channels, channel); break;
      default: copyChannel<std::uint32_t>(row, source, width, layer.channels, channel); break;
    }
    // Conversion needs native values, so the byte swap comes after it.
    convertSamples(row, width, bps, outBytes);
    toBigEndian(row, width * outBytes, outBytes);
    writeBytes(file, row, width * outBytes);
  }
  freeAligned(row);
}

void writeChannelZip(std::FILE* file, const imagefile::Pixels& layer, int channel, int outBytes, int code,
                     int level) {
  put16(file, static_cast<std::uint32_t>(code));
  std::uint64_t bytes = 0;
  unsigned char* data = gatherChannel(layer, channel, outBytes, bytes);
  // The differences are taken on native numbers. After the swap, subtraction would carry between
  // the wrong bytes and readers could not undo it.
  if (code == 3) {
    const std::uint64_t width = static_cast<std::uint64_t>(layer.width);
    const std::uint64_t height = static_cast<std::uint64_t>(layer.height);
    if (outBytes == 1) differenceRows<std::uint8_t>(data, width, height);
    else if (outBytes == 2) differenceRows<std::uint16_t>(data, width, height);
  }
  toBigEndian(data, bytes, outBytes);
  const int result = deflateToFile(data, bytes, file, level);
  freeAligned(data);
  if (result != 0) CORV_FATAL(kExitIo, "Could not write to file. errno: %d\n", errno);
}

// Works in two passes, because the format puts the records of all layers before any pixel data.
// The first pass only probes the TIFFs for their sizes and writes the records with provisional
// lengths. The second decodes one layer at a time, writes its channels and patches the lengths.
void writeLayeredPsd(Project& project) {
  const bool psb = isPsbFormat(project.output.format);
  const bool mask = hasMaskChannel(project.output.format);
  const int outBytes = outputBytes(project);
  const int depth = 8 * outBytes;
  const std::string& path = project.outputName;
  Output output = openOutput(path, "Cannot output file: %s");
  std::FILE* file = output.file;
  writePsdHeader(file, psb, project.output.width, project.output.height, depth);
  printLine("Writing %s (%d)", path.c_str(), depth);
  writeZeroLength(file, false);  // colour mode data
  writeZeroLength(file, false);  // image resources

  // Layer and mask information.
  const std::int64_t sectionStart = tell(file);
  writeZeroLength(file, psb);
  writeZeroLength(file, psb);
  const std::int32_t count = project.imageCount();
  put16(file, static_cast<std::uint32_t>(count));
  const int channels = mask ? 5 : 4;
  // A channel entry is a 2-byte id and a length of 4 bytes in PSD or 8 in PSB.
  const int entryBytes = psb ? 10 : 6;
  std::vector<std::int64_t> entries(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const ImageParams& image = project.images[static_cast<std::size_t>(i)];
    imagefile::TiffLayout layout;
    const imagefile::Result result = imagefile::probeTiff(image.outputPath, layout);
    if (!result.ok()) CORV_FATAL(kExitInput, "Error reading TIFF file: %s (%s)", image.outputPath.c_str(), result.message.c_str());
    // An image without a visible box has no usable position, so its layer goes to the top left
    // corner.
    const bool empty = image.boxWidth <= 0 || image.boxHeight <= 0;
    const std::int32_t top = empty ? 0 : image.boxY0;
    const std::int32_t left = empty ? 0 : image.boxX0;
    // The size comes from the TIFF rather than from the box, so the rectangle matches the pixels
    // decoded later. Bottom and right are exclusive.
    const std::int32_t bottom = top + layout.height;
    const std::int32_t right = left + layout.width;
    put32(file, static_cast<std::uint32_t>(top));
    put32(file, static_cast<std::uint32_t>(left));
    put32(file, static_cast<std::uint32_t>(bottom));
    put32(file, static_cast<std::uint32_t>(right));
    put16(file, static_cast<std::uint32_t>(channels));
    // The second pass finds this layer's channel entries from here.
    entries[static_cast<std::size_t>(i)] = tell(file);
    // The raw size plus the 2-byte compression code stands in until the channel is written. In
    // PSD, putLength ends the run here if even this figure does not fit.
    const std::uint64_t initial = static_cast<std::uint64_t>(outBytes) * static_cast<std::uint64_t>(layout.width) *
                                      static_cast<std::uint64_t>(layout.height) + 2;
    // Ids 0 to 2 are red, green and blue, -1 is transparency and -2 the user mask.
    static const std::int16_t kIds[5] = {0, 1, 2, -1, -2};
    for (int k = 0; k < channels; ++k) {
      put16(file, static_cast<std::uint16_t>(kIds[k]));
      putLength(file, psb, initial, path);
    }
    writeBytes(file, "8BIMnorm", 8);
    const unsigned char blend[4] = {255, 0, 0, 0};  // opacity, clipping, flags, filler
    writeBytes(file, blend, 4);
    std::string name = psdLayerName(image.fileName, image.bytesPerSample, outBytes);
    // The name is stored behind a single length byte, which counts to 255 at most.
    if (name.size() > 255) name.resize(255);
    // Fills length byte, name and padding up to a multiple of 4. The result is 1 to 4, never 0: a
    // 7-character name takes 4 more bytes, an 8-character one takes 3.
    const std::uint32_t pad = 4 - ((static_cast<std::uint32_t>(name.size()) + 1) % 4);
    // A user-mask channel needs its layer mask record, or readers misplace it.
    const std::uint32_t maskRecord = mask ? 20 : 0;
    // The 9 covers the mask length field (4), the blending range length (4) and the name's length
    // byte (1). A 7-character name gives 7 + 4 + 9 = 20, or 40 with a mask record.
    put32(file, static_cast<std::uint32_t>(name.size()) + pad + 9 + maskRecord);
    put32(file, maskRecord);
    // The mask covers the same rectangle as its layer, since its pixels are the layer's alpha.
    if (mask) {
      put32(file, static_cast<std::uint32_t>(top));
      put32(file, static_cast<std::uint32_t>(left));
      put32(file, static_cast<std::uint32_t>(bottom));
      put32(file, static_cast<std::uint32_t>(right));
      const unsigned char tail[4] = {0, 0, 0, 0};  // default colour, flags, padding
      writeBytes(file, tail, 4);
    }
    put32(file, 0);  // blending ranges
    const unsigned char length = static_cast<unsigned char>(name.size());
    writeBytes(file, &length, 1);
    writeBytes(file, name.data(), name.size());
    const unsigned char zeros[4] = {};
    writeBytes(file, zeros, pad);
  }

  // Must follow the order of the records: channel data carries no layer number, so readers match
  // the two by position.
  for (std::int32_t i = 0; i < count; ++i) {
    const ImageParams& image = project.images[static_cast<std::size_t>(i)];
    imagefile::Pixels layer;
    const imagefile::Result result = imagefile::decodeTiff(image.outputPath, layer);
    // Channel index 3 is read below, so a layer without alpha cannot be used.
    if (!result.ok() || layer.channels != 4)
      CORV_FATAL(kExitInput, "Error reading TIFF file: %s", image.outputPath.c_str());
    printLine("[%d/%d] Adding %s, channel", i + 1, count, baseFileName(image.fileName).c_str());
    for (int k = 0; k < channels; ++k) {
      std::printf(" %d%s", k + 1, k == channels - 1 ? "\n" : "");
      std::fflush(stdout);
      const std::int64_t start = tell(file);
      // The fifth channel, the user mask, has no source of its own: min(k, 3) writes the alpha
      // channel a second time.
      if (project.output.compression != kCompressionNone)
        writeChannelZip(file, layer, std::min(k, 3), outBytes, psdZipCode(project.output.compression, outBytes),
                        project.output.quality);
      else
        writeChannelRaw(file, layer, std::min(k, 3), outBytes);
      std::uint64_t length = static_cast<std::uint64_t>(tell(file) - start);
      // Channel data is kept at an even length, and the padding byte is counted in the stored
      // length.
      if (length % 2) {
        const unsigned char zero = 0;
        writeBytes(file, &zero, 1);
        ++length;
      }
      const std::int64_t end = tell(file);
      // Skips k entries and the 2-byte id: in PSB, channel 2 has its length 22 bytes after the
      // first entry.
      seekTo(file, entries[static_cast<std::size_t>(i)] + static_cast<std::int64_t>(entryBytes) * k + 2);
      putLength(file, psb, length, path);
      // Without this return, the next channel would overwrite the records.
      seekTo(file, end);
    }
    // Released before the next layer is decoded, so one decoded layer at a time is held.
    freeAligned(layer.data);
  }
  put32(file, 0);  // global layer mask info
  std::int64_t total = tell(file) - sectionStart;
  if (total % 2) {
    const unsigned char zero = 0;
    writeBytes(file, &zero, 1);
    ++total;
  }
  const std::int64_t end = tell(file);
  seekTo(file, sectionStart);
  // total counts both length fields. The section length leaves out its own field; the layer info
  // length leaves out both fields and the 4 bytes of global mask info. For a PSD total of 1012 the
  // two are 1008 and 1000.
  putLength(file, psb, static_cast<std::uint64_t>(total - (psb ? 8 : 4)), path);
  putLength(file, psb, static_cast<std::uint64_t>(total - (psb ? 20 : 12)), path);
  // The composite follows the section, so writing must resume at the end.
  seekTo(file, end);

  writeGreyComposite(file, project, psb, outBytes);
  closeOutput(output, path);
}

// The header and the canvas must agree in size, which is checked once the composite begins. The
// canvas file must be open for reading and stays open here.
void writeSinglePsd(Project& project, CanvasFile& canvas) {
  const bool psb = isPsbFormat(project.output.format);
  const int outBytes = outputBytes(project);
  const int depth = 8 * outBytes;
  const std::string& path = project.outputName;
  Output output = openOutput(path, "Cannot open output file: %s");
  std::FILE* file = output.file;
  writePsdHeader(file, psb, project.output.width, project.output.height, depth);
  printLine("Writing %s (%d)", path.c_str(), depth);
  writeZeroLength(file, false);
  writeZeroLength(file, false);
  // This length has 8 bytes in PSB, unlike the two before it.
  writeZeroLength(file, psb);  // no layers
  writeCompositeFromCanvas(file, project, canvas, outBytes);
  closeOutput(output, path);
}

}  // namespace corv::engine
