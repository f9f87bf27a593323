#pragma once

#include "document/CanvasDocument.h"

#include <QString>

// Reporting and comparison helpers shared by the self-check modes.
namespace selfcheck {

// Stores `message` as the reason of a failed check and returns false, so a check can end
// with `return fail(failure, ...)`.
bool fail(QString *failure, const QString &message);

// Writes "<title> <message>" to the warning channel and, when `logToFile`, the same text as
// one line of the diagnostics log. A log that cannot be opened is reported there and does
// not change the outcome. Returns `code`.
int reportFailure(const QString &title, const QString &message, int code, bool logToFile);

// Writes the pass title and the "Checked: ..." line to the information channel.
void reportSuccess(const QString &title, const QString &checked);

// True when both states have the same layers with the same pixels, in the same order.
bool sameLayerPixels(const DocumentState &a, const DocumentState &b);

// Sum of the alpha channel over the image: a measure of how much paint a layer holds.
qint64 alphaSum(const QImage &image);

// Number of pixels that differ between two images of the same size (-1 if sizes differ).
qint64 differingPixels(const QImage &a, const QImage &b);

} // namespace selfcheck
