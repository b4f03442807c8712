#include "ui/shell/ProxyStopGuideOverlay.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFonts.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {

ProxyStopGuideOverlay::ProxyStopGuideOverlay(NimbraAppModel& model, QWidget* parent)
    : ProxyGuideOverlay(kCardWidth, {nimbraCoral(), 0.1, 0.06, nimbraAmber(), 0.04, 0.03},
                        withOpacity(nimbraCoral(), 0.24), parent),
      model_(model) {
  QWidget* card = this->card();
  subtitle_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, card);
  const Sections sections = buildSections({"exclamationmark.triangle.fill", 26, nimbraCoral(), nimbraCoral()}, subtitle_);
  status_ = sections.status;
  title_ = sections.title;
  close_ = sections.close;
  connect(close_, &QAbstractButton::clicked, this, [this] { closeGuide(); });

  QVBoxLayout* body = sections.body;
  explanation_ = new NimbraParagraph(QString(), 13, QFont::Normal,
                                     [](const NimbraPalette& palette) { return withOpacity(palette.primaryText(), 0.88); },
                                     card);
  explanation_->setLineSpacing(3);
  body->addWidget(explanation_);
  const ProxyRows parts = addProxyRows(body, nimbraCoral(), [this](int i, ProxyGuideRow* row) {
    rows_[i] = row;
    tags_[i] = new ProxyGuideTag(row);
    row->addTrailing(tags_[i]);
  });
  path_ = parts.path;
  note_ = parts.note;

  QHBoxLayout* buttons = sections.buttons;
  done_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), card);
  openSettings_ = addButtons(buttons, done_, nullptr, nimbraCoral());
  connect(done_, &QAbstractButton::clicked, this, [this] { closeGuide(); });
  connect(openSettings_, &QAbstractButton::clicked, this, [this] { openSettings(); });
  followModel(model_);
  // The keyboard starts on the default button once the guide is up.
  setFocusProxy(openSettings_);
}

void ProxyStopGuideOverlay::refresh() {
  status_->setText(qt::localized("系统代理仍指向 Nimbra"));
  title_->setText(qt::localized("请先手动关闭系统代理"));
  subtitle_->setText(qt::localizedFormat("本地代理地址 %@", model_.localProxyAddress()));
  subtitle_->setFont(nimbraMonospacedFont(12));
  close_->setToolTip(qt::localized("关闭"));
  setNimbraAccessibleName(close_, qt::localized("关闭"));
  explanation_->setText(qt::localized("请先手动关闭系统代理，再停止抓包，可避免本地代理退出后网页无法访问。"));
  path_->setText(qt::localized("设置  /  网络  /  网络代理  /  手动"));
  const QString titles[] = {qt::localized("网页代理"), qt::localized("安全网页代理")};
  const bool active[] = {model_.isHTTPProxyActive(), model_.isHTTPSProxyActive()};
  for (int i = 0; i < 2; ++i) {
    rows_[i]->title()->setText(titles[i]);
    ProxyGuideTile* tile = rows_[i]->tile();
    const QColor accent = active[i] ? nimbraCoral() : nimbraGreen();
    const QColor ink = active[i] ? nimbraCoral() : nimbraDeepGreen();
    tile->setFill(nimbraFixedColor(withOpacity(accent, 0.12)));
    tile->symbol()->setSymbol(active[i] ? "exclamationmark" : "checkmark");
    tile->symbol()->setColorRole(nimbraFixedColor(ink));
    tags_[i]->setFill(nimbraFixedColor(withOpacity(accent, 0.11)));
    tags_[i]->label()->setColorRole(nimbraFixedColor(ink));
    tags_[i]->label()->setText(active[i] ? qt::localized("请关闭") : qt::localized("已关闭"));
    tags_[i]->adjustSize();
    if (active[i]) {
      rows_[i]->setOutline(nimbraFixedColor(withOpacity(nimbraCoral(), 0.28)));
    } else {
      rows_[i]->setOutline([](const NimbraPalette& palette) { return withOpacity(palette.border(), 0.78); });
    }
    setNimbraAccessibleName(rows_[i], titles[i] + QStringLiteral(", ") + tags_[i]->label()->text());
    setNimbraAccessibleName(tile, tags_[i]->label()->text());
  }
  note_->setText(qt::localized("关闭后返回 Nimbra，再次点击“停止抓包”。Nimbra 不会自动修改您的网络配置。"));
  done_->setText(qt::localized("知道了"));
  openSettings_->setText(qt::localized("打开网络设置"));
  setNimbraAccessibleName(card(), title_->text());
  setNimbraAccessibleDescription(card(), explanation_->text());
  layoutCard();
}

void ProxyStopGuideOverlay::handleReturn() { openSettings(); }

void ProxyStopGuideOverlay::handleEscape() { closeGuide(); }

void ProxyStopGuideOverlay::closeGuide() {
  if (!isInteractive()) return;
  model_.setProxyStopGuidePresented(false);
}

void ProxyStopGuideOverlay::openSettings() {
  if (!isInteractive()) return;
  model_.openNetworkSettings();
}

void ProxyStopGuideOverlay::showEvent(QShowEvent* event) {
  ProxyGuideOverlay::showEvent(event);
  if (rechecking_) return;
  rechecking_ = true;
  ++recheckGeneration_;
  scheduleRecheck();
}

void ProxyStopGuideOverlay::hideEvent(QHideEvent* event) {
  ProxyGuideOverlay::hideEvent(event);
  rechecking_ = false;
}

void ProxyStopGuideOverlay::scheduleRecheck() {
  model_.scheduler().schedule(kRecheckInterval, this, [this, generation = recheckGeneration_] {
    if (!rechecking_ || generation != recheckGeneration_) return;
    // Only the flags change; the guide neither closes nor stops capture here.
    model_.refreshSystemProxyStatus();
    scheduleRecheck();
  });
}

NimbraOverlay* makeProxyStopGuide(NimbraAppModel& model, QWidget* parent) {
  return new ProxyStopGuideOverlay(model, parent);
}

}  // namespace nimbra
