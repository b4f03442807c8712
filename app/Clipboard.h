#pragma once

#include <QString>

namespace nimbra {

// The desktop's clipboard; replaced wholesale by plain text.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setPlainText(const QString& text) = 0;
};

// The application's clipboard (QGuiApplication::clipboard()).
class SystemClipboard final : public Clipboard {
 public:
  void setPlainText(const QString& text) override;
};

}  // namespace nimbra
