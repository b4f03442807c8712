#pragma once

namespace nimbra {

// Makes assistive technology read the rule list (the viewport of RuleRowsView) as a list of every
// rule it shows, not of the few row widgets in view: its children are the rules in order, a rule
// with a row widget (in view, or the keyboard's) being that widget (with the row's name, actions
// and parts) and any other a light item with the same name, its selection and the row's Press.
// Each says where it lies in the whole list, so a screen reader tells the list's size and a row's
// place as they are, however far the list is scrolled. The view calls it when it is made; the
// first call installs the factory.
void installRuleListAccessibility();

}  // namespace nimbra
