#pragma once

#include <QSize>
#include <QString>
#include <QtGlobal>

class CanvasDocument;

// The one memory rule for everything that makes pixels: a document is made (created, grown by
// a layer, exported as an image, copied for recovery) only when it could be opened again on
// this machine, and opening measures it the same way, so nothing that can be saved is then
// refused when it is opened.
namespace MemoryRule {

// The most opening a document of `layers` canvas-sized layers can take: every layer painted
// full, plus the rows each decoding thread filters.
qint64 openBytes(QSize canvas, qsizetype layers);

// What a document may need to be opened here: the memory the process can get; 0 when the
// system does not say, and then nothing is refused.
qint64 limitBytes();

// Whether a document that needs `bytes` to open fits under the limit.
bool fits(qint64 bytes);

// Empty when a document of `layers` layers of `canvas` could be opened here; otherwise the
// refusal that names what it would need.
QString refusal(QSize canvas, qsizetype layers);

// What a document of `written` layers that hold pixels and `empty` layers the system never
// wrote a page of needs to be opened here, counted as opening counts it: every layer painted
// full where that fits; otherwise the empty layers open without a page, so they count nothing.
qint64 needBytes(QSize canvas, qsizetype written, qsizetype empty);

// Empty when this document, grown by `written` layers that hold pixels and `unwritten` that
// hold none, could be opened here; otherwise the refusal. Where every layer painted full
// would not fit, a layer the system never wrote a page of is counted as opening takes it:
// without a page.
//
// A stroke is never refused. The pages it writes are memory the process already holds, so a
// page can only be painted as far as this machine holds it, and what its layers then need to
// open is what they took while being painted: the agreement with opening holds for the
// machine as it was before the document was made, not with the document still open beside
// the one being opened.
QString growthRefusal(const CanvasDocument &document, int written, int unwritten);

// The refusal for a document that would need `bytes` to open.
QString needText(qint64 bytes);

} // namespace MemoryRule
