#include "ui/kit/accessibility/NimbraAnnouncement.h"

#include <QAccessible>
#include <QWidget>

#include "ui/kit/accessibility/NimbraAccessibility.h"

namespace nimbra {
namespace {

constexpr const char* kAnnouncerName = "nimbraAnnouncer";

// The window's notification: never shown, never in the way of a click or a key.
QWidget* announcerOf(QWidget* window) {
  if (auto* announcer = window->findChild<QWidget*>(QLatin1String(kAnnouncerName), Qt::FindDirectChildrenOnly))
    return announcer;
  auto* announcer = new QWidget(window);
  announcer->setObjectName(QLatin1String(kAnnouncerName));
  announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
  announcer->setFocusPolicy(Qt::NoFocus);
  announcer->hide();
  setNimbraAccessible(announcer, QAccessible::Notification, QString());
  return announcer;
}

}  // namespace

QString spokenText(const QString& text) { return text.simplified(); }

void announceToAssistiveTechnology(QWidget* source, const QString& text) {
  const QString spoken = spokenText(text);
  if (!source || spoken.isEmpty()) return;
  QWidget* announcer = announcerOf(source->window());
  setNimbraAccessibleName(announcer, spoken);
  QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}

}  // namespace nimbra
