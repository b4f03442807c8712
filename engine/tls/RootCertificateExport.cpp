#include "engine/tls/RootCertificateExport.h"

#include <openssl/pem.h>
#include <plist/plist.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "localization/Localization.h"
#include "engine/PathRefusalText.h"
#include "engine/tls/OpenSslHandles.h"
#include "platform/FolderHandle.h"
#include "platform/ApplicationIdentity.h"
#include "platform/AtomicFile.h"
#include "platform/Uuid.h"

namespace nimbra::tls {
namespace {

struct PlistDeleter { void operator()(plist_t p) const { plist_free(p); } };
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

void setString(plist_t dictionary, const char* key, const std::string& value) {
  plist_dict_set_item(dictionary, key, plist_new_string(value.c_str()));
}

constexpr mode_t kFileMode = 0600;

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The file by its path and why, in the interface language: never the system's English text.
std::string writeFailureMessage(const std::filesystem::path& file, int systemError) {
  if (systemError == 0) return localized("无法写入 Nimbra CA 安装文件。");
  return localizedFormat("无法写入文件“%@”：%@", PathRefusalText::displayedPath(file),
                         PathRefusalText::systemReason(systemError, file, file));
}

}  // namespace

std::optional<std::string> rootCertificateProfileXml(std::span<const std::uint8_t> der) {
  const std::string identifier(kApplicationIdentifier);
  PlistPtr certificatePayload(plist_new_dict());
  plist_t payload = certificatePayload.get();
  setString(payload, "PayloadType", "com.apple.security.root");
  plist_dict_set_item(payload, "PayloadVersion", plist_new_uint(1));
  setString(payload, "PayloadIdentifier", identifier + ".mitm.root");
  setString(payload, "PayloadUUID", makeUuidString());
  setString(payload, "PayloadDisplayName", "Nimbra Zorve Root CA");
  setString(payload, "PayloadDescription", localized("用于解密已明确授权的 HTTPS 流量。"));
  setString(payload, "PayloadCertificateFileName", std::string(kRootCertificateDerFileName));
  plist_dict_set_item(payload, "PayloadContent",
                      plist_new_data(reinterpret_cast<const char*>(der.data()), der.size()));

  PlistPtr profile(plist_new_dict());
  plist_t root = profile.get();
  setString(root, "PayloadType", "Configuration");
  plist_dict_set_item(root, "PayloadVersion", plist_new_uint(1));
  setString(root, "PayloadIdentifier", identifier + ".mitm.profile");
  setString(root, "PayloadUUID", makeUuidString());
  setString(root, "PayloadDisplayName", "Nimbra Zorve HTTPS Inspection CA");
  setString(root, "PayloadDescription", localized("安装后仍需在证书信任设置中手动开启完全信任。"));
  setString(root, "PayloadOrganization", "Nimbra Zorve");
  plist_dict_set_item(root, "PayloadRemovalDisallowed", plist_new_bool(0));
  plist_t consent = plist_new_dict();
  setString(consent, "default",
            localized("此证书仅用于你明确授权的 HTTPS 调试。启用后 Nimbra Zorve 可以查看经过本机 HTTP/HTTPS 代理的 HTTPS 内容。"));
  plist_dict_set_item(root, "ConsentText", consent);
  plist_t content = plist_new_array();
  plist_array_append_item(content, certificatePayload.release());
  plist_dict_set_item(root, "PayloadContent", content);

  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  if (!xml) return std::nullopt;
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

RootCertificateExportResult exportRootCertificate(X509* certificate, const std::filesystem::path& directory) {
  RootCertificateExportResult result;
  if (directory.empty()) {
    result.message = localized("证书文件夹的路径为空。");
    return result;
  }
  // The files are written into the folder that was checked, whatever its path leads to by then.
  const auto opening = FolderHandle::open(directory, FolderHandle::Use::privateFolder);
  if (!opening) {
    result.message = localizedFormat("无法使用证书文件夹“%1$@”：%2$@。", PathRefusalText::displayedPath(directory),
                                     PathRefusalText::reason(opening.refusal, directory));
    return result;
  }
  const FolderHandle& folder = *opening.folder;
  const int derLength = i2d_X509(certificate, nullptr);
  std::vector<std::uint8_t> der(derLength > 0 ? static_cast<std::size_t>(derLength) : 0);
  unsigned char* cursor = der.data();
  if (derLength <= 0 || i2d_X509(certificate, &cursor) != derLength) {
    result.message = localized("无法导出 Nimbra 证书。");
    return result;
  }
  if (!folder.replaceFile(kRootCertificateDerFileName, asText(der), kFileMode)) {
    result.message = writeFailureMessage(directory / kRootCertificateDerFileName, errno);
    return result;
  }

  BioPtr pem(BIO_new(BIO_s_mem()));
  char* pemBytes = nullptr;
  long pemLength = 0;
  if (!pem || PEM_write_bio_X509(pem.get(), certificate) != 1 ||
      (pemLength = BIO_get_mem_data(pem.get(), &pemBytes)) <= 0) {
    result.message = localized("无法导出 Nimbra 证书。");
    return result;
  }
  if (!folder.replaceFile(kRootCertificatePemFileName, std::string_view(pemBytes, static_cast<std::size_t>(pemLength)),
                          kFileMode)) {
    result.message = writeFailureMessage(directory / kRootCertificatePemFileName, errno);
    return result;
  }

  const auto xml = rootCertificateProfileXml(der);
  if (!xml) {
    result.message = localized("无法生成证书安装描述文件。");
    return result;
  }
  const auto profilePath = directory / kRootCertificateProfileFileName;
  if (!folder.replaceFile(kRootCertificateProfileFileName, *xml, kFileMode)) {
    result.message = writeFailureMessage(profilePath, errno);
    return result;
  }
  result.succeeded = true;
  result.profilePath = profilePath;
  return result;
}

}  // namespace nimbra::tls
