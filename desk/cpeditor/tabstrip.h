// The image tab strips above the two viewers: one page of image tabs (with
// "Prev" and "Next" tabs at page boundaries), the image number read back from
// a caption, the tooltip that describes the shown image, and the marks on the
// other strip's tabs of the images that share control points with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corv::desk {

class cPTObject;

struct ImageTab {
  std::string key;      // "Img<n>", "Prev" or "Next"
  std::string caption;  // "<n>", "<n>:<name>", possibly marked "<n>* (<count>)"
  bool operator==(const ImageTab&) const = default;
};

class TabStripModel {
 public:
  // The page start t (the strip's Tag): the page shows images t+1 .. t+p.
  std::int32_t pageStart = 0;
  std::vector<ImageTab> tabs;
  int selected = -1;  // 0-based position of the selected tab, -1 none
  std::string toolTip;

  void clear() {
    tabs.clear();
    selected = -1;
  }
  // Moves the page so that it holds image `index` and rebuilds the tabs. The
  // caption of image n comes from captionFor(n).
  void populate(std::int32_t index, std::int32_t imageCount, std::int32_t tabsPerPage,
                const std::function<std::string(std::int32_t)>& captionFor);
  // Position of the tab with that key (letter case ignored), -1 when none.
  int findKey(const std::string& key) const;
  // Position of the image tab whose caption's number is n, -1 when none.
  int findImage(std::int32_t n) const;
  bool selectKey(const std::string& key);
  const ImageTab* selectedTab() const;
  // The last image of the page.
  std::int32_t lastShown(std::int32_t imageCount, std::int32_t tabsPerPage) const;
  bool holdsImage(std::int32_t n, std::int32_t imageCount, std::int32_t tabsPerPage) const;
};

// The caption of image n: n, or n + ":" + the file name without folder and
// extension when names are shown.
std::string imageTabCaption(std::int32_t n, const std::string& fileName, bool showNames);

// The number at the start of a caption (0 when there is none).
std::int32_t imageNumberFromCaption(const std::string& caption);
bool captionStartsWithDigit(const std::string& caption);

// The image that a left click on a tab chooses: for "Next" the first image of
// the next page, for "Prev" the last image of the previous one, otherwise the
// caption's number.
std::int32_t imageForTabClick(const ImageTab& tab, std::int32_t pageStart, std::int32_t tabsPerPage);

// Shared control points of one image: (image number, count) in ascending order
// of the image number.
struct SharedImage {
  std::int32_t image = 0;
  std::int32_t count = 0;
  bool operator==(const SharedImage&) const = default;
};
std::vector<SharedImage> sharedImagesOf(const cPTObject& project, std::int32_t imageIndex);

// "Img#<n> (<file>, <size>KB): YPR=<y>, <p>, <r>." followed by the shared points.
std::string imageTabToolTip(const cPTObject& project, std::int32_t imageIndex,
                            const std::vector<SharedImage>& shared);

// Cuts every marked caption before its last "*".
void clearSharedMarks(TabStripModel& strip);
// Appends "* (<count>)" to the tab of every shared image on the strip's page.
void addSharedMarks(TabStripModel& strip, const std::vector<SharedImage>& shared, std::int32_t imageCount,
                    std::int32_t tabsPerPage);

}  // namespace corv::desk
