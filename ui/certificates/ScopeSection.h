#pragma once

#include <optional>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "ui/certificates/PendingScopeDeletion.h"
#include "ui/certificates/ScopeEntryValidation.h"
#include "ui/certificates/ScopeMode.h"

class QLineEdit;

class QScrollArea;
class QVBoxLayout;

namespace nimbra {

class NimbraAppModel;
class NimbraButton;
class NimbraLabel;
class NimbraParagraph;
class NimbraSymbolView;
class ScopeEntryEditor;
class ScopeModeSwitch;

// The decryption scope section of the certificates page: the switch between the allow list and
// the bypass list, the selected list with a kind tag per entry, the add editor with its live
// hint, and the deletion alert. Every change is stored at once; the lists take effect at the
// next capture start, so they stay editable while capture runs.
class ScopeSection : public QWidget {
  Q_OBJECT

 public:
  ScopeSection(NimbraAppModel& model, QWidget* parent);
  ~ScopeSection() override;

  ScopeMode scopeMode() const { return mode_; }
  void selectScopeMode(ScopeMode mode);
  QStringList currentScopeList() const;

  QString newScopeValue() const { return newValue_; }
  void setNewScopeValue(const QString& text);
  bool isAddingScopeValue() const { return adding_; }
  void setAddingScopeValue(bool adding);
  ScopeEntryValidation currentValidation() const;
  // Adds the editor's text when it validates: appended to the selected list and stored.
  bool addScopeEntry();

  void requestScopeDeletion(int index, const QString& value);
  // Removes the pending entry when it still stands at its place, stores the lists either way.
  void confirmScopeDeletion();
  void cancelScopeDeletion();
  const std::optional<PendingScopeDeletion>& pendingScopeDeletion() const { return pending_; }

  // For tests and pictures.
  NimbraButton* addButton() const { return addButton_; }
  ScopeEntryEditor* editor() const { return editor_; }
  QMessageBox* deletionAlert() const { return alert_; }
  // The rows shown: kind tag and entry text.
  std::vector<std::pair<QString, QString>> shownRows() const;
  QString emptyText() const;
  QWidget* deleteButton(int row) const;
  ScopeModeSwitch* modeSwitch() const { return switch_; }

 private:
  void refresh();
  void rebuildRows();
  void addRow();
  void showDeletionAlert();
  void storeList(ScopeMode mode, QStringList list);

  NimbraAppModel& model_;
  ScopeMode mode_ = ScopeMode::allowlist;
  QString newValue_;
  bool adding_ = false;
  std::optional<PendingScopeDeletion> pending_;

  NimbraLabel* title_ = nullptr;
  ScopeModeSwitch* switch_ = nullptr;
  NimbraLabel* typeHeader_ = nullptr;
  NimbraLabel* entryHeader_ = nullptr;
  NimbraLabel* actionHeader_ = nullptr;
  NimbraLabel* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* rows_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::vector<QWidget*> rowWidgets_;
  NimbraButton* addButton_ = nullptr;
  NimbraLabel* note_ = nullptr;
  ScopeEntryEditor* editor_ = nullptr;
  QPointer<QMessageBox> alert_;
};

// The two-segment switch between the lists.
class ScopeModeSwitch : public QWidget {
  Q_OBJECT

 public:
  explicit ScopeModeSwitch(QWidget* parent);
  void setSelected(ScopeMode mode);
  ScopeMode selected() const { return selected_; }
  void refreshTexts();
  QWidget* segment(ScopeMode mode) const;

 signals:
  void modeChosen(nimbra::ScopeMode mode);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ScopeMode selected_ = ScopeMode::allowlist;
  std::vector<QWidget*> segments_;
};

// The popup editor under the add button: title, text field, live hint, cancel and add.
class ScopeEntryEditor : public QWidget {
  Q_OBJECT

 public:
  explicit ScopeEntryEditor(ScopeSection& section);
  void refresh();
  QLineEdit* field() const { return field_; }
  NimbraButton* addButton() const { return add_; }
  NimbraButton* cancelButton() const { return cancel_; }
  QString hintText() const;
  std::string hintSymbol() const;

 signals:
  void closedByUser();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ScopeSection& section_;
  NimbraLabel* title_;
  QLineEdit* field_;
  NimbraSymbolView* hintSymbol_;
  NimbraParagraph* hint_;
  NimbraButton* cancel_;
  NimbraButton* add_;
};

}  // namespace nimbra
