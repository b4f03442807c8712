#include "ui/certificates/CertificateView.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "ui/certificates/CertificateHelpSheet.h"
#include "ui/certificates/CertificateManagerSheet.h"
#include "ui/certificates/CertificatePageParts.h"
#include "ui/certificates/CertificateSheetFrame.h"
#include "ui/certificates/CertificateStoreNotice.h"
#include "ui/certificates/ScopeSection.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/accessibility/NimbraAnnouncement.h"
#include "ui/kit/NimbraButton.h"
#include "ui/kit/NimbraCanvasBackground.h"
#include "ui/kit/NimbraCard.h"
#include "ui/kit/NimbraColors.h"
#include "ui/kit/NimbraFocusRing.h"
#include "ui/kit/NimbraLabel.h"
#include "ui/kit/NimbraPageHeader.h"
#include "ui/kit/NimbraPalette.h"
#include "ui/kit/NimbraParagraph.h"
#include "ui/kit/NimbraSwitch.h"
#include "ui/kit/NimbraSymbolView.h"

namespace nimbra {
namespace {

using Kind = CertificateTrustState::Kind;
using TrustedBy = CertificateTrustState::TrustedBy;

constexpr int kColumnsRowHeight = 286;
constexpr int kMinimumTrustCardWidth = 360;
constexpr double kTrustCardShare = 0.41;
constexpr int kHelpSheetWidth = 660;
constexpr int kManagerSheetWidth = 680;
// How faint the check button is drawn while a check runs: the look of a disabled control.
constexpr double kCheckingButtonOpacity = 0.45;

// Lays out the trust steps card (41 % of the row, at least 360 wide) and the scope card beside it.
class ColumnsRow : public QWidget {
 public:
  explicit ColumnsRow(QWidget* parent) : QWidget(parent) { setFixedHeight(kColumnsRowHeight); }
  QWidget* left = nullptr;
  QWidget* right = nullptr;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (!left || !right) return;
    const int leftWidth = std::max(static_cast<int>(kTrustCardShare * width()), kMinimumTrustCardWidth);
    left->setGeometry(0, 0, leftWidth, kColumnsRowHeight);
    right->setGeometry(leftWidth + 16, 0, std::max(0, width() - leftWidth - 16), kColumnsRowHeight);
  }
};

// A thin vertical line in the border colour.
class VerticalRule : public QWidget {
 public:
  explicit VerticalRule(QWidget* parent) : QWidget(parent) { setFixedSize(1, 46); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), NimbraPalette::current().border());
  }
};

// One trust step: its number, title and detail, and whether it is done. A stop of the keyboard,
// read as one item of the steps' list.
class TrustStepRow : public QWidget {
 public:
  explicit TrustStepRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(52);
    setFocusPolicy(Qt::TabFocus);
    setNimbraAccessible(this, QAccessible::ListItem, QString());
    // One of three items, none of which is ever the chosen one.
    setNimbraAccessibleSelected(this, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!nimbraShowsFocusRing(this)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintNimbraFocusRing(painter, QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5), 8);
  }
  void focusInEvent(QFocusEvent* event) override {
    QWidget::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    update();
  }
};

// The trust steps, one under another, with a line in the border colour between two steps (from
// the steps' text on). The lines are drawn here rather than made widgets of their own: a screen
// reader counts every child of a list as one of its items, and would place the three steps among
// five.
class TrustStepList : public QWidget {
 public:
  static constexpr int kConnectorIndent = 38;

  explicit TrustStepList(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
  }

  void addStep(TrustStepRow* step) {
    layout()->addWidget(step);
    steps_.push_back(step);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (std::size_t i = 1; i < steps_.size(); ++i) {
      const int y = steps_[i - 1]->geometry().bottom() + 1;
      painter.fillRect(QRect(kConnectorIndent, y, width() - kConnectorIndent, 1), NimbraPalette::current().border());
    }
  }

 private:
  std::vector<TrustStepRow*> steps_;
};

struct KeychainTexts {
  std::string_view keychain;
  std::string_view trust;
};

// A root that only some stores trust is named with the stores that do: "the system trusts it"
// would be read as every program trusting it.
std::string_view trustedText(TrustedBy by) {
  switch (by) {
    case TrustedBy::browsersAndSystem: break;
    case TrustedBy::browsers: return localizationKey("浏览器证书库已信任；系统证书库尚未信任");
    case TrustedBy::system: return localizationKey("系统证书库已信任；浏览器证书库尚未信任");
  }
  return localizationKey("系统已设置为始终信任");
}

KeychainTexts trustStepTexts(const CertificateTrustState& state) {
  switch (state.kind()) {
    case Kind::checking: return {localizationKey("正在读取系统证书"), localizationKey("正在读取系统信任设置")};
    case Kind::installedNotTrusted:
      return {localizationKey("已在浏览器证书库或系统证书库中找到证书"),
              localizationKey("需要在证书库中设为受信任的证书颁发机构")};
    case Kind::trusted: return {localizationKey("已在浏览器证书库或系统证书库中找到证书"), trustedText(state.trustedBy())};
    case Kind::unavailable: return {localizationKey("无法读取系统证书状态"), localizationKey("无法读取系统信任设置")};
    case Kind::unchecked:
    case Kind::filesMissing:
    case Kind::notInstalled: break;
  }
  return {localizationKey("尚未在浏览器证书库或系统证书库中找到证书"), localizationKey("安装后需要手动设为始终信任")};
}

// The card's caption once the installation file exists: what the trust steps say, in short.
// While the trust is not known (not checked yet, being read, unreadable) it says only what is
// known, so that it never contradicts the steps beside it.
std::string_view generatedCaption(const CertificateTrustState& state) {
  switch (state.kind()) {
    case Kind::trusted:
      switch (state.trustedBy()) {
        case TrustedBy::browsersAndSystem: return localizationKey("证书安装文件已生成 · 系统已设置为始终信任");
        case TrustedBy::browsers: return localizationKey("证书安装文件已生成 · 浏览器证书库已信任，系统证书库尚未信任");
        case TrustedBy::system: return localizationKey("证书安装文件已生成 · 系统证书库已信任，浏览器证书库尚未信任");
      }
      break;
    case Kind::notInstalled:
    case Kind::installedNotTrusted: return localizationKey("证书安装文件已生成 · 仍需在系统中手动设为始终信任");
    case Kind::unchecked:
    case Kind::checking:
    case Kind::filesMissing:
    case Kind::unavailable: break;
  }
  return localizationKey("证书安装文件已生成");
}

}  // namespace

CertificateView::CertificateView(const NimbraPageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  header_ = new NimbraPageHeader(QString(), 24, this);
  helpButton_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), header_);
  helpButton_->setSymbol("book");
  header_->trailingLayout()->addWidget(helpButton_);
  page->addWidget(header_);

  auto* canvas = new NimbraCanvasBackground(this);
  auto* canvasLayout = new QVBoxLayout(canvas);
  canvasLayout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(canvas);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll_->installEventFilter(this);
  auto* content = new QWidget(scroll_);
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 16, 28, 16);
  column->setSpacing(12);
  scroll_->setWidget(content);
  content->setAutoFillBackground(false);
  canvasLayout->addWidget(scroll_);
  page->addWidget(canvas, 1);

  // Certificate card.
  auto* certificateCard = new NimbraCard(content, 12, true);
  certificateCard->setFixedHeight(132);
  auto* certificateRow = new QHBoxLayout(certificateCard);
  certificateRow->setContentsMargins(22, 0, 22, 0);
  certificateRow->setSpacing(24);
  certificateRow->addWidget(new CertificateEmblem(certificateCard));
  auto* certificateText = new QVBoxLayout();
  certificateText->setSpacing(6);
  auto* titleRow = new QHBoxLayout();
  cardTitle_ = new NimbraLabel(QString(), 18, QFont::Bold, &NimbraPalette::primaryText, certificateCard);
  chip_ = new CertificateChip(certificateCard);
  titleRow->addWidget(cardTitle_);
  titleRow->addWidget(chip_);
  titleRow->addStretch(1);
  certificateText->addStretch(1);
  certificateText->addLayout(titleRow);
  caption_ = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::secondaryText, certificateCard);
  caption_->setWordWrap(true);
  certificateText->addWidget(caption_);
  certificateText->addStretch(1);
  certificateRow->addLayout(certificateText, 1);
  keychainButton_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), certificateCard);
  installButton_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), certificateCard);
  installButton_->setTint(nimbraCoral());
  certificateRow->addWidget(keychainButton_);
  certificateRow->addWidget(installButton_);
  column->addWidget(certificateCard);
  // What the last installation or removal did in each trust store, under the card whose button
  // started it, brought into view when it arrives.
  storeNotice_ = new CertificateStoreNotice(context_, content);
  column->addWidget(storeNotice_);
  connect(&context_.model, &NimbraAppModel::certificateStoreReportChanged, this, [this] {
    if (!context_.model.certificateStoreReport()) return;
    // The report comes when the installation or removal ends, away from the user's focus: what
    // was done in each store, and why a store was left as it was, is heard as the notice shows it.
    announceSoon(storeNotice_->title() + u' ' + storeNotice_->rows().join(u' '));
    // Once the layout has made room for it.
    QMetaObject::invokeMethod(
        this, [this] { scroll_->ensureWidgetVisible(storeNotice_); }, Qt::QueuedConnection);
  });

  sectionTitle_ = new NimbraLabel(QString(), 18, QFont::Bold, &NimbraPalette::primaryText, content);
  column->addWidget(sectionTitle_);

  // Decryption switch card.
  auto* switchCard = new NimbraCard(content, 12, false);
  switchCard->setFixedHeight(94);
  auto* switchRow = new QHBoxLayout(switchCard);
  switchRow->setContentsMargins(18, 0, 18, 0);
  switchRow->setSpacing(16);
  auto* switchIcon = new NimbraSymbolView("checkmark.shield.fill", 21, nimbraFixedColor(nimbraDeepGreen()), switchCard);
  switchIcon->setCircleFill(nimbraFixedColor(withOpacity(nimbraGreen(), 0.11)));
  switchIcon->setFrameSize({52, 52});
  switchRow->addWidget(switchIcon);
  auto* switchText = new QVBoxLayout();
  switchText->setSpacing(4);
  switchText->addStretch(1);
  switchTitle_ = new NimbraLabel(QString(), 15, QFont::DemiBold, &NimbraPalette::primaryText, switchCard);
  stateLine_ = new NimbraLabel(QString(), 11, QFont::Normal, &NimbraPalette::secondaryText, switchCard);
  stateLine_->setWordWrap(true);
  switchText->addWidget(switchTitle_);
  switchText->addWidget(stateLine_);
  switchText->addStretch(1);
  switchRow->addLayout(switchText);
  switchRow->addStretch(1);
  switch_ = new NimbraSwitch(switchCard);
  switch_->setTint(nimbraGreen());
  switchRow->addWidget(switch_);
  switchRow->addWidget(new VerticalRule(switchCard));
  auto* privacyNoteRow = new QHBoxLayout();
  privacyNoteRow->setSpacing(12);
  auto* noteSymbol = new NimbraSymbolView("checkmark.shield", 24, nimbraFixedColor(nimbraDeepGreen()), switchCard);
  noteSymbol->setFrameSize({38, 38});
  privacyNoteRow->addWidget(noteSymbol);
  privacyNote_ = new NimbraParagraph(QString(), 13, QFont::Normal, &NimbraPalette::secondaryText, switchCard);
  privacyNote_->setLineSpacing(3);
  privacyNoteRow->addWidget(privacyNote_, 1, Qt::AlignVCenter);
  auto* privacyNoteHolder = new QWidget(switchCard);
  privacyNoteHolder->setFixedWidth(410);
  privacyNoteHolder->setLayout(privacyNoteRow);
  privacyNoteRow->setContentsMargins(0, 0, 0, 0);
  switchRow->addWidget(privacyNoteHolder);
  column->addWidget(switchCard);

  // Columns row: trust steps and scope lists.
  auto* columnsRow = new ColumnsRow(content);
  columnsRow_ = columnsRow;
  trustCard_ = new NimbraCard(columnsRow_, 12, false);
  auto* trustColumn = new QVBoxLayout(trustCard_);
  trustColumn->setContentsMargins(16, 16, 16, 16);
  trustColumn->setSpacing(10);
  trustTitle_ = new NimbraLabel(QString(), 16, QFont::DemiBold, &NimbraPalette::primaryText, trustCard_);
  trustColumn->addWidget(trustTitle_);
  // The steps are a list whose items the keyboard reaches, each read as what it shows.
  auto* stepListWidget = new TrustStepList(trustCard_);
  stepList_ = stepListWidget;
  setNimbraAccessible(stepListWidget, QAccessible::List, QString());
  for (int i = 0; i < 3; ++i) {
    auto* stepRow = new TrustStepRow(stepListWidget);
    steps_[i].row = stepRow;
    auto* row = new QHBoxLayout(stepRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    steps_[i].disc = new NumberDisc(i + 1, 26, 12, stepRow);
    row->addWidget(steps_[i].disc);
    auto* labels = new QVBoxLayout();
    const auto label = addStatusLabel(labels, QFont::Medium, 10, stepRow);
    steps_[i].title = label.title;
    steps_[i].detail = label.detail;
    row->addLayout(labels, 1);
    steps_[i].state = new NimbraSymbolView("exclamationmark.circle", 20, nimbraFixedColor(nimbraAmber()), stepRow);
    row->addWidget(steps_[i].state);
    stepListWidget->addStep(stepRow);
  }
  trustColumn->addWidget(stepListWidget);
  trustColumn->addStretch(1);
  checkButton_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), trustCard_);
  checkButton_->setTint(nimbraDeepGreen());
  checkButton_->setFixedHeight(34);
  // While a check runs the button takes no press and is drawn faint, as a disabled one would be,
  // but it stays enabled: a disabled control loses the keyboard, and the user who confirmed the
  // check would find it on the scope tabs below instead of where they were.
  checkingDim_ = new QGraphicsOpacityEffect(checkButton_);
  checkingDim_->setOpacity(kCheckingButtonOpacity);
  checkButton_->setGraphicsEffect(checkingDim_);
  trustColumn->addWidget(checkButton_, 0, Qt::AlignLeft);
  scopeCard_ = new NimbraCard(columnsRow_, 12, false);
  auto* scopeLayout = new QVBoxLayout(scopeCard_);
  scopeLayout->setContentsMargins(16, 16, 16, 16);
  scope_ = new ScopeSection(context_.model, scopeCard_);
  scopeLayout->addWidget(scope_);
  columnsRow->left = trustCard_;
  columnsRow->right = scopeCard_;
  column->addWidget(columnsRow_);

  // Privacy card.
  auto* privacyCard = new NimbraCard(content, 12, false);
  privacyCard->setFixedHeight(126);
  auto* privacyRow = new QHBoxLayout(privacyCard);
  privacyRow->setContentsMargins(22, 16, 22, 16);
  privacyRow->setSpacing(28);
  auto* privacyColumn = new QVBoxLayout();
  privacyColumn->setSpacing(12);
  privacyTitle_ = new NimbraLabel(QString(), 16, QFont::DemiBold, &NimbraPalette::primaryText, privacyCard);
  privacyColumn->addWidget(privacyTitle_);
  auto* badges = new QHBoxLayout();
  badges->setSpacing(0);
  const std::string_view badgeSymbols[3] = {"checkmark.shield", "hand.raised", "trash"};
  for (int i = 0; i < 3; ++i) {
    auto* badge = new QHBoxLayout();
    badge->setSpacing(12);
    auto* symbol = new NimbraSymbolView(badgeSymbols[i], 25, nimbraFixedColor(nimbraDeepGreen()), privacyCard);
    symbol->setFrameSize({32, 40});
    badge->addWidget(symbol);
    badgeTexts_[i] = new NimbraLabel(QString(), 12, QFont::Normal, &NimbraPalette::primaryText, privacyCard);
    badge->addWidget(badgeTexts_[i]);
    badge->addStretch(1);
    badges->addLayout(badge, 1);
  }
  privacyColumn->addLayout(badges);
  privacyRow->addLayout(privacyColumn, 1);
  managerButton_ = new NimbraButton(NimbraButton::Kind::secondary, QString(), privacyCard);
  managerButton_->setTint(nimbraCoral());
  auto* managerFrame = new QHBoxLayout();
  managerFrame->addStretch(1);
  managerFrame->addWidget(managerButton_);
  auto* managerHolder = new QWidget(privacyCard);
  managerHolder->setFixedWidth(180);
  managerHolder->setLayout(managerFrame);
  managerFrame->setContentsMargins(0, 0, 0, 0);
  privacyRow->addWidget(managerHolder, 0, Qt::AlignBottom);
  column->addWidget(privacyCard);
  column->addStretch(1);

  connect(helpButton_, &QAbstractButton::clicked, this, [this] { setShowingHelp(true); });
  connect(managerButton_, &QAbstractButton::clicked, this, [this] { setShowingManager(true); });
  connect(keychainButton_, &QAbstractButton::clicked, this,
          [this] { requestConfirmation(CertificateConfirmation::openKeychain); });
  connect(installButton_, &QAbstractButton::clicked, this, [this] {
    requestConfirmation(context_.model.certificateProfileExists() ? CertificateConfirmation::reinstallCertificate
                                                                  : CertificateConfirmation::generateCertificate);
  });
  connect(checkButton_, &QAbstractButton::clicked, this, [this] {
    if (context_.model.certificateTrustState().kind() == Kind::checking) return;
    // The check this press asks for is heard when it runs (once confirmed) and when it ends.
    NimbraConfirmationRequest request = makeCertificateConfirmationRequest(context_, CertificateConfirmation::checkTrust);
    request.perform = [page = QPointer<CertificateView>(this), perform = std::move(request.perform)] {
      if (page) page->userCheck_ = UserCheck::running;
      auto followUp = perform();
      // A check that ended at once (no certificate file to read) may leave the state as it was.
      if (page && page->userCheck_ == UserCheck::running &&
          page->context_.model.certificateTrustState().kind() != Kind::checking)
        page->followUserCheck(false);
      return followUp;
    };
    context_.host.requestCertificateConfirmation(std::move(request));
  });
  connect(switch_, &QAbstractButton::clicked, this, &CertificateView::handleSwitchClick);
  connect(&context_.model, &NimbraAppModel::changed, this, &CertificateView::refresh);
  connect(&context_.model, &NimbraAppModel::appliedInterfaceLanguageChanged, this, [this] {
    // The sheets read their texts when built: build an open one again in the new language.
    if (showingHelp_) {
      setShowingHelp(false);
      setShowingHelp(true);
    }
  });
  refresh();
}

CertificateView::~CertificateView() = default;

void CertificateView::handleSwitchClick(bool on) {
  if (on) {
    // Decryption turns on only once the user confirmed; until then the switch shows the model.
    switch_->setChecked(context_.model.enableMITM());
    requestConfirmation(CertificateConfirmation::enableMITM);
    return;
  }
  context_.model.setEnableMITM(false);
  context_.model.saveCaptureSettings();
}

void CertificateView::requestConfirmation(CertificateConfirmation confirmation) {
  requestCertificateConfirmation(context_, confirmation);
}

void CertificateView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!checkedOnShow_) {
    checkedOnShow_ = true;
    context_.model.checkCertificateTrust();
  }
}

void CertificateView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutColumns();
  if (helpFrame_) helpFrame_->fitToPage();
  if (managerFrame_) managerFrame_->fitToPage();
}

void CertificateView::layoutColumns() {
  QResizeEvent event(columnsRow_->size(), columnsRow_->size());
  QCoreApplication::sendEvent(columnsRow_, &event);
}

void CertificateView::refresh() {
  auto& model = context_.model;
  const auto profileLookup = model.lookUpCertificateProfile();
  const bool profile = profileLookup.exists;
  const auto& state = model.certificateTrustState();
  // What keeps the page from telling where the certificate stands (the data folder or a file of
  // the certificate's that cannot be read), said where the card says what was generated.
  const QString unreadable = profileLookup.unreadable ? *profileLookup.unreadable
                             : state.kind() == Kind::unavailable ? state.reason()
                                                                  : QString();
  const bool checking = state.kind() == Kind::checking;
  const bool installed = state.kind() == Kind::installedNotTrusted || state.kind() == Kind::trusted;
  const bool trusted = state.kind() == Kind::trusted;
  const bool capturing = model.isCaptureRunning();

  header_->setTitle(qt::localized("证书与 HTTPS 解密"));
  nameScrollRegion();
  helpButton_->setText(qt::localized("使用说明"));
  cardTitle_->setText(qt::localized("Nimbra Zorve 证书"));
  if (profile) {
    chip_->setLook(qt::localized("已生成"), Qt::white, nimbraGreen());
  } else {
    chip_->setLook(profileLookup.unreadable ? qt::localized("无法读取") : qt::localized("尚未生成"), nimbraAmber(),
                   withOpacity(nimbraAmber(), 0.1));
  }
  if (!unreadable.isEmpty()) {
    caption_->setText(unreadable);
  } else {
    caption_->setText(profile ? qt::localized(generatedCaption(state)) : qt::localized("启动一次抓包后即可生成证书安装文件"));
  }
  keychainButton_->setText(qt::localized("在“密码和密钥”中打开"));
  installButton_->setText(profile ? qt::localized("重新安装") : qt::localized("生成 / 安装"));

  sectionTitle_->setText(qt::localized("HTTPS 解密"));
  switchTitle_->setText(qt::localized("HTTPS 解密"));
  if (capturing) {
    stateLine_->setText(qt::localized("抓包运行中，请先停止抓包后修改"));
    stateLine_->setColorRole(nimbraFixedColor(nimbraCoral()));
  } else {
    stateLine_->setText(model.mitmAllowlist().isEmpty()
                            ? qt::localized("白名单为空：将解密绕过列表以外的所有 HTTPS 流量")
                            : qt::localized("仅解密您明确授权的流量"));
    stateLine_->setColorRole(&NimbraPalette::secondaryText);
  }
  switch_->setChecked(model.enableMITM());
  switch_->setEnabled(!capturing);
  switch_->setToolTip(capturing ? qt::localized("请先停止抓包后再修改 HTTPS 解密") : QString());
  setNimbraAccessibleName(switch_, qt::localized("HTTPS 解密"));
  privacyNote_->setText(qt::localized("为保护您的隐私，所有 HTTPS 流量默认仅记录连接元数据，\n不会被解密。"));

  trustTitle_->setText(qt::localized("信任状态"));
  setNimbraAccessibleName(stepList_, trustTitle_->text());
  const auto texts = trustStepTexts(state);
  const struct {
    std::string_view title;
    bool done;
    QString detail;
  } steps[3] = {
      {localizationKey("生成证书"), profile,
       profile                  ? qt::localized("证书安装文件已生成")
       : profileLookup.unreadable ? qt::localized("无法读取")
                                  : qt::localized("尚未生成")},
      {localizationKey("安装到证书库"), installed, qt::localized(texts.keychain)},
      {localizationKey("设置为始终信任"), trusted, qt::localized(texts.trust)},
  };
  for (int i = 0; i < 3; ++i) {
    auto& step = steps_[i];
    step.done = steps[i].done;
    step.disc->setFill(step.done ? nimbraDeepGreen() : nimbraAmber());
    step.title->setText(qt::localized(steps[i].title));
    step.detail->setText(steps[i].detail);
    step.state->setSymbol(step.done ? "checkmark.circle" : "exclamationmark.circle");
    step.state->setColorRole(nimbraFixedColor(step.done ? nimbraGreen() : nimbraAmber()));
    setNimbraAccessibleName(step.state,
                            QString::number(i + 1) + u' ' + step.title->text() + u' ' + step.detail->text());
    setNimbraAccessibleName(step.row, step.state->accessibleName());
  }
  checkingDim_->setEnabled(checking);
  checkButton_->setCursor(checking ? Qt::ArrowCursor : Qt::PointingHandCursor);
  checkButton_->setSymbol(checking ? "arrow.triangle.2.circlepath" : "checkmark.shield");
  checkButton_->setText(checking ? qt::localized("正在检查") : qt::localized("检查信任状态"));
  followUserCheck(checking);

  privacyTitle_->setText(qt::localized("隐私与安全"));
  badgeTexts_[0]->setText(qt::localized("证书私钥仅保存在\n本机 Secret Service"));
  badgeTexts_[1]->setText(qt::localized("解密默认关闭并由\n用户主动开启"));
  badgeTexts_[2]->setText(qt::localized("可移除本地私钥\n并管理系统证书"));
  managerButton_->setText(qt::localized("管理证书与私钥"));
  layoutColumns();
}

bool CertificateView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    regionHasKeyboard_ = event->type() == QEvent::FocusIn;
    nameScrollRegion();
  }
  return QWidget::eventFilter(watched, event);
}

// Tab stops on the page's region to scroll it, and there it is read by the page's title (and a
// screen reader reads the page's loose texts with it). Around the control the keyboard is on it
// stays nameless: a named region is one a screen reader introduces, loose texts and all, whenever
// the keyboard comes to a control inside it from outside, as it does from a confirmation. The
// outcome of the operation the user just confirmed would be heard only after the whole page.
void CertificateView::nameScrollRegion() {
  setNimbraAccessibleName(scroll_, regionHasKeyboard_ ? header_->title() : QString());
}

bool CertificateView::isCheckButtonBusy() const { return checkingDim_->isEnabled(); }

// A check the user asked for with the check button is heard as it starts, by the button's new
// label ("正在检查", told as the name of the button under the keyboard changes), and as it ends,
// with what the trust steps now say. The check when the page comes on screen, and the one that
// follows an installation (whose report is heard instead), are not announced.
void CertificateView::followUserCheck(bool checking) {
  if (userCheck_ == UserCheck::none) return;
  if (checking) {
    userCheck_ = UserCheck::heardStarting;
    return;
  }
  userCheck_ = UserCheck::none;
  announceSoon(trustCheckResult());
}

// What the trust steps the check reads (installed, trusted) say of its result: the detail of each
// not yet done, or, with both done, the last one's (which names the stores that trust the root
// when only some do). Whether the installation file exists is no part of the check.
QString CertificateView::trustCheckResult() const {
  QStringList open;
  for (int i = 1; i < 3; ++i)
    if (!steps_[i].done) open << steps_[i].detail->text();
  if (open.isEmpty()) return steps_[2].detail->text();
  return open.join(u' ');
}

// Everything the page has to say in one turn goes out as one announcement: the window has one
// notification, and a screen reader reads its name when it gets to the event, by which time a
// second announcement of the same turn would have replaced the first.
void CertificateView::announceSoon(const QString& text) {
  if (text.isEmpty()) return;
  const bool first = pendingAnnouncement_.isEmpty();
  pendingAnnouncement_ << text;
  if (!first) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        announceToAssistiveTechnology(this, pendingAnnouncement_.join(QLatin1Char('\n')));
        pendingAnnouncement_.clear();
      },
      Qt::QueuedConnection);
}

void CertificateView::setShowingHelp(bool showing) {
  if (showingHelp_ == showing) return;
  showingHelp_ = showing;
  if (showing) {
    auto* sheet = new CertificateHelpSheet(*this, context_.model, nullptr);
    helpFrame_ = new CertificateSheetFrame(sheet, kHelpSheetWidth, this);
    // The frame takes the focus while the sheet is up, so it is what a screen reader announces.
    helpFrame_->setTitle(qt::localized("Nimbra Zorve HTTPS 解密使用说明"));
    connect(helpFrame_, &CertificateSheetFrame::dismissRequested, this, [this] { setShowingHelp(false); });
    helpFrame_->show();
    helpFrame_->raise();
    helpFrame_->setFocus();
  } else if (helpFrame_) {
    setNimbraPartGoing(helpFrame_);
    helpFrame_->hide();
    deleteNimbraPartLater(helpFrame_);
    helpFrame_ = nullptr;
  }
}

void CertificateView::setShowingManager(bool showing) {
  if (showingManager_ == showing) return;
  showingManager_ = showing;
  if (showing) {
    auto* sheet = new CertificateManagerSheet(*this, context_.model, nullptr);
    managerFrame_ = new CertificateSheetFrame(sheet, kManagerSheetWidth, this);
    managerFrame_->setTitle(qt::localized("证书与私钥管理"));
    connect(managerFrame_, &CertificateSheetFrame::dismissRequested, this, [this] { setShowingManager(false); });
    managerFrame_->show();
    managerFrame_->raise();
    managerFrame_->setFocus();
  } else if (managerFrame_) {
    setNimbraPartGoing(managerFrame_);
    managerFrame_->hide();
    deleteNimbraPartLater(managerFrame_);
    managerFrame_ = nullptr;
  }
}

void CertificateView::closeHelpThenRequest(CertificateConfirmation confirmation) {
  setShowingHelp(false);
  QMetaObject::invokeMethod(
      &context_.host, [context = context_, confirmation] { requestCertificateConfirmation(context, confirmation); },
      Qt::QueuedConnection);
}

void CertificateView::closeManagerThenRequest(CertificateConfirmation confirmation) {
  setShowingManager(false);
  QMetaObject::invokeMethod(
      &context_.host, [context = context_, confirmation] { requestCertificateConfirmation(context, confirmation); },
      Qt::QueuedConnection);
}

void CertificateView::requestCertificateInstallFromManager() {
  closeManagerThenRequest(context_.model.certificateProfileExists() ? CertificateConfirmation::reinstallCertificate
                                                                    : CertificateConfirmation::generateCertificate);
}

void CertificateView::closeManagerThenRemoveFromTrustStores() {
  // Taking the root out of the desktop's trust stores changes what the browsers and the system
  // trust, and there is no settings pane here that asks first: it is confirmed like the rest.
  closeManagerThenRequest(CertificateConfirmation::finishSystemRootCertificateRemoval);
}

QString CertificateView::captionText() const { return caption_->text(); }
QString CertificateView::stateLineText() const { return stateLine_->text(); }

CertificateView::StepView CertificateView::step(int number) const {
  const auto& step = steps_[number - 1];
  return {step.title->text(), step.detail->text(), step.done};
}

CertificateHelpSheet* CertificateView::helpSheet() const {
  return helpFrame_ ? static_cast<CertificateHelpSheet*>(helpFrame_->sheet()) : nullptr;
}

CertificateManagerSheet* CertificateView::managerSheet() const {
  return managerFrame_ ? static_cast<CertificateManagerSheet*>(managerFrame_->sheet()) : nullptr;
}

QWidget* makeCertificatesPage(const NimbraPageContext& context, QWidget* parent) {
  return new CertificateView(context, parent);
}

}  // namespace nimbra
