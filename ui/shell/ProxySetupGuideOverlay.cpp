#include "ui/shell/ProxySetupGuideOverlay.h"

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

ProxySetupGuideOverlay::ProxySetupGuideOverlay(NimbraAppModel& model, QWidget* parent)
    : ProxyGuideOverlay(kCardWidth, {nimbraGreen(), 0.08, 0.055, nimbraCoral(), 0.035, 0.025},
                        withOpacity(nimbraGreen(), 0.22), parent),
      model_(model) {
  QWidget* card = this->card();
  subtitle_ = new NimbraParagraph(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, card);
  const Sections sections =
      buildSections({"network.badge.shield.half.filled", 28, nimbraGreen(), nimbraDeepGreen()}, subtitle_);
  status_ = sections.status;
  title_ = sections.title;
  close_ = sections.close;
  connect(close_, &QAbstractButton::clicked, this, [this] { dismissLater(); });

  // Body: where to go, the two proxies, the note.
  QVBoxLayout* body = sections.body;
  const ProxyRows parts = addProxyRows(body, nimbraDeepGreen(), [this](int i, ProxyGuideRow* row) {
    rows_[i] = row;
    addresses_[i] = new NimbraLabel(QStringLiteral("127.0.0.1"), 12, QFont::Medium, &NimbraPalette::primaryText, row);
    addresses_[i]->setFont(nimbraMonospacedFont(12, QFont::Medium));
    row->addTrailing(addresses_[i]);
    portTags_[i] = new ProxyGuideTag(row);
    portTags_[i]->setFill(nimbraFixedColor(withOpacity(nimbraGreen(), 0.11)));
    row->addTrailing(portTags_[i]);
  });
  path_ = parts.path;
  note_ = parts.note;

  // Buttons: later at the leading edge; copy and open settings at the trailing edge.
  QHBoxLayout* buttons = sections.buttons;
  later_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), card);
  copy_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), card);
  copy_->setTint(nimbraDeepGreen());
  openSettings_ = addButtons(buttons, later_, copy_, nimbraDeepGreen());
  connect(later_, &QAbstractButton::clicked, this, [this] { dismissLater(); });
  connect(copy_, &QAbstractButton::clicked, this, [this] { copyConfiguration(); });
  connect(openSettings_, &QAbstractButton::clicked, this, [this] { openSettings(); });
  followModel(model_);
  // The keyboard starts on the default button once the guide is up.
  setFocusProxy(openSettings_);
}

void ProxySetupGuideOverlay::refresh() {
  status_->setText(qt::localized("本地代理已启动"));
  title_->setText(qt::localized("完成系统代理配置"));
  subtitle_->setText(qt::localized("再完成一步，Nimbra Zorve 就能接收浏览器流量。"));
  close_->setToolTip(qt::localized("关闭"));
  setNimbraAccessibleName(close_, qt::localized("关闭"));
  path_->setText(qt::localized("设置  /  网络  /  网络代理  /  手动"));
  const QString titles[] = {qt::localized("网页代理"), qt::localized("安全网页代理")};
  const bool active[] = {model_.isHTTPProxyActive(), model_.isHTTPSProxyActive()};
  // The tags name the port the capture engine listens on, the same one the copied text names.
  const QString port = qt::localizedFormat("端口 %@", model_.localProxyPort());
  for (int i = 0; i < 2; ++i) {
    rows_[i]->title()->setText(titles[i]);
    ProxyGuideTile* tile = rows_[i]->tile();
    if (active[i]) {
      tile->setFill(nimbraFixedColor(withOpacity(nimbraGreen(), 0.12)));
      tile->symbol()->setSymbol("checkmark");
      tile->symbol()->setColorRole(nimbraFixedColor(nimbraDeepGreen()));
    } else {
      tile->setFill(&NimbraPalette::controlFill);
      tile->symbol()->setSymbol("globe");
      tile->symbol()->setColorRole(&NimbraPalette::secondaryText);
    }
    portTags_[i]->label()->setText(port);
    portTags_[i]->adjustSize();
    const QString state = active[i] ? qt::localized("已指向 Nimbra") : qt::localized("未指向 Nimbra");
    setNimbraAccessibleName(rows_[i], titles[i] + QStringLiteral(", ") + state);
    setNimbraAccessibleName(tile, state);
  }
  note_->setText(model_.canModifyDesktopProxy()
                     ? qt::localized("桌面代理属于当前用户的设置，无需管理员密码；停止抓包后会自动关闭系统代理。")
                     : qt::localized("Nimbra 只检测配置，不会覆盖您原有的系统代理。"));
  later_->setText(qt::localized("稍后设置"));
  setDidCopyConfiguration(didCopyConfiguration_);
  openSettings_->setText(qt::localized("打开网络设置"));
  setNimbraAccessibleName(card(), title_->text());
  setNimbraAccessibleDescription(card(), subtitle_->text());
  layoutCard();
}

void ProxySetupGuideOverlay::handleReturn() { openSettings(); }

void ProxySetupGuideOverlay::handleEscape() { dismissLater(); }

void ProxySetupGuideOverlay::dismissLater() {
  if (!isInteractive()) return;
  model_.dismissProxySetupGuide(true);
}

void ProxySetupGuideOverlay::openSettings() {
  if (!isInteractive()) return;
  model_.setProxySetupGuidePresented(false);
  model_.openNetworkSettings();
}

void ProxySetupGuideOverlay::copyConfiguration() {
  model_.copyProxyConfiguration();
  setDidCopyConfiguration(true);
  // Every press schedules its own reset, and none is cancelled: the label returns 1.8 s after
  // the first press of a quick series.
  model_.scheduler().schedule(kCopiedLabelDuration, this, [this] { setDidCopyConfiguration(false); });
}

void ProxySetupGuideOverlay::setDidCopyConfiguration(bool copied) {
  didCopyConfiguration_ = copied;
  copy_->setText(copied ? qt::localized("已复制") : qt::localized("复制配置"));
  copy_->setSymbol(copied ? "checkmark" : "doc.on.doc");
  copy_->updateGeometry();
}

NimbraOverlay* makeProxySetupGuide(NimbraAppModel& model, QWidget* parent) {
  return new ProxySetupGuideOverlay(model, parent);
}

}  // namespace nimbra
