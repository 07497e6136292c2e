// What the split frame's caption bars show, read from the frame as painted.
#pragma once

#include "UAppFrame.h"

#include <QCryptographicHash>
#include <QImage>
#include <QPalette>

#include <algorithm>

namespace shelltest {

// The text part of a caption bar, of one width for both bars so that they compare.
inline QImage CaptionText(UAppFrame& frame, bool right) {
    const int leftX = 5, rightX = frame.SliderLeft() + UAppFrame::kSliderWidth + 5;
    const int width = std::clamp(std::min(frame.SliderLeft() - 1 - leftX, frame.width() - 1 - rightX), 1, 200);
    return frame.grab(QRect(right ? rightX : leftX, 1, width, 20)).toImage();
}

inline bool Uniform(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
    return true;
}

// Whether a caption bar shows `caption`: the right bar painting it through the frame's
// own call is the reference, so this leaves the right caption set to `caption`.
inline bool ShowsCaption(UAppFrame& frame, bool right, const QString& caption) {
    const QImage shown = CaptionText(frame, right);
    frame.SetCaptionRight(caption);
    const QImage reference = CaptionText(frame, true);
    return shown == reference && caption.isEmpty() == Uniform(reference);
}

// The painted right caption as a short key, to tell whether it changed.
inline QString CaptionKey(UAppFrame& frame) {
    const QImage image = CaptionText(frame, true).convertToFormat(QImage::Format_RGB32);
    return QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()), QCryptographicHash::Md5)
        .toHex();
}

// The focus mark: the caption bars in the highlight colour.
inline bool ShowsFocusMark(UAppFrame& frame) {
    return frame.grab(QRect(3, 3, 1, 1)).toImage().pixelColor(0, 0) ==
           frame.palette().color(QPalette::Active, QPalette::Highlight);
}

}  // namespace shelltest
