#include "ui/settings/SettingsView.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/NimbraUpdater.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraQuietPart.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraModalLayer.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraPageHeader.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraRowButton.h"
#include "ui/kit/NimbraSymbols.h"
#include "ui/kit/NimbraTabOrder.h"
#include "ui/settings/AppearanceSettingsSection.h"
#include "ui/settings/FilesSettingsSection.h"
#include "ui/settings/GeneralSettingsSection.h"
#include "ui/settings/PrivacySettingsSection.h"
#include "ui/settings/UpdatesSettingsSection.h"

namespace nimbra {

namespace {

constexpr double kBodyRadius = 11;

QString categoryTitle(SettingsCategory category) { return qt::localized(to_string(category)); }

// The card that holds the sidebar and the section column. It paints what lies behind both, so
// they share its rounded outline: the canvas gradient, the sidebar's surface, the 1-wide line
// between them, and the card's border on top.
class SettingsBodyCard : public QWidget {
 public:
  explicit SettingsBodyCard(QWidget* parent) : QWidget(parent) {
    connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto palette = NimbraPalette::current();
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, kBodyRadius, kBodyRadius);
    painter.save();
    painter.setClipPath(shape);
    paintNimbraCanvasBackground(painter, QRectF(rect()), palette);
    painter.fillRect(QRectF(0, 0, SettingsView::kSidebarWidth, height()), palette.surface());
    painter.fillRect(QRectF(SettingsView::kSidebarWidth, 0, 1, height()), palette.border());
    painter.restore();
    painter.setPen(QPen(palette.border(), 1));
    painter.drawPath(shape);
  }
};

}  // namespace

// --- Category button ---

SettingsCategoryButton::SettingsCategoryButton(SettingsCategory category, QWidget* parent)
    : QAbstractButton(parent), category_(category) {
  setCheckable(true);
  setText(categoryTitle(category));
  setUpNimbraRowButton(this);
  // A tab of the categories: selected while its section is shown, not a box to tick.
  setNimbraAccessiblePageTab(this);
  setNimbraAccessibleName(this, text());
}

void SettingsCategoryButton::retitle() {
  // The name first: the new text is told as a name change, which must find the new name.
  setNimbraAccessibleName(this, categoryTitle(category_));
  setText(categoryTitle(category_));
  updateGeometry();
}

QColor SettingsCategoryButton::foregroundColor() const {
  return isChecked() ? nimbraDeepGreen() : NimbraPalette::current().primaryText();
}

QColor SettingsCategoryButton::backgroundColor() const {
  if (!isChecked()) return Qt::transparent;
  const auto palette = NimbraPalette::current();
  return palette.choose(withOpacity(nimbraGreen(), 0.18), srgb(0.946, 0.956, 0.902));
}

QSize SettingsCategoryButton::sizeHint() const {
  const QFontMetrics metrics(nimbraFont(13, QFont::Medium));
  return {13 + 22 + 11 + metrics.horizontalAdvance(text()) + 13, std::max(kMinimumHeight, metrics.height() + 16)};
}

void SettingsCategoryButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  QPainterPath shape;
  shape.addRoundedRect(bounds, 8, 8);
  painter.fillPath(shape, backgroundColor());
  if (isDown() && !isChecked()) painter.fillPath(shape, withOpacity(nimbraGreen(), 0.08));
  const QColor foreground = foregroundColor();
  paintNimbraSymbol(painter, QRectF(13, 0, 22, height()), settingsCategorySymbol(category_), 17, foreground);
  const QFont font = nimbraFont(13, QFont::Medium);
  const QFontMetrics metrics(font);
  const double left = 13 + 22 + 11;
  const double available = std::max(0.0, width() - left - 13);
  painter.setFont(font);
  painter.setPen(foreground);
  painter.drawText(QRectF(left, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(text(), Qt::ElideRight, static_cast<int>(available)));
  if (nimbraShowsFocusRing(this)) paintNimbraFocusRing(painter, bounds, 8);
}

// --- Page ---

SettingsView::SettingsView(const NimbraPageContext& context, NimbraUpdater& updater,
                           std::function<bool()> isDirectDownloadEdition, QWidget* parent,
                           SettingsCategory initialCategory)
    : QWidget(parent),
      model_(context.model),
      host_(context.host),
      updater_(updater),
      isDirectDownloadEdition_(std::move(isDirectDownloadEdition)),
      category_(initialCategory) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  header_ = new NimbraPageHeader(qt::localized("设置"), 24, this);
  column->addWidget(header_);

  auto* bodyRow = new QHBoxLayout;
  bodyRow->setContentsMargins(20, 0, 20, 16);
  auto* body = new SettingsBodyCard(this);
  bodyRow->addWidget(body);
  column->addLayout(bodyRow, 1);

  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 1, 1, 1);
  row->setSpacing(0);
  sidebar_ = new QWidget(body);
  setNimbraAccessible(sidebar_, QAccessible::PageTabList, qt::localized("设置分类"));
  sidebar_->setFixedWidth(kSidebarWidth);
  sidebarColumn_ = new QVBoxLayout(sidebar_);
  sidebarColumn_->setContentsMargins(14, 14, 14, 14);
  sidebarColumn_->setSpacing(7);
  row->addWidget(sidebar_);
  row->addSpacing(1);  // the separator the card paints
  // The rows come before the scroll area beside them, so that Tab, which follows the order
  // widgets were made in, meets the categories first. They stay for the page's life.
  buildSidebar();

  scroll_ = new QScrollArea(body);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setAutoFillBackground(false);
  row->addWidget(scroll_, 1);
  // The scrolled part stays for the page's life; the sections come and go inside it.
  auto* sections = new QWidget(scroll_);
  sectionColumn_ = new QVBoxLayout(sections);
  sectionColumn_->setContentsMargins(0, 0, 0, 0);
  sectionColumn_->setSpacing(0);
  scroll_->setWidget(sections);
  // setWidget turns the fill on; the canvas behind shows through instead.
  sections->setAutoFillBackground(false);

  buildSection();
  connect(&model_, &NimbraAppModel::appliedInterfaceLanguageChanged, this, &SettingsView::rebuild);
}

SettingsCategoryButton* SettingsView::categoryButton(SettingsCategory category) const {
  for (auto* button : buttons_) {
    if (button->category() == category) return button;
  }
  return nullptr;
}

void SettingsView::selectCategory(SettingsCategory category) {
  if (category == category_) {
    if (auto* button = categoryButton(category)) button->setChecked(true);
    return;
  }
  category_ = category;
  for (auto* button : buttons_) button->setChecked(button->category() == category_);
  buildSection();
  // Another category starts at its top; a section built again for the same one stays in place.
  scroll_->verticalScrollBar()->setValue(0);
}

void SettingsView::rebuild() {
  header_->setTitle(qt::localized("设置"));
  setNimbraAccessibleName(sidebar_, qt::localized("设置分类"));
  for (auto* button : buttons_) button->retitle();
  buildSection();
}

void SettingsView::buildSidebar() {
  const bool directDownload = !isDirectDownloadEdition_ || isDirectDownloadEdition_();
  for (const auto category : availableSettingsCategories(directDownload)) {
    auto* button = new SettingsCategoryButton(category, sidebar_);
    button->setChecked(category == category_);
    connect(button, &QAbstractButton::clicked, this, [this, category] { selectCategory(category); });
    sidebarColumn_->addWidget(button);
    buttons_.push_back(button);
  }
  sidebarColumn_->addStretch(1);
}

void SettingsView::buildSection() {
  auto requestConfirmation = [view = QPointer<SettingsView>(this), model = &model_,
                              host = &host_](SettingsConfirmation confirmation) {
    NimbraConfirmationRequest request = makeSettingsConfirmationRequest(confirmation, *model);
    // The section is quiet while the confirmed action changes the model's values: an action that
    // switches the language builds it anew, and what it would tell of its controls' new values
    // would come from a section gone, in the old language's words. One that stays tells nothing
    // of them either; they read anew.
    request.perform = [view, perform = std::move(request.perform)]() -> std::optional<NimbraConfirmationRequest> {
      const QPointer<QWidget> section = view ? view->content_ : nullptr;
      if (section) setNimbraPartQuiet(section, true);
      std::optional<NimbraConfirmationRequest> next = perform();
      if (section && view && section == view->content_) setNimbraPartQuiet(section, false);
      return next;
    };
    host->requestSettingsConfirmation(std::move(request));
  };
  auto requestLegalDocument = [host = &host_](NimbraLegalDocument document) { host->requestLegalDocument(document); };

  // Made inside the page from the start: what it tells assistive technology while it is built goes
  // the way of the page's own news (held back while the window switches to the page).
  auto* content = new QWidget(scroll_->widget());
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  QWidget* section = nullptr;
  setNimbraAccessibleName(scroll_, categoryTitle(category_));
  switch (category_) {
    case SettingsCategory::general: section = new GeneralSettingsSection(model_, requestConfirmation, content); break;
    case SettingsCategory::files: section = new FilesSettingsSection(model_, requestConfirmation, content); break;
    case SettingsCategory::appearance: section = new AppearanceSettingsSection(model_, requestConfirmation, content); break;
    case SettingsCategory::privacy:
      section = new PrivacySettingsSection(model_, requestConfirmation, requestLegalDocument, content);
      break;
    case SettingsCategory::updates: section = new UpdatesSettingsSection(updater_, content); break;
  }
  section->setObjectName(QString::fromUtf8(to_string(category_).data()));
  column->addWidget(section);
  column->addStretch(1);

  // The new section stands beside the old one for a moment, so that the keyboard moves to the
  // control at the same place in it before the old one goes: a control hidden or deleted with
  // the focus on it is announced once more, and a screen reader would speak a control that is
  // gone. The old section goes with its container; it may be inside the click that switched.
  // While a layer over the page holds the keyboard (a confirmation whose action builds the
  // section anew), the keyboard is where that layer gives it back: it goes back to the new
  // control, never to the old one.
  QWidget* old = content_;
  NimbraModalLayer* holding = NimbraModalLayer::coveringLayer(this);
  QWidget* keyboard = holding ? holding->returnFocus() : QApplication::focusWidget();
  const std::vector<QWidget*> oldStops = old ? nimbraTabStopsOf(old) : std::vector<QWidget*>{};
  const auto focused = std::find(oldStops.begin(), oldStops.end(), keyboard);
  sectionColumn_->addWidget(content);
  content->show();
  QWidget* successor = nullptr;
  if (focused != oldStops.end()) {
    const std::vector<QWidget*> stops = nimbraTabStopsOf(content);
    const auto place = static_cast<std::size_t>(focused - oldStops.begin());
    if (!stops.empty()) successor = stops[std::min(place, stops.size() - 1)];
  }
  if (successor && !holding) successor->setFocus(Qt::OtherFocusReason);
  if (old) {
    setNimbraPartGoing(old);
    old->hide();
    deleteNimbraPartLater(old);
  }
  // Laid out at once, as setting a scroll area's widget would: a click right after the switch
  // lands on the new section's rows where they are drawn.
  sectionColumn_->activate();
  QEvent layoutRequest(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(scroll_, &layoutRequest);
  // Taken where the new control is drawn, once laid out.
  if (successor && holding) holding->setReturnFocus(successor);
  content_ = content;
  section_ = section;
}

QWidget* makeSettingsPage(const NimbraPageContext& context, QWidget* parent) {
  return new SettingsView(context, NimbraUpdater::shared(), &NimbraUpdater::isDirectDownloadEdition, parent);
}

}  // namespace nimbra
