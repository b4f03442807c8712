#include <gtest/gtest.h>

#include "app/QtLocalized.h"
#include "localization/Localization.h"
#include "ui/certificates/CertificateConfirmation.h"
#include "ui/kit/NimbraColors.h"

namespace nimbra {
namespace {

using C = CertificateConfirmation;

TEST(CertificateConfirmation, RawValuesAreTheCaseNamesExactly) {
  for (const auto confirmation : kAllCertificateConfirmations) {
    EXPECT_EQ(certificateConfirmationFromRawValue(rawValue(confirmation)), confirmation);
  }
  EXPECT_EQ(rawValue(C::generateCertificate), "generateCertificate");
  EXPECT_EQ(certificateConfirmationFromRawValue("enableMITM"), C::enableMITM);
  EXPECT_FALSE(certificateConfirmationFromRawValue("enablemitm"));
  EXPECT_FALSE(certificateConfirmationFromRawValue(""));
}

// Only the follow-up of a removal can be put off and needs an administrator; each case has its
// own tint, and every case fills all seven texts.
TEST(CertificateConfirmation, ContentOfEachCase) {
  setInterfaceLanguage("zh-Hans");
  const QColor tints[] = {nimbraDeepGreen(), nimbraAmber(), nimbraDeepGreen(), nimbraCoral(),
                          nimbraCoral(),     nimbraCoral(), nimbraDeepGreen()};
  for (std::size_t i = 0; i < kAllCertificateConfirmations.size(); ++i) {
    const CertificateConfirmationContent content(kAllCertificateConfirmations[i]);
    const bool followUp = kAllCertificateConfirmations[i] == C::finishSystemRootCertificateRemoval;
    EXPECT_EQ(content.tint(), tints[i]) << i;
    EXPECT_EQ(content.cancelTitle(), followUp ? QString("稍后处理") : QString("取消")) << i;
    EXPECT_EQ(content.footnote(), followUp ? QString("修改系统证书库需要管理员授权") : QString("只有点击确认后才会执行此操作")) << i;
    for (const QString& text : {content.title(), content.message(), content.confirmTitle(), content.eyebrow()}) {
      EXPECT_FALSE(text.isEmpty()) << i;
    }
  }
  EXPECT_EQ(CertificateConfirmationContent(C::finishSystemRootCertificateRemoval).title(), QString("App 内材料已安全删除"));
  EXPECT_EQ(CertificateConfirmationContent(C::enableMITM).confirmTitle(), QString("确认开启"));
}

// Asked for from the manager sheet while the in-app key and files are still there, the step that
// takes the root out of the stores must not say they were deleted.
TEST(CertificateConfirmation, RemovingFromTheStoresAloneDoesNotClaimTheInAppMaterialWasDeleted) {
  setInterfaceLanguage("zh-Hans");
  const CertificateConfirmationContent alone(C::finishSystemRootCertificateRemoval, false, true);
  const CertificateConfirmationContent followUp(C::finishSystemRootCertificateRemoval, false, false);
  EXPECT_EQ(alone.title(), QString("从证书库移除根证书？"));
  EXPECT_TRUE(alone.message().contains("保持不变")) << alone.message().toStdString();
  EXPECT_FALSE(alone.message().contains("还需完成最后一步"));
  EXPECT_EQ(alone.cancelTitle(), QString("取消"));
  EXPECT_EQ(alone.confirmTitle(), QString("从证书库移除"));
  EXPECT_EQ(followUp.title(), QString("App 内材料已安全删除"));
  EXPECT_EQ(followUp.cancelTitle(), QString("稍后处理"));
  for (const char* language : {"en", "ja", "ko"}) {
    setInterfaceLanguage(language);
    EXPECT_NE(alone.title(), QString("从证书库移除根证书？")) << language;
    EXPECT_NE(alone.title(), followUp.title()) << language;
    EXPECT_FALSE(alone.message().contains("移除")) << language;
  }
  setInterfaceLanguage("zh-Hans");
}

// With an empty allow list, turning decryption on decrypts every host the bypass list does not
// name; the confirmation must say so rather than promise allow-list-only decryption.
TEST(CertificateConfirmation, TurningDecryptionOnSaysWhatAnEmptyAllowListMeans) {
  setInterfaceLanguage("zh-Hans");
  const CertificateConfirmationContent empty(C::enableMITM, true);
  const CertificateConfirmationContent listed(C::enableMITM, false);
  EXPECT_TRUE(empty.message().contains("绕过列表以外的所有 HTTPS 主机")) << empty.message().toStdString();
  EXPECT_FALSE(empty.message().contains("仅会尝试解密白名单内"));
  EXPECT_TRUE(listed.message().contains("仅会尝试解密白名单内"));
  setInterfaceLanguage("en");
  EXPECT_TRUE(empty.message().startsWith("The allow list is empty")) << empty.message().toStdString();
  setInterfaceLanguage("zh-Hans");
}

}  // namespace
}  // namespace nimbra
