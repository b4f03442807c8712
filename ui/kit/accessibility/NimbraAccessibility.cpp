#include "ui/kit/accessibility/NimbraAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include "ui/kit/accessibility/NimbraAccessibilityEvents.h"
#include "ui/kit/accessibility/NimbraAccessibleButton.h"
#include "ui/kit/accessibility/NimbraAccessibleLineEdit.h"
#include "ui/kit/accessibility/NimbraAccessiblePicker.h"
#include "ui/kit/accessibility/NimbraAccessibleTextEdit.h"
#include "ui/kit/accessibility/NimbraAtSpiTextAdaptor.h"

namespace nimbra {
namespace {

constexpr const char* kRoleProperty = "nimbraAccessibleRole";
constexpr const char* kActivationProperty = "nimbraAccessibleActivation";
constexpr const char* kSelectedProperty = "nimbraAccessibleSelected";
constexpr const char* kErrorProperty = "nimbraAccessibleError";
// The description a field had before an error took its place.
constexpr const char* kDescriptionProperty = "nimbraAccessibleDescriptionBeforeError";

using Activation = std::function<void()>;

// Only the widget the keyboard is on is focused. The toolkit also reports the focus for a widget
// that hands its focus on to another (an overlay to its default button, a scroll area's viewport
// to the area), and a screen reader would meet two focused objects.
QAccessible::State withOwnFocusOnly(QAccessible::State state, const QWidget* widget) {
  state.focused = QApplication::focusWidget() == widget;
  return state;
}

// A painted widget with the role it was given, and the Press of its activation when it has one.
class NimbraAccessiblePainted : public QAccessibleWidget {
 public:
  NimbraAccessiblePainted(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QAccessible::State state() const override {
    QAccessible::State state = withOwnFocusOnly(QAccessibleWidget::state(), widget());
    addNimbraAccessibleStates(widget(), state);
    return state;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (activation() && acceptsActions()) names << pressAction();
    return names << QAccessibleWidget::actionNames();
  }

  void doAction(const QString& actionName) override {
    if (actionName != pressAction()) {
      QAccessibleWidget::doAction(actionName);
      return;
    }
    if (!acceptsActions()) return;
    if (const Activation activate = activation()) activate();
  }

 private:
  Activation activation() const { return widget()->property(kActivationProperty).value<Activation>(); }
  bool acceptsActions() const { return widget()->isEnabled() && widget()->isVisible(); }
};

// A widget of the window's own that hands its focus on, or a plain one (a viewport): the
// toolkit's generic interface would speak for it, with the focus of its proxy.
class NimbraAccessibleFocusHolder : public QAccessibleWidget {
 public:
  explicit NimbraAccessibleFocusHolder(QWidget* widget, QAccessible::Role role = QAccessible::Client)
      : QAccessibleWidget(widget, role) {}
  QAccessible::State state() const override { return withOwnFocusOnly(QAccessibleWidget::state(), widget()); }
};

// The toolkit gives a scroll area the client role, which the desktop's bus carries as a filler:
// a screen reader passes over it in silence, even when Tab stops there and it has a name. A pane
// is carried as a panel, which is read out with its name, as a region the user scrolls.
constexpr QAccessible::Role kScrollRegionRole = QAccessible::Pane;

// No class of the toolkit's between the widget's class and QWidget: the toolkit would give it its
// generic interface, so ours loses nothing.
bool isPlainWidget(const QWidget* widget) {
  for (const QMetaObject* meta = widget->metaObject(); meta && meta != &QWidget::staticMetaObject;
       meta = meta->superClass()) {
    if (meta->className()[0] == 'Q') return false;
  }
  return true;
}

// Buttons that open a menu keep the toolkit's interface, which knows their menus.
bool opensMenu(const QAbstractButton* button) {
  if (const auto* push = qobject_cast<const QPushButton*>(button)) return push->menu() != nullptr;
  if (const auto* tool = qobject_cast<const QToolButton*>(button))
    return tool->menu() != nullptr || tool->popupMode() == QToolButton::InstantPopup;
  return false;
}

// Asked for every class of a widget's hierarchy, most derived first, before the toolkit's own
// factory (installed earlier, so asked later); the object decides, not the class name. A button
// given a role stays a button (its actions run its click) in that role.
QAccessibleInterface* nimbraAccessibleFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !opensMenu(button))
    return new NimbraAccessibleButton(button);
  if (const QVariant role = widget->property(kRoleProperty); role.isValid())
    return new NimbraAccessiblePainted(widget, static_cast<QAccessible::Role>(role.toInt()));
  if (auto* picker = qobject_cast<QComboBox*>(widget)) return new NimbraAccessiblePicker(picker);
  // The toolkit's text fields and editors answer a word at the end of their text never, and count
  // UTF-16 units where the desktop counts characters.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return new NimbraAccessibleLineEdit(edit);
  if (qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget)) return new NimbraAccessibleTextEdit(widget);
  if (qobject_cast<QScrollArea*>(widget)) return new NimbraAccessibleFocusHolder(widget, kScrollRegionRole);
  // A plain widget of the window's that hands its focus on (a viewport, an overlay).
  if (widget->focusProxy() && isPlainWidget(widget)) return new NimbraAccessibleFocusHolder(widget);
  return nullptr;
}

bool isNimbraInterface(QAccessibleInterface* accessible) {
  return dynamic_cast<NimbraAccessiblePainted*>(accessible) || dynamic_cast<NimbraAccessiblePicker*>(accessible) ||
         dynamic_cast<NimbraAccessibleButton*>(accessible) || dynamic_cast<NimbraAccessibleFocusHolder*>(accessible) ||
         dynamic_cast<NimbraAccessibleLineEdit*>(accessible) || dynamic_cast<NimbraAccessibleTextEdit*>(accessible);
}

}  // namespace

void installNimbraAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&nimbraAccessibleFactory);
    NimbraAccessibilityEvents::install();
    NimbraAtSpiTextAdaptor::install();
    // A widget built earlier whose name was set while a screen reader listened has the
    // toolkit's interface already, kept for its life. Every interface made so far goes (asking
    // for one makes it: the only way to reach the cache), and the next question builds ours. In
    // the window this runs before the first widget and finds none.
    for (QWidget* widget : QApplication::allWidgets()) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      if (accessible && !isNimbraInterface(accessible))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(accessible));
    }
    return true;
  }();
  (void)installed;
}

NimbraAccessibilityEventSink setNimbraAccessibilityEventSink(NimbraAccessibilityEventSink sink) {
  installNimbraAccessibility();
  return NimbraAccessibilityEvents::setSink(sink);
}

void setNimbraAccessibleName(QWidget* widget, const QString& name) {
  if (widget->accessibleName() == name) return;
  widget->setAccessibleName(name);
}

void setNimbraAccessibleDescription(QWidget* widget, const QString& description) {
  if (widget->accessibleDescription() == description) return;
  widget->setAccessibleDescription(description);
}

void setNimbraAccessible(QWidget* widget, QAccessible::Role role, const QString& name, const QString& description) {
  installNimbraAccessibility();
  widget->setProperty(kRoleProperty, static_cast<int>(role));
  setNimbraAccessibleName(widget, name);
  if (!description.isEmpty()) setNimbraAccessibleDescription(widget, description);
}

void setNimbraAccessibleActivation(QWidget* widget, std::function<void()> activate) {
  widget->setProperty(kActivationProperty, QVariant::fromValue(Activation(std::move(activate))));
}

void setNimbraAccessibleSelected(QWidget* widget, bool selected) {
  installNimbraAccessibility();
  const QVariant before = widget->property(kSelectedProperty);
  widget->setProperty(kSelectedProperty, selected);
  // An item that starts out not chosen has nothing to tell.
  if (before.isValid() ? before.toBool() == selected : !selected) return;
  QAccessibleEvent event(widget, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
  QAccessible::updateAccessibility(&event);
}

void setNimbraAccessiblePageTab(QAbstractButton* tab) {
  setNimbraAccessible(tab, QAccessible::PageTab, QString());
  setNimbraAccessibleSelected(tab, tab->isChecked());
  QObject::connect(tab, &QAbstractButton::toggled, tab,
                   [tab](bool checked) { setNimbraAccessibleSelected(tab, checked); });
}

void setNimbraAccessibleError(QWidget* field, const QString& message) {
  installNimbraAccessibility();
  const QString before = field->property(kErrorProperty).toString();
  if (message == before) return;
  if (before.isEmpty()) field->setProperty(kDescriptionProperty, field->accessibleDescription());
  field->setProperty(kErrorProperty, message);
  setNimbraAccessibleDescription(field, message.isEmpty() ? field->property(kDescriptionProperty).toString() : message);
}

std::optional<QAccessible::Role> nimbraAccessibleRole(const QWidget* widget) {
  const QVariant role = widget->property(kRoleProperty);
  if (!role.isValid()) return std::nullopt;
  return static_cast<QAccessible::Role>(role.toInt());
}

void addNimbraAccessibleStates(const QWidget* widget, QAccessible::State& state) {
  if (const QVariant selected = widget->property(kSelectedProperty); selected.isValid()) {
    state.selectable = true;
    state.selected = selected.toBool();
  }
}

}  // namespace nimbra
