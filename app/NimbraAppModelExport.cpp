// Exporting the capture file, resetting after a clear, and the two helpers of the desktop proxy
// guides (the set-up text for the clipboard and the network settings).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QThreadPool>

#include "app/NimbraAppModel.h"
#include "app/QtLocalized.h"
#include "engine/PathRefusalText.h"
#include "engine/TunnelManager.h"
#include "platform/AtomicFile.h"
#include "platform/DescriptorIO.h"
#include "platform/FileDescriptor.h"
#include "platform/FolderHandle.h"
#include "platform/WriteRefusal.h"

namespace nimbra {
namespace {

constexpr std::size_t kCopyBufferBytes = 1 << 20;

QString notARegularCaptureFile() {
  return qt::localized("抓包文件的位置上不是普通文件（例如命名管道或文件夹），无法导出。");
}

// Copies `source` over `destination` without ever leaving the user's existing file half
// written: the copy replaces the destination atomically, only once it is complete and on disk.
// The copy holds captured traffic, so it is readable by its owner only.
// Only a regular file is copied: a named pipe put where the capture file belongs would block the
// copy (and with it the worker pool the program waits for when it quits) until someone wrote to it.
std::optional<QString> replaceWithCopy(const std::filesystem::path& source, const std::filesystem::path& destination) {
  // Where the copy was to go and why, by the reason clause every notice uses, never the system's
  // English text: the part refused is named (the folder it was to go into, made read-only or
  // another user's; the capture file when it was the source that failed).
  const auto failure = [&](const PathRefusal& refusal) {
    return std::optional<QString>(qt::localizedFormat(
        "无法把抓包文件导出到“%1$@”：%2$@", QString::fromStdString(PathRefusalText::displayedPath(destination)),
        QString::fromStdString(PathRefusalText::reason(refusal, destination))));
  };
  const auto sourceFailure = [&](int systemError) {
    return failure(PathRefusal::because(PathRefusal::Reason::failed, source, systemError));
  };
  const auto notRegularFile = [] { return std::optional<QString>(notARegularCaptureFile()); };
  // Through the data folder as checked now, never by the path: a folder swapped into it after the
  // check gives nothing of its own.
  const auto folder = FolderHandle::open(source.has_parent_path() ? source.parent_path() : ".", FolderHandle::Use::read);
  if (!folder) return failure(folder.refusal);
  FileOpening opened = folder.folder->openFile(source.filename().string(), O_RDONLY | O_NONBLOCK);
  if (!opened) return opened.refusal.reason == PathRefusal::Reason::symbolicLink ? notRegularFile() : failure(opened.refusal);
  const FileDescriptor input = std::move(opened.file);
  struct stat status {};
  if (::fstat(input.get(), &status) != 0) return sourceFailure(errno);
  if (!S_ISREG(status.st_mode)) return notRegularFile();
  std::vector<char> buffer(kCopyBufferBytes);
  int readError = 0;
  const bool copied = writeFileAtomically(destination, [&](int output) {
    for (;;) {
      const auto count = ::read(input.get(), buffer.data(), buffer.size());
      if (count < 0) {
        if (errno == EINTR) continue;
        readError = errno;
        return false;
      }
      if (count == 0) return true;
      if (!writeAll(output, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) return false;
    }
  });
  if (copied) return std::nullopt;
  if (readError != 0) return sourceFailure(readError);
  return failure(WriteRefusal::ofFile(destination, errno));
}

}  // namespace

void NimbraAppModel::exportCaptureFile(std::string_view kindKey, const QString& suggestedFileName,
                                       std::function<void(std::filesystem::path)> completion) {
  auto present = [suggestedFileName, completion = std::move(completion)](
                     NimbraAppModel& model, std::optional<std::filesystem::path> location,
                     std::optional<QString> error) mutable {
    model.presentCaptureExportPanel(std::move(location), std::move(error), suggestedFileName, std::move(completion));
  };

  if (kindKey == kCapturePcapExportKind) {
    const ManagerError refused =
        ManagerError::featureUnavailable(localized("本地 HTTP/HTTPS 代理版不生成原始 PCAP，请导出 JSONL。"));
    postToModel([present = std::move(present), message = QString::fromStdString(refused.localizedDescription())](
                    NimbraAppModel& model) mutable { present(model, std::nullopt, message); });
    return;
  }

  if (dependencies_.tunnel->status() == Status::connected) {
    // Whatever the writer still holds reaches the file before it is copied.
    dependencies_.tunnel->flushCapture([back = handle(), present = std::move(present)]() mutable {
      back.post([present = std::move(present)](NimbraAppModel& model) mutable {
        auto lookup = model.lookUpCaptureFile();
        present(model, std::move(lookup.location), std::move(lookup.error));
      });
    });
    return;
  }

  postToModel([present = std::move(present), lookup = lookUpCaptureFile()](NimbraAppModel& model) mutable {
    present(model, std::move(lookup.location), std::move(lookup.error));
  });
}

void NimbraAppModel::presentCaptureExportPanel(std::optional<std::filesystem::path> location,
                                               std::optional<QString> error, QString suggestedFileName,
                                               std::function<void(std::filesystem::path)> completion) {
  if (error) {
    setAlertMessage(std::move(error));
    return;
  }
  std::error_code lookError;
  const bool exists = location && std::filesystem::exists(*location, lookError);
  // Only a file that is not there (no error) is one not made yet; one that cannot be looked at is
  // said so, with why.
  if (!exists && lookError) {
    setAlertMessage(lookError == std::errc::too_many_symbolic_link_levels
                        ? notARegularCaptureFile()
                        : qt::localizedFormat("无法读取文件“%@”：%@",
                                              QString::fromStdString(PathRefusalText::displayedPath(*location)),
                                              QString::fromStdString(PathRefusalText::systemReason(
                                                  lookError.value(), *location, *location))));
    return;
  }
  if (!exists) {
    setAlertMessage(qt::localized("尚未生成可导出的抓包文件。"));
    return;
  }
  if (!dependencies_.saveLocationPicker) return;
  dependencies_.saveLocationPicker->chooseSaveLocation(
      suggestedFileName, [back = handle(), source = *location, completion = std::move(completion)](
                             std::optional<std::filesystem::path> destination) mutable {
        if (!destination) return;
        back.post([source, destination = *destination, completion = std::move(completion)](NimbraAppModel& model) mutable {
          model.copyCaptureFileToDestination(source, destination, std::move(completion));
        });
      });
}

void NimbraAppModel::copyCaptureFileToDestination(std::filesystem::path source, std::filesystem::path destination,
                                                  std::function<void(std::filesystem::path)> completion) {
  // A capture file can be gigabytes: the copy runs on a worker and reports back.
  QThreadPool::globalInstance()->start([back = handle(), source = std::move(source),
                                        destination = std::move(destination), completion = std::move(completion)] {
    if (auto message = replaceWithCopy(source, destination)) {
      back.post([message = std::move(*message)](NimbraAppModel& model) { model.setAlertMessage(message); });
      return;
    }
    // The completion belongs to the page that asked; it runs even when the model is gone.
    back.mainThread->post([destination, completion] {
      if (completion) completion(destination);
    });
  });
}

void NimbraAppModel::clearCapturedData(std::function<void()> completion) {
  std::weak_ptr<NimbraAppModel*> weak = self_;
  dependencies_.tunnel->clearCapture(
      [weak, completion = std::move(completion)](std::optional<CaptureTunnelError> error) {
        const bool cleared = !error;
        if (const auto self = weak.lock()) (*self)->handleClearSessionsResult(std::move(error));
        // The completion belongs to the page that asked; a failed clear has only the notice.
        if (cleared && completion) completion();
      });
}

void NimbraAppModel::handleClearSessionsResult(std::optional<CaptureTunnelError> error) {
  postToModel([error = std::move(error)](NimbraAppModel& model) {
    if (error) {
      model.setAlertMessage(qt::localizedFormat("清空会话失败：%@", error->description));
      return;
    }
    model.resetCaptureStateAfterClear();
  });
}

void NimbraAppModel::resetCaptureStateAfterClear() {
  ++captureReadGeneration_;
  dependencies_.reader->reset();
  publishedSessionRevision_ = 0;
  sessionListWantedSince_.reset();
  sessions_.clear();
  protocolDistribution_ = CaptureProtocolDistribution{};
  selectedSessionID_.reset();
  trafficSamples_.clear();
  captureSummary_ = CaptureSummary{};

  const auto current = now();
  previousUploadBytes_ = 0;
  previousDownloadBytes_ = 0;
  smoothedUploadRate_ = 0;
  smoothedDownloadRate_ = 0;
  lastTrafficDate_ = current;
  lastFileSizeReadDate_ = Clock::time_point{};
  // A size query still running measured the file before the clear.
  fileSizeReadInFlight_ = false;

  const double clearedAt = std::chrono::duration<double>(current.time_since_epoch()).count();
  // The reader reads the emptied file from its start, and every line there came after the
  // emptying, those written before this answer reached the window included: it counts them all,
  // whatever their time, so the counts are those of the file and of the session list.
  restoredCaptureStatisticsCutoff_ = 0;
  retainedCaptureStatistics_ = RetainedCaptureStatistics{};
  retainedCaptureStatistics_.lastEventTimestamp = clearedAt;
  // Announced only once everything is cleared, so nothing redraws with half of it.
  announce({&NimbraAppModel::sessionsChanged, &NimbraAppModel::protocolDistributionChanged,
            &NimbraAppModel::selectedSessionIDChanged, &NimbraAppModel::trafficSamplesChanged,
            &NimbraAppModel::captureSummaryChanged, &NimbraAppModel::retainedCaptureStatisticsChanged});
  scheduleStatisticsPersistence(true);
}

void NimbraAppModel::copyProxyConfiguration() {
  const auto port = dependencies_.tunnel->localProxyPort();
  dependencies_.clipboard->setPlainText(qt::localizedFormat(
      "网页代理（HTTP）：127.0.0.1，端口 %@\n安全网页代理（HTTPS）：127.0.0.1，端口 %@", port, port));
}

void NimbraAppModel::openNetworkSettings() {
  static const QString kSettingsProgram = QStringLiteral("gnome-control-center");
  auto& launcher = *dependencies_.launcher;
  // A desktop without its settings program gets told so: the button must not do nothing.
  if (!launcher.isInstalled(kSettingsProgram)) {
    setAlertMessage(qt::localized(
        "没有找到桌面的网络设置（gnome-control-center）。请用软件包管理器安装 gnome-control-center，或在桌面的设置中手动修改网页代理和安全网页代理。"));
    return;
  }
  if (!launcher.startDetached(kSettingsProgram, {QStringLiteral("network")}))
    setAlertMessage(qt::localized("无法打开桌面的网络设置（gnome-control-center）。"));
}

}  // namespace nimbra
