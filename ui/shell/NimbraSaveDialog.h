#pragma once

#include <QPointer>
#include <QWidget>

#include "app/SaveLocationPicker.h"

namespace nimbra {

// Asks where to save an export with a save dialog opened over the main window without blocking;
// folders may be created, no file type is imposed.
class NimbraSaveDialog final : public SaveLocationPicker {
 public:
  void setWindow(QWidget* window) { window_ = window; }
  void chooseSaveLocation(const QString& suggestedFileName, Completion completion) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace nimbra
