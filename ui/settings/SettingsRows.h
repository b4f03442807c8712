#pragma once

#include <functional>

#include <QWidget>

#include "ui/kit/NimbraCard.h"
#include "ui/settings/SettingsConfirmation.h"

class QComboBox;
class QHBoxLayout;
class QVBoxLayout;

namespace nimbra {

class NimbraButton;
class NimbraLabel;
class NimbraParagraph;
class NimbraSwitch;

// The building blocks every settings section is made of. Texts are handed in already looked up;
// a section sets them again after a language change by building itself anew.

// The heading of a section: the title in 21 bold, the subtitle in 11 secondary below it.
class SettingsSectionHeader : public QWidget {
  Q_OBJECT

 public:
  SettingsSectionHeader(const QString& title, const QString& subtitle, QWidget* parent);

  QString title() const;
  QString subtitle() const;

 private:
  NimbraLabel* title_;
  NimbraParagraph* subtitle_;
};

// The column a section lays itself out in, on `section`, headed by its title and subtitle, with
// `spacing` between the header and what the section adds.
QVBoxLayout* makeSettingsSectionColumn(QWidget* section, const QString& title, const QString& subtitle,
                                       int spacing = 16);

// A titled group of rows: a 30-high header strip with the title in 12 semibold on `surface`,
// the rows below it, on a card of radius 9.
class SettingsGroupCard : public NimbraCard {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 30;

  SettingsGroupCard(const QString& title, QWidget* parent);

  QString title() const;
  QWidget* headerStrip() const { return strip_; }
  // Rows go here, top to bottom.
  QVBoxLayout* rows() const { return rows_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* strip_;
  NimbraLabel* title_;
  QVBoxLayout* rows_;
};

// The line between two rows of a card: 1 high in `border`, starting 14 in from the left edge.
class SettingsRowDivider : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsRowDivider(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A switch that can be locked: while locked it is disabled (still showing its value), carries a
// tooltip with the reason, and a small lock label stands to its left. Sits at the right edge of
// a 180-wide frame. Only the user's clicks come out as `userToggled`.
class SettingsLockableSwitch : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameWidth = 180;

  explicit SettingsLockableSwitch(QWidget* parent);

  NimbraSwitch* control() const { return switch_; }
  void setChecked(bool checked);
  bool isChecked() const;
  // Unlocked: the switch alone, enabled, without tooltip. Locked: the lock label with
  // `lockText`, the switch disabled with `tooltip`.
  void setLocked(bool locked, const QString& lockText = QString(), const QString& tooltip = QString());
  bool isLocked() const { return locked_; }
  QWidget* lockLabel() const { return lock_; }
  QString lockText() const;
  void setAccessibleTitle(const QString& title);

 signals:
  void userToggled(bool checked);

 private:
  QWidget* lock_;
  NimbraLabel* lockTextLabel_;
  NimbraSwitch* switch_;
  bool locked_ = false;
};

// One setting row: a title with an optional caption below it on the left, a control at the
// right edge of a 180-wide frame, 14 of space left and right.
class SettingsRow : public QWidget {
  Q_OBJECT

 public:
  struct Style {
    int titlePixelSize = 12;
    int captionSpacing = 3;
    int height = 36;           // the row's height, or its least height when it may grow
    bool growsWithCaption = true;
    int verticalPadding = 0;
  };

  SettingsRow(const QString& title, const QString& caption, Style style, QWidget* parent);

  QString title() const;
  QString caption() const;
  void setCaption(const QString& caption);
  // The control in the 180-wide frame on the right (taken over as a child).
  void setTrailing(QWidget* control);
  QWidget* trailing() const { return trailing_; }

 private:
  NimbraLabel* title_;
  NimbraParagraph* caption_ = nullptr;
  QHBoxLayout* frame_;
  QWidget* trailing_ = nullptr;
};

// A row around a switch: with a caption it is at least 36 high and may be locked; without one it
// is exactly 34 high.
class SettingsSwitchRow : public SettingsRow {
  Q_OBJECT

 public:
  static constexpr int kLockableHeight = 36;
  static constexpr int kPlainHeight = 34;

  // A row with a caption (lockable).
  SettingsSwitchRow(const QString& title, const QString& caption, QWidget* parent);
  // A row without caption.
  SettingsSwitchRow(const QString& title, QWidget* parent);

  SettingsLockableSwitch* lockableSwitch() const { return switch_; }

 signals:
  void userToggled(bool checked);

 private:
  SettingsLockableSwitch* switch_;
};

// A pop-up picker in the window's look, sized to its longest option.
QComboBox* makeSettingsPicker(const QString& accessibleName, QWidget* parent);

// The restore-defaults and apply buttons at the right edge of a section's last line. They only
// ask for their confirmation; nothing is stored or reset before the user confirms.
class SettingsFooterButtons : public QWidget {
  Q_OBJECT

 public:
  SettingsFooterButtons(std::function<void(SettingsConfirmation)> requestConfirmation, QWidget* parent);

  NimbraButton* restoreDefaultsButton() const { return restore_; }
  NimbraButton* applyButton() const { return apply_; }

 private:
  NimbraButton* restore_;
  NimbraButton* apply_;
};

// The closing card of the general and privacy sections: the logo and the note that captured
// data stays on this machine.
class SettingsLocalDataNotice : public NimbraCard {
  Q_OBJECT

 public:
  explicit SettingsLocalDataNotice(QWidget* parent);

  QString text() const;

 private:
  NimbraParagraph* text_;
};

}  // namespace nimbra
