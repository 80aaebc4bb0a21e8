// Form units: the layout values and the size and place settings of the windows
// are twips, 15 to a pixel at 96 dots per inch.
#pragma once

#include <cstdint>

namespace corv::desk {

inline constexpr int kTwipsPerPixel = 15;

// Twips to whole pixels, halves to even.
std::int32_t twipsToPixels(double twips);
inline int pixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

}  // namespace corv::desk
