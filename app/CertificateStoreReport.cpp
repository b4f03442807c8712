#include "app/CertificateStoreReport.h"

#include <algorithm>

#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"
#include "localization/Localization.h"

namespace nimbra {
namespace {

using Store = trust::TrustStoreChange::Store;
using Outcome = trust::TrustStoreChange::Outcome;

QString shownPath(const std::filesystem::path& path, const std::filesystem::path& home) {
  if (!home.empty()) {
    const auto relative = path.lexically_relative(home);
    if (!relative.empty() && *relative.begin() != ".." && relative != ".") {
      return QStringLiteral("~/") + QString::fromStdString(relative.string());
    }
  }
  return QString::fromStdString(path.string());
}

QString storeName(const trust::TrustStoreChange& change, const std::filesystem::path& home) {
  // Without a home folder there is no path: the user database is named by where it is kept in
  // every home, the Firefox profiles together.
  if (change.location.empty()) {
    if (change.store == Store::userDatabase) return qt::localizedFormat("用户证书库 %@", QStringLiteral("~/.pki/nssdb"));
    if (change.store == Store::firefoxProfile) return QStringLiteral("Firefox");
  }
  const QString path = shownPath(change.location, home);
  switch (change.store) {
    case Store::userDatabase: return qt::localizedFormat("用户证书库 %@", path);
    case Store::firefoxProfile: return qt::localizedFormat("Firefox 配置文件 %@", path);
    case Store::systemStore: return qt::localizedFormat("系统证书库 %@", path);
  }
  return path;
}

QString outcomeText(const trust::TrustStoreChange& change, CertificateStoreReport::Operation operation) {
  const bool install = operation == CertificateStoreReport::Operation::install;
  switch (change.outcome) {
    case Outcome::changed: return install ? qt::localized("已设为受信任的根证书") : qt::localized("已移除 Nimbra Zorve Root CA");
    case Outcome::alreadyDone:
      return install ? qt::localized("已经信任此证书，无需更改") : qt::localized("其中没有 Nimbra Zorve Root CA");
    case Outcome::toolMissing:
      return change.store == Store::systemStore ? qt::localized("未更改：没有找到 pkexec 或管理员授权助手")
                                                : qt::localized("未更改：没有找到 certutil（libnss3-tools）");
    case Outcome::dismissed: return qt::localized("未更改：管理员授权窗口已被关闭");
    case Outcome::notAuthorized: return qt::localized("未更改：没有获得管理员授权");
    case Outcome::noHomeFolder: return qt::localized("未更改：没有主文件夹（未设置 HOME）");
    case Outcome::couldNotTell:
      if (currentInterfaceLanguageCode() == "en" && !change.detail.empty())
        return qt::localizedFormat("未更改：%@", QString::fromStdString(change.detail));
      return qt::localizedFormat("未更改：%@", certutilFailureText(change.unread));
    case Outcome::failed:
      if (change.refusal) {
        return qt::localizedFormat("未更改：%@",
                                   QString::fromStdString(PathRefusalText::reason(*change.refusal, change.location)));
      }
      // The tool's own text is English: shown as it is only in the English window.
      if (currentInterfaceLanguageCode() == "en" && !change.detail.empty())
        return qt::localizedFormat("未更改：%@", QString::fromStdString(change.detail));
      return change.store == Store::systemStore ? qt::localized("未更改：管理员授权助手没有完成这项更改")
                                                : qt::localized("未更改：certutil 没有完成这项更改");
  }
  return {};
}

}  // namespace

QString certutilFailureText(trust::CertutilFailure failure) {
  switch (failure) {
    case trust::CertutilFailure::missing: return qt::localized("没有找到 certutil（libnss3-tools）");
    case trust::CertutilFailure::cannotOpen: return qt::localized("certutil 无法打开它，它可能已损坏");
    case trust::CertutilFailure::cannotRead: return qt::localized("certutil 无法读出其中的证书");
  }
  return {};
}

bool CertificateStoreReport::complete() const {
  return std::none_of(changes.begin(), changes.end(), [](const auto& change) { return change.leftUnchanged(); });
}

QString CertificateStoreReport::title() const {
  if (operation == Operation::install) {
    return complete() ? qt::localized("已安装 Nimbra Zorve Root CA") : qt::localized("部分证书库未能装入 Nimbra Zorve Root CA");
  }
  return complete() ? qt::localized("已从证书库移除 Nimbra Zorve Root CA") : qt::localized("部分证书库仍保留 Nimbra Zorve Root CA");
}

std::vector<CertificateStoreReport::Line> CertificateStoreReport::lines() const {
  std::vector<Line> result;
  for (const auto& change : changes) {
    result.push_back({storeName(change, home), outcomeText(change, operation),
                      change.leftUnchanged() ? Line::State::leftUnchanged : Line::State::done});
  }
  const auto isStore = [](Store store) { return [store](const auto& change) { return change.store == store; }; };
  if (std::none_of(changes.begin(), changes.end(), isStore(Store::firefoxProfile))) {
    // Where the profiles would stand: after the user database.
    const auto userDatabases = std::count_if(changes.begin(), changes.end(), isStore(Store::userDatabase));
    result.insert(result.begin() + userDatabases,
                  {QStringLiteral("Firefox"), qt::localized("没有找到带有证书库的配置文件"), Line::State::information});
  }
  return result;
}

QString CertificateStoreReport::commandsIntroduction() const {
  if (systemStoreCommands.isEmpty()) return {};
  return operation == Operation::install
             ? qt::localized("系统证书库未更新。管理员可以在终端中运行以下命令完成这一步：")
             : qt::localized("系统证书库未更改。管理员可以在终端中运行以下命令移除 Nimbra Zorve Root CA：");
}

}  // namespace nimbra
