#pragma once

#include <functional>

#include <QMainWindow>

namespace nimbra {

class NimbraRootView;

// The one main window: the root view as its content, "Nimbra Zorve" as its title. The first time
// it is shown it takes its minimum size (1200 × 780) and first size (1500 × 960), both kept
// within the screen's available area, and is centred; later appearances keep whatever size the
// user gave it. Closing it asks `closeRequestHandler`, which hides or minimizes it instead (the
// application does not end with its window).
class NimbraMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr QSize kMinimumSize{1200, 780};
  static constexpr QSize kFirstSize{1500, 960};

  explicit NimbraMainWindow(NimbraRootView* root, QWidget* parent = nullptr);

  NimbraRootView* rootView() const { return root_; }
  bool isConfigured() const { return configured_; }
  // Answers whether the window may really close; the default lets it.
  void setCloseRequestHandler(std::function<bool()> handler) { closeRequestHandler_ = std::move(handler); }

  // The sizes for a screen of the given available area.
  static QSize clampedMinimumSize(const QRect& available);
  static QSize clampedFirstSize(const QRect& available);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void configureOnce();

  NimbraRootView* root_;
  bool configured_ = false;
  std::function<bool()> closeRequestHandler_;
};

}  // namespace nimbra
