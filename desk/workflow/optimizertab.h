// The handlers of the main window's Optimizer tab as plain logic: the
// fourteen check lists (which parameters of which images the optimizer may
// change), the reference image, the All / None / Eq. / Reset / Equalize
// buttons, the lists' pop-up menu (Check, Uncheck, Modify Values...,
// Link/Unlink...). The tab's page forwards its clicks here and then shows the
// tab again as the result says.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corv::desk {

class cPTObject;

// The lists by index: 0, 1, 2 yaw, pitch, roll of each image; 3 the lens
// parameters of all images together (rows tagged "FOV", "a" ... "t"); 4 the
// images whose control points are used; 5 the reference image (a selection,
// not check marks); 6 to 13 per-image a, b, c, FOV, d, e, g, t. In per-image
// lists row i (from 1) is image i.
namespace optlist {
inline constexpr int Yaw = 0, Pitch = 1, Roll = 2, Lens = 3, UseControlPoints = 4, Reference = 5;
inline constexpr int A = 6, B = 7, C = 8, FOV = 9, D = 10, E = 11, G = 12, T = 13;
inline constexpr int Count = 14;
}  // namespace optlist

// The check lists as the handlers see them (rows from 1).
class IOptimizerLists {
 public:
  virtual ~IOptimizerLists() = default;
  virtual int rowCount(int list) = 0;
  virtual bool isChecked(int list, int row) = 0;
  virtual void setChecked(int list, int row, bool checked) = 0;
  virtual bool isSelected(int list, int row) = 0;
  virtual void setSelected(int list, int row, bool selected) = 0;
  virtual std::string rowTag(int list, int row) = 0;
  // Gives the list the keyboard focus (a list that cannot take it is left).
  virtual void focusList(int list) = 0;
};

// The lists held in memory: what the tests use, and a page may keep its
// widgets' state in one.
class OptimizerListsModel : public IOptimizerLists {
 public:
  struct Row {
    std::string tag;
    bool checked = false;
    bool selected = false;
  };
  std::vector<Row> lists[optlist::Count];
  int focusedList = -1;

  int rowCount(int list) override;
  bool isChecked(int list, int row) override;
  void setChecked(int list, int row, bool checked) override;
  bool isSelected(int list, int row) override;
  void setSelected(int list, int row, bool selected) override;
  std::string rowTag(int list, int row) override;
  void focusList(int list) override { focusedList = list; }
};

// What the page does after a handler: nothing, show the tab again taking its
// lists into the project first (showActiveTab with previous tab 3), or show
// the tab again from the project alone (showActiveTab with no previous tab).
enum class TabRefresh { None, AfterOptimizerTab, FromProject };

// The first selected row of the reference list (from 1), or -1.
int getSelectedReferenceImage(IOptimizerLists& lists);
// For a row of the yaw list: every row of the yaw, pitch, roll, d and e lists
// checked except that image's, which is selected in the reference list.
// Other values do nothing.
void setReferenceImage(IOptimizerLists& lists, int referenceImage);
// A click on the reference list: the selected row becomes the reference image.
void referenceListClicked(IOptimizerLists& lists, cPTObject& project);
// A row of the control-points list checked or unchecked: with the setting
// controlPointSettingOption 1 the same row of the yaw, pitch and roll lists follows.
void useControlPointsChanged(IOptimizerLists& lists, int row, bool checked, int controlPointSettingOption);

// The list a button of cmdParameterUtilities checks or unchecks, and whether
// it checks ("All"); -1 for the other buttons.
int listOfAllNoneButton(int button, bool& all);
// A cmdParameterUtilities button: 0 to 2 and 25 to 28 equalize yaw, pitch,
// roll, d, e, g, t; 31 to 33 reset yaw, pitch or roll of every image but the
// reference image to 0; the All / None buttons check or uncheck their list.
// The page then shows the tab again (AfterOptimizerTab).
TabRefresh parameterUtilityClicked(int button, IOptimizerLists& lists, cPTObject& project,
                                   int controlPointSettingOption);

// The lists' pop-up menu entries.
namespace checkmenu {
inline constexpr int Check = 0, Uncheck = 1, ModifyValues = 2, LinkUnlink = 11;
}
// Which entries the pop-up menu shows for a list.
bool checkMenuShowsModifyValues(int list);
bool checkMenuShowsLinkUnlink(int list);

// The value prompt of "Modify Values...": given whether the new value is
// added (in and out), the current value's text and the parameter's name, the
// text entered (empty: no answer).
using ModifiedValuePrompt = std::function<std::string(bool& add, const std::string& currentValue,
                                                      const std::string& name)>;
// The link dialog of "Link/Unlink...": given the number of target rows and the
// suggested source image, the chosen source image: negative cancel, 0 unlink,
// k > 0 link to image k.
using LinkSourceChooser = std::function<int(int targetImageCount, int suggestedSource)>;

// Check / Uncheck: every selected row of the list (with the control-points
// list's rule).
void checkSelectedRows(IOptimizerLists& lists, int list, bool checked, int controlPointSettingOption);
// Modify Values... on a list: the prompt's answer applied to the project's
// lens value (list 3) or to each selected row's image.
TabRefresh modifyValues(IOptimizerLists& lists, int list, cPTObject& project, const ModifiedValuePrompt& prompt);
// Link/Unlink... on a per-image list: the selected rows' images linked to the
// chosen image for that list's parameter, or unlinked.
TabRefresh linkParameters(IOptimizerLists& lists, int list, cPTObject& project, const LinkSourceChooser& choose);
// A pop-up menu entry chosen on a list (errors are logged).
TabRefresh checkMenuClicked(int entry, int list, IOptimizerLists& lists, cPTObject& project,
                            int controlPointSettingOption, const ModifiedValuePrompt& prompt,
                            const LinkSourceChooser& choose);

}  // namespace corv::desk
