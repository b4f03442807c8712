#pragma once

#include <optional>
#include <string>

#include "records/CaptureRuleDraft.h"
#include "ui/kit/NimbraCard.h"
#include "ui/kit/NimbraPicker.h"

class QLineEdit;

namespace nimbra {

class NimbraButton;
class NimbraLabel;
class NimbraParagraph;
class NimbraSymbolView;

// The draft editor: protocol, match type, value and action of the open draft, the parser's live
// verdict under them, and "取消" / "保存规则". It shows a draft and reports the user's edits; the
// page writes them into the draft and hands the new draft back through `showDraft`. A rejected
// draft's verdict is tied to the field to change: that field describes itself with it. For
// assistive technology the pane is a group named by its title, which a screen reader says as
// the keyboard enters it.
class RuleEditorPane : public NimbraCard {
  Q_OBJECT

 public:
  static constexpr int kHeight = 250;

  explicit RuleEditorPane(QWidget* parent);

  // `validationMessage`: none when the draft is valid, else the parser's description.
  void showDraft(const CaptureRuleDraft& draft, const std::optional<QString>& validationMessage);

  QComboBox* protocolPicker() const { return protocol_; }
  QComboBox* matchTypePicker() const { return matchType_; }
  QLineEdit* valueField() const { return value_; }
  QComboBox* actionPicker() const { return action_; }
  NimbraButton* cancelButton() const { return cancel_; }
  NimbraButton* saveButton() const { return save_; }
  QString validationText() const;

  // Puts the keyboard in the editor, on the value when the draft has one to change (its text
  // selected, so typing replaces it), else on the first picker: an action that opens the editor
  // for a new rule takes the user there, and the pane's name says where they are.
  void takeKeyboard();

 signals:
  // Only the user's edits (however made: typing, pasting, assistive technology), never a refresh.
  void protocolChosen(const std::string& transportProtocol);
  void matchTypeChosen(const std::string& matchType);
  void valueEdited(const std::string& value);
  void actionChosen(nimbra::CaptureAction action);
  // "取消", or Esc anywhere in the editor: the way every sheet of the window is dismissed.
  void cancelClicked();
  void saveClicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* rejectedField(const CaptureRuleDraft& draft) const;
  void showValidationOnField(const CaptureRuleDraft& draft, const std::optional<QString>& message);

  NimbraLabel* title_;
  NimbraLabel* captions_[4];
  NimbraPicker* protocol_;
  NimbraPicker* matchType_;
  QLineEdit* value_;
  NimbraPicker* action_;
  NimbraSymbolView* validationSymbol_;
  NimbraParagraph* validation_;
  NimbraParagraph* hint_;
  NimbraButton* cancel_;
  NimbraButton* save_;
  // The last verdict spoken while the user edited.
  QString spokenVerdict_;
  // While showDraft puts the draft's value into the field.
  bool showing_ = false;
};

}  // namespace nimbra
