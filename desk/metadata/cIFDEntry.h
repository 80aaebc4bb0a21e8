// One entry of a TIFF/EXIF image file directory: its tag, type, count and raw
// value bytes, and the value as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corv::desk {

// TIFF type codes.
namespace tifftype {
inline constexpr int Byte = 1;
inline constexpr int Ascii = 2;
inline constexpr int Short = 3;
inline constexpr int Long = 4;
inline constexpr int Rational = 5;
inline constexpr int SByte = 6;
inline constexpr int Undefined = 7;
inline constexpr int SShort = 8;
inline constexpr int SLong = 9;
inline constexpr int SRational = 10;
inline constexpr int Float = 11;
inline constexpr int Double = 12;
}  // namespace tifftype

// Directory identifiers of the sub-directories (the main chain counts 0, 1, ...).
inline constexpr std::int32_t kExifIFD = 34665;
inline constexpr std::int32_t kGpsIFD = 34853;
inline constexpr std::int32_t kInteropIFD = 40965;

// Bytes per value of a TIFF type; 0 for an unknown type.
int tiffTypeSize(std::int64_t type);
// "EXIF IFD", "GPS IFD", "Interop IFD", or empty.
std::string ifdIdentifierName(std::int64_t identifier);

class cIFDEntry {
 public:
  std::int32_t TagNumber = 0;
  std::int32_t DataType = 0;
  std::int64_t ComponentCount = 0;
  std::string Data;                 // the value's bytes in file order
  std::int32_t ByteOrdering = 0;    // 1 little-endian, 0 big-endian
  std::int32_t IFDIdentifier = 0;
  bool evaluateRationalValues = false;

  // One display value: degrees for GPS latitude and longitude (tags 2, 4),
  // "hh:mm:ss" for the GPS time stamp (tag 7), else the first value.
  std::string formattedString() const;
  // The first n values (n lowered to ComponentCount); ASCII is one text, the
  // whole Data with its terminating zero.
  std::vector<std::string> decodeEntryValues(std::int64_t& n) const;
  // The i-th value (0-based) as a number; NaN for types without numbers.
  double numericValue(std::int64_t index) const;
  // Whether one of the first n values is a rational with a zero denominator,
  // which is no number at all (numericValue gives it as 0).
  bool hasZeroDenominator(std::int64_t n) const;

 private:
  std::uint64_t unsignedAt(std::size_t offset, int size) const;
};

}  // namespace corv::desk
