#include "ui/kit/accessibility/NimbraAccessibility.h"

#include <algorithm>
#include <typeinfo>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "ui/kit/accessibility/NimbraAccessibilityEvents.h"
#include "ui/kit/accessibility/NimbraAccessibleButton.h"
#include "ui/kit/accessibility/NimbraAccessibleLineEdit.h"
#include "ui/kit/accessibility/NimbraAccessiblePicker.h"
#include "ui/kit/accessibility/NimbraAccessibleTextEdit.h"
#include "ui/kit/accessibility/NimbraAtSpiFocus.h"
#include "ui/kit/accessibility/NimbraAtSpiTextAdaptor.h"

namespace nimbra {
namespace {

constexpr const char* kRoleProperty = "nimbraAccessibleRole";
constexpr const char* kActivationProperty = "nimbraAccessibleActivation";
constexpr const char* kSelectedProperty = "nimbraAccessibleSelected";
constexpr const char* kErrorProperty = "nimbraAccessibleError";
constexpr const char* kValueProperty = "nimbraAccessibleValue";
constexpr const char* kMinimumProperty = "nimbraAccessibleMinimum";
constexpr const char* kMaximumProperty = "nimbraAccessibleMaximum";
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

// What lies beneath a modal layer now, as coverBeneathNimbraModalLayers left it.
constexpr const char* kCoveredProperty = "nimbraAccessibleCovered";
std::vector<QPointer<QWidget>>& coveredWidgets() {
  static std::vector<QPointer<QWidget>> covered;
  return covered;
}

// The popups a widget opened that are up now (windows of their own, parented to it; a menu or a
// picker's list is its owner's, as the toolkit reads them). The toolkit leaves every window out of
// its parent's children and a popup out of the application's, so a screen reader could reach a
// popup's controls only by the keyboard's focus, never find the popup again or review it.
QList<QWidget*> popupsUpOf(const QWidget* widget) {
  QList<QWidget*> popups;
  for (QObject* object : widget->children()) {
    auto* popup = qobject_cast<QWidget*>(object);
    if (popup && popup->isWindow() && popup->windowType() == Qt::Popup && popup->isVisible() &&
        !qobject_cast<QMenu*>(popup) && !popup->inherits("QComboBoxPrivateContainer"))
      popups << popup;
  }
  return popups;
}

// A widget of the window's own: the toolkit's generic interface, except that what lies beneath a
// modal layer is left out of its children and reads as not showing, and that the popups it opened
// are among its children while they are up (a popup of the window's own reads the widget as its
// parent).
class NimbraAccessibleContainer : public QAccessibleWidget {
 public:
  explicit NimbraAccessibleContainer(QWidget* widget, QAccessible::Role role = QAccessible::Client)
      : QAccessibleWidget(widget, role) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (isLeftOut(widget())) state.invisible = true;
    return state;
  }
  QAccessibleInterface* parent() const override {
    if (widget()->windowType() == Qt::Popup && widget()->parentWidget())
      return QAccessible::queryAccessibleInterface(widget()->parentWidget());
    return QAccessibleWidget::parent();
  }
  int childCount() const override {
    if (allChildrenShown()) return QAccessibleWidget::childCount();
    return static_cast<int>(shownChildren().size());
  }
  QAccessibleInterface* child(int index) const override {
    if (allChildrenShown()) return QAccessibleWidget::child(index);
    const auto shown = shownChildren();
    return index >= 0 && index < shown.size() ? shown.at(index) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (allChildrenShown()) return QAccessibleWidget::indexOfChild(child);
    return static_cast<int>(shownChildren().indexOf(const_cast<QAccessibleInterface*>(child)));
  }

 private:
  // Nothing lies beneath a modal layer, no part is on its way out and no popup of its own is up.
  bool allChildrenShown() const {
    return coveredWidgets().empty() && !NimbraAccessibilityEvents::anyGoing() && popupsUpOf(widget()).isEmpty();
  }
  // Beneath a modal layer, or on its way out of the window.
  static bool isLeftOut(const QWidget* widget) {
    return isNimbraAccessibleCovered(widget) || NimbraAccessibilityEvents::isPartGoing(widget);
  }
  QList<QAccessibleInterface*> shownChildren() const {
    QList<QAccessibleInterface*> shown;
    const int count = QAccessibleWidget::childCount();
    for (int i = 0; i < count; ++i) {
      QAccessibleInterface* child = QAccessibleWidget::child(i);
      const QObject* object = child ? child->object() : nullptr;
      if (child && !(object && object->isWidgetType() && isLeftOut(static_cast<const QWidget*>(object)))) shown << child;
    }
    for (QWidget* popup : popupsUpOf(widget()))
      if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(popup)) shown << accessible;
    return shown;
  }
};

// A painted widget with the role it was given, the Press of its activation when it has one, and
// the value it was given.
class NimbraAccessiblePainted : public NimbraAccessibleContainer, public QAccessibleValueInterface {
 public:
  NimbraAccessiblePainted(QWidget* widget, QAccessible::Role role) : NimbraAccessibleContainer(widget, role) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface && widget()->property(kValueProperty).isValid())
      return static_cast<QAccessibleValueInterface*>(this);
    return NimbraAccessibleContainer::interface_cast(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = withOwnFocusOnly(NimbraAccessibleContainer::state(), widget());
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

  // What it shows is read, not set.
  QVariant currentValue() const override { return widget()->property(kValueProperty); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return widget()->property(kMaximumProperty); }
  QVariant minimumValue() const override { return widget()->property(kMinimumProperty); }
  QVariant minimumStepSize() const override { return 1.0; }

 private:
  Activation activation() const { return widget()->property(kActivationProperty).value<Activation>(); }
  bool acceptsActions() const { return widget()->isEnabled() && widget()->isVisible(); }
};

// A widget of the window's own that hands its focus on, or a plain one (a viewport): the
// toolkit's generic interface would speak for it, with the focus of its proxy.
class NimbraAccessibleFocusHolder : public NimbraAccessibleContainer {
 public:
  explicit NimbraAccessibleFocusHolder(QWidget* widget, QAccessible::Role role = QAccessible::Client)
      : NimbraAccessibleContainer(widget, role) {}
  QAccessible::State state() const override { return withOwnFocusOnly(NimbraAccessibleContainer::state(), widget()); }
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
QAccessibleInterface* nimbraAccessibleFactory(const QString& className, QObject* object) {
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
  // Any other container of the window's own (a window keeps the toolkit's interface, but for a
  // popup, which is read inside the widget it opened from). Answered
  // only when asked about the class QWidget itself, the last of the widget's classes: a factory of
  // a page's own (a painted text view's) is asked about the widget's own class first, whenever
  // it was installed.
  if (className == QLatin1String("QWidget") && isPlainWidget(widget) &&
      (!widget->isWindow() || widget->windowType() == Qt::Popup))
    return new NimbraAccessibleContainer(widget);
  return nullptr;
}

bool isNimbraInterface(QAccessibleInterface* accessible) {
  return dynamic_cast<NimbraAccessibleContainer*>(accessible) || dynamic_cast<NimbraAccessiblePicker*>(accessible) ||
         dynamic_cast<NimbraAccessibleButton*>(accessible) ||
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
    // A plain container's interface made here goes as well: the widget being built may be about
    // to be given a role (setNimbraAccessible calls this first).
    for (QWidget* widget : QApplication::allWidgets()) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
      if (accessible && (!isNimbraInterface(accessible) || typeid(*accessible) == typeid(NimbraAccessibleContainer)))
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

void setNimbraPartGoing(QWidget* part) {
  installNimbraAccessibility();
  NimbraAccessibilityEvents::setGoing(part);
}

void deleteNimbraPartLater(QWidget* part) {
  if (!part) return;
  setNimbraPartGoing(part);
  if (!NimbraAtSpiFocus::mayStillHold(part) && !NimbraAccessibilityEvents::wasToldHidden(part)) {
    part->deleteLater();
    return;
  }
  QTimer::singleShot(kNimbraScreenReaderCatchUp, part, &QObject::deleteLater);
}

void closeNimbraDialogWhenDone(QDialog* dialog) {
  const auto done = [dialog] {
    // A text field's completion goes on after its dialog is done: the toolkit's completer opens its
    // list (a window that takes the keyboard) once the folder it waited for is read, over a dialog
    // no longer there, and the window beneath never gets the keyboard back.
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
      if (QCompleter* completer = field->completer()) {
        completer->popup()->hide();
        field->setCompleter(nullptr);
      }
    }
    // Hidden, the dialog is still the application's active window until the window system says
    // which window has the keyboard now. With no window of ours active, the keyboard is taken back
    // only while the application still has it: the user may be working in another one.
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const QWidget* active = QApplication::activeWindow();
    const bool oursToGiveBack =
        active == dialog || (active == nullptr && QGuiApplication::applicationState() == Qt::ApplicationActive);
    if (owner && owner->isVisible() && oursToGiveBack) owner->activateWindow();
    deleteNimbraPartLater(dialog);
  };
  QObject::connect(dialog, &QDialog::finished, dialog, done);
  // A progress dialog closed is cancelled and hidden without being done; once it is hidden.
  if (auto* progress = qobject_cast<QProgressDialog*>(dialog))
    QObject::connect(progress, &QProgressDialog::canceled, dialog, done, Qt::QueuedConnection);
}

void tellNimbraFocusAgain(QWidget* control) {
  if (!control || !QAccessible::isActive() || QApplication::focusWidget() != control) return;
  NimbraFocusToldAgainEvent focused(control);
  QAccessible::updateAccessibility(&focused);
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

void setNimbraAccessibleValue(QWidget* widget, double current, double minimum, double maximum) {
  installNimbraAccessibility();
  const QVariant before = widget->property(kValueProperty);
  widget->setProperty(kMinimumProperty, minimum);
  widget->setProperty(kMaximumProperty, maximum);
  widget->setProperty(kValueProperty, current);
  if (!before.isValid() || before.toDouble() == current) return;
  QAccessibleValueChangeEvent event(widget, current);
  QAccessible::updateAccessibility(&event);
}

namespace {

// Tells assistive technology that the widget went from view or came back, as far as it reads it.
void reportCovered(QWidget* widget, bool covered) {
  widget->setProperty(kCoveredProperty, covered ? QVariant(true) : QVariant());
  if (!widget->isVisible()) return;
  QAccessibleEvent event(widget, covered ? QAccessible::ObjectHide : QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

void coverBeneathNimbraModalLayers(const std::vector<QWidget*>& layers) {
  installNimbraAccessibility();
  std::vector<QWidget*> beneath;
  for (QWidget* layer : layers) {
    for (QWidget* node = layer; node && !node->isWindow(); node = node->parentWidget()) {
      QWidget* parent = node->parentWidget();
      // Only the window's own containers leave children out; a toolkit's widget (a main window's
      // menu bar beside its content) keeps all of its own.
      if (!parent || !isPlainWidget(parent)) continue;
      for (QObject* object : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(object);
        if (!sibling || sibling == node || sibling->isWindow()) continue;
        // The window's notification is heard whatever is drawn over the window.
        if (nimbraAccessibleRole(sibling) == QAccessible::Notification) continue;
        if (std::find(layers.begin(), layers.end(), sibling) != layers.end()) continue;
        beneath.push_back(sibling);
      }
    }
  }
  auto& covered = coveredWidgets();
  std::vector<QPointer<QWidget>> uncovered;
  for (const QPointer<QWidget>& widget : covered)
    if (widget && std::find(beneath.begin(), beneath.end(), widget.data()) == beneath.end()) uncovered.push_back(widget);
  covered.clear();
  for (QWidget* widget : beneath) covered.emplace_back(widget);
  // The list is in place before the events go out, so what they make a screen reader ask finds
  // the tree as it now is.
  for (const QPointer<QWidget>& widget : uncovered)
    if (widget) reportCovered(widget, false);
  for (QWidget* widget : beneath)
    if (!widget->property(kCoveredProperty).toBool()) reportCovered(widget, true);
}

bool isNimbraAccessibleCovered(const QWidget* widget) {
  return !coveredWidgets().empty() && widget->property(kCoveredProperty).toBool();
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
