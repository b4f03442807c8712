#pragma once

#include <optional>
#include <string_view>

#include <QColor>

namespace nimbra {

// Whether a response's status code text marks a failure: a whole decimal number (an optional
// sign, ASCII digits, within 64 bits) outside 200...399. No text, an empty text and text that is
// no such number are not failures.
bool isFailureStatusCode(std::optional<std::string_view> statusCode);

// Coral for a failure, green otherwise (success and redirect codes, and no usable code).
QColor statusCodeColor(std::optional<std::string_view> statusCode);

}  // namespace nimbra
