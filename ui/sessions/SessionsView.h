#pragma once

#include <optional>
#include <string>
#include <utility>

#include <QWidget>

#include "ui/kit/NimbraPageContext.h"
#include "ui/kit/NimbraToast.h"

namespace nimbra {

class BackgroundTaskRunner;
class NimbraToastPresenter;
class SessionDetailPane;
class SessionListPanel;
class SessionsHeaderBar;
class SessionsPageState;

// The sessions page: the header bar across the top (search, pause or resume of writing, export,
// clear), and below it the session list on the left and the detail of the selected session on
// the right, on the canvas; toasts slide in over the top. The list takes 38 % of the width,
// never less than 400 nor more than 485; beyond 1,050 the detail shows the session's overview
// in a column of its own.
class SessionsView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumListWidth = 400;
  static constexpr int kMaximumListWidth = 485;
  static constexpr double kListShare = 0.38;
  static constexpr int kWideDetailThreshold = 1050;

  SessionsView(const NimbraPageContext& context, QWidget* parent);
  // Tests hand in runners that hold the background work until they finish it.
  SessionsView(const NimbraPageContext& context, QWidget* parent, BackgroundTaskRunner& searchRunner,
               BackgroundTaskRunner& inspectionRunner, BackgroundTaskRunner& payloadRunner);
  ~SessionsView() override;

  // The split of the area below the header bar, `width` wide.
  static int listWidth(int width);
  static bool isWideDetail(int width);

  SessionsPageState& state() const { return *state_; }
  NimbraToastPresenter& toasts() const { return *toasts_; }
  SessionsHeaderBar* headerBar() const { return header_; }
  SessionListPanel* listPanel() const { return list_; }
  SessionDetailPane* detailPane() const { return detail_; }

  // The header's actions.
  void togglePause();
  void requestExport();
  void requestClear();
  void showToast(NimbraToastStyle style, const QString& title, const QString& message);
  void showPauseResultToast(bool paused);
  void showCopyResultToast(bool isPartial);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutSplit();
  void refreshHeader();
  void refreshList();
  // Speaks the result count of a search the user changed, once it has come back.
  void speakSearchAnswer();
  // Speaks how many rows the list shows again once the user emptied the search.
  void speakClearedSearchAnswer();
  void retranslate();

  NimbraAppModel& model_;
  NimbraPageHost& host_;
  SessionsPageState* state_;
  NimbraToastPresenter* toasts_;
  SessionsHeaderBar* header_;
  QWidget* split_;
  SessionListPanel* list_;
  SessionDetailPane* detail_;
  // The query and protocol filter whose result count was spoken last, and the count.
  std::optional<std::pair<std::string, std::string>> answeredSearch_;
  QString spokenResultCount_;
};

// The page table's entry for the sessions section.
QWidget* makeSessionsPage(const NimbraPageContext& context, QWidget* parent);

}  // namespace nimbra
