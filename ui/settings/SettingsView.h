#pragma once

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "ui/kit/NimbraPageContext.h"
#include "ui/settings/SettingsCategory.h"

class QScrollArea;
class QVBoxLayout;

namespace nimbra {

class NimbraPageHeader;
class NimbraUpdater;

// One row of the settings sidebar: the category's symbol and title; the selected row is drawn in
// deep green on a green wash.
class SettingsCategoryButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kMinimumHeight = 50;

  SettingsCategoryButton(SettingsCategory category, QWidget* parent);

  SettingsCategory category() const { return category_; }
  // Takes the category's title in the interface language now in effect.
  void retitle();
  // The colours the row is drawn with now.
  QColor foregroundColor() const;
  QColor backgroundColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SettingsCategory category_;
};

// The settings page: the title row and one card with the category sidebar on the left and the
// selected category's section on the right, in a scroll area over the canvas. The page keeps only
// the selected category; every value lives in the model or the updater. The section is built
// again when the category or the interface language in effect changes (the rows are retitled).
class SettingsView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSidebarWidth = 235;

  // `isDirectDownloadEdition` decides whether the updates category is offered; it is asked when
  // the page is built.
  SettingsView(const NimbraPageContext& context, NimbraUpdater& updater, std::function<bool()> isDirectDownloadEdition,
               QWidget* parent, SettingsCategory initialCategory = SettingsCategory::general);

  SettingsCategory category() const { return category_; }
  // What a click on a category row does.
  void selectCategory(SettingsCategory category);
  const std::vector<SettingsCategoryButton*>& categoryButtons() const { return buttons_; }
  SettingsCategoryButton* categoryButton(SettingsCategory category) const;
  // The section of the selected category.
  QWidget* section() const { return section_; }
  QScrollArea* scrollArea() const { return scroll_; }
  NimbraPageHeader* pageHeader() const { return header_; }

 private:
  void rebuild();
  void buildSidebar();
  void buildSection();

  NimbraAppModel& model_;
  NimbraPageHost& host_;
  NimbraUpdater& updater_;
  std::function<bool()> isDirectDownloadEdition_;
  SettingsCategory category_;
  NimbraPageHeader* header_;
  QWidget* sidebar_;
  QVBoxLayout* sidebarColumn_;
  QScrollArea* scroll_;
  // Inside the scroll area for the page's life: the column that holds the section's container.
  QVBoxLayout* sectionColumn_;
  std::vector<SettingsCategoryButton*> buttons_;
  QPointer<QWidget> content_;
  QPointer<QWidget> section_;
};

// The page the window builds for the settings section, with the shared updater.
QWidget* makeSettingsPage(const NimbraPageContext& context, QWidget* parent);

}  // namespace nimbra
