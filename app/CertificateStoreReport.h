#pragma once

#include <filesystem>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/trust/TrustStoreChange.h"

namespace nimbra {

// What one installation or removal of the root certificate did in each of the desktop's trust
// stores: the user's NSS database, every Firefox profile found, and the system store. A store
// left unchanged is named with the reason, and the system store's part comes with the commands
// an administrator can type instead, so a dismissed password dialog is never read as success.
struct CertificateStoreReport {
  enum class Operation { install, removal };

  Operation operation = Operation::install;
  // User database first, then the Firefox profiles, then the system store.
  std::vector<trust::TrustStoreChange> changes;
  // The system store's part as shell commands; set only when the system store was left unchanged.
  QStringList systemStoreCommands;
  // Shown as "~" at the start of the stores' paths.
  std::filesystem::path home;

  // No store was left unchanged.
  bool complete() const;

  // The texts, in the current interface language, looked up at each call.
  QString title() const;
  struct Line {
    enum class State { done, leftUnchanged, information };
    QString store;
    QString outcome;
    State state = State::done;
  };
  // One line per store; when no Firefox profile was found, a line that says so.
  std::vector<Line> lines() const;
  // The sentence above the commands; empty without commands.
  QString commandsIntroduction() const;

  friend bool operator==(const CertificateStoreReport&, const CertificateStoreReport&) = default;
};

// Why certutil could not tell what a database holds, as a clause in the current interface language.
QString certutilFailureText(trust::CertutilFailure failure);

}  // namespace nimbra
