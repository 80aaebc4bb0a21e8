#include "desk/metadata/cIFDEntry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "desk/services/conversions.h"
#include "desk/services/vberror.h"

namespace corv::desk {

int tiffTypeSize(std::int64_t type) {
  switch (type) {
    case tifftype::Byte: case tifftype::Ascii: case tifftype::SByte: case tifftype::Undefined: return 1;
    case tifftype::Short: case tifftype::SShort: return 2;
    case tifftype::Long: case tifftype::SLong: case tifftype::Float: return 4;
    case tifftype::Rational: case tifftype::SRational: case tifftype::Double: return 8;
    default: return 0;
  }
}

std::string ifdIdentifierName(std::int64_t identifier) {
  switch (identifier) {
    case kExifIFD: return "EXIF IFD";
    case kGpsIFD: return "GPS IFD";
    case kInteropIFD: return "Interop IFD";
    default: return {};
  }
}

std::uint64_t cIFDEntry::unsignedAt(std::size_t offset, int size) const {
  std::uint64_t v = 0;
  for (int k = 0; k < size; ++k) {
    const std::uint64_t b = static_cast<unsigned char>(Data[offset + static_cast<std::size_t>(k)]);
    if (ByteOrdering == 1) v |= b << (8 * k);
    else v = (v << 8) | b;
  }
  return v;
}

double cIFDEntry::numericValue(std::int64_t index) const {
  const int size = tiffTypeSize(DataType);
  if (size == 0 || DataType == tifftype::Ascii || index < 0) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t at = static_cast<std::size_t>(index) * static_cast<std::size_t>(size);
  if (at + static_cast<std::size_t>(size) > Data.size()) return std::numeric_limits<double>::quiet_NaN();
  switch (DataType) {
    case tifftype::Byte: case tifftype::Undefined: case tifftype::Short: case tifftype::Long:
      return static_cast<double>(unsignedAt(at, size));
    case tifftype::SByte: return static_cast<std::int8_t>(unsignedAt(at, 1));
    case tifftype::SShort: return static_cast<std::int16_t>(unsignedAt(at, 2));
    case tifftype::SLong: return static_cast<std::int32_t>(unsignedAt(at, 4));
    case tifftype::Rational: {
      const double num = static_cast<double>(unsignedAt(at, 4));
      const double den = static_cast<double>(unsignedAt(at + 4, 4));
      return den == 0 ? 0.0 : num / den;
    }
    case tifftype::SRational: {
      const double num = static_cast<std::int32_t>(unsignedAt(at, 4));
      const double den = static_cast<std::int32_t>(unsignedAt(at + 4, 4));
      return den == 0 ? 0.0 : num / den;
    }
    case tifftype::Float: return std::bit_cast<float>(static_cast<std::uint32_t>(unsignedAt(at, 4)));
    case tifftype::Double: return std::bit_cast<double>(unsignedAt(at, 8));
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

bool cIFDEntry::hasZeroDenominator(std::int64_t n) const {
  if (DataType != tifftype::Rational && DataType != tifftype::SRational) return false;
  const std::int64_t count = std::min({n, ComponentCount, static_cast<std::int64_t>(Data.size() / 8)});
  for (std::int64_t i = 0; i < count; ++i)
    if (unsignedAt(static_cast<std::size_t>(i) * 8 + 4, 4) == 0) return true;
  return false;
}

std::vector<std::string> cIFDEntry::decodeEntryValues(std::int64_t& n) const {
  if (DataType == tifftype::Ascii) return {Data};
  if (n > ComponentCount) n = ComponentCount;
  std::vector<std::string> out;
  if (n <= 0) return out;
  const int size = tiffTypeSize(DataType);
  // A type without a size holds no bytes: its value is one empty text, however
  // large the count the file gives. Other types decode what Data holds.
  if (size == 0) return {std::string()};
  const std::int64_t available = static_cast<std::int64_t>(Data.size() / static_cast<std::size_t>(size));
  const std::int64_t count = std::min(n, available);
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
    switch (DataType) {
      case tifftype::Byte: case tifftype::Undefined: case tifftype::Short: case tifftype::Long:
        out.push_back(std::to_string(unsignedAt(at, size)));
        break;
      case tifftype::SByte: case tifftype::SShort: case tifftype::SLong:
        out.push_back(std::to_string(static_cast<std::int64_t>(numericValue(i))));
        break;
      case tifftype::Rational: case tifftype::SRational: {
        if (evaluateRationalValues) {
          out.push_back(vbText(numericValue(i)));
        } else if (DataType == tifftype::Rational) {
          out.push_back(std::to_string(unsignedAt(at, 4)) + "/" + std::to_string(unsignedAt(at + 4, 4)));
        } else {
          out.push_back(std::to_string(static_cast<std::int32_t>(unsignedAt(at, 4))) + "/" +
                        std::to_string(static_cast<std::int32_t>(unsignedAt(at + 4, 4))));
        }
        break;
      }
      case tifftype::Float: {
        const double v = numericValue(i);
        out.push_back(std::isfinite(v) ? vbTextSingle(static_cast<float>(v)) : std::string());
        break;
      }
      case tifftype::Double: {
        const double v = numericValue(i);
        out.push_back(std::isfinite(v) ? vbText(v) : std::string());
        break;
      }
      default:
        out.emplace_back();
    }
  }
  return out;
}

std::string cIFDEntry::formattedString() const {
  if (TagNumber == 2 || TagNumber == 4 || TagNumber == 7) {
    // GPS degrees, minutes and seconds, or hours, minutes and seconds. A time
    // needs all three numbers; degrees may come alone (47.5) or with minutes
    // (47 30), the missing parts 0, as exiftool reads them.
    const std::int64_t n = ComponentCount;
    if (DataType == tifftype::Ascii || tiffTypeSize(DataType) == 0 || n < (TagNumber == 7 ? 3 : 1))
      throw VbError(vberr::SubscriptOutOfRange);
    double parts[3] = {0, 0, 0};
    for (std::int64_t i = 0; i < std::min<std::int64_t>(n, 3); ++i) parts[i] = numericValue(i);
    if (TagNumber != 7) return vbText(parts[0] + parts[1] / 60.0 + parts[2] / 3600.0);
    std::string out;
    for (int i = 0; i < 3; ++i) {
      std::string part = formatFixed(parts[i], 0, 0);
      if (part.size() < 2) part.insert(0, 2 - part.size(), '0');
      if (i) out += ":";
      out += part;
    }
    return out;
  }
  std::int64_t n = 1;
  const std::vector<std::string> values = decodeEntryValues(n);
  return values.empty() ? std::string() : values.front();
}

}  // namespace corv::desk
