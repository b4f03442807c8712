#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/NimbraAppModel.h"
#include "app/view_state/NimbraSection.h"
#include "ui/shell/NimbraOverlayTable.h"
#include "ui/shell/NimbraPageTable.h"

namespace nimbra {

class NimbraGlobalStatusBar;
class NimbraOverlayHost;
class NimbraSidebar;

// The one view of the main window. It creates and owns the application model, lays the window
// out (the sidebar and the page side by side, the status bar across the bottom, the canvas
// behind everything), shows the page of the model's selected section with a short fade, keeps
// the window's locale, appearance and fonts in step with the model, starts the model once the
// legal consent is on record, and hosts every overlay (NimbraOverlayHost).
class NimbraRootView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 1180;
  static constexpr int kMinimumHeight = 760;
  static constexpr std::chrono::milliseconds kPageFade{160};
  static constexpr int kPageSlide = 8;

  explicit NimbraRootView(NimbraAppModel::Dependencies dependencies = {}, QWidget* parent = nullptr,
                          NimbraPageTable pages = nimbraPageTable(), NimbraOverlayTable overlays = nimbraOverlayTable());
  ~NimbraRootView() override;

  NimbraAppModel& model() { return *model_; }
  NimbraOverlayHost& overlayHost() { return *host_; }
  NimbraSidebar* sidebar() const { return sidebar_; }
  NimbraGlobalStatusBar* statusBar() const { return statusBar_; }

  NimbraSection displayedSection() const { return displayed_; }
  bool isPageVisible() const { return pageVisible_; }
  // The page built for the displayed section.
  QWidget* currentPage() const { return page_; }
  // The status bar's rules button: raises the rules page's signal when it is shown, else
  // selects it.
  void selectRulesPage();

  // Runs at the first appearance: starts the model, after the consent when none is on record.
  void handleAppear();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Tab follows the reading order: the sidebar, the page, then the status bar. The toolkit's own
  // chain would reach the status bar first, since every page is built after it.
  bool focusNextPrevChild(bool next) override;

 private:
  void handleSelectedSectionChange(NimbraSection section);
  void buildPage();
  void fadePageIn();
  void applyInterfaceLanguage();
  void applyAppearance(AppAppearance appearance);

  std::unique_ptr<NimbraAppModel> model_;
  NimbraPageTable pages_;
  QWidget* lowerLayer_ = nullptr;
  QWidget* pageArea_ = nullptr;
  NimbraSidebar* sidebar_ = nullptr;
  NimbraGlobalStatusBar* statusBar_ = nullptr;
  NimbraOverlayHost* host_ = nullptr;
  NimbraSection displayed_ = NimbraSection::capture;
  bool pageVisible_ = true;
  QPointer<QWidget> page_;
  double pageOffset_ = 0;
  bool appeared_ = false;
};

}  // namespace nimbra
