#include "app/CertificateTrustState.h"

#include "app/QtLocalized.h"

namespace nimbra {

QString CertificateTrustState::title() const {
  switch (kind_) {
    case Kind::unavailable: return qt::localized("无法读取信任状态");
    case Kind::unchecked: return qt::localized("尚未检查");
    case Kind::checking: return qt::localized("正在检查");
    case Kind::filesMissing: return qt::localized("尚未生成证书");
    case Kind::notInstalled: return qt::localized("证书尚未安装");
    case Kind::installedNotTrusted: return qt::localized("已安装，但尚未设为始终信任");
    case Kind::trusted:
      switch (trustedBy_) {
        case TrustedBy::browsersAndSystem: return qt::localized("已安装并受系统信任");
        case TrustedBy::browsers: return qt::localized("已安装并受浏览器证书库信任");
        case TrustedBy::system: return qt::localized("已安装并受系统证书库信任");
      }
      break;
  }
  return {};
}

// The details name the places a Linux desktop keeps trust: the browsers' certificate databases
// and the system's certificate store.
QString CertificateTrustState::detail() const {
  switch (kind_) {
    case Kind::unavailable: return reason_;
    case Kind::unchecked: return qt::localized("点击“检查信任状态”读取浏览器证书库与系统证书库的信任设置。");
    case Kind::checking: return qt::localized("正在读取系统证书与信任设置。");
    case Kind::filesMissing: return qt::localized("请先生成 Nimbra Zorve Root CA。");
    case Kind::notInstalled: return qt::localized("请安装根证书，然后再次检查。");
    case Kind::installedNotTrusted:
      return qt::localized("请在浏览器证书库中把 Nimbra Zorve Root CA 设为受信任的证书颁发机构。");
    case Kind::trusted: return qt::localized("Nimbra Zorve Root CA 可以用于已授权的 HTTPS 解密。");
  }
  return {};
}

std::string_view to_string(CertificateTrustState::Kind kind) {
  using Kind = CertificateTrustState::Kind;
  switch (kind) {
    case Kind::unavailable: return "unavailable";
    case Kind::unchecked: return "unchecked";
    case Kind::checking: return "checking";
    case Kind::filesMissing: return "filesMissing";
    case Kind::notInstalled: return "notInstalled";
    case Kind::installedNotTrusted: return "installedNotTrusted";
    case Kind::trusted: return "trusted";
  }
  return "unchecked";
}

std::string to_string(const CertificateTrustState& state) {
  if (state.kind() != CertificateTrustState::Kind::trusted) return std::string(to_string(state.kind()));
  switch (state.trustedBy()) {
    case CertificateTrustState::TrustedBy::browsersAndSystem: return "trusted by the browsers and the system";
    case CertificateTrustState::TrustedBy::browsers: return "trusted by the browsers";
    case CertificateTrustState::TrustedBy::system: return "trusted by the system";
  }
  return "trusted";
}

}  // namespace nimbra
