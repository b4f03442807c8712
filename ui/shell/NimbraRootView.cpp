#include "ui/shell/NimbraRootView.h"

#include <cmath>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QLocale>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButtonKeys.h"
#include "ui/kit/NimbraFocusKeeper.h"
#include "ui/kit/NimbraFocusSpot.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraMotion.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraTabOrder.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/shell/NimbraGlobalStatusBar.h"
#include "ui/shell/NimbraOverlayHost.h"
#include "ui/shell/NimbraSidebar.h"

namespace nimbra {
namespace {

// Holds the shown page at its slide offset; the page fills the area otherwise.
class PageArea : public QWidget {
 public:
  explicit PageArea(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding); }
  void place(QWidget* page, double offset) {
    if (page) page->setGeometry(rect().translated(static_cast<int>(std::lround(offset)), 0));
  }
  QPointer<QWidget> page;
  double offset = 0;

 protected:
  void resizeEvent(QResizeEvent*) override { place(page, offset); }
};

// The lower layer: the main column, with the overlays laid over it as its children.
class LowerLayer : public QWidget {
 public:
  using QWidget::QWidget;
};

NimbraAppearance::Preference preferenceOf(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::light: return NimbraAppearance::Preference::light;
    case AppAppearance::dark: return NimbraAppearance::Preference::dark;
    case AppAppearance::system: break;
  }
  return NimbraAppearance::Preference::system;
}

}  // namespace

NimbraRootView::NimbraRootView(NimbraAppModel::Dependencies dependencies, QWidget* parent, NimbraPageTable pages,
                               NimbraOverlayTable overlays)
    : QWidget(parent), model_(std::make_unique<NimbraAppModel>(std::move(dependencies))), pages_(std::move(pages)) {
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  NimbraFocusKeeper::install();
  installNimbraButtonKeys();
  applyAppearance(model_->appearance());
  applyInterfaceLanguage();

  auto* rootLayout = new QVBoxLayout(this);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayer_ = new LowerLayer(this);
  rootLayout->addWidget(lowerLayer_);

  auto* column = new QVBoxLayout(lowerLayer_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* top = new QHBoxLayout();
  top->setSpacing(0);
  sidebar_ = new NimbraSidebar(*model_, lowerLayer_);
  top->addWidget(sidebar_);
  pageArea_ = new PageArea(lowerLayer_);
  top->addWidget(pageArea_, 1);
  column->addLayout(top, 1);
  statusBar_ = new NimbraGlobalStatusBar(*model_, [this] { selectRulesPage(); }, lowerLayer_);
  column->addWidget(statusBar_);
  // The parts the keyboard stays in when a control goes away under it.
  NimbraFocusSpot::markPart(sidebar_);
  NimbraFocusSpot::markPart(statusBar_);

  host_ = new NimbraOverlayHost(*model_, model_->scheduler(), lowerLayer_, this, std::move(overlays), this);

  displayed_ = model_->selectedSection();
  buildPage();

  connect(model_.get(), &NimbraAppModel::selectedSectionChanged, this,
          [this] { handleSelectedSectionChange(model_->selectedSection()); });
  connect(model_.get(), &NimbraAppModel::appliedInterfaceLanguageChanged, this, &NimbraRootView::applyInterfaceLanguage);
  connect(model_.get(), &NimbraAppModel::appearanceApplied, this, &NimbraRootView::applyAppearance);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
}

NimbraRootView::~NimbraRootView() {
  // Pages, overlays and the host hold references to the model: they go before it.
  delete host_;
  host_ = nullptr;
  delete lowerLayer_;
  lowerLayer_ = nullptr;
}

void NimbraRootView::applyAppearance(AppAppearance appearance) {
  NimbraAppearance::instance().setPreference(preferenceOf(appearance));
}

void NimbraRootView::applyInterfaceLanguage() {
  setLocale(QLocale(QString::fromStdString(std::string(to_string(model_->appliedInterfaceLanguage())))));
  NimbraAppearance::instance().applyInterfaceLanguage();
  if (host_) host_->refreshTexts();
}

bool NimbraRootView::focusNextPrevChild(bool next) {
  // The toolkit asks here too when the control with the keyboard is hidden or disabled; the
  // keyboard stays on its page (or its layer) rather than going on along the window's chain.
  if (NimbraFocusKeeper::moveFocusFromLostControl(window())) return true;
  // Under a modal layer the walk never reaches what lies beneath it.
  if (NimbraModalLayer* top = NimbraModalLayer::topmost(window())) {
    if (!moveNimbraFocusAlong({top->layer()}, next)) top->layer()->setFocus(Qt::OtherFocusReason);
    return true;
  }
  // From nowhere (the first Tab, or a layer gone that had nothing to give back to) the walk starts
  // at the beginning of the reading order, or its end.
  if (moveNimbraFocusAlong({sidebar_, page_, statusBar_}, next)) return true;
  return QWidget::focusNextPrevChild(next);
}

void NimbraRootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  handleAppear();
}

void NimbraRootView::handleAppear() {
  if (appeared_) return;
  appeared_ = true;
  host_->startAfterConsent([this] { model_->start(); });
}

void NimbraRootView::handleSelectedSectionChange(NimbraSection section) {
  if (section == displayed_) return;
  // The old page goes at once; the new one is built hidden, 8 to the right unless motion is
  // reduced, and fades in one main-loop turn later.
  pageVisible_ = false;
  displayed_ = section;
  buildPage();
  // The keyboard stays on the control that switched, the page's tab in the sidebar or the status
  // bar's rules button: a screen reader is told of it again once the page is in place, so what
  // it says after the switch is that control, named as the page it now shows, and not only the
  // key pressed.
  QWidget* keyboard = QApplication::focusWidget();
  if (keyboard && (keyboard == sidebar_->row(section) ||
                   (section == NimbraSection::rules && keyboard == statusBar_->rulesButton())))
    QMetaObject::invokeMethod(
        this, [control = QPointer<QWidget>(keyboard)] { tellNimbraFocusAgain(control); }, Qt::QueuedConnection);
  if (NimbraAppearance::instance().reduceMotion()) {
    pageVisible_ = true;
    pageOffset_ = 0;
    setNimbraWidgetOpacity(page_, 1.0);
    static_cast<PageArea*>(pageArea_)->offset = 0;
    static_cast<PageArea*>(pageArea_)->place(page_, 0);
    return;
  }
  model_->scheduler().schedule(std::chrono::milliseconds(0), this, [this] { fadePageIn(); });
}

void NimbraRootView::buildPage() {
  auto* area = static_cast<PageArea*>(pageArea_);
  if (page_) {
    // Told nothing on its way out: a screen reader would ask about it once it is gone.
    setNimbraPartGoing(page_);
    page_->hide();
    // Deleted later: the page may be in the middle of the click that switched the section, and a
    // screen reader may still hold the control in it that had the keyboard.
    deleteNimbraPartLater(page_);
  }
  QWidget* page = nullptr;
  if (const auto& make = pages_[displayed_]) page = make(NimbraPageContext{*model_, *host_, model_->scheduler()}, area);
  if (!page) page = new QWidget(area);  // a section without its page yet
  page->setObjectName(QString::fromUtf8(to_string(displayed_).data()) + QStringLiteral("Page"));
  NimbraFocusSpot::markPart(page);
  page_ = page;
  area->page = page;
  const bool hidden = !pageVisible_;
  const double offset = hidden && !NimbraAppearance::instance().reduceMotion() ? kPageSlide : 0;
  pageOffset_ = offset;
  area->offset = offset;
  if (hidden) setNimbraWidgetOpacity(page, 0.0);
  area->place(page, offset);
  page->show();
}

void NimbraRootView::fadePageIn() {
  pageVisible_ = true;
  QPointer<QWidget> page = page_;
  auto* area = static_cast<PageArea*>(pageArea_);
  nimbraAnimate(page, 0.0, 1.0, kPageFade, nimbraEaseOut(), [this, page, area](double progress) {
    if (!page || page != page_) return;
    setNimbraWidgetOpacity(page, progress);
    pageOffset_ = kPageSlide * (1.0 - progress);
    area->offset = pageOffset_;
    area->place(page, pageOffset_);
  });
}

void NimbraRootView::selectRulesPage() {
  if (displayed_ == NimbraSection::rules) {
    host_->raiseRulesPageToastSignal();
    return;
  }
  model_->setSelectedSection(NimbraSection::rules);
}

void NimbraRootView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintNimbraCanvasBackground(painter, QRectF(rect()), NimbraPalette::current());
}

}  // namespace nimbra
