#pragma once

#include <optional>

#include <QWidget>

#include "app/NimbraAppModel.h"
#include "ui/rules/RuleSetCategory.h"

class QComboBox;

namespace nimbra {

class NimbraButton;
class NimbraParagraph;
class NimbraSwitch;

// The header of the rule list: the selected set's title and subtitle, the set's control (the
// default-action picker for default capture, the privacy switch for privacy, nothing otherwise)
// and the "复制" and "删除" buttons, which stay enabled and answer with a toast when there is
// nothing to act on.
class RuleListHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 92;
  static constexpr int kPickerWidth = 130;

  RuleListHeader(QWidget* card, double cardRadius, QWidget* parent);

  QComboBox* defaultActionPicker() const { return picker_; }
  NimbraSwitch* privacySwitch() const { return privacySwitch_; }
  NimbraButton* duplicateButton() const { return duplicate_; }
  NimbraButton* deleteButton() const { return delete_; }

  void refresh(RuleSetCategory selected, CaptureAction defaultAction, bool privacyOn);

 signals:
  // Only the user's choice, never a refresh.
  void defaultActionChosen(nimbra::CaptureAction action);
  void privacySwitchClicked(bool isOn);
  void duplicateClicked();
  void deleteClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* card_;
  double cardRadius_;
  NimbraParagraph* title_;
  NimbraParagraph* subtitle_;
  QComboBox* picker_;
  NimbraSwitch* privacySwitch_;
  NimbraButton* duplicate_;
  NimbraButton* delete_;
};

}  // namespace nimbra
