#include "app/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nimbra {

void SystemClipboard::setPlainText(const QString& text) {
  auto* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  clipboard->clear();
  clipboard->setText(text);
}

}  // namespace nimbra
