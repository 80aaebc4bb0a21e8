/*
 * Builds the main window with its menus, step toolbar, tab strip and five step pages, and acts as
 * the screen side of the form logic in form_. A user's step choice goes through selectStep to
 * form_, while setCurrentTab only makes the widgets show a given tab. Screen values, source lists
 * and combo items are handed on to the page that holds them. Actions are kept by name in actions_,
 * so that the wirings can attach handlers later. layoutAllTabs computes every page's place through
 * the shared layout_, and runs again on resize, on show and after size changes.
 */
#include "desk/mainwindow/gui/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "desk/cpeditor/gui/ControlPointsPage.h"
#include "desk/mainwindow/aboutinfo.h"
#include "desk/mainwindow/gui/ControlPointsStep.h"
#include "desk/mainwindow/gui/CreatePage.h"
#include "desk/mainwindow/gui/LensPage.h"
#include "desk/mainwindow/gui/OptimizerPage.h"
#include "desk/mainwindow/gui/SourceImagesPage.h"
#include "desk/mainwindow/gui/StepKeyFilter.h"
#include "desk/mainwindow/gui/dialogs/AboutDialog.h"
#include "desk/mainwindow/gui/dialogs/QtEditorDialogs.h"
#include "desk/mainwindow/gui/dialogs/TipWindow.h"
#include "desk/mainwindow/gui/dialogs/formLensCalculator.h"
#include "desk/mainwindow/gui/dialogs/frmLensData.h"
#include "desk/mainwindow/gui/guihelpers.h"
#include "desk/mainwindow/gui/wiring/ControlPointsWiring.h"
#include "desk/mainwindow/gui/wiring/SourceTabsWiring.h"
#include "desk/mainwindow/gui/wiring/UnattendedWiring.h"
#include "desk/mainwindow/gui/wiring/WorkflowWiring.h"
#include "desk/services/cSettings.h"
#include "desk/services/deskapp.h"
#include "desk/services/programinfo.h"
#include "desk/services/vberror.h"

namespace corv::desk {

using gui::qs;
using gui::ss;

namespace {

// Indexed by tab number 0 to 4, the same numbering as page() and currentTab_. The captions serve
// as tab headers and as the pages' accessible names.
const char* const kFrameCaptions[5] = {"Source Images", "Lens and Global Settings", "Control Points", "Optimizer",
                                       "Preview and Create"};
const char* const kStepNames[5] = {"Source Images", "Lens/Settings", "Control Points", "Optimizer", "Create"};
const char* const kStepTips[5] = {"Load Source Images (Keyboard shortcut: F2)",
                                  "Show Lens/Settings.  (Keyboard shortcut: F3)",
                                  "Show control points.  (Keyboard shortcut: F4)",
                                  "Show optimizer.  (Keyboard shortcut: F5)",
                                  "Show create screen.  (Keyboard shortcut: F6)"};

// The entries this window does its own work for; every other fixed entry
// stays disabled until the piece of work that brings it connects it.
bool isOwnEntry(const QString& name) {
  // Built on the first call and matched by exact name. A name in this list starts enabled in
  // buildMenus; the others start disabled until connectAction or setPreviewStitcher enables them.
  static const QStringList own = {"mnuFile_1", "mnuFile_2", "mnuFile_3", "mnuFile_4", "mnuFile_40",
                                  "mnuViewS_0", "mnuViewS_1", "mnuViewS_2", "mnuViewS_3", "mnuViewS_4",
                                  "mnuHelpS_1", "mnuHelpS_2", "mnuCheckPanoToolsInstallation", "mnuShowIniFile",
                                  "mnuAbout", "mnuViewReadme", "mnuQRVInterpolate"};
  return own.contains(name);
}

}  // namespace

// The Control Points tab's page: the control-point editor.
StepPage* MainWindow::makeControlPointsPage() {
  // The step is made before form_ exists. Both handlers therefore capture the window and look up
  // form_ only when the signal arrives.
  auto* step = new ControlPointsStep(tabControl_);
  connect(step, &ControlPointsStep::showActiveTabRequested, this, [this] { form_->showActiveTab(-1, false); });
  connect(step, &ControlPointsStep::activateTabRequested, this, [this] { selectStep(2); });
  return step;
}

MainWindow::MainWindow(const std::vector<std::string>& commandLine, QWidget* parent) : QMainWindow(parent) {
  setObjectName("Form1");
  setWindowTitle(kProgramTitle);
  // The tip window takes a reference to the wizard on the next line, so one must exist by then. A
  // wizard already set in app() is kept.
  if (!app().wizard) app().wizard = std::make_shared<cWizard>();
  tipWindow_ = new TipWindow(*app().wizard, this);

  central_ = new QWidget(this);
  central_->setObjectName("centralWidget");
  setCentralWidget(central_);
  buildToolbar();
  tabControl_ = new QWidget(central_);
  tabControl_->setObjectName("SSTabMain");
  tabBar_ = new QTabBar(tabControl_);
  tabBar_->setObjectName("SSTabMainHeaders");
  // The first tab added becomes current and emits currentChanged. The signal is connected only
  // after this loop, because selectStep would reach for form_, which is not yet made.
  for (const char* caption : kFrameCaptions) tabBar_->addTab(caption);
  tabBar_->hide();
  connect(tabBar_, &QTabBar::currentChanged, this, [this](int tab) { selectStep(tab); });

  sourceImages_ = new SourceImagesPage(tabControl_);
  lens_ = new LensPage(tabControl_);
  controlPoints_ = makeControlPointsPage();
  optimizer_ = new OptimizerPage(tabControl_);
  create_ = new CreatePage(tabControl_);
  for (int tab = 0; tab < 5; ++tab) {
    StepPage* p = page(tab);
    p->setObjectName(tabFrameName(tab));
    p->setAccessibleName(kFrameCaptions[tab]);
    p->setVisible(tab == 0);
    followDesignSizes(p);
  }

  // The pages must already exist here, since buildMenus puts actions into the pop-up menus of the
  // source images and optimizer pages.
  buildMenus();
  connectOwnActions();
  keyFilter_ = new StepKeyFilter(this);
  qApp->installEventFilter(keyFilter_);

  // The dialogs come first because the form takes a reference to them. Their callback reads form_
  // only when it is called, so it may be set up before the form is there.
  editorDialogs_ = std::make_unique<QtEditorDialogs>(this, [this] { form_->updateGUIFromProject(); });
  form_ = std::make_unique<cMainForm>(*this, tipWindow_->logic(), *editorDialogs_);
  form_->quit = [](int code) { QCoreApplication::exit(code); };
  wirings_.emplace_back(wireSourceTabs(*this));
  for (int tab = 0; tab < 5; ++tab) page(tab)->registerDesignSizes(layout_);
  resize(1024, 700);
  wirings_.emplace_back(wireWorkflow(*this));
  wireControlPoints(*this);
  wirings_.emplace_back(wireUnattendedWork(*this));
  // Loading comes last, when the pages, the actions, the quit hook and all wirings are in place
  // for whatever the command line leads to.
  form_->load(commandLine);
}

MainWindow::~MainWindow() {
  // The filter sits on the whole application, so it is taken off before any part of the window
  // goes and sees no events during the teardown.
  if (keyFilter_) qApp->removeEventFilter(keyFilter_);
  // The wirings refer to this window, its pages and its form, and watch the
  // window's events. They go now, while all of that is whole: left to the
  // QObject clean-up they would still be called (the window's child-removed
  // events, the workflow's hooks) after the form and the pages are gone.
  for (auto wiring = wirings_.rbegin(); wiring != wirings_.rend(); ++wiring) delete wiring->data();
}

// Gives null outside 0 to 4. The callers here use the result unchecked, so they must keep to that
// range; setCurrentTab tests it first.
StepPage* MainWindow::page(int tab) const {
  switch (tab) {
    case 0: return sourceImages_;
    case 1: return lens_;
    case 2: return controlPoints_;
    case 3: return optimizer_;
    case 4: return create_;
    default: return nullptr;
  }
}

// Passes on the first activation only. The flag is set before the call, so an activation arriving
// while form_->activate() is still running returns at once.
void MainWindow::activate() {
  if (activated_) return;
  activated_ = true;
  form_->activate();
}

// ---- Menus and toolbar -----------------------------------------------------------

QAction* MainWindow::registerAction(QAction* a, const QString& name) {
  // The object name and the key in actions_ are the same string. Registering a name again replaces
  // the map entry but does not delete the earlier action.
  a->setObjectName(name);
  actions_.insert(name, a);
  return a;
}

void MainWindow::buildToolbar() {
  // The toolbar is a plain child of the central widget, not docked in the main window, so
  // layoutAllTabs has to place it and leave room for it.
  toolbar_ = new QToolBar(central_);
  toolbar_->setObjectName("Toolbar1");
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  steps_ = new QActionGroup(this);
  steps_->setExclusive(true);
  // Buttons count from 1 but tabs from 0: k = 3 reads "Step 3" with "Control Points", is
  // registered as Toolbar1_3 and selects tab 2.
  for (int k = 1; k <= 5; ++k) {
    auto* a = new QAction(QString("Step %1\n%2").arg(k).arg(kStepNames[k - 1]), this);
    a->setToolTip(kStepTips[k - 1]);
    a->setCheckable(true);
    steps_->addAction(a);
    registerAction(a, gui::arrayName("Toolbar1", k));
    toolbar_->addAction(a);
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(a))) {
      button->setObjectName(gui::arrayName("Toolbar1Button", k));
      button->setMinimumWidth(104);
      button->setAutoRaise(false);
    }
    // Uses triggered, which a user's click emits but setChecked does not. setCurrentTab can
    // therefore check the button without coming back to selectStep.
    connect(a, &QAction::triggered, this, [this, k] { selectStep(k - 1); });
  }
  actions_.value("Toolbar1_1")->setChecked(true);
}

void MainWindow::buildMenus() {
  // The menu bar's menus are stored under their names first, so that the entries built below find
  // them. An entry naming another menu gets a free-standing one, as the pop-up menus do.
  for (const MenuBarMenu& m : mainMenus()) {
    QMenu* menu = menuBar()->addMenu(qs(m.caption));
    menu->setObjectName(QString("mnu%1Menu").arg(qs(m.name)));
    menus_.insert(qs(m.name), menu);
  }
  auto build = [this](const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
      QMenu* menu = menus_.value(qs(e.menu));
      // A submenu's own entry must come before the entries placed in it. Otherwise a separate menu
      // would be created here under the submenu's name, and those entries would land in it.
      if (!menu) {
        menu = new QMenu(qs(e.menu), this);
        menu->setObjectName(qs(e.menu));
        menus_.insert(qs(e.menu), menu);
      }
      const QString name = qs(e.name);
      if (e.submenu) {
        QMenu* sub = menu->addMenu(qs(e.caption));
        sub->setObjectName(name);
        menus_.insert(name, sub);
        registerAction(sub->menuAction(), name);
        continue;
      }
      if (e.caption == "-") {
        QAction* sep = menu->addSeparator();
        // A named separator marks the place for a list filled at run time. It stays hidden until
        // setDynamicEntries has entries to put after it; unnamed separators are not recorded.
        if (!name.isEmpty()) {
          sep->setObjectName(name);
          sep->setVisible(false);
          separators_.insert(name, sep);
          actions_.insert(name, sep);
        }
        continue;
      }
      QAction* a = menu->addAction(qs(e.caption));
      if (!e.shortcut.empty()) a->setShortcut(QKeySequence(qs(e.shortcut)));
      a->setShortcutContext(Qt::WindowShortcut);
      registerAction(a, name);
      // A disabled entry still has its name in actions_, so connectAction can find it and enable
      // it later.
      a->setEnabled(isOwnEntry(name));
    }
  };
  build(mainMenuEntries());
  build(popupMenuEntries());
  // The pop-up menus live with their pages.
  if (QMenu* m = menus_.value("Source Images")) {
    // The page's menu shares the very same QAction objects, so enabling, hiding or connecting an
    // action by name also takes effect in the pop-up menu.
    for (QAction* a : m->actions()) sourceImages_->popupMenu()->addAction(a);
  }
  if (QMenu* m = menus_.value("CheckUncheck")) {
    for (QAction* a : m->actions()) optimizer_->popupMenu()->addAction(a);
  }
  actions_.value("mnuQRVInterpolate")->setVisible(false);
}

void MainWindow::connectOwnActions() {
  // Looks the action up at once and does not test it, so buildMenus must have run and each name
  // used below must be among its entries.
  auto on = [this](const char* name, std::function<void()> f) {
    QAction* a = actions_.value(name);
    connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
  };
  on("mnuFile_1", [this] { form_->fileNew(); });
  on("mnuFile_2", [this] { form_->fileOpen(); });
  on("mnuFile_3", [this] { form_->fileSave(); });
  on("mnuFile_4", [this] { form_->fileSaveAs(); });
  // Goes through closeEvent, so leaving by the menu meets the same exitApplication check as
  // closing the window itself.
  on("mnuFile_40", [this] { close(); });
  // These entries count from 0 like the tabs, unlike the toolbar buttons: mnuViewS_2 selects tab
  // 2.
  for (int k = 0; k < 5; ++k) on(qPrintable(gui::arrayName("mnuViewS", k)), [this, k] { selectStep(k); });
  on("mnuHelpS_1", [this] { form_->showHelpPage(); });
  on("mnuHelpS_2", [this] { form_->showWizardNow(); });
  on("mnuCheckPanoToolsInstallation", [this] { form_->checkInstallation(); });
  on("mnuShowIniFile", [this] { form_->showIniFile(); });
  on("mnuAbout", [this] {
    AboutDialog about(this);
    about.exec();
  });
  on("mnuViewReadme", [this] { form_->viewReadme(); });
}

QAction* MainWindow::action(const QString& name) const { return actions_.value(name, nullptr); }

QStringList MainWindow::actionNames() const {
  QStringList names = actions_.keys();
  names.sort();
  return names;
}

bool MainWindow::connectAction(const QString& name, std::function<void()> handler) {
  // Returns false for an unknown name and connects nothing. A second call for the same name adds a
  // handler rather than replacing the first, so both would run.
  QAction* a = action(name);
  if (!a) return false;
  connect(a, &QAction::triggered, this, [h = std::move(handler)] { h(); });
  a->setEnabled(true);
  return true;
}

// Searches the whole widget tree below the window by object name, and gives null when no widget
// has that name.
QWidget* MainWindow::control(const QString& name) const { return findChild<QWidget*>(name); }

bool MainWindow::connectButton(const QString& name, std::function<void()> handler) {
  // The cast also gives null for a widget that is not a button, so false means either a missing
  // control or one of the wrong kind.
  auto* b = qobject_cast<QAbstractButton*>(control(name));
  if (!b) return false;
  connect(b, &QAbstractButton::clicked, this, [h = std::move(handler)] { h(); });
  b->setEnabled(true);
  return true;
}

void MainWindow::replaceControlPointsPage(StepPage* replacement) {
  // The test for the same page matters: without it the page passed in would be deleted below and
  // then stored again.
  if (!replacement || replacement == controlPoints_) return;
  replacement->setParent(tabControl_);
  replacement->setObjectName(tabFrameName(2));
  replacement->setAccessibleName(kFrameCaptions[2]);
  replacement->setVisible(currentTab_ == 2);
  // The old page is destroyed at once, so pointers to it or to its controls must not be used after
  // this call. Its designSizesChanged connection goes with it, which is why the new page is
  // connected anew.
  delete controlPoints_;
  controlPoints_ = replacement;
  followDesignSizes(controlPoints_);
  controlPoints_->registerDesignSizes(layout_);
  layoutAllTabs();
}

void MainWindow::followDesignSizes(StepPage* page) {
  connect(page, &StepPage::designSizesChanged, this, [this] {
    // A window not shown yet is laid out as it shows.
    if (isVisible()) layoutAllTabs();
  });
}

QMenu* MainWindow::popupMenu(const QString& name) const {
  // Returns the page's own menu, the one that pops up, and not the menu of the same name in menus_
  // from which its actions came.
  if (name == "Source Images") return sourceImages_->popupMenu();
  if (name == "CheckUncheck") return optimizer_->popupMenu();
  return nullptr;
}

void MainWindow::setPreviewStitcher(
    std::function<bool(const std::string& script, const std::string& outputName, bool show)> stitcher) {
  // An empty function is allowed: it clears the hook, leaves the menu entry unconnected and
  // disables it.
  form_->createPreview = std::move(stitcher);
  QAction* a = action("mnuCreateLayoutImage");
  // Drops every earlier connection from this action to the window, so setting a stitcher twice
  // does not create the image twice per click.
  a->disconnect(this);
  if (form_->createPreview) connect(a, &QAction::triggered, this, [this] { form_->createLayoutImage(); });
  a->setEnabled(static_cast<bool>(form_->createPreview));
}

void MainWindow::setDynamicEntries(const QString& arrayName, QAction* separator, const std::vector<MenuLink>& entries,
                                   std::function<void(const std::string& tag)> handler) {
  // The separator must not be null. The menu to fill is the first one found that holds it; with
  // none, the old entries stay as they are.
  QMenu* menu = nullptr;
  for (QObject* o : separator->associatedObjects())
    if ((menu = qobject_cast<QMenu*>(o))) break;
  if (!menu) return;
  for (auto it = actions_.begin(); it != actions_.end();) {
    // Takes out the entries of the previous call, such as mnuRecentFiles_1 and mnuRecentFiles_2,
    // but spares the separator, whose name ends in _0 and shares the prefix.
    if (it.key().startsWith(arrayName + "_") && it.value() != separator) {
      menu->removeAction(it.value());
      // Deletion waits for the event loop, so an entry whose own click led to this refill stays
      // valid until its signal has returned.
      it.value()->deleteLater();
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  separator->setVisible(!entries.empty());
  // New entries go right after the separator, in order.
  const QList<QAction*> all = menu->actions();
  const int at = all.indexOf(separator);
  // With the old entries gone, this is the fixed entry after the separator. If the separator is
  // last, say at index 4 of 5 actions, it is null and insertAction appends. Inserting each entry
  // before the same action keeps their order.
  QAction* before = at >= 0 && at + 1 < all.size() ? all.at(at + 1) : nullptr;
  // Starts at 1 because number 0 belongs to the separator.
  int k = 1;
  for (const MenuLink& e : entries) {
    auto* a = new QAction(qs(e.caption), menu);
    a->setData(qs(e.tag));
    registerAction(a, gui::arrayName(qPrintable(arrayName), k++));
    menu->insertAction(before, a);
    // The handler keeps its own copy of the tag, since the entries belong to the caller and may be
    // gone by the time of the click.
    const std::string tag = e.tag;
    connect(a, &QAction::triggered, this, [handler, tag] { handler(tag); });
  }
}

void MainWindow::setRecentProjects(const std::vector<MenuLink>& entries) {
  setDynamicEntries("mnuRecentFiles", separators_.value("mnuRecentFiles_0"), entries,
                    [this](const std::string& tag) { form_->openRecentProject(tag); });
}

void MainWindow::setHelpLinks(const std::vector<MenuLink>& entries) {
  setDynamicEntries("mnuHelpLinks", separators_.value("mnuHelpLinks_0"), entries,
                    [this](const std::string& tag) { form_->openHelpLink(tag); });
}

void MainWindow::setUserTools(const std::vector<MenuLink>& entries) {
  setDynamicEntries("mnuUserTools", separators_.value("mnuUserTools_0"), entries,
                    [this](const std::string& tag) { form_->runUserTool(tag); });
}

void MainWindow::setMenuVisible(const std::string& name, bool visible) {
  if (QAction* a = action(qs(name))) a->setVisible(visible);
}

// ---- Steps ------------------------------------------------------------------------------

void MainWindow::selectStep(int tab) { form_->selectStep(tab); }

void MainWindow::refreshScreensAfterPreferencesChange() {
  layoutAllTabs();
  form_->refreshScreensAfterPreferencesChange();
}

void MainWindow::refreshControlPointsAfterPreferencesChange() {
  // A page put in by replaceControlPointsPage need not be a ControlPointsStep; such a page gets
  // the general refresh instead.
  if (auto* step = qobject_cast<ControlPointsStep*>(controlPoints_)) step->refreshAfterPreferencesChange();
  else controlPoints_->refreshFromProject();
}

namespace {

// A magnifying glass with "+" or "-", hot spot in the middle of the lens.
QCursor zoomCursor(bool in) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shape is drawn twice: first in white 5 wide, then in black 2.5 wide on the same lines.
  // That leaves 1.25 pixels of white on each side, so the cursor shows on dark and light images
  // alike.
  painter.setPen(QPen(Qt::white, 5));
  painter.drawLine(18, 18, 29, 29);
  painter.drawEllipse(QPointF(12, 12), 9, 9);
  painter.setPen(QPen(Qt::black, 2.5));
  painter.drawLine(18, 18, 29, 29);
  // Set only now, so the white outline pass leaves the lens unfilled and this pass fills it with a
  // nearly opaque white.
  painter.setBrush(QColor(255, 255, 255, 200));
  painter.drawEllipse(QPointF(12, 12), 9, 9);
  painter.drawLine(8, 12, 16, 12);
  if (in) painter.drawLine(12, 8, 12, 16);
  // Painting must end before the pixmap is handed to the cursor.
  painter.end();
  return QCursor(pixmap, 12, 12);
}

}  // namespace

void MainWindow::setMousePointer(int cursorCode) {
  // The cursors are drawn on the first call and then kept. They cannot be globals, because a
  // pixmap needs the running application object.
  static const QCursor zoomIn = zoomCursor(true);
  static const QCursor zoomOut = zoomCursor(false);
  if (cursorCode == 1) setCursor(zoomIn);
  else if (cursorCode == 2) setCursor(zoomOut);
  else unsetCursor();
  // Pending events are handled before this returns, so slots, timers and repaints may run in the
  // middle of the caller's work. A caller must have its state in order first.
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
}

bool MainWindow::getMouseOver(const QWidget* widget) {
  if (!widget) return false;
  // Compares positions only, so a widget covered by another window counts as well. A 40 by 20
  // widget at screen position (100, 50) covers x 100 to 139 and y 50 to 69.
  const QRect screenRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  return screenRect.contains(QCursor::pos());
}

void MainWindow::makeTopWindow() { raise(); }

void MainWindow::setCurrentTab(int tab) {
  // A tab outside the range leaves the present one shown and currentTab_ unchanged.
  if (tab < 0 || tab > 4) return;
  currentTab_ = tab;
  if (QAction* a = action(gui::arrayName("Toolbar1", tab + 1))) a->setChecked(true);
  // Without the blocker, the strip's currentChanged would call selectStep and send the change to
  // form_ a second time.
  const QSignalBlocker block(tabBar_);
  tabBar_->setCurrentIndex(tab);
  showFrame(tab);
}

void MainWindow::showFrame(int tab) {
  // The keyboard focus in a page that goes would pass to the next control of
  // the page shown, often a text box, where the step's letter keys would be
  // typed as text: the page shown takes it itself.
  QWidget* focus = QApplication::focusWidget();
  bool focusLeaves = false;
  for (int k = 0; k < 5; ++k)
    if (k != tab && focus && (focus == page(k) || page(k)->isAncestorOf(focus))) focusLeaves = true;
  // The order of show, focus, hide is needed: a hidden page cannot take the focus, and hiding the
  // old page first would let Qt pass the focus on by itself.
  page(tab)->setVisible(true);
  if (focusLeaves) page(tab)->setFocus(Qt::OtherFocusReason);
  for (int k = 0; k < 5; ++k)
    if (k != tab) page(k)->setVisible(false);
  hideScriptBoxes();
}

void MainWindow::hideScriptBoxes() {
  create_->txtScript()->hide();
  optimizer_->txtScript()->hide();
}

void MainWindow::setCaption(const std::string& caption) { setWindowTitle(qs(caption)); }

// Override cursors form a stack, so one restore would only uncover the one below. The loop empties
// it, however many are set.
void MainWindow::setDefaultPointer() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void MainWindow::readSourceList(cSourceList& list) { sourceImages_->readInto(list); }

void MainWindow::showSourceList(const cSourceList& list) { sourceImages_->show(list); }

void MainWindow::resizeSourceImagesColumnWidths() {
  sourceImages_->resizeSourceImagesColumnWidths(settings().autoSizeListViewColumnWidths);
}

LensScreen MainWindow::lensScreen() { return lens_->values(); }
void MainWindow::setLensScreen(const LensScreen& screen) { lens_->setValues(screen); }
OptimizerScreen MainWindow::optimizerScreen() { return optimizer_->values(); }
void MainWindow::setOptimizerScreen(const OptimizerScreen& screen) { optimizer_->setValues(screen); }
CreateScreen MainWindow::createScreen() { return create_->values(); }
void MainWindow::setCreateScreen(const CreateScreen& screen) { create_->setValues(screen); }

void MainWindow::setComboItems(int which, const std::vector<ComboItem>& items) {
  // The output format box is on the Create page; every other code is passed to the lens page.
  if (which == combo::OutputFormat) create_->setComboItems(items);
  else lens_->setComboItems(which, items);
}

void MainWindow::refreshControlPointsTab() { controlPoints_->refreshFromProject(); }
void MainWindow::leaveControlPointsTab() { controlPoints_->leaveTab(); }

void MainWindow::finishControlPointsEdit() {
  // Does nothing when the page in use is not a ControlPointsStep.
  if (auto* step = qobject_cast<ControlPointsStep*>(controlPoints_)) step->page()->finishPendingMove();
}

void MainWindow::clearGUI() {
  for (int tab = 0; tab < 5; ++tab) page(tab)->clearForNewProject();
}

void MainWindow::projectReplaced() { controlPoints_->projectReplaced(); }

// Adds the flag to the present state and leaves the others, such as full screen, as they are.
void MainWindow::maximize() { setWindowState(windowState() | Qt::WindowMaximized); }

void MainWindow::hideTipWindow() { tipWindow_->hide(); }

// ---- Layout and window events ------------------------------------------------------------

void MainWindow::layoutAllTabs() {
  // Measures the strip, toolbar and fonts in pixels, lets layout_ compute in twips, then applies
  // the results in pixels. An exception from any step is caught here, so it does not escape into
  // Qt's event handling.
  try {
    const cSettings& s = settings();
    MainLayoutOptions options;
    options.showToolbar = s.showToolbar != 0;
    options.screenTabPosition = s.screenTabPosition;
    options.showScreenTabs = s.showScreenTabs != 0;
    options.maximizeImageWindows = s.maximizeImageWindows;
    // The strip's thickness: across the tabs, whichever side it is on (on the
    // left or right its height is the length of all tabs together).
    const QTabBar::Shape shape = options.screenTabPosition == 0   ? QTabBar::RoundedNorth
                                 : options.screenTabPosition == 2 ? QTabBar::RoundedWest
                                 : options.screenTabPosition == 3 ? QTabBar::RoundedEast
                                                                  : QTabBar::RoundedSouth;
    // The shape is set before the size hint is read, because the hint's width and height depend on
    // the side the tabs are on.
    tabBar_->setShape(shape);
    const bool upright = shape == QTabBar::RoundedWest || shape == QTabBar::RoundedEast;
    options.tabHeaderHeight = pixelsToTwips(upright ? tabBar_->sizeHint().width() : tabBar_->sizeHint().height());
    options.frameCaptionHeight = pixelsToTwips(fontMetrics().height() + 8);
    // A hidden toolbar counts as height 0, so its space goes to the tabs.
    const int toolbarHeight = options.showToolbar ? toolbar_->sizeHint().height() : 0;
    // Registered again on each pass, so that sizes changed since the last one count, and before
    // layout_ is asked for the optimizer's minimums below.
    for (int tab = 0; tab < 5; ++tab) page(tab)->registerDesignSizes(layout_);
    // The Optimizer tab's columns hold their captions whole, and the tab
    // scrolls in a frame too narrow for its controls.
    options.optimizerMinimumColumn = layout_.optimizerColumnNeeded();
    options.optimizerMinimumWidth = layout_.optimizerWidthNeeded();
    options.scrollBarHeight = pixelsToTwips(style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    layout_.layoutAll(pixelsToTwips(central_->width()), pixelsToTwips(central_->height()),
                      pixelsToTwips(toolbarHeight), options);
    toolbar_->setVisible(options.showToolbar);
    if (options.showToolbar) toolbar_->setGeometry(0, 0, central_->width(), toolbarHeight);
    gui::applyRect(tabControl_, layout_.tabControl());
    const TwipRect frame = layout_.frame();
    // All five pages get the same rectangle, hidden ones too, so showFrame can switch between them
    // without a new layout.
    for (int tab = 0; tab < 5; ++tab) gui::applyRect(page(tab), frame);
    tabBar_->setVisible(options.showScreenTabs);
    if (options.showScreenTabs) {
      const int th = twipsToPixels(layout_.tabHeaderHeight());
      const QRect f(twipsToPixels(frame.left), twipsToPixels(frame.top), twipsToPixels(frame.width),
                    twipsToPixels(frame.height));
      // The strip lies just outside the frame on its side. QRect's right() and bottom() are the
      // last pixels inside, hence the + 1: a frame from 0 with width 800 has right() 799, and an
      // east strip starts at 800.
      switch (shape) {
        case QTabBar::RoundedNorth: tabBar_->setGeometry(f.left(), f.top() - th, f.width(), th); break;
        case QTabBar::RoundedWest: tabBar_->setGeometry(f.left() - th, f.top(), th, f.height()); break;
        case QTabBar::RoundedEast: tabBar_->setGeometry(f.right() + 1, f.top(), th, f.height()); break;
        default: tabBar_->setGeometry(f.left(), f.bottom() + 1, f.width(), th); break;
      }
    }
    for (int tab = 0; tab < 5; ++tab) page(tab)->layoutPage(layout_);
  } catch (const std::exception& e) {
    debugOutput("resize error: " + toVbError(e).description());
    // Once the event that laid the window out is over (a change of state
    // must not be undone by the one under way).
    if (!recoveringLayout_) {
      // Keeps a single recovery pending, however many layouts fail before the timer fires.
      recoveringLayout_ = true;
      QTimer::singleShot(0, this, [this] { recoverFromLayoutError(); });
    }
  }
}

// A layout that failed: the window leaves the maximized (or minimized) state
// and takes 80 % of the screen, which lays it out again at that size.
void MainWindow::recoverFromLayoutError() {
  setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
  // Whole-number arithmetic, multiplied before it is divided: a 1920 by 1080 screen gives 1536 by
  // 864.
  if (const QScreen* s = screen()) resize(s->size().width() * 8 / 10, s->size().height() * 8 / 10);
  // Cleared only after the resize. If the layout that the resize sets off fails too, no further
  // recovery is scheduled from it, which prevents an endless loop.
  recoveringLayout_ = false;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  layoutAllTabs();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Catches up on size changes reported before the window was visible, which followDesignSizes
  // passes over.
  layoutAllTabs();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Logs 0 when the window system asked for the close and 1 when the program called close(), as
  // the menu entry does.
  debugOutput("Close Mode: " + std::to_string(event->spontaneous() ? 0 : 1));
  // A result of -1 means the exit was called off: the event is ignored, the window stays open and
  // nothing below runs.
  if (form_->exitApplication() == -1) {
    event->ignore();
    return;
  }
  event->accept();
  tipWindow_->hide();
  QCoreApplication::quit();
}

}  // namespace corv::desk
