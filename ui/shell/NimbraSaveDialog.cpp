#include "ui/shell/NimbraSaveDialog.h"

#include <memory>

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {

void NimbraSaveDialog::chooseSaveLocation(const QString& suggestedFileName, Completion completion) {
  auto* dialog = new QFileDialog(window_);
  closeNimbraDialogWhenDone(dialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  dialog->selectFile(suggestedFileName);
  auto answered = std::make_shared<bool>(false);
  auto shared = std::make_shared<Completion>(std::move(completion));
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answered, shared](const QString& file) {
    if (*answered) return;
    *answered = true;
    (*shared)(std::filesystem::path(file.toStdString()));
  });
  QObject::connect(dialog, &QFileDialog::rejected, dialog, [answered, shared] {
    if (*answered) return;
    *answered = true;
    (*shared)(std::nullopt);
  });
  dialog->open();
}

}  // namespace nimbra
