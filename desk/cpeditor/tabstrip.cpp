/*
 * Models one page of image tabs and describes which images share control points. populate chooses
 * the page and builds the tabs, and imageForTabClick turns a click into the image number to pass
 * to populate next. The caption doubles as storage: the image number is read back from its leading
 * digits, and the shared marks are added at its end. Marks pile up unless clearSharedMarks runs
 * before the next addSharedMarks, which relies on the tab order that populate makes.
 */
#include "desk/cpeditor/tabstrip.h"

#include <algorithm>
#include <cctype>

#include "desk/project/cPTObject.h"
#include "desk/services/cFileChecker.h"
#include "desk/services/conversions.h"
#include "desk/services/textutil.h"

namespace corv::desk {

void TabStripModel::populate(std::int32_t index, std::int32_t imageCount, std::int32_t tabsPerPage,
                             const std::function<std::string(std::int32_t)>& captionFor) {
  // This also drops the selection, so the caller has to select a tab again. pageStart survives, as
  // the search below starts from it.
  clear();
  if (imageCount <= 0 || tabsPerPage <= 0) return;
  // Moves in whole pages from the old start until s < index <= s + tabsPerPage; index counts from
  // 1. From start 0 with 10 per page, index 12 gives s = 10, while index 10 stays at s = 0 because
  // it is the last image of the first page.
  std::int32_t s = pageStart;
  while (s >= index) s -= tabsPerPage;
  while (s + tabsPerPage < index) s += tabsPerPage;
  pageStart = s;
  const std::int32_t last = s + tabsPerPage < imageCount ? s + tabsPerPage : imageCount;
  for (std::int32_t n = s + 1; n <= last; ++n) {
    // "Prev" appears when the page does not begin with image 1, and "Next" when images follow it.
    // With 25 images, 10 per page and s = 10, the strip holds "Prev", Img11 to Img20 and "Next",
    // 12 tabs in all.
    if (n == s + 1 && n != 1) tabs.push_back({"Prev", "Prev"});
    tabs.push_back({"Img" + std::to_string(n), captionFor(n)});
    if (n == last && n != imageCount) tabs.push_back({"Next", "Next"});
  }
}

int TabStripModel::findKey(const std::string& key) const {
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (equalsNoCase(tabs[i].key, key)) return static_cast<int>(i);
  return -1;
}

// The digit test skips "Prev" and "Next", whose captions would otherwise read as number 0.
int TabStripModel::findImage(std::int32_t n) const {
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (captionStartsWithDigit(tabs[i].caption) && imageNumberFromCaption(tabs[i].caption) == n)
      return static_cast<int>(i);
  return -1;
}

// An unknown key leaves the present selection as it is.
bool TabStripModel::selectKey(const std::string& key) {
  const int i = findKey(key);
  if (i < 0) return false;
  selected = i;
  return true;
}

// tabs and selected are public and can change separately, so the index is checked here. The
// pointer goes into the vector and is valid only until the tabs are changed.
const ImageTab* TabStripModel::selectedTab() const {
  if (selected < 0 || selected >= static_cast<int>(tabs.size())) return nullptr;
  return &tabs[static_cast<std::size_t>(selected)];
}

std::int32_t TabStripModel::lastShown(std::int32_t imageCount, std::int32_t tabsPerPage) const {
  // The last page may be short: start 20 with 10 per page and 25 images gives 25, not 30.
  return std::min(pageStart + tabsPerPage, imageCount);
}

bool TabStripModel::holdsImage(std::int32_t n, std::int32_t imageCount, std::int32_t tabsPerPage) const {
  // pageStart itself belongs to the page before, so with start 10 image 10 is not held and image
  // 11 is.
  return !tabs.empty() && n > pageStart && n <= lastShown(imageCount, tabsPerPage);
}

std::string imageTabCaption(std::int32_t n, const std::string& fileName, bool showNames) {
  if (!showNames) return std::to_string(n);
  cFileChecker fc;
  return std::to_string(n) + ":" + fc.removeExtension(fc.ShortName(fileName));
}

bool captionStartsWithDigit(const std::string& caption) {
  // The cast is needed because isdigit is undefined for negative values, which a plain char can
  // have for non-ASCII letters.
  return !caption.empty() && std::isdigit(static_cast<unsigned char>(caption[0]));
}

// Reading stops at the first character that is not a digit, so "12:name" and "12* (3)" both give
// 12. The 64-bit sum is tested after every digit and cannot overflow itself; "2147483648" is one
// too large and gives 0.
std::int32_t imageNumberFromCaption(const std::string& caption) {
  std::int64_t n = 0;
  for (char c : caption) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(n);
}

// With start 10 and 10 per page, "Next" gives 21 and "Prev" gives 10. Passing either number to
// populate moves the strip by just one page. The keys are compared exactly here, unlike in
// findKey.
std::int32_t imageForTabClick(const ImageTab& tab, std::int32_t pageStart, std::int32_t tabsPerPage) {
  if (tab.key == "Next") return pageStart + tabsPerPage + 1;
  if (tab.key == "Prev") return pageStart;
  return imageNumberFromCaption(tab.caption);
}

std::vector<SharedImage> sharedImagesOf(const cPTObject& project, std::int32_t imageIndex) {
  KeyedCollection<std::int16_t> images;
  KeyedCollection<std::int32_t> counts;
  project.getCommonImages(static_cast<std::int16_t>(imageIndex), images, counts);
  std::vector<SharedImage> out;
  // The two collections count from 1 and are paired by position; the loop ends with the shorter
  // one.
  for (std::size_t i = 1; i <= images.count() && i <= counts.count(); ++i)
    out.push_back({images.item(i), counts.item(i)});
  // The entries are ordered by their number (texts prefixed with it as five
  // digits, equal ones keeping their order).
  std::stable_sort(out.begin(), out.end(), [](const SharedImage& a, const SharedImage& b) { return a.image < b.image; });
  return out;
}

std::string imageTabToolTip(const cPTObject& project, std::int32_t imageIndex,
                            const std::vector<SharedImage>& shared) {
  const auto fd = project.fileDataForIndex(imageIndex);
  // An index without file data gives an empty tooltip.
  if (!fd) return {};
  std::string text = "Img#" + std::to_string(imageIndex) + " (" + cFileChecker().ShortName(fd->name) + ", " +
                     std::to_string(fd->fileSize()) + "KB): " + "YPR=" + formatFixed(fd->yaw, 1, 1) + ", " +
                     formatFixed(fd->pitch, 1, 1) + ", " + formatFixed(fd->roll, 1, 1) + ".";
  if (shared.empty()) return text + "  Shares no control points with other images";
  // Images 3 and 7 with 5 and 2 shared points give "Shares 7 points with 2 images", followed by
  // one entry for each.
  std::int64_t total = 0;
  for (const SharedImage& s : shared) total += s.count;
  text += "  Shares " + std::to_string(total) + " points with " + std::to_string(shared.size()) + " images:  ";
  for (const SharedImage& s : shared) text += "Img#" + std::to_string(s.image) + " (" + std::to_string(s.count) + ")  ";
  return text;
}

// Removes one mark from each caption, so "3:a* (4)" becomes "3:a" again. Searching from the end
// spares an earlier star in the name itself.
void clearSharedMarks(TabStripModel& strip) {
  for (ImageTab& tab : strip.tabs) {
    const auto star = tab.caption.rfind('*');
    if (star != std::string::npos) tab.caption.erase(star);
  }
}

void addSharedMarks(TabStripModel& strip, const std::vector<SharedImage>& shared, std::int32_t imageCount,
                    std::int32_t tabsPerPage) {
  const std::int32_t t = strip.pageStart;
  const std::int32_t last = strip.lastShown(imageCount, tabsPerPage);
  for (const SharedImage& s : shared) {
    // Shared images on other pages have no tab here and are passed over. On the page starting at
    // 10, image 12 gets position 12 - 10 + 1 = 3, behind "Prev" and image 11; on the first page
    // image 3 is simply at position 3.
    if (s.image <= t || s.image > last) continue;
    // 1-based position: the "Prev" tab takes the first place on a later page.
    const std::int32_t position = t > 0 ? s.image - t + 1 : s.image - t;
    // Guards against a strip with fewer tabs than the page numbers suggest, such as one that was
    // cleared.
    if (position < 1 || position > static_cast<std::int32_t>(strip.tabs.size())) continue;
    ImageTab& tab = strip.tabs[static_cast<std::size_t>(position - 1)];
    if (tab.key == "Prev" || tab.key == "Next") continue;
    tab.caption += "* (" + std::to_string(s.count) + ")";
  }
}

}  // namespace corv::desk
