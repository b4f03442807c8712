#include "app/DesktopLauncher.h"

#include <QProcess>
#include <QStandardPaths>

namespace nimbra {

bool ProcessDesktopLauncher::isInstalled(const QString& program) const {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

bool ProcessDesktopLauncher::startDetached(const QString& program, const QStringList& arguments) {
  // The program is looked up by name on the PATH and started directly: no shell ever parses the
  // arguments.
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  return QProcess::startDetached(path, arguments);
}

}  // namespace nimbra
