// Where a person takes hold of a range bar's handle: on the black triangle
// drawn beside the track at the handle's value.
#pragma once

#include "URecordSelect.h"

#include <QImage>
#include <QPointF>

namespace testsupport {

// The middle of the triangle on the handle's line (low: left of the track,
// high: right of it); the left edge when none is drawn there.
inline QPointF RangeBarHandle(const URecordSelect& bar, bool low, int32_t value) {
    const QImage shown = const_cast<URecordSelect&>(bar).grab().toImage();
    const double y = bar.PositionOf(value);
    const int row = qRound(y), step = low ? -1 : 1;
    // Just outside the track's sunken edge; the smoothed tip may be pale.
    int x = low ? bar.TrackLeft() - 3 : bar.TrackLeft() + 15;
    for (int pale = 0; pale < 3 && qGray(shown.pixel(x, row)) > 64; ++pale) x += step;
    const int tip = x;
    while (x >= 0 && x < shown.width() && qGray(shown.pixel(x, row)) <= 64) x += step;
    return {(tip + x - step) / 2.0, y};
}

}  // namespace testsupport
