#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "records/CaptureSession.h"
#include "ui/kit/NimbraPalette.h"

namespace nimbra {

class NimbraLabel;
class NimbraStatusDot;
class NimbraSymbolView;
class PayloadTextView;

// The column beside the session detail on wide pages: the connection's facts, one captioned row
// each: remote address, protocol and capture type as badges, uploaded and downloaded sizes,
// start time, connection id, whether it was truncated and whether it was decrypted. Long
// addresses and ids wrap within the column, and are each one line to a screen reader. Every value
// is selectable text, by mouse and by keyboard (a Tab stop each, read with its caption; the sizes
// named by their direction), and copies as captured.
class SessionOverview : public QWidget {
  Q_OBJECT

 public:
  explicit SessionOverview(QWidget* parent);

  void refresh(const CaptureSession& session);

  // The value texts as shown, for tests: address, protocol, capture type, upload, download, start
  // time, id, truncated, decrypted; and the views that show them, in the same order.
  QStringList valueTexts() const;
  std::vector<PayloadTextView*> valueViews() const;
  QColor captureTypeTint() const;
  QColor truncatedColor() const;
  QColor decryptedColor() const;

 private:
  void retranslateCaptions();
  void applyColors();

  std::vector<NimbraLabel*> captions_;
  PayloadTextView* address_;
  QWidget* protocolBadge_;
  PayloadTextView* protocol_;
  QWidget* captureTypeBadge_;
  PayloadTextView* captureType_;
  NimbraSymbolView* uploadArrow_;
  NimbraSymbolView* downloadArrow_;
  PayloadTextView* upload_;
  PayloadTextView* download_;
  PayloadTextView* startTime_;
  PayloadTextView* id_;
  PayloadTextView* truncated_;
  PayloadTextView* decrypted_;
  NimbraStatusDot* truncatedDot_;
  NimbraStatusDot* decryptedDot_;
  std::string captureTypeValue_;
  bool truncatedValue_ = false;
  bool decryptedValue_ = false;
};

// The tint of the capture type's badge: green (scheme green) for decrypted plaintext, coral
// for encrypted QUIC, the secondary text colour for anything else.
QColor captureTypeTint(std::string_view captureType, const NimbraPalette& palette);

}  // namespace nimbra
