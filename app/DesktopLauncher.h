#pragma once

#include <QString>
#include <QStringList>

namespace nimbra {

// Starts desktop programs (settings panels, the keyring manager) with a fixed argument list and
// no shell, detached from the application.
class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  // Whether `program` is found on the PATH.
  virtual bool isInstalled(const QString& program) const = 0;
  // False when the program is not installed or could not be started.
  virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};

class ProcessDesktopLauncher final : public DesktopLauncher {
 public:
  bool isInstalled(const QString& program) const override;
  bool startDetached(const QString& program, const QStringList& arguments) override;
};

}  // namespace nimbra
