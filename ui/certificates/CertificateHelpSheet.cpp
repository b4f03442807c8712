#include "ui/certificates/CertificateHelpSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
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

struct HelpStep {
  int number;
  std::string_view symbol;
  std::string_view title;
  std::string_view detail;
};

// The detail of step 3 says what an empty allow list means, like the switch's confirmation.
std::vector<HelpStep> helpSteps() {
  return {
      {1, "doc.badge.gearshape", localizationKey("生成并安装证书"),
       localizationKey("点击“生成 / 安装”：私钥保存在 Secret Service 中，证书导入 ~/.pki/nssdb 和找到的每个带有证书库的 Firefox "
                       "配置文件；导入系统证书库时会弹出管理员授权窗口。完成后页面会列出每个证书库的结果，系统证书库未更新时附有可复制"
                       "的命令。之后新建的 Firefox 配置文件需要再次点击“重新安装”。")},
      {2, "checkmark.shield", localizationKey("设置为始终信任"),
       localizationKey("安装时证书已在浏览器证书库中标记为受信任的证书颁发机构。点击“检查信任状态”确认浏览器证书库或系统证书库已信任"
                       "“Nimbra Zorve Root CA”。")},
      {3, "list.bullet.rectangle", localizationKey("添加授权范围"),
       localizationKey("把需要查看 HTTPS 请求与响应正文的域名、IP 或网段加入白名单；白名单为空时，绕过列表以外的所有 HTTPS "
                       "主机都会被解密。绕过列表中的规则永远不会被解密。")},
      {4, "switch.2", localizationKey("开启 HTTPS 解密"),
       localizationKey("开启解密后重新访问目标网站。已经建立的旧连接不会自动切换，需要重新建立连接。")},
  };
}



}  // namespace

CertificateHelpSheet::CertificateHelpSheet(CertificateView& page, NimbraAppModel&, QWidget* parent) : QWidget(parent) {
  setNimbraAccessibleName(this, qt::localized("Nimbra Zorve HTTPS 解密使用说明"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(24, 17, 24, 17);
  headerRow->setSpacing(18);
  auto* emblem = new NimbraSymbolView("lock.shield.fill", 30, nimbraFixedColor(nimbraDeepGreen()), header);
  emblem->setCircleFill(nimbraFixedColor(withOpacity(nimbraGreen(), 0.12)));
  emblem->setFrameSize({62, 62});
  headerRow->addWidget(emblem);
  auto* headerText = new QVBoxLayout();
  headerText->setSpacing(5);
  auto* title = new NimbraLabel(qt::localized("Nimbra Zorve HTTPS 解密使用说明"), 22, QFont::Bold,
                                &NimbraPalette::primaryText, header);
  title->setWordWrap(true);
  auto* intro = new NimbraParagraph(
      qt::localized("只解密白名单中的域名、IP 或网段；白名单为空时解密绕过列表以外的所有 HTTPS 主机。其他流量仍只记录连接元数据。"), 12,
      QFont::Normal, &NimbraPalette::secondaryText, header);
  headerText->addWidget(title);
  headerText->addWidget(intro);
  headerRow->addLayout(headerText, 1);
  close_ = makeSheetCloseButton(qt::localized("关闭使用说明"), header);
  headerRow->addWidget(close_, 0, Qt::AlignVCenter);
  column->addWidget(header);
  column->addWidget(sheetSeparator(this));

  auto* list = new QWidget(this);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(24, 16, 24, 16);
  listColumn->setSpacing(10);
  for (const auto& step : helpSteps()) {
    auto* card = new RoundedFill(&NimbraPalette::surface, &NimbraPalette::border, 11, list);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);
    auto* disc = new NumberDisc(step.number, 28, 13, card);
    disc->setFill(nimbraGreen());
    row->addWidget(disc, 0, Qt::AlignTop);
    auto* tile = new SymbolTile(step.symbol, 34, 20, 8, card);
    row->addWidget(tile, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout();
    text->setSpacing(5);
    text->addWidget(new NimbraLabel(qt::localized(step.title), 14, QFont::DemiBold, &NimbraPalette::primaryText, card));
    text->addWidget(new NimbraParagraph(qt::localized(step.detail), 11, QFont::Normal, &NimbraPalette::secondaryText, card));
    row->addLayout(text, 1);
    listColumn->addWidget(card);
  }
  auto* note = new RoundedFill(nimbraFixedColor(withOpacity(nimbraAmber(), 0.08)), {}, 10, list);
  auto* noteRow = new QHBoxLayout(note);
  noteRow->setContentsMargins(12, 12, 12, 12);
  noteRow->setSpacing(12);
  noteRow->addWidget(new NimbraSymbolView("hand.raised.fill", 18, nimbraFixedColor(nimbraAmber()), note), 0, Qt::AlignTop);
  auto* noteText = new QVBoxLayout();
  noteText->setSpacing(4);
  noteText->addWidget(new NimbraLabel(qt::localized("权限与隐私"), 13, QFont::DemiBold, &NimbraPalette::primaryText, note));
  noteText->addWidget(new NimbraParagraph(
      qt::localized("读取证书安装和信任状态不需要额外授权；修改系统证书库时由 pkexec 显示管理员授权窗口，浏览器证书库只在您确认后修改。"
                    "Nimbra Zorve 不会绕过系统授权。"),
      11, QFont::Normal, &NimbraPalette::secondaryText, note));
  noteRow->addLayout(noteText, 1);
  listColumn->addWidget(note);
  column->addWidget(list);
  column->addWidget(sheetSeparator(this));

  auto* footer = new QWidget(this);
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(18, 13, 18, 13);
  keychain_ = new NimbraButton(NimbraButton::Kind::secondary, qt::localized("打开“密码和密钥”"), footer);
  check_ = new NimbraButton(NimbraButton::Kind::secondary, qt::localized("检查信任状态"), footer);
  check_->setTint(nimbraDeepGreen());
  done_ = new NimbraButton(NimbraButton::Kind::primary, qt::localized("完成"), footer);
  done_->setTint(nimbraDeepGreen());
  footerRow->addWidget(keychain_);
  footerRow->addStretch(1);
  footerRow->addWidget(check_);
  footerRow->addWidget(done_);
  column->addWidget(footer);

  connect(close_, &QAbstractButton::clicked, this, [&page] { page.setShowingHelp(false); });
  connect(done_, &QAbstractButton::clicked, this, [&page] { page.setShowingHelp(false); });
  connect(keychain_, &QAbstractButton::clicked, this,
          [&page] { page.closeHelpThenRequest(CertificateConfirmation::openKeychain); });
  connect(check_, &QAbstractButton::clicked, this,
          [&page] { page.closeHelpThenRequest(CertificateConfirmation::checkTrust); });
}

QStringList CertificateHelpSheet::texts() const {
  QStringList texts;
  for (const auto* label : findChildren<NimbraLabel*>()) texts << label->text();
  for (const auto* paragraph : findChildren<NimbraParagraph*>()) texts << paragraph->text();
  return texts;
}

}  // namespace nimbra
