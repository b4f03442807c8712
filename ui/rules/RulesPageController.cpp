#include "ui/rules/RulesPageController.h"

#include <algorithm>
#include <utility>

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "app/NimbraAppModel.h"
#include "app/PathWords.h"
#include "app/QtLocalized.h"
#include "platform/Uuid.h"
#include "app/RuleDraftEditing.h"
#include "ui/kit/NimbraToastCard.h"
#include "ui/kit/NimbraToastPresenter.h"
#include "ui/rules/RuleLabels.h"

namespace nimbra {
namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

std::optional<std::size_t> indexOfRule(const std::vector<CaptureRuleDraft>& rules, const std::string& id) {
  const auto it = std::find_if(rules.begin(), rules.end(), [&](const auto& rule) { return rule.id == id; });
  if (it == rules.end()) return std::nullopt;
  return static_cast<std::size_t>(it - rules.begin());
}

bool ruleMatchesQuery(const CaptureRuleDraft& rule, const QString& query) {
  return fromStd(rule.value).toLower().contains(query) || fromStd(rule.matchType).toLower().contains(query) ||
         fromStd(rule.transportProtocol).toLower().contains(query) ||
         fromStd(captureActionLabel(rule.action)).toLower().contains(query);
}

QString importReadFailureMessage(const RuleImportRead& read, const std::filesystem::path& path) {
  switch (*read.error) {
    case RuleImportReadError::unreadable:
      return qt::localizedFormat("无法读取所选文件“%1$@”：%2$@。", PathWords::displayed(path),
                                 PathWords::systemReason(read.systemError, path));
    case RuleImportReadError::notRegularFile: return qt::localized("所选项目不是普通文件，无法导入。");
    case RuleImportReadError::tooLarge: return qt::localized("规则文件超过 1 MiB，无法导入。");
    case RuleImportReadError::invalidUTF8: return qt::localized("规则文件不是有效的 UTF-8 文本。");
  }
  return {};
}

}  // namespace

RulesPageController::RulesPageController(NimbraAppModel& model, NimbraToastPresenter& toasts, QObject* parent)
    : QObject(parent), model_(model), toasts_(toasts) {}

std::optional<NimbraToast> RulesPageController::toast() const { return toasts_.current(); }

const std::vector<CaptureRuleDraft>& RulesPageController::rules() const { return model_.rules(); }

// --- Derived values ---

std::vector<CaptureRuleDraft> RulesPageController::rulesInSelectedSet() const {
  std::vector<CaptureRuleDraft> result;
  for (const auto& rule : rules())
    if (ruleSetContains(selectedRuleSet_, rule)) result.push_back(rule);
  return result;
}

int RulesPageController::ruleCount(RuleSetCategory category) const {
  const auto& list = rules();
  return static_cast<int>(
      std::count_if(list.begin(), list.end(), [&](const auto& rule) { return ruleSetContains(category, rule); }));
}

std::vector<CaptureRuleDraft> RulesPageController::visibleRules() const {
  auto inSet = rulesInSelectedSet();
  const QString query = searchText_.trimmed().toLower();
  if (query.isEmpty()) return inSet;
  std::vector<CaptureRuleDraft> result;
  for (auto& rule : inSet)
    if (ruleMatchesQuery(rule, query)) result.push_back(std::move(rule));
  return result;
}

std::optional<CaptureRuleDraft> RulesPageController::selectedRule() const {
  if (!selectedRuleID_) return std::nullopt;
  const auto& list = rules();
  const auto index = indexOfRule(list, *selectedRuleID_);
  if (!index) return std::nullopt;
  return list[*index];
}

bool RulesPageController::isRuleEnabled(const std::string& id) const {
  const auto& list = rules();
  const auto index = indexOfRule(list, id);
  return index && list[*index].isEnabled;
}

bool RulesPageController::canMoveRule(const std::string& id, int offset) const {
  const auto visible = visibleRules();
  const auto i = indexOfRule(visible, id);
  if (!i) return false;
  const auto j = static_cast<long long>(*i) + offset;
  return j >= 0 && j < static_cast<long long>(visible.size());
}

int RulesPageController::positionNumber(const std::string& id) const {
  const auto index = indexOfRule(rules(), id);
  return index ? static_cast<int>(*index) + 1 : 1;
}

std::optional<bool> RulesPageController::ruleSetSwitchState(RuleSetCategory category) const {
  switch (category) {
    case RuleSetCategory::defaultCapture: return model_.defaultCaptureAction() != CaptureAction::none;
    case RuleSetCategory::privacy: return model_.redactDecryptedPayloads();
    default: return std::nullopt;
  }
}

std::optional<QString> RulesPageController::draftValidationMessage() const {
  if (!editingDraft_) return std::nullopt;
  const auto message = validateDraft(*editingDraft_);
  if (!message) return std::nullopt;
  return fromStd(*message);
}

QString RulesPageController::deletionAlertMessage() const {
  if (!pendingRuleDeletion_) return {};
  return qt::localizedFormat("确定删除“%@”吗？规则顺序会自动更新。", pendingRuleDeletion_->description);
}

// --- Page state ---

void RulesPageController::setSelection(std::optional<std::string> id, std::optional<CaptureRuleDraft> draft) {
  selectedRuleID_ = std::move(id);
  editingDraft_ = std::move(draft);
  emit selectionChanged();
}

void RulesPageController::setPendingRuleDeletion(std::optional<PendingRuleDeletion> pending) {
  pendingRuleDeletion_ = std::move(pending);
  emit pendingRuleDeletionChanged();
}

void RulesPageController::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  emit searchTextChanged();
}

void RulesPageController::selectRuleSet(RuleSetCategory category) {
  if (category == selectedRuleSet_) return;
  selectedRuleSet_ = category;
  emit selectedRuleSetChanged();
  setSelection(std::nullopt, std::nullopt);
}

void RulesPageController::selectRule(const CaptureRuleDraft& rule) { setSelection(rule.id, rule); }

// --- Rule operations ---

void RulesPageController::newRuleDraft() {
  CaptureRuleDraft draft;
  switch (selectedRuleSet_) {
    case RuleSetCategory::defaultCapture:
      draft = CaptureRuleDraft::make("any", "all", "*", model_.defaultCaptureAction());
      break;
    case RuleSetCategory::privacy: draft = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::metadata); break;
    case RuleSetCategory::development: draft = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full); break;
    case RuleSetCategory::bypass: draft = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::none); break;
    case RuleSetCategory::custom: draft = CaptureRuleDraft::make("tcp", "domain", "example.com", CaptureAction::full); break;
  }
  setSelection(draft.id, draft);
}

void RulesPageController::duplicateSelectedRule() {
  if (rules().empty()) {
    showRuleToast(NimbraToastStyle::warning, qt::localized("暂无可复制的规则"),
                  qt::localized("当前还没有规则，请先新建或导入一条规则。"));
    return;
  }
  if (rulesInSelectedSet().empty()) {
    showRuleToast(NimbraToastStyle::warning, qt::localized("当前规则集暂无规则"),
                  qt::localized("可以新建规则，或切换到其他规则集后再复制。"));
    return;
  }
  const auto selected = selectedRule();
  if (!selected) {
    showRuleToast(NimbraToastStyle::information, qt::localized("请先选择规则"),
                  qt::localized("在右侧规则列表中选择一条规则后再复制。"));
    return;
  }
  CaptureRuleDraft copy = *selected;
  copy.id = makeUuidString();
  auto list = rules();
  list.push_back(copy);
  if (!model_.saveRules(list)) {
    showFailureToast(qt::localized("规则复制失败"));
    return;
  }
  setSelection(copy.id, copy);
  showRuleToast(NimbraToastStyle::success, qt::localized("规则已复制"),
                qt::localizedFormat("已创建并选中“%@”的规则副本。", copy.value));
}

void RulesPageController::requestDeleteSelectedRule() {
  if (rules().empty()) {
    showRuleToast(NimbraToastStyle::warning, qt::localized("还没有规则"), qt::localized("当前没有可以删除的规则。"));
    return;
  }
  if (rulesInSelectedSet().empty()) {
    showRuleToast(NimbraToastStyle::warning, qt::localized("当前规则集暂无规则"),
                  qt::localized("这里还没有可以删除的规则。"));
    return;
  }
  const auto selected = selectedRule();
  if (!selected) {
    showRuleToast(NimbraToastStyle::information, qt::localized("请先选择规则"),
                  qt::localized("选择需要删除的规则后，再点击删除。"));
    return;
  }
  setPendingRuleDeletion(
      PendingRuleDeletion{selected->id, fromStd(selected->transportProtocol).toUpper() + u' ' + fromStd(selected->value)});
}

void RulesPageController::confirmRuleDeletion() {
  if (!pendingRuleDeletion_) return;
  const std::string id = pendingRuleDeletion_->id;
  auto list = rules();
  std::erase_if(list, [&](const auto& rule) { return rule.id == id; });
  if (!model_.saveRules(list)) {
    showFailureToast(qt::localized("规则删除失败"));
  } else {
    if (selectedRuleID_ == id) setSelection(std::nullopt, std::nullopt);
    showRuleToast(NimbraToastStyle::success, qt::localized("规则已删除"),
                  qt::localized("选中的规则已移除，剩余规则顺序已自动更新。"));
  }
  setPendingRuleDeletion(std::nullopt);
}

void RulesPageController::cancelRuleDeletion() {
  if (pendingRuleDeletion_) setPendingRuleDeletion(std::nullopt);
}

void RulesPageController::moveRule(const std::string& id, int offset) {
  const auto visible = visibleRules();
  const auto i = indexOfRule(visible, id);
  if (!i) return;
  const auto j = static_cast<long long>(*i) + offset;
  if (j < 0 || j >= static_cast<long long>(visible.size())) return;
  const std::string neighbourID = visible[static_cast<std::size_t>(j)].id;
  auto list = rules();
  const auto a = indexOfRule(list, id);
  const auto b = indexOfRule(list, neighbourID);
  if (!a || !b) return;
  std::swap(list[*a], list[*b]);
  if (!model_.saveRules(list)) {
    showFailureToast(qt::localized("规则排序失败"));
    return;
  }
  showRuleToast(NimbraToastStyle::success, qt::localized("规则顺序已更新"),
                qt::localized("核心会按照新的顺序从上到下进行匹配。"));
}

void RulesPageController::setRuleEnabled(bool isOn, const std::string& id) {
  auto list = rules();
  const auto index = indexOfRule(list, id);
  if (!index) return;
  list[*index].isEnabled = isOn;
  const CaptureRuleDraft saved = list[*index];
  if (!model_.saveRules(list)) {
    showFailureToast(qt::localized("规则状态更新失败"));
    return;
  }
  if (selectedRuleID_ == id) setSelection(id, saved);
  if (isOn) {
    showRuleToast(NimbraToastStyle::success, qt::localized("规则已启用"),
                  qt::localized("该规则将在下次启动抓包时参与匹配。"));
  } else {
    showRuleToast(NimbraToastStyle::information, qt::localized("规则已停用"),
                  qt::localized("规则仍会保留，但不会下发到抓包核心。"));
  }
}

void RulesPageController::setRuleSetSwitch(RuleSetCategory category, bool isOn) {
  switch (category) {
    case RuleSetCategory::defaultCapture: setDefaultCaptureAction(isOn ? CaptureAction::full : CaptureAction::none); break;
    case RuleSetCategory::privacy: setPrivacyProtection(isOn); break;
    default: break;
  }
}

void RulesPageController::setDefaultCaptureAction(CaptureAction action) {
  const CaptureAction old = model_.defaultCaptureAction();
  model_.setDefaultCaptureAction(action);
  if (!model_.saveRules(model_.rules())) {
    model_.setDefaultCaptureAction(old);
    showFailureToast(qt::localized("默认操作更新失败"));
    return;
  }
  model_.saveCaptureSettings();
  showRuleToast(NimbraToastStyle::success, qt::localized("默认操作已更新"),
                qt::localizedFormat("未命中规则的流量将使用“%@”。", captureActionLabel(action)));
}

void RulesPageController::setPrivacyProtection(bool isOn) {
  model_.setRedactDecryptedPayloads(isOn);
  // The toast waits for the settings file: "on" said before a failed write would contradict the
  // window's notice, which alone tells of the failure (the switch has no failure toast of its
  // own). The page may be gone by then, and its toasts with it.
  model_.saveCaptureSettings([page = QPointer<RulesPageController>(this), isOn](bool written) {
    if (!page || !written) return;
    if (isOn) {
      page->showRuleToast(NimbraToastStyle::success, qt::localized("隐私保护已开启"),
                          qt::localized("敏感 HTTPS 正文将不再写入抓包文件。"));
    } else {
      page->showRuleToast(NimbraToastStyle::information, qt::localized("隐私保护已关闭"),
                          qt::localized("后续抓包将按照每条规则的记录方式处理。"));
    }
  });
}

// --- Editor ---

void RulesPageController::updateDraft(const CaptureRuleDraft& draft) {
  if (!editingDraft_) return;
  editingDraft_ = draft;
  emit editingDraftChanged();
}

void RulesPageController::changeDraftMatchType(const std::string& matchType) {
  if (!editingDraft_) return;
  updateDraft(normalizeValueForMatchType(*editingDraft_, matchType));
}

void RulesPageController::discardDraft() {
  setSelection(std::nullopt, std::nullopt);
  showRuleToast(NimbraToastStyle::information, qt::localized("已取消编辑"),
                qt::localized("草稿已丢弃，原规则没有发生变化。"));
}

void RulesPageController::saveDraft() {
  if (!editingDraft_) return;
  const CaptureRuleDraft draft = *editingDraft_;
  if (validateDraft(draft)) return;
  auto list = rules();
  if (const auto index = indexOfRule(list, draft.id)) {
    list[*index] = draft;
  } else {
    list.push_back(draft);
  }
  if (!model_.saveRules(list)) {
    showFailureToast(qt::localized("规则保存失败"));
    return;
  }
  setSelection(draft.id, draft);
  showRuleToast(NimbraToastStyle::success, qt::localized("规则已保存"), qt::localized("新的规则配置将在下次启动抓包时生效。"));
}

// --- Import ---

void RulesPageController::importRulesFromFile(const std::filesystem::path& path) {
  auto* watcher = new QFutureWatcher<RuleImportRead>(this);
  connect(watcher, &QFutureWatcher<RuleImportRead>::finished, this, [this, watcher, path] {
    const RuleImportRead read = watcher->result();
    watcher->deleteLater();
    applyImportRead(read, path);
    emit importFinished();
  });
  watcher->setFuture(QtConcurrent::run([path] { return readRuleImportFile(path); }));
}

void RulesPageController::applyImportRead(const RuleImportRead& read, const std::filesystem::path& path) {
  if (read.error) {
    showRuleToast(NimbraToastStyle::error, qt::localized("无法导入规则文件"), importReadFailureMessage(read, path));
    return;
  }
  applyImportedRuleText(read.text);
}

void RulesPageController::applyImportedRuleText(const std::string& text) {
  const RuleSaveOutcome outcome = model_.importRules(text);
  switch (outcome.kind) {
    case RuleSaveOutcome::Kind::invalid:
      showRuleToast(NimbraToastStyle::error, qt::localized("规则格式不正确"), outcome.message);
      return;
    case RuleSaveOutcome::Kind::nothingToSave:
      showRuleToast(NimbraToastStyle::warning, qt::localized("没有找到规则"), qt::localized("所选文件中没有可识别的抓包规则。"));
      return;
    case RuleSaveOutcome::Kind::notStored:
      showRuleToast(NimbraToastStyle::error, qt::localized("规则导入失败"), outcome.message);
      return;
    case RuleSaveOutcome::Kind::saved: break;
  }
  setSelection(std::nullopt, std::nullopt);
  showRuleToast(NimbraToastStyle::success, qt::localized("规则导入成功"),
                qt::localized("已替换当前规则，将在下次启动抓包时生效。"));
}

// --- Toasts ---

void RulesPageController::showRuleToast(NimbraToastStyle style, const QString& title, const QString& message) {
  toasts_.show(style, title, message);
}

void RulesPageController::showFailureToast(const QString& title) {
  QString message = model_.alertMessage().value_or(qt::localized("操作没有完成，请稍后重试。"));
  model_.setAlertMessage(std::nullopt);
  showRuleToast(NimbraToastStyle::error, title, message);
}

void RulesPageController::dismissRuleToast(const QUuid& id) { toasts_.dismiss(id); }

void RulesPageController::showAlreadyOnRulesPageToast() {
  showRuleToast(NimbraToastStyle::information, qt::localized("已在规则页面"),
                qt::localizedFormat(rules().size() == 1 ? "可以直接查看、搜索或编辑当前 1 条规则。"
                                                        : "可以直接查看、搜索或编辑当前 %@ 条规则。",
                                    static_cast<long long>(rules().size())));
}

}  // namespace nimbra
