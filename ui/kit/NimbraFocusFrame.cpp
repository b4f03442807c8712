#include "ui/kit/NimbraFocusFrame.h"

#include <QEvent>
#include <QPainter>

#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraFocusRing.h"

namespace nimbra {

namespace {
constexpr const char* kFrameProperty = "nimbraFocusFrame";
}  // namespace

NimbraFocusFrame* NimbraFocusFrame::attach(QWidget* framed, double cornerRadius, int outset, QWidget* focusOwner) {
  if (NimbraFocusFrame* existing = of(framed)) return existing;
  return new NimbraFocusFrame(framed, cornerRadius, outset, focusOwner ? focusOwner : framed);
}

NimbraFocusFrame* NimbraFocusFrame::of(const QWidget* framed) {
  return framed ? qobject_cast<NimbraFocusFrame*>(framed->property(kFrameProperty).value<QObject*>()) : nullptr;
}

NimbraFocusFrame::NimbraFocusFrame(QWidget* framed, double cornerRadius, int outset, QWidget* focusOwner)
    : QWidget(framed->parentWidget()), framed_(framed), focusOwner_(focusOwner), cornerRadius_(cornerRadius),
      outset_(outset) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // Screen readers learn the focus from the control; the ring is only drawn.
  setNimbraAccessibleName(this, QString());
  framed->setProperty(kFrameProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  framed->installEventFilter(this);
  if (focusOwner != framed) focusOwner->installEventFilter(this);
  connect(framed, &QObject::destroyed, this, &QObject::deleteLater);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, qOverload<>(&QWidget::update));
  follow();
}

// Shown only while the ring is drawn, so the frame never stands between the user and anything.
void NimbraFocusFrame::follow() {
  if (!framed_ || !focusOwner_) return;
  const bool ring = framed_->isVisible() && nimbraShowsFocusRing(focusOwner_);
  if (ring) {
    setGeometry(framed_->geometry().adjusted(-outset_, -outset_, outset_, outset_));
    raise();
    update();
  }
  setVisible(ring);
}

bool NimbraFocusFrame::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      follow();
      break;
    default:
      break;
  }
  return false;
}

void NimbraFocusFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintNimbraFocusRing(painter, QRectF(rect()), cornerRadius_ + outset_);
}

}  // namespace nimbra
