#include "ui/certificates/CertificateConfirmation.h"

#include <chrono>

#include <QPointer>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "app/Scheduler.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {
namespace {

using C = CertificateConfirmation;

// The removal's follow-up waits until the first confirmation has faded out.
constexpr std::chrono::milliseconds kRemovalFollowUpDelay{80};

}  // namespace

std::string_view rawValue(CertificateConfirmation confirmation) {
  switch (confirmation) {
    case C::checkTrust: return "checkTrust";
    case C::enableMITM: return "enableMITM";
    case C::openKeychain: return "openKeychain";
    case C::generateCertificate: return "generateCertificate";
    case C::reinstallCertificate: return "reinstallCertificate";
    case C::removeLocalCertificate: return "removeLocalCertificate";
    case C::finishSystemRootCertificateRemoval: return "finishSystemRootCertificateRemoval";
  }
  return {};
}

std::optional<CertificateConfirmation> certificateConfirmationFromRawValue(std::string_view raw) {
  for (const auto confirmation : kAllCertificateConfirmations) {
    if (rawValue(confirmation) == raw) return confirmation;
  }
  return std::nullopt;
}

QString CertificateConfirmationContent::eyebrow() const {
  switch (confirmation_) {
    case C::checkTrust: return qt::localized("系统检查");
    case C::enableMITM: return qt::localized("隐私确认");
    case C::openKeychain: return qt::localized("系统跳转");
    case C::generateCertificate: return qt::localized("证书安装");
    case C::reinstallCertificate: return qt::localized("谨慎操作");
    case C::removeLocalCertificate: return qt::localized("不可撤销");
    case C::finishSystemRootCertificateRemoval:
      return localMaterialKept_ ? qt::localized("谨慎操作") : qt::localized("还需一步");
  }
  return {};
}

QString CertificateConfirmationContent::title() const {
  switch (confirmation_) {
    case C::checkTrust: return qt::localized("检查证书信任状态？");
    case C::enableMITM: return qt::localized("开启 HTTPS 解密？");
    case C::openKeychain: return qt::localized("在“密码和密钥”中打开？");
    case C::generateCertificate: return qt::localized("生成并安装证书？");
    case C::reinstallCertificate: return qt::localized("重新安装证书？");
    case C::removeLocalCertificate: return qt::localized("删除 App 内证书材料？");
    case C::finishSystemRootCertificateRemoval:
      return localMaterialKept_ ? qt::localized("从证书库移除根证书？") : qt::localized("App 内材料已安全删除");
  }
  return {};
}

QString CertificateConfirmationContent::message() const {
  switch (confirmation_) {
    case C::checkTrust:
      return qt::localized(
          "Nimbra Zorve 将读取浏览器证书库（~/.pki/nssdb 与每个 Firefox 配置文件）和系统证书库中的证书安装与信任信息，"
          "不会修改任何系统设置。");
    case C::enableMITM:
      if (allowlistEmpty_) {
        return qt::localized(
            "白名单为空：开启后，Nimbra Zorve 会尝试解密绕过列表以外的所有 HTTPS 主机，并可能读取请求头、Cookie、令牌与正文。");
      }
      return qt::localized("开启后，Nimbra Zorve 仅会尝试解密白名单内的授权流量，并可能读取请求头、Cookie、令牌与正文。");
    case C::openKeychain:
      return qt::localized(
          "将打开“密码和密钥”（seahorse），供您查看 Secret Service 中保存的根证书私钥。证书的信任设置保存在浏览器证书库和系统证书库中，"
          "Nimbra Zorve 不会自动修改。");
    case C::generateCertificate:
      return qt::localized(
          "Nimbra Zorve 将生成根证书，把私钥保存在 Secret Service 中，并把证书导入浏览器证书库（包括每个 Firefox 配置文件）；"
          "导入系统证书库时会弹出管理员授权窗口。");
    case C::reinstallCertificate:
      return qt::localized(
          "Nimbra Zorve 将把现有根证书重新导入浏览器证书库（包括每个 Firefox 配置文件）和系统证书库；修改系统证书库需要管理员授权。");
    case C::removeLocalCertificate:
      return qt::localized(
          "Nimbra Zorve 将关闭 HTTPS 解密，并删除 Secret Service 中保存的根私钥与证书文件。此操作不会从浏览器证书库和系统证书库中移除 "
          "Nimbra Zorve Root CA。");
    case C::finishSystemRootCertificateRemoval:
      // Asked for from the manager sheet, the step comes without the in-app removal before it.
      if (localMaterialKept_) {
        return qt::localized(
            "Nimbra Zorve 将从浏览器证书库（包括每个 Firefox 配置文件）和系统证书库中移除“Nimbra Zorve Root CA”。"
            "App 内保存的根私钥与证书文件保持不变。\n\n移除之后，系统才不再信任 Nimbra Zorve Root CA。");
      }
      return qt::localized(
          "还需完成最后一步：从浏览器证书库（包括每个 Firefox 配置文件）和系统证书库中移除“Nimbra Zorve Root CA”。\n\n"
          "移除之后，系统才不再信任 Nimbra Zorve Root CA。");
  }
  return {};
}

QString CertificateConfirmationContent::confirmTitle() const {
  switch (confirmation_) {
    case C::checkTrust: return qt::localized("开始检查");
    case C::enableMITM: return qt::localized("确认开启");
    case C::openKeychain: return qt::localized("打开“密码和密钥”");
    case C::generateCertificate: return qt::localized("生成 / 安装");
    case C::reinstallCertificate: return qt::localized("确认重新安装");
    case C::removeLocalCertificate: return qt::localized("确认移除");
    case C::finishSystemRootCertificateRemoval: return qt::localized("从证书库移除");
  }
  return {};
}

QString CertificateConfirmationContent::cancelTitle() const {
  return confirmation_ == C::finishSystemRootCertificateRemoval && !localMaterialKept_ ? qt::localized("稍后处理")
                                                                : NimbraActionConfirmationContent::cancelTitle();
}

QString CertificateConfirmationContent::footnote() const {
  return confirmation_ == C::finishSystemRootCertificateRemoval ? qt::localized("修改系统证书库需要管理员授权")
                                                                : NimbraActionConfirmationContent::footnote();
}

QColor CertificateConfirmationContent::tint() const {
  switch (confirmation_) {
    case C::enableMITM: return nimbraAmber();
    case C::generateCertificate:
    case C::reinstallCertificate:
    case C::removeLocalCertificate: return nimbraCoral();
    case C::checkTrust:
    case C::openKeychain:
    case C::finishSystemRootCertificateRemoval: return nimbraDeepGreen();
  }
  return nimbraDeepGreen();
}

NimbraConfirmationRequest makeCertificateConfirmationRequest(const NimbraPageContext& context,
                                                             CertificateConfirmation confirmation) {
  NimbraAppModel* model = &context.model;
  Scheduler* scheduler = &context.scheduler;
  QPointer<NimbraPageHost> host = &context.host;
  NimbraConfirmationRequest request;
  request.content =
      std::make_shared<CertificateConfirmationContent>(confirmation, context.model.mitmAllowlist().isEmpty(),
                                                       context.model.certificateProfileExists());
  request.perform = [model, scheduler, host, confirmation]() -> std::optional<NimbraConfirmationRequest> {
    switch (confirmation) {
      case C::checkTrust: model->checkCertificateTrust(); break;
      case C::enableMITM:
        model->setEnableMITM(true);
        model->saveCaptureSettings();
        break;
      case C::openKeychain: model->openKeychainAccess(); break;
      case C::generateCertificate:
      case C::reinstallCertificate: model->installCertificate(); break;
      case C::finishSystemRootCertificateRemoval: model->openDeviceManagementSettings(); break;
      case C::removeLocalCertificate:
        // The removal finishes off the main thread, so its follow-up is requested from its
        // completion rather than handed back here.
        model->removeLocalCertificateMaterial([model, scheduler, host](bool removed) {
          if (!removed || !host) return;
          scheduler->schedule(kRemovalFollowUpDelay, host, [model, scheduler, host] {
            if (!host) return;
            host->requestCertificateConfirmation(makeCertificateConfirmationRequest(
                NimbraPageContext{*model, *host, *scheduler}, C::finishSystemRootCertificateRemoval));
          });
        });
        break;
    }
    return std::nullopt;
  };
  return request;
}

void requestCertificateConfirmation(const NimbraPageContext& context, CertificateConfirmation confirmation) {
  context.host.requestCertificateConfirmation(makeCertificateConfirmationRequest(context, confirmation));
}

}  // namespace nimbra
