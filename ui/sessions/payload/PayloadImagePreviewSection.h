#pragma once

#include <QWidget>

#include "records/http/NimbraHTTPImagePreview.h"
#include "ui/sessions/payload/core/DetailPayload.h"
#include "ui/sessions/payload/PayloadImageDecoding.h"


namespace nimbra {

class NimbraAnimatedImageView;
class NimbraLabel;
class NimbraParagraph;
class PayloadCapsule;

// The picture of an image body: badges with its format (animated, from Base64), its size and
// byte count; a warning when the body was captured incompletely; the picture scaled to fit on a
// checkerboard; and the content codings that were undone to get it.
class PayloadImagePreviewSection : public QWidget {
  Q_OBJECT

 public:
  explicit PayloadImagePreviewSection(QWidget* parent);

  void setPreview(const NimbraHTTPImagePreview& preview, const DecodedPayloadImage& decoded,
                  const DetailPayload& payload);
  void retranslate();

  // The frame's height for a picture of this size: 240 when unknown, else 260 × height ÷ width
  // held between 190 and 320.
  static double frameHeight(const DecodedPayloadImage& decoded);
  // The warning about incompletely captured image data, naming the cap on kept plaintext.
  static QString incompleteCaptureWarning();

  // Parts, for tests.
  NimbraAnimatedImageView* imageView() const { return imageView_; }
  bool showsWarning() const;
  bool showsAnimatedBadge() const;
  QString sizeText() const;
  QString decodingNote() const;
  QString unavailableNote() const;

 private:
  void refreshTexts();

  NimbraHTTPImagePreview preview_;
  DecodedPayloadImage decoded_;
  DetailPayloadAccent accent_ = DetailPayloadAccent::response;
  bool partial_ = false;

  PayloadCapsule* formatBadge_;
  PayloadCapsule* animatedBadge_;
  PayloadCapsule* base64Badge_;
  PayloadCapsule* sizeCapsule_;
  PayloadCapsule* byteCountCapsule_;
  QWidget* warning_;
  NimbraParagraph* warningText_;
  QWidget* frame_;
  NimbraAnimatedImageView* imageView_;
  NimbraParagraph* unavailable_;
  NimbraLabel* decodingNote_;
};

}  // namespace nimbra
