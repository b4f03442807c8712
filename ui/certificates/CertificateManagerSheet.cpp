#include "ui/certificates/CertificateManagerSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/certificates/CertificatePageParts.h"
#include "ui/certificates/CertificateView.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCircleButton.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

using Kind = CertificateTrustState::Kind;

struct CardSpec {
  std::string_view title;
  std::string_view symbol;
  std::string_view whenHolds;
  std::string_view otherwise;
};

const CardSpec kCards[4] = {
    {localizationKey("安装文件"), "doc.badge.gearshape", localizationKey("已生成"), localizationKey("尚未生成")},
    {localizationKey("共享私钥"), "key", localizationKey("已保存在 Secret Service"), localizationKey("未读取到")},
    {localizationKey("系统证书"), "checkmark.seal", localizationKey("已安装"), localizationKey("未安装")},
    {localizationKey("信任设置"), "checkmark.shield", localizationKey("始终信任"), localizationKey("尚未信任")},
};


}  // namespace

CertificateManagerSheet::CertificateManagerSheet(CertificateView& page, NimbraAppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(18, 18, 18, 18);
  headerRow->setSpacing(16);
  auto* icon = new SymbolTile("key.viewfinder", 50, 24, 12, header);
  icon->setColors(nimbraFixedColor(nimbraDeepGreen()), nimbraFixedColor(withOpacity(nimbraGreen(), 0.11)));
  headerRow->addWidget(icon);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  title_ = new NimbraLabel(QString(), 21, QFont::Bold, &NimbraPalette::primaryText, header);
  subtitle_ = new NimbraLabel(QString(), 12, QFont::Medium, &NimbraPalette::secondaryText, header);
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  headerRow->addLayout(titles, 1);
  progress_ = new QProgressBar(header);
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedSize(56, 6);
  headerRow->addWidget(progress_);
  close_ = makeSheetCloseButton(qt::localized("关闭证书与私钥管理"), header);
  headerRow->addWidget(close_);
  column->addWidget(header);
  column->addWidget(sheetSeparator(this));

  auto* body = new QWidget(this);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(18, 18, 18, 18);
  bodyColumn->setSpacing(10);
  for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    for (int i = rowIndex * 2; i < rowIndex * 2 + 2; ++i) {
      auto* box = new RoundedFill(&NimbraPalette::surface, &NimbraPalette::border, 10, body);
      box->setMinimumHeight(58);
      auto* boxRow = new QHBoxLayout(box);
      boxRow->setContentsMargins(10, 10, 10, 10);
      boxRow->setSpacing(12);
      cards_[i].tile = new SymbolTile(kCards[i].symbol, 40, 20, 9, box);
      boxRow->addWidget(cards_[i].tile);
      auto* text = new QVBoxLayout();
      const auto label = addStatusLabel(text, QFont::DemiBold, 11, box);
      cards_[i].title = label.title;
      cards_[i].value = label.detail;
      boxRow->addLayout(text, 1);
      cards_[i].state = new NimbraSymbolView("exclamationmark.circle", 15, nimbraFixedColor(nimbraAmber()), box);
      boxRow->addWidget(cards_[i].state);
      row->addWidget(box, 1);
    }
    bodyColumn->addLayout(row);
  }
  auto* detailBox = new RoundedFill(&NimbraPalette::controlFill, {}, 9, body);
  auto* detailLayout = new QVBoxLayout(detailBox);
  detailLayout->setContentsMargins(10, 10, 10, 10);
  detail_ = new NimbraParagraph(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, detailBox);
  detailLayout->addWidget(detail_);
  bodyColumn->addWidget(detailBox);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(10);
  check_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), body);
  check_->setTint(nimbraDeepGreen());
  keychain_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), body);
  install_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), body);
  install_->setTint(nimbraCoral());
  dimWhenDisabled(check_);
  actions->addWidget(check_);
  actions->addWidget(keychain_);
  actions->addStretch(1);
  actions->addWidget(install_);
  bodyColumn->addLayout(actions);

  auto* systemRow = new QHBoxLayout();
  systemRow->setSpacing(10);
  systemRow->addWidget(new NimbraSymbolView("exclamationmark.shield", 12, &NimbraPalette::secondaryText, body));
  systemRoot_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, body);
  systemRoot_->setWordWrap(true);
  systemRow->addWidget(systemRoot_, 1);
  trustStores_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), body);
  trustStores_->setTint(nimbraDeepGreen());
  systemRow->addWidget(trustStores_);
  bodyColumn->addLayout(systemRow);

  auto* deletionRow = new QHBoxLayout();
  deletionRow->setSpacing(10);
  deletion_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, body);
  deletion_->setWordWrap(true);
  deletionRow->addWidget(deletion_, 1);
  delete_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), body);
  delete_->setTint(nimbraCoral());
  dimWhenDisabled(delete_);
  deletionRow->addWidget(delete_);
  bodyColumn->addLayout(deletionRow);
  column->addWidget(body);

  connect(close_, &QAbstractButton::clicked, this, [&page] { page.setShowingManager(false); });
  connect(check_, &QAbstractButton::clicked, this,
          [&page] { page.closeManagerThenRequest(CertificateConfirmation::checkTrust); });
  connect(keychain_, &QAbstractButton::clicked, this,
          [&page] { page.closeManagerThenRequest(CertificateConfirmation::openKeychain); });
  connect(install_, &QAbstractButton::clicked, this, [&page] { page.requestCertificateInstallFromManager(); });
  connect(trustStores_, &QAbstractButton::clicked, this, [&page] { page.closeManagerThenRemoveFromTrustStores(); });
  connect(delete_, &QAbstractButton::clicked, this,
          [&page] { page.closeManagerThenRequest(CertificateConfirmation::removeLocalCertificate); });
  connect(&model_, &NimbraAppModel::changed, this, &CertificateManagerSheet::refresh);
  refresh();
}

void CertificateManagerSheet::refresh() {
  const auto& state = model_.certificateTrustState();
  const bool checking = state.kind() == Kind::checking;
  const bool installed = state.kind() == Kind::installedNotTrusted || state.kind() == Kind::trusted;
  const bool trusted = state.kind() == Kind::trusted;
  const auto profileLookup = model_.lookUpCertificateProfile();
  const bool profileReady = profileLookup.exists;
  const bool keyReady = model_.certificatePrivateKeyAvailable();
  const bool capturing = model_.isCaptureRunning();

  title_->setText(qt::localized("证书与私钥管理"));
  setNimbraAccessibleName(this, title_->text());
  subtitle_->setText(state.title());
  subtitle_->setColorRole(trusted ? nimbraFixedColor(nimbraGreen()) : NimbraColorRole(&NimbraPalette::secondaryText));
  progress_->setVisible(checking);
  setNimbraAccessibleName(progress_, state.title());

  const bool conditions[4] = {profileReady, keyReady, installed, trusted};
  for (int i = 0; i < 4; ++i) {
    auto& card = cards_[i];
    card.condition = conditions[i];
    const QColor tint = card.condition ? nimbraGreen() : nimbraAmber();
    card.tile->setColors(nimbraFixedColor(tint), nimbraFixedColor(withOpacity(tint, 0.1)));
    card.title->setText(qt::localized(kCards[i].title));
    // An installation file that cannot be looked at is not said to be missing.
    const bool unreadable = i == 0 && profileLookup.unreadable;
    card.value->setText(qt::localized(card.condition ? kCards[i].whenHolds
                                      : unreadable   ? localizationKey("无法读取")
                                                     : kCards[i].otherwise));
    card.state->setSymbol(card.condition ? "checkmark.circle.fill" : "exclamationmark.circle");
    card.state->setColorRole(nimbraFixedColor(tint));
    setNimbraAccessibleName(card.state, card.title->text() + u' ' + card.value->text());
  }
  // The trust's own words, or, when the installation file cannot be looked at, why.
  detail_->setText(profileLookup.unreadable && state.kind() != Kind::unavailable ? *profileLookup.unreadable
                                                                                : state.detail());

  check_->setText(qt::localized("检查信任状态"));
  check_->setEnabled(!checking);
  keychain_->setText(qt::localized("打开“密码和密钥”"));
  install_->setText(profileReady ? qt::localized("重新安装") : qt::localized("生成 / 安装"));
  systemRoot_->setText(capturing ? qt::localized("请先停止抓包，再管理证书材料")
                                 : qt::localized("浏览器证书库和系统证书库中的根证书需要另行移除，移除前需要确认"));
  trustStores_->setText(qt::localized("从证书库移除"));
  deletion_->setText(qt::localized("仅删除 Nimbra Zorve 保存的私钥与安装文件"));
  delete_->setText(qt::localized("删除 App 内证书材料"));
  delete_->setEnabled(!capturing);
}

CertificateManagerSheet::CardView CertificateManagerSheet::card(int index) const {
  return {cards_[index].value->text(), cards_[index].condition};
}
QString CertificateManagerSheet::subtitle() const { return subtitle_->text(); }
QColor CertificateManagerSheet::subtitleColor() const { return subtitle_->palette().color(QPalette::WindowText); }
QString CertificateManagerSheet::detail() const { return detail_->text(); }
QString CertificateManagerSheet::systemRootText() const { return systemRoot_->text(); }
bool CertificateManagerSheet::isShowingProgress() const { return !progress_->isHidden(); }

}  // namespace nimbra
