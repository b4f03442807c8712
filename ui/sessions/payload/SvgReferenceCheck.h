#pragma once

#include <QByteArray>

namespace nimbra {

// True when an SVG document could make its renderer read anything beyond its own bytes: a link
// (href, xlink:href) to anything but a fragment of the document or a data: address, a style
// url() or @import that leaves the document, a document type with entity declarations, or XML
// that cannot be read. Such a document is not previewed: captured SVG must never open files of
// this machine or reach the network.
bool svgReferencesOutsideItself(const QByteArray& svg);

}  // namespace nimbra
