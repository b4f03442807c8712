#include "ui/sessions/payload/PayloadPanelState.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/Scheduler.h"
#include "localization/Localization.h"
#include "ui/sessions/payload/BackgroundTaskRunner.h"

namespace nimbra {

PayloadPanelState::PayloadPanelState(DetailPayload payload, BackgroundTaskRunner& runner, Scheduler& scheduler,
                                     QObject* parent, bool active)
    : QObject(parent),
      payload_(std::move(payload)),
      runner_(runner),
      scheduler_(scheduler),
      language_(currentInterfaceLanguageCode()),
      active_(active) {
  updateRenderedPayload();
}

void PayloadPanelState::setPayload(DetailPayload payload) {
  const bool samePayload = payload.id == payload_.id;
  payload_ = std::move(payload);
  if (!samePayload) {
    // Another payload is another panel: nothing of the old one survives.
    ++generation_;
    presentation_ = PayloadPresentation::parsed;
    cache_.clear();
    shown_.reset();
    decodedImage_.reset();
    decodedImageVersion_ = -1;
    searchMatchCount_ = 0;
    isRendering_ = false;
    isCopying_ = false;
    didCopy_ = false;
    ++copyRequest_;
    ++copyGeneration_;
  }
  updateRenderedPayload();
}

void PayloadPanelState::setSearchQuery(const std::string& query) {
  PayloadSearchQuery next(query);
  if (next.trimmedText() == query_.trimmedText()) return;
  query_ = std::move(next);
  updateRenderedPayload();
}

void PayloadPanelState::setDarkAppearance(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  updateRenderedPayload();
}

void PayloadPanelState::setLanguage(const std::string& languageCode) {
  if (languageCode == language_) return;
  language_ = languageCode;
  updateRenderedPayload();
}

void PayloadPanelState::selectPresentation(PayloadPresentation presentation) {
  if (presentation == presentation_) return;
  presentation_ = presentation;
  updateRenderedPayload();
}

void PayloadPanelState::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  if (active) {
    updateRenderedPayload();
  } else {
    ++generation_;  // the running render, if any, is dropped when it finishes
  }
}

std::size_t PayloadPanelState::visibleSearchMatchCount() const {
  return query_.trimmedText().empty() ? 0 : searchMatchCount_;
}

PayloadRenderRequest PayloadPanelState::makeRenderRequest() const {
  return PayloadRenderRequest{payload_.id, payload_.byteCount, presentation_, dark_, query_.trimmedText(), language_};
}

void PayloadPanelState::updateRenderedPayload() {
  ++generation_;
  if (!active_) return;
  const PayloadRenderRequest request = makeRenderRequest();

  // The parsed head is drawn as a table straight from the message: only its matches are counted,
  // off the main thread, since a head may hold thousands of lines.
  if (request.presentation == PayloadPresentation::parsed && payload_.content.isMessageHead()) {
    isRendering_ = false;
    if (query_.isEmpty()) {
      searchMatchCount_ = 0;
      emit changed();
      return;
    }
    const std::uint64_t generation = generation_;
    auto count = std::make_shared<std::size_t>(0);
    runner_.start(
        [count, message = payload_.content.message, query = query_] {
          *count = countSearchMatches(message->headText(), query);
        },
        this,
        [this, count, generation, request] {
          if (generation != generation_ || makeRenderRequest() != request) return;
          searchMatchCount_ = *count;
          emit changed();
        });
    emit changed();
    return;
  }

  if (const auto* cached = cache_.find(request)) {
    applyRenderResult(*cached);
    isRendering_ = false;
    emit changed();
    return;
  }

  isRendering_ = true;
  ++renderCount_;
  emit changed();

  const std::uint64_t generation = generation_;
  auto output = std::make_shared<PreparedPayload>();
  std::optional<DecodedPayloadImage> knownImage;
  if (decodedImageVersion_ == payload_.byteCount) knownImage = decodedImage_;
  runner_.start(
      [output, content = payload_.content, presentation = request.presentation, query = query_,
       knownImage = std::move(knownImage)] { *output = preparePayload(content, presentation, query, knownImage); },
      this,
      [this, output, generation, request] {
        if (generation != generation_ || makeRenderRequest() != request) return;
        if (output->image) {
          decodedImage_ = output->image;
          decodedImageVersion_ = request.contentVersion;
        }
        std::shared_ptr<const PreparedPayload> result = output;
        cache_.store(request, result);
        applyRenderResult(std::move(result));
        isRendering_ = false;
        emit changed();
      });
}

void PayloadPanelState::applyRenderResult(std::shared_ptr<const PreparedPayload> result) {
  searchMatchCount_ = result->searchMatchCount;
  shown_ = std::move(result);
}

void PayloadPanelState::copyDisplayedContent() {
  if (isCopying_) return;
  isCopying_ = true;
  emit changed();
  const bool isPartial = payload_.content.isPartialBody();
  const std::uint64_t copyRequest = ++copyRequest_;
  auto text = std::make_shared<QString>();
  runner_.start(
      [text, content = payload_.content, presentation = presentation_] {
        *text = QString::fromStdString(content.presentationText(presentation, false));
      },
      this, [this, text, isPartial, copyRequest] {
        if (copyRequest == copyRequest_) completeCopy(*text, isPartial);
      });
}

void PayloadPanelState::completeCopy(const QString& text, bool isPartial) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(text);
  const bool ok = clipboard->text() == text;
  isCopying_ = false;
  didCopy_ = ok;
  const std::uint64_t copyGeneration = ++copyGeneration_;
  emit changed();
  if (!ok) return;
  emit copyCompleted(isPartial);
  scheduler_.schedule(kCopyCheckmarkDuration, this, [this, copyGeneration] {
    if (copyGeneration != copyGeneration_) return;
    didCopy_ = false;
    emit changed();
  });
}

}  // namespace nimbra
