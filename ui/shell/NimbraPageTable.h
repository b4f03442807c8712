#pragma once

// How a page plugs in: add its line to nimbraPageTable() in NimbraPageTable.cpp, naming a
// function that builds the page for a context (see ui/kit/NimbraPageContext.h for what the
// context gives and what a page must not do). The root view calls it each time the section is
// shown; the page is deleted when another section is shown. A section without a line shows an
// empty page. Link the page's library to nimbra_ui_shell in ui/shell/CMakeLists.txt.

#include <array>
#include <functional>

#include "app/view_state/NimbraSection.h"
#include "ui/kit/NimbraPageContext.h"

class QWidget;

namespace nimbra {

using NimbraPageMaker = std::function<QWidget*(const NimbraPageContext& context, QWidget* parent)>;

struct NimbraPageTable {
  std::array<NimbraPageMaker, kAllNimbraSections.size()> makers;

  NimbraPageMaker& operator[](NimbraSection section) { return makers[static_cast<std::size_t>(section)]; }
  const NimbraPageMaker& operator[](NimbraSection section) const { return makers[static_cast<std::size_t>(section)]; }
};

// The application's pages.
NimbraPageTable nimbraPageTable();

}  // namespace nimbra
