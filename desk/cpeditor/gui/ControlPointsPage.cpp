/*
 * Puts the control point tab on screen: two image viewers with tab strips, a point list, type
 * options, function buttons and two close-up windows. Input from these widgets is translated into
 * calls on editor_, which holds the logic and answers through the view methods implemented here,
 * such as showPicture() or setControlPointRows(). Images are numbered 1 and 2 in those calls,
 * while the arrays start at 0. Geometry flows from layoutTab() through the close-ups to
 * layoutViewers(), because the later steps read where the list and hint ended up. Menus are
 * rebuilt at each opening and report the choice back to the editor.
 */
#include "desk/cpeditor/gui/ControlPointsPage.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "desk/cpeditor/gui/CloseUpWindow.h"
#include "desk/cpeditor/gui/frmControlPointInfo.h"
#include "desk/cpeditor/gui/ImageViewer.h"
#include "desk/cpeditor/gui/QtPicture.h"
#include "desk/cpeditor/gui/ZoomCursors.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/workflow/levelroll.h"

namespace corv::desk {

namespace {

// Layout values of the tab (pixels): the margin and the tab strips' top.
constexpr int kEdge = 5;                  // 80 twips
constexpr int kTabStripTop = 13;          // 200 twips
constexpr int kDockedCloseUpWidth = 3735; // twips
// Used for the list's initial size and again as the height requested in layoutTab().
constexpr int kListHeight = 150;

// One row of the button table; the row's position is the button's function number.
struct ButtonInfo {
  const char* caption;
  const char* tip;
  bool enabled;  // false: enabled once the program lends the editor its finder
};

// The order is fixed by functionButtonClicked() and by the numbered object names. Where a button
// appears is decided separately by the two index lists in buildControls(), so move buttons there
// and not here.
const ButtonInfo kButtons[15] = {
    {"A", "Run the control point finder on the displayed images (A)", false},
    {"Remove Selected", "Remove the control point selected in the list", true},
    {"P", "Show the previous images (P)", true},
    {"N", "Show the next images (N)", true},
    {"M", "Micro-position the control points of the displayed images (M)", true},
    {"T", "Toggle viewer splitter orientation (T)", true},
    {"F", "Maximize or restore the viewer area (F)", true},
    {"B", "Automatically determine best viewer window and scroll bar arrangement based on control points (B)", true},
    {"S", "Swap images between viewers (S)", true},
    {"D", "Darken the close-up (D)", true},
    {"L", "Lighten the close-up (L)", true},
    {"H", "Thin the control points of the displayed images (H); Shift: by location", true},
    {"[", "Decrease viewer magnification ([); Shift: fit the images to the viewers", true},
    {"]", "Increase viewer magnification (]); Shift: 100%", true},
    {"?", "Keyboard shortcuts (?)", true},
};

// Gives null both for a null picture and for one of another IPicture class; callers treat the two
// alike unless they test for null first.
std::shared_ptr<QtPicture> asQtPicture(const std::shared_ptr<IPicture>& picture) {
  return std::dynamic_pointer_cast<QtPicture>(picture);
}

}  // namespace

// editor_ receives this page as its view before any widget exists. Calls that need the widgets
// therefore come after buildControls(). A null loader is replaced by a QtPictureLoader.
ControlPointsPage::ControlPointsPage(QWidget* parent, std::shared_ptr<IPictureLoader> loader)
    : QWidget(parent), editor_(*this, loader ? std::move(loader) : std::make_shared<QtPictureLoader>()) {
  setObjectName(QStringLiteral("tabFrame_2"));
  setMouseTracking(true);
  buildControls();
  // The handler receives the pointer position in global coordinates, as viewerUnder() expects.
  wheel_.start(this, [this](int delta, bool horizontal, int x, int y) { wheelTurned(delta, horizontal, x, y); });
  // The default triangulator; setTriangulator() can replace it later.
  editor_.triangulator = [](const CPCollection& points, int imageNumber) { triangulateControlPoints(points, imageNumber); };
  editor_.normalizeViewerMagnification();
}

// The wheel callback captures this page, so it is stopped before the members it uses are
// destroyed.
ControlPointsPage::~ControlPointsPage() { wheel_.stop(); }

// Creates the widgets and connects them to the editor. Most positions are left to layoutTab(), but
// the frames are filled here because their size hints feed that layout.
void ControlPointsPage::buildControls() {
  {
    // The strips' height is that of a strip with tabs, also while they are empty.
    QTabBar probe;
    // The tab's height comes from a throwaway strip, and layoutViewers() later reserves it for
    // both strips.
    probe.addTab(QStringLiteral("1"));
    tabStripHeight_ = probe.sizeHint().height();
  }
  for (int n = 1; n <= 2; ++n) {
    auto* strip = new QTabBar(this);
    strip->setObjectName(n == 1 ? QStringLiteral("TabStripLeft") : QStringLiteral("TabStripRight"));
    strip->setUsesScrollButtons(true);
    strip->setExpanding(false);
    strip->setDrawBase(true);
    strip->setMouseTracking(true);
    // Lets eventFilter() see the strip's mouse moves and releases, including right clicks, which
    // QTabBar has no signal for.
    strip->installEventFilter(this);
    strips_[static_cast<std::size_t>(n - 1)] = strip;

    auto* viewer = new ImageViewer(n, this);
    viewers_[static_cast<std::size_t>(n - 1)] = viewer;
    // A scroll made in one viewer is passed on with its axis, so the editor can move the other
    // viewer along.
    connect(viewer, &ImageViewer::scrolled, this, [this](int v, bool horizontal, int value) {
      editor_.followScroll(v, horizontal ? ScrollAxis::Horizontal : ScrollAxis::Vertical, value);
    });
    // Buttons other than right and middle count as left.
    auto button = [](Qt::MouseButton b) {
      return b == Qt::RightButton ? MouseButton::Right : b == Qt::MiddleButton ? MouseButton::Middle : MouseButton::Left;
    };
    connect(viewer, &ImageViewer::mousePressed, this, [this, button](int v, Qt::MouseButton b, QPointF p) {
      editor_.viewerMouseDown(v, button(b), p.x(), p.y());
    });
    connect(viewer, &ImageViewer::mouseMoved, this, [this](int v, Qt::MouseButtons b, QPointF p) {
      // The held buttons are combined into one bit set in the editor's own numbering, so the
      // MouseButton values have to be separate bits.
      MouseButtons held = 0;
      if (b & Qt::LeftButton) held |= static_cast<int>(MouseButton::Left);
      if (b & Qt::RightButton) held |= static_cast<int>(MouseButton::Right);
      if (b & Qt::MiddleButton) held |= static_cast<int>(MouseButton::Middle);
      editor_.viewerMouseMove(v, p.x(), p.y(), held);
    });
    connect(viewer, &ImageViewer::mouseDoubleClicked, this, [this](int v) { editor_.viewerDoubleClick(v); });
    connect(viewer, &ImageViewer::mouseReleased, this, [this, button](int v, Qt::MouseButton b, QPointF p) {
      editor_.viewerMouseUp(v, button(b), p.x(), p.y());
    });
  }

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("lvControlPoints"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAllColumnsShowFocus(true);
  QStringList headers;
  for (const std::string& h : controlPointListHeaders()) headers << QString::fromStdString(h);
  list_->setHeaderLabels(headers);
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(false);
  list_->resize(300, kListHeight);
  // Bound to clicks and not to selection changes, so that selectRowAt() and clearSelection() do
  // not make the viewers jump.
  connect(list_, &QTreeWidget::itemClicked, this, [this] { editor_.showListSelectedControlPoint(); });
  // Needed for the Delete key, which eventFilter() picks up from the list.
  list_->installEventFilter(this);
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    // One order is shared by the columns: each header click flips it, also when a different column
    // is clicked than before.
    listOrder_ = listOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // The enabled flag doubles as the memory that the user has sorted; setControlPointRows() reads
    // it to sort new rows the same way.
    list_->setSortingEnabled(true);
    list_->header()->setSortIndicatorShown(true);
    list_->sortItems(column, listOrder_);
  });

  hint_ = new QLabel(this);
  hint_->setObjectName(QStringLiteral("labelMisc_22"));
  hint_->setText(QStringLiteral("Shift + scroll: both images move.  Shift + Ctrl: both show the same place.  "
                                "Alt / Ctrl + click: zoom in / out around the point.  ? lists all keys."));
  hint_->setWordWrap(true);
  hint_->resize(380, 34);

  typeFrame_ = new QGroupBox(QStringLiteral("Control Point Type"), this);
  typeFrame_->setObjectName(QStringLiteral("frameControlPointControls"));
  {
    auto* grid = new QGridLayout(typeFrame_);
    const char* captions[4] = {"Horiz + Vert (t0)", "Vertical Line ( | t1)", "Horizontal Line ( --- t2)",
                               "Straight Line (t+):"};
    for (int i = 0; i < 4; ++i) {
      auto* option = new QRadioButton(QString::fromLatin1(captions[i]), typeFrame_);
      option->setObjectName(QStringLiteral("optCPAlign_%1").arg(i));
      alignOptions_[static_cast<std::size_t>(i)] = option;
      // Fills a grid of two by two: options 0 and 1 in the first row, 2 and 3 in the second. The
      // combo box then goes under option 3.
      grid->addWidget(option, i < 2 ? 0 : 1, i % 2);
    }
    // Radio buttons with the same parent exclude each other, so from here on one option is checked
    // and selectedAlignmentOption() starts at 0.
    alignOptions_[0]->setChecked(true);
    lineCombo_ = new QComboBox(typeFrame_);
    lineCombo_->setObjectName(QStringLiteral("comboCPLineAlign"));
    // A first entry for the time until the editor sends its own through setLineAlignmentEntries().
    lineCombo_->addItem(QStringLiteral("New..."));
    grid->addWidget(lineCombo_, 2, 1);
  }
  typeFrame_->adjustSize();

  windowFrame_ = new QGroupBox(QStringLiteral("Window Controls"), this);
  windowFrame_->setObjectName(QStringLiteral("frameNavigationButtons"));
  {
    auto* column = new QVBoxLayout(windowFrame_);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    for (int i = 0; i < 15; ++i) {
      auto* b = new QPushButton(QString::fromLatin1(kButtons[i].caption), windowFrame_);
      b->setObjectName(QStringLiteral("cmdControlPointFuncs_%1").arg(i));
      b->setToolTip(QString::fromLatin1(kButtons[i].tip));
      // Button 0 starts disabled and is switched on by setControlPointFinder().
      b->setEnabled(kButtons[i].enabled);
      // A click leaves the keyboard focus where it was, so the shortcut keys keep working
      // afterwards.
      b->setFocusPolicy(Qt::NoFocus);
      // Button 1 carries a long caption and keeps its natural width; the others are held to 30
      // pixels.
      if (i != 1) b->setFixedWidth(30);
      buttons_[static_cast<std::size_t>(i)] = b;
      connect(b, &QPushButton::clicked, this, [this, i] { functionButtonClicked(i); });
    }
    // Pair, view and close-up on the first row; removal, finder and the rest below.
    for (int i : {2, 3, 8, 5, 6, 7, 12, 13}) row1->addWidget(buttons_[static_cast<std::size_t>(i)]);
    row1->addStretch();
    for (int i : {9, 10, 14, 0, 4, 11, 1}) row2->addWidget(buttons_[static_cast<std::size_t>(i)]);
    row2->addStretch();
    auto* row3 = new QHBoxLayout;
    magnification_ = new QLabel(windowFrame_);
    magnification_->setObjectName(QStringLiteral("lblMagnification"));
    // Minimum widths reserve room for the texts while the labels are still empty, since the
    // frame's size is taken from its hint.
    magnification_->setMinimumWidth(44);
    magnification_->setToolTip(QStringLiteral("Viewer magnification"));
    row3->addWidget(magnification_);
    for (int n = 0; n < 2; ++n) {
      auto* label = new QLabel(windowFrame_);
      label->setObjectName(QStringLiteral("lblCoords1_%1").arg(n));
      label->setMinimumWidth(90);
      label->setToolTip(n == 0 ? QStringLiteral("Position in the left image") : QStringLiteral("Position in the right image"));
      coordinates_[static_cast<std::size_t>(n)] = label;
      row3->addWidget(label);
    }
    row3->addStretch();
    column->addLayout(row1);
    column->addLayout(row2);
    column->addLayout(row3);
  }
  windowFrame_->adjustSize();

  closeUpStatic_ = new CloseUpWindow(false, this);
  closeUpStatic_->hide();
  closeUp_ = new CloseUpWindow(true, this);
  closeUp_->hide();
  // The floating window can end up under the pointer and would then cover the image being
  // inspected, so it hides. A docked one stays.
  connect(closeUp_, &CloseUpWindow::pointerEntered, this, [this] {
    if (!closeUpDocked_) closeUp_->hide();
  });
}

// ---- For the main window ----------------------------------------------------------------------------

void ControlPointsPage::leaveTab() {
  list_->clearSelection();
  // A point being moved is the project's until its new place is clicked.
  editor_.finishPendingMove();
}

// The tab is laid out first because settings such as the close-up size and the maximized state
// change the geometry the editor then works with.
void ControlPointsPage::refreshAfterPreferencesChange() {
  layoutTab();
  editor_.refreshAfterPreferencesChange();
}

// Translates a Qt key into the code the editor's keyDown() expects; 0 means the key has no meaning
// here. Letters map by offset, so Qt::Key_C becomes 'A' + 2 = 'C'.
int ControlPointsPage::vbKeyCode(int qtKey, Qt::KeyboardModifiers modifiers) {
  // Of the keypad only Enter is translated. Its digits and signs give 0, so keypad plus does not
  // act like the main plus key.
  if (modifiers & Qt::KeypadModifier) {
    if (qtKey == Qt::Key_Enter) return vbkey::Enter;
    return 0;
  }
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return vbkey::Enter;
    case Qt::Key_Escape: return vbkey::Escape;
    case Qt::Key_Left: return vbkey::Left;
    case Qt::Key_Up: return vbkey::Up;
    case Qt::Key_Right: return vbkey::Right;
    case Qt::Key_Down: return vbkey::Down;
    case Qt::Key_Delete: return vbkey::Delete;
    case Qt::Key_Menu: return vbkey::ContextMenu;
    // Qt reports the character and not the key, so the shifted and unshifted characters of one key
    // are folded into one code here and in the pairs below.
    case Qt::Key_Equal:
    case Qt::Key_Plus: return vbkey::Plus;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return vbkey::Minus;
    case Qt::Key_Slash:
    case Qt::Key_Question: return vbkey::Slash;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return vbkey::OpenBracket;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return vbkey::CloseBracket;
    case Qt::Key_Control: return vbkey::Control;
    case Qt::Key_Alt: return vbkey::Alt;
    case Qt::Key_Shift: return vbkey::Shift;
    default: return 0;
  }
}

// Returns whether the editor used the key. Keys without a code are turned down before the editor
// is asked.
bool ControlPointsPage::handleKeyPress(int qtKey, Qt::KeyboardModifiers modifiers) {
  const int code = vbKeyCode(qtKey, modifiers);
  KeyModifiers keys;
  keys.shift = modifiers & Qt::ShiftModifier;
  keys.ctrl = modifiers & Qt::ControlModifier;
  keys.alt = modifiers & Qt::AltModifier;
  if (code == 0) return false;
  // The editor is also told whether the pointer is over an image, measured at the moment of the
  // key press.
  return editor_.keyDown(code, keys, pointerOverViewer());
}

bool ControlPointsPage::handleKeyRelease(int qtKey) {
  // Modifiers are left out on release, as only the two modifier keys tested below matter.
  const int code = vbKeyCode(qtKey, Qt::NoModifier);
  if (code == vbkey::Control || code == vbkey::Alt) {
    editor_.keyUp(code);
    // Reported as not handled, so the release can still travel on.
    return false;
  }
  return false;
}

// Asks for the current pointer position and not that of the last mouse event.
bool ControlPointsPage::pointerOverViewer() const { return viewerUnder(QCursor::pos()) != 0; }

// Returns 1 or 2 for the viewer whose image area holds the global point, or 0 for neither. Scroll
// bars do not count, because the viewport is tested and not the whole viewer.
int ControlPointsPage::viewerUnder(QPoint global) const {
  for (int n = 1; n <= 2; ++n) {
    const QWidget* port = viewer(n)->viewport();
    // A hidden viewport still has a geometry and could otherwise match.
    if (!port->isVisible()) continue;
    if (QRect(port->mapToGlobal(QPoint(0, 0)), port->size()).contains(global)) return n;
  }
  return 0;
}

void ControlPointsPage::wheelTurned(int delta, bool horizontal, int x, int y) {
  // Wheel reports are ignored while the page is not showing, for instance when another tab is in
  // front.
  if (!isVisible()) return;
  // The viewer number may be 0 when the pointer is beside both images; the editor receives it as
  // it is.
  editor_.wheelMoved(viewerUnder(QPoint(x, y)), delta, horizontal);
}

// The index is the position in kButtons. Buttons that mirror a shortcut with its own key logic go
// through keyDown(), so button and key behave the same; the others call the editor's operation
// directly.
void ControlPointsPage::functionButtonClicked(int index) {
  // A click signal carries no modifiers, so Shift is asked for here; thinning and the two zoom
  // buttons use it.
  const bool shift = isShiftKeyDown();
  switch (index) {
    case 0:
      // The finder is optional and calling an empty std::function would throw.
      if (editor_.controlPointFinder) editor_.controlPointFinder(nullptr, nullptr);
      break;
    case 1: editor_.removeSelectedListControlPoint(); break;
    case 4: editor_.micropositionDisplayedPair(); break;
    case 11: editor_.thinDisplayedPair(shift); break;
    case 2: editor_.incrementDisplayedImages(-1, -1); break;
    case 3: editor_.incrementDisplayedImages(1, 1); break;
    case 5: editor_.toggleViewerOrientation(); break;
    case 6: editor_.toggleMaximizeImageWindows(); break;
    case 7: editor_.setSplitterAndScrollBarsIntelligently(); break;
    case 8: editor_.swapDisplayedImages(); break;
    // The pointer is on the button at this moment, so false is passed for being over a viewer,
    // here and in the key calls below.
    case 9: editor_.keyDown('D', {}, false); break;
    case 10: editor_.keyDown('L', {}, false); break;
    case 12: editor_.keyDown(vbkey::OpenBracket, {shift, false, false}, false); break;
    case 13: editor_.keyDown(vbkey::CloseBracket, {shift, false, false}, false); break;
    // The question mark is Shift plus the slash key, hence the fixed true.
    case 14: editor_.keyDown(vbkey::Slash, {true, false, false}, false); break;
    default: break;
  }
}

// ---- Events --------------------------------------------------------------------------------------------

void ControlPointsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Has to come before the automatic arrangement, which works with the new viewer sizes.
  layoutTab();
  // Zero turns the automatic arrangement off, and the viewers are then only resized.
  if (settings().autoScrollSet != 0) editor_.setSplitterAndScrollBarsIntelligently();
}

void ControlPointsPage::keyPressEvent(QKeyEvent* event) {
  // Keys the editor did not use go to the base class, which leaves them to the parent widget.
  if (handleKeyPress(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ControlPointsPage::keyReleaseEvent(QKeyEvent* event) {
  handleKeyRelease(event->key());
  QWidget::keyReleaseEvent(event);
}

void ControlPointsPage::mouseMoveEvent(QMouseEvent* event) {
  // Moves arriving at the page itself mean the pointer has left the images for the space between
  // the controls.
  editor_.hideFloatingCloseUp();
  QWidget::mouseMoveEvent(event);
}

// Watches the list for Delete and the two strips for mouse activity. Only the Delete release is
// swallowed; strip events continue to the tab bar, which needs them to finish its own click
// handling.
bool ControlPointsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    editor_.removeControlPointByListViewSelection();
    return true;
  }
  for (int n = 1; n <= 2; ++n) {
    QTabBar* strip = tabStrip(n);
    // Events of the list and of the other strip drop through to the base class.
    if (watched != strip) continue;
    if (event->type() == QEvent::MouseMove) {
      editor_.hideFloatingCloseUp();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        // Read now and captured by value, because the strip's current index may have changed by
        // the time the delayed call runs. With the page as context, the call is dropped if the
        // page is destroyed first.
        const int position = strip->currentIndex();
        // After the tab bar has finished with the click: the strips may be rebuilt.
        QTimer::singleShot(0, this, [this, n, position] { editor_.tabStripMouseUp(n, MouseButton::Left, position); });
      } else if (mouse->button() == Qt::RightButton) {
        // A right click does not switch tabs, so the tab under the pointer is looked up; the
        // result is -1 beside the tabs.
        const int position = strip->tabAt(mouse->position().toPoint());
        const std::int32_t image = editor_.tabStripMouseUp(n, MouseButton::Right, position);
        // The editor answers with an image number when the menu should open; for 3 the entry reads
        // "Remove Image 3 from Project".
        if (image > 0) {
          QMenu menu(this);
          menu.setObjectName(QStringLiteral("mnuViewerTabStrip"));
          QAction* remove = menu.addAction(QStringLiteral("Remove Image %1 from Project").arg(image));
          remove->setObjectName(QStringLiteral("mnuViewerTabStripChoice_0"));
          // exec() blocks until the menu closes and returns null when it is dismissed, which does
          // not equal remove.
          if (menu.exec(mouse->globalPosition().toPoint()) == remove) editor_.removeImageFromProject(image);
        }
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Layout ----------------------------------------------------------------------------------------------

void ControlPointsPage::layoutTab() {
  const cSettings& s = settings();
  TabPageLayoutInput in;
  in.pageWidth = width();
  in.pageHeight = height();
  in.edge = kEdge;
  const QSize typeSize = typeFrame_->sizeHint();
  const QSize windowSize = windowFrame_->sizeHint();
  // Both frames get the height of the taller one, so their edges line up.
  in.controlsFrame = {typeSize.width(), std::max(typeSize.height(), windowSize.height())};
  in.navigationFrame = {windowSize.width(), in.controlsFrame.height};
  in.list = {0, kListHeight};
  // The hint's width is half the page less the margins and the docked close-up, at least 120. At
  // 15 twips per pixel the close-up is 249 wide, so a page of 1200 gives 600 - 10 - 249 - 5 = 336.
  in.hint = {std::max(120, width() / 2 - 2 * kEdge - twipsToPixels(kDockedCloseUpWidth) - kEdge), 34};
  const TabPageLayout page = layoutTabPage(in);
  auto place = [](QWidget* w, const RectI& r) { w->setGeometry(r.x, r.y, r.width, r.height); };
  place(typeFrame_, page.controlsFrame);
  place(windowFrame_, page.navigationFrame);
  place(list_, page.list);
  // The hint sits beside the list, right of the docked close-up's column.
  RectI hint = page.hint;
  // The text wraps, so a narrow hint may need more than the height planned for it.
  hint.height = std::max(hint.height, hint_->heightForWidth(hint.width));
  place(hint_, hint);
  // Maximizing hides the list, both frames and the hint; they are still placed, so layout code can
  // go on reading their geometry.
  const bool maximize = s.maximizeImageWindows;
  list_->setVisible(!maximize);
  typeFrame_->setVisible(!maximize);
  windowFrame_->setVisible(!maximize);
  hint_->setVisible(!maximize);
  // Needs the final geometry of the list and hint, which layoutCloseUps() reads to find the docked
  // position.
  editor_.layoutCloseUpWindows();
  editor_.updateCloseUpVisibility();
  layoutViewers();
}

// Divides the space above the list between two strips and two viewers, or the whole page when
// maximized, using the free function of the same name.
void ControlPointsPage::layoutViewers() {
  const cSettings& s = settings();
  ViewerLayoutInput in;
  in.pageWidth = width();
  in.pageHeight = height();
  in.edge = kEdge;
  in.tabStripTop = kTabStripTop;
  in.tabStripHeight = tabStripHeight_;
  // The bars' size hints are used and not their actual sizes, so the result does not depend on
  // whether they have been laid out yet.
  in.hScrollHeight = viewer(1)->horizontalScrollBar()->sizeHint().height();
  in.vScrollWidth = viewer(1)->verticalScrollBar()->sizeHint().width();
  // The list must already be in place: its top edge is an input to the split.
  in.listTop = list_->y();
  in.maximize = s.maximizeImageWindows;
  in.sideBySide = s.imageWindowVertical;
  // The qualification is required, because inside the class the plain name means this member
  // function.
  const ViewerLayout layout = desk::layoutViewers(in);
  // Without a usable result the viewers and strips keep their previous places and the scroll bars
  // are not updated.
  if (!layout.valid) return;
  for (int n = 0; n < 2; ++n) {
    const RectI& c = layout.container[n];
    const RectI& strip = layout.tabStrip[n];
    strips_[static_cast<std::size_t>(n)]->setGeometry(strip.x, strip.y, strip.width, strip.height);
    // The scroll area holds the container and its two bars.
    viewers_[static_cast<std::size_t>(n)]->setGeometry(c.x, c.y, c.width + in.vScrollWidth, c.height + in.hScrollHeight);
  }
  // The visible part of each image has changed, so the scroll ranges are computed again, after
  // both viewers have their new size.
  editor_.setScrollBars();
}

// ---- IControlPointsView -------------------------------------------------------------------------------------

bool ControlPointsPage::showPicture(int n, const std::shared_ptr<IPicture>& picture, float magnification) {
  // A null picture is a valid request and empties the viewer; a picture of a foreign class is
  // refused below.
  if (!picture) return viewer(n)->setPicture(nullptr, magnification);
  const auto qt = asQtPicture(picture);
  if (!qt) return false;
  return viewer(n)->setPicture(qt, magnification);
}

// The size of the image area alone, without the scroll bars around it.
SizeI ControlPointsPage::containerSize(int n) {
  const QSize s = viewer(n)->viewport()->size();
  return {s.width(), s.height()};
}

// In page coordinates, the system in which the close-up windows are moved, since they are children
// of the page.
PointI ControlPointsPage::containerTopLeft(int n) {
  const QPoint p = viewer(n)->viewport()->mapTo(this, QPoint(0, 0));
  return {p.x(), p.y()};
}

void ControlPointsPage::setScrollBar(int n, ScrollAxis axis, const ScrollBarState& b) {
  viewer(n)->applyScrollBar(axis == ScrollAxis::Horizontal, b.min, b.max, b.value, b.smallChange, b.largeChange,
                            b.enabled);
}

std::optional<RgbColor> ControlPointsPage::viewerPixel(int n, std::int32_t x, std::int32_t y) {
  QRgb c = 0;
  // The number is tested before viewer(n) is evaluated, so a bad one never reaches the array. A
  // position the viewer has no pixel for also gives an empty result.
  if (n < 1 || n > 2 || !viewer(n)->viewerPixel(x, y, c)) return std::nullopt;
  return rgbColorOf(c);
}

void ControlPointsPage::focusViewer(int n) { viewer(n)->setFocus(); }

void ControlPointsPage::setOverlay(int n, const DisplayList& list) { viewer(n)->setOverlay(list); }
void ControlPointsPage::setTemporaryOverlay(int n, const DisplayList& list) { viewer(n)->setTemporaryOverlay(list); }
void ControlPointsPage::setClickMarkers(int n, const DisplayList& list) { viewer(n)->setClickMarkers(list); }

// Compares the tabs' keys with the model and rebuilds the strip only when they differ. Otherwise
// just the captions are renewed, which avoids tearing down tabs the user may be working with.
void ControlPointsPage::setTabStrip(int n, const TabStripModel& model) {
  QTabBar* strip = tabStrip(n);
  // Adding, removing and selecting tabs would emit currentChanged as if the user had done it.
  const QSignalBlocker block(strip);
  bool same = strip->count() == static_cast<int>(model.tabs.size());
  for (int i = 0; same && i < strip->count(); ++i)
    same = strip->tabData(i).toString().toStdString() == model.tabs[static_cast<std::size_t>(i)].key;
  if (!same) {
    while (strip->count() > 0) strip->removeTab(strip->count() - 1);
    for (const ImageTab& tab : model.tabs) {
      const int i = strip->addTab(QString::fromStdString(tab.caption));
      // The key is kept as tab data; it is what the next call compares.
      strip->setTabData(i, QString::fromStdString(tab.key));
    }
  } else {
    for (int i = 0; i < strip->count(); ++i)
      strip->setTabText(i, QString::fromStdString(model.tabs[static_cast<std::size_t>(i)].caption));
  }
  // A selection outside the strip is skipped and the current tab stays.
  if (model.selected >= 0 && model.selected < strip->count()) strip->setCurrentIndex(model.selected);
  strip->setToolTip(QString::fromStdString(model.toolTip));
}

void ControlPointsPage::setMagnificationText(const std::string& text) {
  if (magnification_) magnification_->setText(QString::fromStdString(text));
}

void ControlPointsPage::setCoordinatesText(int n, const std::string& text) {
  coordinates_[static_cast<std::size_t>(n - 1)]->setText(QString::fromStdString(text));
}

// Replaces the whole list. The selection is lost with the old items, while the user's sorting is
// put back at the end.
void ControlPointsPage::setControlPointRows(const std::vector<ControlPointRow>& rows) {
  const bool sorting = list_->isSortingEnabled();
  // With sorting on, items could be moved while they are still being added, and the list would be
  // sorted again and again.
  list_->setSortingEnabled(false);
  list_->clear();
  QList<QTreeWidgetItem*> items;
  for (const ControlPointRow& row : rows) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(row.text));
    for (int c = 0; c < 8; ++c) {
      item->setText(c + 1, QString::fromStdString(row.cells[static_cast<std::size_t>(c)]));
      // The offset is one because column 0 holds the row text: cells 0 to 3 and 5, shown in
      // columns 1 to 4 and 6, are aligned right.
      if (c < 4 || c == 5) item->setTextAlignment(c + 1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The id ties the row to its point. Row positions cannot do this, because sorting changes
    // them.
    item->setData(0, Qt::UserRole, row.pointId);
    items << item;
  }
  list_->addTopLevelItems(items);
  if (sorting) {
    list_->setSortingEnabled(true);
    // listOrder_ is given explicitly, so the rows come back in the order the last header click
    // chose.
    list_->sortItems(list_->sortColumn(), listOrder_);
  }
  // Switching the sorting off makes the headers unclickable; they sort the
  // list whether it is sorted yet or not.
  list_->header()->setSectionsClickable(true);
  if (settings().autoSizeListViewColumnWidths)
    for (int c = 0; c < list_->columnCount(); ++c) list_->resizeColumnToContents(c);
}

// Returns the id of the topmost selected row as displayed, or 0 when nothing is selected.
std::int32_t ControlPointsPage::selectedRowPointId() {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    if (item->isSelected()) return item->data(0, Qt::UserRole).toInt();
  }
  return 0;
}

void ControlPointsPage::setLineAlignmentEntries(const std::vector<std::string>& entries, int selected) {
  // Clearing and refilling would otherwise signal index changes the user did not make.
  const QSignalBlocker block(lineCombo_);
  lineCombo_->clear();
  for (const std::string& e : entries) lineCombo_->addItem(QString::fromStdString(e));
  lineCombo_->setCurrentIndex(selected);
}

int ControlPointsPage::lineAlignmentSelection() { return lineCombo_->currentIndex(); }
int ControlPointsPage::lineAlignmentEntryCount() { return lineCombo_->count(); }

// Sizes both close-ups from the settings. A floating one only gets its size, as
// showFloatingCloseUp() moves it; a docked one is given its full rectangle here.
void ControlPointsPage::layoutCloseUps(bool followCursor) {
  const cSettings& s = settings();
  // Stored sizes are in twips and may round down to nothing, so at least one pixel is kept.
  const QSize small(std::max(1, twipsToPixels(s.zoomWidthSmall)), std::max(1, twipsToPixels(s.zoomHeightSmall)));
  // Remembered because showing, hiding and clearing treat a docked window differently.
  closeUpDocked_ = !followCursor;
  if (followCursor) {
    closeUp_->resize(small);
  } else {
    // The docked window shares the list's height with the hint: a list of 150 and a hint of 34
    // leave 150 - 34 - 5 = 111.
    const int h = std::max(1, list_->height() - hint_->height() - kEdge);
    const SizeI docked{twipsToPixels(kDockedCloseUpWidth), h};
    // Only the list and the hint are filled in, taken from the widgets as they now stand.
    TabPageLayout page;
    page.list = {list_->x(), list_->y(), list_->width(), list_->height()};
    page.hint = {hint_->x(), hint_->y(), hint_->width(), hint_->height()};
    const RectI r = dockedCloseUpRect(page, s.maximizeImageWindows, docked, width(), height(), kEdge,
                                      viewer(2)->horizontalScrollBar()->sizeHint().height(),
                                      viewer(1)->verticalScrollBar()->sizeHint().width());
    closeUp_->setGeometry(r.x, r.y, r.width, r.height);
  }
  closeUpStatic_->resize(small);
  const int radius = s.zoomWindowCircleRadius > 0 ? s.zoomWindowCircleRadius : 10;
  closeUp_->setCircleRadius(radius);
  closeUpStatic_->setCircleRadius(radius);
}

SizeI ControlPointsPage::floatingCloseUpSize() { return {closeUp_->width(), closeUp_->height()}; }
SizeI ControlPointsPage::staticCloseUpSize() { return {closeUpStatic_->width(), closeUpStatic_->height()}; }
bool ControlPointsPage::floatingCloseUpVisible() { return closeUp_->isVisible(); }

void ControlPointsPage::setFloatingCloseUpVisible(bool visible) {
  // A floating close-up appears once it has something to show.
  closeUp_->setVisible(visible && (closeUpDocked_ || closeUpDrawn_));
  if (closeUp_->isVisible()) closeUp_->raise();
}

void ControlPointsPage::showFloatingCloseUp(std::optional<PointI> at, const CloseUpView& view,
                                            const std::shared_ptr<IPicture>& picture) {
  const auto qt = asQtPicture(picture);
  if (!qt) return;
  // No position means the window stays where it is, as a docked one does.
  if (at) closeUp_->move(at->x, at->y);
  // Remembers a successful drawing, which lets setFloatingCloseUpVisible() show the floating
  // window later.
  if (closeUp_->render(view, qt->full())) closeUpDrawn_ = true;
  closeUp_->show();
  closeUp_->raise();
}

bool ControlPointsPage::brightenFloatingCloseUp(float factor) { return closeUp_->brighten(factor); }

// Returns true only if the close-up was really drawn. Unlike the floating window, this one is not
// shown after a failed render().
bool ControlPointsPage::showStaticCloseUp(PointI at, const CloseUpView& view, const std::shared_ptr<IPicture>& picture) {
  const auto qt = asQtPicture(picture);
  if (!qt) return false;
  closeUpStatic_->move(at.x, at.y);
  if (!closeUpStatic_->render(view, qt->full())) return false;
  closeUpStatic_->show();
  closeUpStatic_->raise();
  // The floating window is put back on top, because raising the static one could have covered it.
  if (closeUp_->isVisible()) closeUp_->raise();
  return true;
}

void ControlPointsPage::hideStaticCloseUp() { closeUpStatic_->hide(); }

void ControlPointsPage::clearCloseUps() {
  closeUp_->clear();
  closeUpStatic_->clear();
  closeUpStatic_->hide();
  // From now on setFloatingCloseUpVisible() will not bring up an empty floating window.
  closeUpDrawn_ = false;
  // A docked close-up keeps its place, empty; a floating one goes.
  if (!closeUpDocked_) closeUp_->hide();
}

// Code 1 is the zoom in cursor, 2 the zoom out cursor, and others restore the inherited one.
void ControlPointsPage::setPointerShape(int code) {
  if (code == 1) setCursor(zoomInCursor());
  else if (code == 2) setCursor(zoomOutCursor());
  else unsetCursor();
  // Lets pending events run so the new shape can appear before the caller goes on. Other handlers
  // may run during this, so callers should not count on unchanged state.
  for (int i = 0; i < 6; ++i) processEvents(1);
}

// The point is given in the scrolled content. Subtracting the scroll offset gives the place in the
// viewport: x = 500 at an offset of 300 is 200 from its left edge, which is then mapped to the
// screen.
void ControlPointsPage::glidePointerTo(int n, PointI p) {
  const QPoint offset = viewer(n)->scrollOffset();
  const QPoint global = viewer(n)->viewport()->mapToGlobal(QPoint(p.x - offset.x(), p.y - offset.y()));
  mouse_.glideMouseTo(global.x(), global.y(), 1);
}

void ControlPointsPage::shiftPointer(std::int32_t dx, std::int32_t dy) { mouse_.shiftCursorPosition(dx, dy, 0); }

void ControlPointsPage::simulateMouseMove() { mouse_.simulateMove(); }

void ControlPointsPage::processEvents(int times) {
  for (int i = 0; i < times; ++i) app().eventPump().pump();
}

// If someone is connected to the signal, the request is left to them; without a listener the page
// refreshes itself, so it also works on its own.
void ControlPointsPage::showActiveTab() {
  if (receivers(SIGNAL(showActiveTabRequested())) > 0) emit showActiveTabRequested();
  else editor_.refreshControlPointsTab();
}

// Falls back in the same way as showActiveTab() when nothing is connected.
void ControlPointsPage::activateTab() {
  if (receivers(SIGNAL(activateTabRequested())) > 0) emit activateTabRequested();
  else editor_.refreshControlPointsTab();
}

// ---- Editing ----------------------------------------------------------------------------------------

void ControlPointsPage::setControlPointFinder(std::function<void(const cRect*, const cRect*)> finder) {
  editor_.controlPointFinder = std::move(finder);
  // Tests the member and not the parameter, which has been moved from. An empty finder disables
  // the button again.
  buttons_[0]->setEnabled(static_cast<bool>(editor_.controlPointFinder));
}

std::pair<std::string, std::string> ControlPointsPage::controlPointEditorImages() const {
  std::shared_ptr<cFileData> left, right;
  // Unless the editor can supply both displayed images, the result is a pair of empty names.
  if (!editor_.getDisplayedImages(left, right)) return {};
  return {left->name, right->name};
}

void ControlPointsPage::setTriangulator(std::function<void(const CPCollection&, int)> triangulator) {
  editor_.triangulator = std::move(triangulator);
}

void ControlPointsPage::setDragOverlay(int n, const DisplayList& list) { viewer(n)->setDragOverlay(list); }

int ControlPointsPage::selectedAlignmentOption() {
  for (int i = 0; i < 4; ++i)
    if (alignOptions_[static_cast<std::size_t>(i)]->isChecked()) return i;
  return -1;
}

// Gives the row's position as displayed, with -1 for none; selectedRowPointId() gives the id
// instead and uses 0.
int ControlPointsPage::selectedRowPosition() {
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->isSelected()) return i;
  return -1;
}

std::int32_t ControlPointsPage::rowPointIdAt(int position) {
  // topLevelItem() returns null for a position outside the list, which becomes id 0 here and no
  // action in selectRowAt().
  const QTreeWidgetItem* item = list_->topLevelItem(position);
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

void ControlPointsPage::selectRowAt(int position) {
  QTreeWidgetItem* item = list_->topLevelItem(position);
  if (!item) return;
  // The list allows several selected rows, so the old ones are cleared first to leave just this
  // one.
  list_->clearSelection();
  item->setSelected(true);
  list_->setCurrentItem(item);
}

// Opens a menu at the pointer and returns the chosen action or null. If runMenu is set it takes
// the place of the blocking exec(), so a choice can be made without a user; it has to return an
// action of this menu.
QAction* ControlPointsPage::execMenu(QMenu& menu) {
  // Keeps the menu reachable while it is open and afterwards; both popup methods pass menus owned
  // by the page, not temporaries.
  lastMenu_ = &menu;
  const QPoint at = QCursor::pos();
  if (runMenu) return runMenu(menu, at);
  return menu.exec(at);
}

void ControlPointsPage::popupControlPointMenu(int, const ControlPointMenu& model) {
  // The menu is kept as a child of the page and found again by name, so repeated openings reuse
  // one object.
  auto* menu = findChild<QMenu*>(QStringLiteral("mnuControlPoint"), Qt::FindDirectChildrenOnly);
  if (!menu) {
    menu = new QMenu(QStringLiteral("Control Point"), this);
    menu->setObjectName(QStringLiteral("mnuControlPoint"));
  }
  // Removes the previous entries, as captions, check marks and the number of alignments depend on
  // the point.
  menu->clear();
  auto add = [menu](const QString& caption, const QString& name) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
  };
  QAction* remove = add(QStringLiteral("Delete"), QStringLiteral("mnuDeleteControlPoint"));
  menu->addSeparator();
  // Keeps the actions in caption order, so the position found after the choice is the alignment
  // number sent to the editor.
  std::vector<QAction*> alignments;
  for (std::size_t k = 0; k < model.alignmentCaptions.size(); ++k) {
    QAction* a = add(QString::fromStdString(model.alignmentCaptions[k]), QStringLiteral("mnuCPAlignment_%1").arg(k));
    a->setCheckable(true);
    a->setChecked(static_cast<int>(k) == model.checkedAlignment);
    alignments.push_back(a);
  }
  QAction* newLine = add(QString::fromStdString(model.newLineCaption), QStringLiteral("mnuCPNewLine"));
  menu->addSeparator();
  QAction* move = add(QStringLiteral("Move Control Point"), QStringLiteral("mnuMoveControlPoint"));
  QAction* micro = add(QString::fromStdString(model.microPositionCaption), QStringLiteral("mnuMicroPositionControlPoint"));
  micro->setCheckable(true);
  micro->setChecked(model.microPositionChecked);
  QAction* morph = add(QStringLiteral("Morph image to fit this control point"), QStringLiteral("mnuMorphToFit"));
  morph->setCheckable(true);
  morph->setChecked(model.morphChecked);
  morph->setEnabled(model.morphEnabled);
  QAction* optimize = add(QStringLiteral("Use when optimizing parameters"), QStringLiteral("mnuUseWhenOptimizing"));
  optimize->setCheckable(true);
  optimize->setChecked(model.useWhenOptimizingChecked);
  menu->addSeparator();
  QAction* scroll = add(QStringLiteral("Scroll Viewers to Display Selected"), QStringLiteral("mnuCenterControlPointInViewers"));

  // The choice is recognised by comparing action pointers. For the two on/off commands the model
  // still holds the state from before the menu opened, so its negation is the new one:
  // morphChecked true sends false.
  QAction* chosen = execMenu(*menu);
  if (!chosen) return;
  // A checkable entry reports its check state after the click.
  if (chosen == remove) editor_.controlPointMenuCommand(ControlPointCommand::Delete);
  else if (chosen == newLine) editor_.controlPointMenuCommand(ControlPointCommand::NewLine);
  else if (chosen == move) editor_.controlPointMenuCommand(ControlPointCommand::Move);
  else if (chosen == micro) editor_.controlPointMenuCommand(ControlPointCommand::MicroPosition);
  else if (chosen == morph) editor_.controlPointMenuCommand(ControlPointCommand::MorphToFit, !model.morphChecked);
  else if (chosen == optimize)
    editor_.controlPointMenuCommand(ControlPointCommand::UseWhenOptimizing, !model.useWhenOptimizingChecked);
  else if (chosen == scroll) editor_.controlPointMenuCommand(ControlPointCommand::ScrollToPoint);
  else
    for (std::size_t k = 0; k < alignments.size(); ++k)
      if (chosen == alignments[k]) editor_.controlPointMenuCommand(ControlPointCommand::Alignment, static_cast<int>(k));
}

void ControlPointsPage::popupViewerMenu(int, const ViewerMenu& model) {
  auto* menu = findChild<QMenu*>(QStringLiteral("mnuControlPointControls"), Qt::FindDirectChildrenOnly);
  if (!menu) {
    menu = new QMenu(QStringLiteral("ControlPointControls"), this);
    menu->setObjectName(QStringLiteral("mnuControlPointControls"));
  }
  menu->clear();
  // clear() removes the submenu's entry but not the submenu object, which is a child of the menu.
  // Without this loop another "Mask" menu would pile up at every opening.
  for (QMenu* old : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete old;
  auto* masks = menu->addMenu(QStringLiteral("Mask"));
  masks->setObjectName(QStringLiteral("mnuPolygon"));
  masks->menuAction()->setObjectName(QStringLiteral("mnuCPC_0"));
  // A menu line with its command number; a null caption stands for a separator.
  struct Entry {
    int index;
    const char* caption;
  };
  static const Entry maskEntries[] = {{maskmenu::Invert, "Invert Mask Region"},
                                      {maskmenu::Delete, "Delete Mask Region"},
                                      {-1, nullptr},
                                      {maskmenu::CopyToAll, "Copy Mask Region to All Images"},
                                      {maskmenu::CopyAllToAll, "Copy All Mask Regions to All Images"},
                                      {-1, nullptr},
                                      {maskmenu::LoadToImage, "Load Mask(s) to Image from File..."},
                                      {maskmenu::LoadToAll, "Load Mask(s) to All Images from File..."},
                                      {maskmenu::Save, "Save Mask(s) from Image to File..."}};
  std::vector<std::pair<QAction*, int>> maskActions;
  for (const Entry& e : maskEntries) {
    if (!e.caption) {
      masks->addSeparator();
      continue;
    }
    QAction* a = masks->addAction(QString::fromLatin1(e.caption));
    a->setObjectName(QStringLiteral("mnuPolygon_%1").arg(e.index));
    // The region entries act on a mask under the click.
    a->setEnabled(e.index >= 20 || model.maskRegionEntriesEnabled);
    // Pairs each action with its command number, so that the choice does not have to be read from
    // a caption.
    maskActions.push_back({a, e.index});
  }
  static const Entry entries[] = {{-1, nullptr},
                                  {viewermenu::NextImages, "Show next images"},
                                  {viewermenu::PreviousImages, "Show previous images"},
                                  {-1, nullptr},
                                  {viewermenu::Maximize, "Maximize viewer area"},
                                  {viewermenu::Restore, "Restore viewer area"},
                                  {-1, nullptr},
                                  {viewermenu::ZoomIn, "Increase Viewer Magnification"},
                                  {viewermenu::ZoomOut, "Decrease Viewer Magnification"},
                                  {-1, nullptr},
                                  {viewermenu::Swap, "Swap images between viewers"},
                                  {viewermenu::Arrange, "Scroll to best position for control points"},
                                  {viewermenu::ToggleSplitter, "Toggle viewer splitter orientation"}};
  // Kept apart from the mask actions because the two groups go to different editor commands.
  std::vector<std::pair<QAction*, int>> actions;
  for (const Entry& e : entries) {
    if (!e.caption) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromLatin1(e.caption));
    a->setObjectName(QStringLiteral("mnuCPC_%1").arg(e.index));
    actions.push_back({a, e.index});
  }
  // The main menu's exec() also returns actions triggered in its submenu, so one call covers both
  // groups and both lists are searched below.
  QAction* chosen = execMenu(*menu);
  if (!chosen) return;
  for (const auto& [a, index] : maskActions)
    if (a == chosen) editor_.maskMenuCommand(index);
  for (const auto& [a, index] : actions)
    if (a == chosen) editor_.viewerMenuCommand(index);
}

void ControlPointsPage::simulateMouseClick(int button) { mouse_.click(button); }

bool ControlPointsPage::tabActive() { return isVisible(); }

void ControlPointsPage::bringToFront() {
  // The page is a child widget, so its top-level window is what has to be raised and activated.
  QWidget* w = window();
  w->raise();
  w->activateWindow();
}

// Creates the information window on first use, refills it on each call and brings it to the front.
frmControlPointInfo* ControlPointsPage::showControlPointInfo() {
  if (!info_) {
    info_ = new frmControlPointInfo(window());
    info_->setAttribute(Qt::WA_DeleteOnClose);
    cControlPointInfo& logic = info_->logic();
    // The window calls back through these two functions, set once at creation; they capture the
    // page and so rely on it being alive.
    logic.showControlPointInViewers = [this](const cControlPoint& cp) { editor_.showControlPointInViewers(cp); };
    logic.refreshControlPointsTab = [this] { editor_.refreshControlPointsTab(); };
  }
  // Filled again on each call, so a window that was already open shows current points too.
  info_->fill(8, 1);
  info_->show();
  info_->raise();
  return info_;
}

}  // namespace corv::desk
