#pragma once

#include <QWidget>

namespace nimbra {

class NimbraButton;
class SessionSearchField;

// The bar across the top of the sessions page: the search field, the button that pauses or
// resumes writing of the capture file, the export button, and at the trailing edge the clear
// button. 78 high (28 of it above the controls), on the raised surface with a border line along
// its bottom.
class SessionsHeaderBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 78;

  explicit SessionsHeaderBar(QWidget* parent);

  SessionSearchField* searchField() const { return search_; }
  NimbraButton* pauseButton() const { return pause_; }
  NimbraButton* exportButton() const { return export_; }
  NimbraButton* clearButton() const { return clear_; }

  // The pause button's title and help for the model's state, and every text in the interface
  // language.
  void refresh(bool isCapturePaused, bool isConnected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SessionSearchField* search_;
  NimbraButton* pause_;
  NimbraButton* export_;
  NimbraButton* clear_;
};

}  // namespace nimbra
