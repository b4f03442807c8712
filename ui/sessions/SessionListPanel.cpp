#include "ui/sessions/SessionListPanel.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QListView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/QtLocalized.h"
#include "ui/kit/accessibility/NimbraAccessibility.h"
#include "ui/kit/NimbraPainting.h"
#include "ui/kit/NimbraAppearance.h"
#include "ui/kit/NimbraItemViewFocus.h"
#include "ui/sessions/SessionColumnHeader.h"
#include "ui/sessions/SessionListEmptyState.h"
#include "ui/sessions/SessionListModel.h"
#include "ui/sessions/SessionListTitleBlock.h"
#include "ui/sessions/SessionListView.h"
#include "ui/sessions/SessionRowDelegate.h"

namespace nimbra {

SessionListPanel::SessionListPanel(Scheduler& scheduler, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  title_ = new SessionListTitleBlock(this);
  column->addWidget(title_);
  header_ = new SessionColumnHeader(this);
  column->addWidget(header_);

  auto* body = new QWidget(this);
  body_ = new QStackedLayout(body);
  model_ = new SessionListModel(this);
  list_ = new SessionListView(scheduler, body);
  list_->setModel(model_);
  delegate_ = new SessionRowDelegate(*model_, list_);
  list_->setItemDelegate(delegate_);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setAutoScroll(false);
  list_->setMouseTracking(false);
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  // The panel's surface shows through.
  QPalette transparent = list_->palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  list_->setPalette(transparent);
  setNimbraAccessibleName(list_, qt::localized("会话"));
  empty_ = new SessionListEmptyState(body);
  body_->addWidget(list_);
  body_->addWidget(empty_);
  column->addWidget(body, 1);

  connect(title_, &SessionListTitleBlock::protocolFilterClicked, this, &SessionListPanel::protocolFilterClicked);
  connect(list_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    rowWaitsForKeys_ = false;
    emit sessionClicked(model_->resultAt(index.row()).id());
  });
  // Moving through the rows with the keyboard selects as it goes.
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (syncingCurrentRow_ || !current.isValid()) return;
    // A press on a list without the keyboard gives it the keyboard first, and the list goes back
    // to its chosen row then: scrolling to that row would move another row under the pointer
    // before the press is read.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) list_->scrollTo(current);
    if (!list_->selectionModel()->isSelected(current)) rowWaitsForKeys_ = true;
    emit sessionReached(model_->resultAt(current.row()).id());
  });
  connect(list_, &SessionListView::keyHeldChanged, this, &SessionListPanel::keyHeldChanged);
  connect(&NimbraAppearance::instance(), &NimbraAppearance::colorSchemeChanged, this, [this] {
    update();
    list_->viewport()->update();
  });
  list_->installEventFilter(this);
}

bool SessionListPanel::eventFilter(QObject* watched, QEvent* event) {
  // The toolkit reports the list focused after it handled its focus-in, which is where the list
  // took the chosen row back as its current one: a screen reader would name the list and its
  // size, never the row the keys go on from. The row is reported once the list's own report is out.
  if (watched == list_ && event->type() == QEvent::FocusIn)
    QMetaObject::invokeMethod(list_, &SessionListView::tellCurrentRow, Qt::QueuedConnection);
  // The keyboard leaving before the keys paused takes the row they reached as the chosen one: it
  // comes back to the chosen row.
  if (watched == list_ && event->type() == QEvent::FocusOut && rowWaitsForKeys_) chooseReachedRow();
  return QWidget::eventFilter(watched, event);
}

QListView* SessionListPanel::listView() const { return list_; }

void SessionListPanel::setResults(SharedSessionSearchResults results) {
  const int scrolled = list_->verticalScrollBar()->value();
  const bool empty = results->empty();
  syncingCurrentRow_ = true;
  model_->setResults(std::move(results));
  syncingCurrentRow_ = false;
  list_->verticalScrollBar()->setValue(scrolled);
  body_->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
  syncCurrentRow();
}

void SessionListPanel::setSelectedSessionID(const std::optional<std::string>& id) {
  model_->setSelectedSessionID(id);
  syncCurrentRow();
}

// The view's chosen row follows the model's selection, so assistive technology reads it as
// chosen and the keyboard starts from it; a list without the keyboard is not sent its focus.
void SessionListPanel::syncCurrentRow() {
  const auto& id = model_->selectedSessionID();
  const int row = id ? model_->rowOf(*id) : -1;
  // The row the keys reached is marked already; it is chosen once they pause.
  if (rowWaitsForKeys_ && row >= 0 && list_->currentIndex().row() == row) return;
  rowWaitsForKeys_ = false;
  syncingCurrentRow_ = true;
  NimbraItemViewFocus::choose(list_, row >= 0 ? model_->index(row) : QModelIndex());
  syncingCurrentRow_ = false;
}

void SessionListPanel::chooseReachedRow() {
  rowWaitsForKeys_ = false;
  syncCurrentRow();
}

void SessionListPanel::refreshTitle(bool hasSearchQuery, bool isFiltering, std::string_view protocolFilter) {
  title_->refresh(static_cast<std::size_t>(model_->rowCount()), hasSearchQuery, isFiltering, protocolFilter);
}

void SessionListPanel::refreshEmptyState(bool isCaptureRunning) { empty_->refresh(isCaptureRunning); }

void SessionListPanel::retranslate() {
  header_->retranslate();
  model_->retranslate();
  setNimbraAccessibleName(list_, qt::localized("会话"));
}

void SessionListPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QColor surface = NimbraPalette::current().surface();
  paintNimbraInBands(painter, event->rect(), [&] { painter.fillRect(rect(), surface); });
}

}  // namespace nimbra
