#pragma once

#include <QWidget>

#include "records/CaptureSession.h"

namespace nimbra {

class NimbraBadge;
class NimbraLabel;

// The top of the session detail, 88 high on the raised surface with a border line below: a
// globe, the session's address in 19 bold, its transport protocol as a green badge and, for
// decrypted plaintext, a coral "HTTPS 明文" badge; under them the count of events, the size and
// the time of the last activity.
class SessionDetailHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 88;

  explicit SessionDetailHeader(QWidget* parent);

  void refresh(const CaptureSession& session);

  NimbraLabel* addressLabel() const { return address_; }
  NimbraBadge* protocolBadge() const { return protocol_; }
  NimbraBadge* plaintextBadge() const { return plaintext_; }
  NimbraLabel* summaryLabel() const { return summary_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NimbraLabel* address_;
  NimbraBadge* protocol_;
  NimbraBadge* plaintext_;
  NimbraLabel* summary_;
};

}  // namespace nimbra
