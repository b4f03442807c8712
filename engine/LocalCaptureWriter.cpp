#include "engine/LocalCaptureWriter.h"

namespace nimbra {

std::shared_ptr<LocalCaptureWriter> LocalCaptureWriter::open(const std::filesystem::path&, const LocalProxyConfiguration&,
                                                             std::error_code& error) {
  error = std::make_error_code(std::errc::function_not_supported);
  return nullptr;
}
LocalCaptureWriter::~LocalCaptureWriter() = default;
void LocalCaptureWriter::writeCaptureEvent(CaptureEventRecord) {}
void LocalCaptureWriter::writeCaptureLine(CaptureRecord) {}
void LocalCaptureWriter::writeCaptureSummary(std::uint16_t) {}
void LocalCaptureWriter::flush() {}
void LocalCaptureWriter::flush(std::function<void()> completion) { if (completion) completion(); }
std::error_code LocalCaptureWriter::clear() { return {}; }
void LocalCaptureWriter::close() {}
bool LocalCaptureWriter::isOpen() const { return false; }
void LocalCaptureWriter::setFileOperationsForTesting(FileOperations) {}

}  // namespace nimbra
