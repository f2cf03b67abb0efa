#include "Sources/DisplayNative/KRVMirrorSession.h"

namespace korvanite {

KRVMirrorSession::KRVMirrorSession() = default;
KRVMirrorSession::~KRVMirrorSession() {
  stop();
}

std::uint32_t KRVMirrorSession::displayID() const {
  return display_ ? display_->displayID() : 0;
}
std::uint32_t KRVMirrorSession::width() const {
  return modeDimension(0);
}
std::uint32_t KRVMirrorSession::height() const {
  return modeDimension(1);
}
std::uint32_t KRVMirrorSession::pixelWidth() const {
  return modeDimension(2);
}
std::uint32_t KRVMirrorSession::pixelHeight() const {
  return modeDimension(3);
}
std::vector<std::uint32_t> KRVMirrorSession::mirroredTargetIDs() {
  return {};
}
std::optional<std::string> KRVMirrorSession::geometryID() const {
  return std::nullopt;
}
double KRVMirrorSession::refreshRate() const {
  return 0;
}
bool KRVMirrorSession::activateConfigurationJSON(std::string_view) {
  return false;
}
bool KRVMirrorSession::setWidth(std::uint32_t, std::uint32_t) {
  return false;
}
bool KRVMirrorSession::reconcile() {
  return true;
}
bool KRVMirrorSession::stop() {
  display_.reset();
  return true;
}
std::uint32_t KRVMirrorSession::modeDimension(int) const {
  return 0;
}
std::optional<std::vector<std::uint32_t>> KRVMirrorSession::targets() {
  return std::nullopt;
}
bool KRVMirrorSession::isRegisteredWidth(std::uint32_t, std::uint32_t) const {
  return false;
}
bool KRVMirrorSession::fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}
bool KRVMirrorSession::failCode(std::int32_t, const std::string&) {
  return false;
}
bool KRVMirrorSession::checkSystemInterfaces() {
  return false;
}
bool KRVMirrorSession::configureWidth(std::uint32_t, std::uint32_t) {
  return false;
}

}  // namespace korvanite
