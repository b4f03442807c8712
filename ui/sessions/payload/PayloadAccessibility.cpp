#include "ui/sessions/payload/PayloadAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <utility>

#include "ui/kit/accessibility/NimbraAccessibleText.h"
#include "ui/sessions/payload/HeaderRowsView.h"
#include "ui/sessions/payload/PayloadTextView.h"

namespace nimbra {

namespace {

// Read as a read-only text editor, which is what a screen reader follows a caret and a selection
// in: its name is its accessible name (the text itself when it has none), its value and text
// the text as drawn; read-only, selectable.
class PayloadTextViewAccessible final : public QAccessibleWidget, public NimbraAccessibleText {
 public:
  explicit PayloadTextViewAccessible(PayloadTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return view()->shownText();
    if (kind == QAccessible::Name && view()->accessibleName().isEmpty()) return view()->shownText();
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.selectableText = true;
    return state;
  }

 protected:
  // The text as drawn (a placeholder for each hidden character, the same length), which the
  // caret goes over and a screen reader reads; made again only for a new text.
  QString unitText() const override {
    const QString& captured = view()->text();
    if (captured.constData() != captured_.constData() || captured.size() != captured_.size()) {
      captured_ = captured;
      shown_ = view()->shownText();
    }
    return shown_;
  }
  int unitCursor() const override { return view()->cursorPosition(); }
  std::pair<int, int> unitSelection() const override { return view()->selection(); }
  void selectUnits(int anchor, int cursor) override { view()->setSelection(anchor, cursor); }
  QRect unitRect(int position) const override {
    const QRect local = view()->characterRect(position);
    return local.isNull() ? local : QRect(view()->mapToGlobal(local.topLeft()), local.size());
  }
  int unitAt(const QPoint& point) const override { return view()->positionAt(view()->mapFromGlobal(point)); }
  std::optional<NimbraTextBoundaries::Span> unitRow(int position) const override {
    if (view()->readsByWrittenLines()) return std::nullopt;
    return view()->drawnRow(position);
  }
  // The caret stops at the end of each line and at the start of the next.
  NimbraTextBoundaries::LineBreaks lineBreaks() const override { return NimbraTextBoundaries::LineBreaks::paragraphs; }

 private:
  PayloadTextView* view() const { return static_cast<PayloadTextView*>(widget()); }

  // The text last drawn and the text it was drawn from (held, so a new text is never taken for it).
  mutable QString captured_;
  mutable QString shown_;
};

// A table of two columns: a cell for each name and each value. A value is read-only text with
// the caret and the selection while the keyboard is in it.
class HeaderCellAccessible final : public QAccessibleInterface,
                                   public QAccessibleTableCellInterface,
                                   public NimbraAccessibleText {
 public:
  HeaderCellAccessible(HeaderRowsView* view, int row, int column)
      : view_(view), row_(row), column_(column), generation_(view->rowsGeneration()) {}

  bool isValid() const override {
    return view_ && view_->rowsGeneration() == generation_ && row_ < view_->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text kind) const override {
    if (!isValid() || kind != QAccessible::Name) return {};
    return column_ == 0 ? view_->shownName(row_) : view_->shownValue(row_);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = column_ == 0 ? view_->nameRect(row_) : view_->valueRect(row_);
    return {view_->mapToGlobal(local.topLeft()), local.size()};
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.readOnly = true;
    state.selectableText = column_ == 1;
    if (!isValid() || !view_->isVisible()) {
      state.invisible = true;
      return state;
    }
    state.focusable = column_ == 1;
    state.focused = hasCaret() && view_->hasFocus();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
    if (type == QAccessible::TextInterface && column_ == 1) return static_cast<QAccessibleTextInterface*>(this);
    return nullptr;
  }

  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  // A value's header is the name beside it.
  QList<QAccessibleInterface*> rowHeaderCells() const override {
    if (column_ == 0 || !isValid()) return {};
    QAccessibleInterface* table = parent();
    QAccessibleInterface* name = table && table->tableInterface() ? table->tableInterface()->cellAt(row_, 0) : nullptr;
    return name ? QList<QAccessibleInterface*>{name} : QList<QAccessibleInterface*>{};
  }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  bool isSelected() const override { return false; }
  QAccessibleInterface* table() const override { return parent(); }

 protected:
  // The value's text, as drawn, with the view's caret and selection when they are in it.
  QString unitText() const override { return isValid() ? view_->shownValue(row_) : QString(); }
  int unitCursor() const override { return hasCaret() ? view_->caretPosition() : 0; }
  std::pair<int, int> unitSelection() const override {
    if (!hasCaret()) return {0, 0};
    return view_->valueSelection();
  }
  void selectUnits(int anchor, int cursor) override {
    if (isValid()) view_->setValueSelection(row_, anchor, cursor);
  }
  QRect unitRect(int position) const override {
    if (!isValid()) return {};
    const QRect local = view_->valueCharacterRect(row_, position);
    return local.isNull() ? local : QRect(view_->mapToGlobal(local.topLeft()), local.size());
  }
  int unitAt(const QPoint& point) const override {
    return isValid() ? view_->valuePositionAt(row_, view_->mapFromGlobal(point)) : -1;
  }
  std::optional<NimbraTextBoundaries::Span> unitRow(int position) const override {
    return isValid() ? view_->valueDrawnRow(row_, position) : std::nullopt;
  }

 private:
  bool hasCaret() const { return isValid() && column_ == 1 && view_->caretRow() == row_; }

  QPointer<HeaderRowsView> view_;
  int row_;
  int column_;
  std::uint64_t generation_;
};

class HeaderRowsAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit HeaderRowsAccessible(HeaderRowsView* view) : QAccessibleWidget(view, QAccessible::Table) {}
  ~HeaderRowsAccessible() override { dropCells(); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }
  // The value the caret is in, while the table has the keyboard.
  QAccessibleInterface* focusChild() const override {
    if (!view()->hasFocus() || view()->caretRow() < 0) return nullptr;
    return cellAt(view()->caretRow(), 1);
  }
  int childCount() const override { return rowCount() * 2; }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    return cellAt(index / 2, index % 2);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    auto* cell = child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
    return cell && child->parent() == this ? cell->rowIndex() * 2 + cell->columnIndex() : -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = view()->mapFromGlobal(QPoint(x, y));
    const int row = view()->rowAt(local.y());
    if (row < 0) return nullptr;
    if (view()->nameRect(row).contains(local)) return cellAt(row, 0);
    if (view()->valueRect(row).contains(local)) return cellAt(row, 1);
    return nullptr;
  }

  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    if (row < 0 || row >= rowCount() || column < 0 || column > 1) return nullptr;
    if (cellsGeneration_ != view()->rowsGeneration()) {
      dropCells();
      cellsGeneration_ = view()->rowsGeneration();
    }
    const int key = row * 2 + column;
    if (const auto found = cells_.constFind(key); found != cells_.constEnd()) return QAccessible::accessibleInterface(*found);
    auto* cell = new HeaderCellAccessible(view(), row, column);
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
  }
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  QString columnDescription(int) const override { return {}; }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  int columnCount() const override { return 2; }
  int rowCount() const override { return view()->rowCount(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override { dropCells(); }

 private:
  HeaderRowsView* view() const { return static_cast<HeaderRowsView*>(widget()); }
  void dropCells() const {
    for (const QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  mutable QHash<int, QAccessible::Id> cells_;
  mutable std::uint64_t cellsGeneration_ = 0;
};

QAccessibleInterface* payloadAccessibleFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("nimbra::PayloadTextView"))
    return new PayloadTextViewAccessible(static_cast<PayloadTextView*>(object));
  if (className == QLatin1String("nimbra::HeaderRowsView"))
    return new HeaderRowsAccessible(static_cast<HeaderRowsView*>(object));
  return nullptr;
}

}  // namespace

void installPayloadAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(payloadAccessibleFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace nimbra
