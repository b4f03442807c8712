#pragma once

#include <QWidget>

#include "ui/sessions/payload/core/DetailPayload.h"
#include "ui/sessions/payload/PreparedPayload.h"

namespace nimbra {

class PayloadCapsule;
class PayloadTextView;
class PayloadTintedBox;

// A Base64 block found in a message body: the text before it, a header with the decoded size,
// the Base64 letters in an accented block, and the text after it.
class Base64PreviewBlock : public QWidget {
  Q_OBJECT

 public:
  explicit Base64PreviewBlock(QWidget* parent);

  void setBlock(const PreparedBase64Block& block, DetailPayloadAccent accent);
  // The name the text around the encoded run is read by: the panel's title, as the panel's
  // other text views are named. The encoded run is named by its badge.
  void setTextName(const QString& name);
  void retranslate();

  // Parts, for tests.
  const PayloadTextView* leadingView() const { return leading_; }
  const PayloadTextView* encodedView() const { return encoded_; }
  const PayloadTextView* trailingView() const { return trailing_; }
  QString decodedSizeText() const;

 private:
  std::int64_t decodedByteCount_ = 0;
  PayloadTextView* leading_;
  PayloadCapsule* badge_;
  PayloadCapsule* decodedSize_;
  PayloadTintedBox* run_;
  PayloadTextView* encoded_;
  PayloadTextView* trailing_;
};

}  // namespace nimbra
