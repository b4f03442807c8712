#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QTextCharFormat>

#include "ui/kit/NimbraPalette.h"
#include "ui/sessions/payload/core/DetailPayload.h"
#include "ui/sessions/payload/core/NimbraJSONToken.h"
#include "ui/sessions/payload/core/NimbraMarkupToken.h"
#include "ui/sessions/payload/core/PayloadStyledText.h"

namespace nimbra {

// The accent of a payload: green for a response, coral for a request.
QColor payloadAccentColor(DetailPayloadAccent accent);
// Search matches: bold, underlined, in this colour.
QColor payloadMatchColor(const NimbraPalette& palette);

QColor jsonTokenColor(NimbraJSONTokenKind kind, const NimbraPalette& palette, DetailPayloadAccent accent);
QColor markupTokenColor(NimbraMarkupTokenKind kind, const NimbraPalette& palette, DetailPayloadAccent accent);
QColor payloadTextColor(PayloadTextRole role, const NimbraPalette& palette, DetailPayloadAccent accent);

QFont::Weight payloadFontWeight(PayloadTextWeight weight);

// The character format of a styled run in the palette's scheme and the payload's accent.
QTextCharFormat payloadTextFormat(const PayloadTextStyle& style, const NimbraPalette& palette,
                                  DetailPayloadAccent accent);

// The formats of a payload's text views: each asks for the palette in effect, so a view that
// lays its lines out again after a change of colour scheme takes the new colours.
std::function<QTextCharFormat(const PayloadTextStyle&)> payloadStyleFormats(DetailPayloadAccent accent);

}  // namespace nimbra
