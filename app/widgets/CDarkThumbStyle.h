// The program's style with one change: a scroll bar's thumb is drawn in the
// palette's mid tone, darker than its trough. The style itself draws the thumb
// lighter than the trough, nearly in the window's colour, and on a bar that
// stands free in a view (the confusion matrix's) the grey trough was read as
// the thumb: at the bar's end with the first classes shown, and back at the
// start with the last.
#pragma once

#include <QProxyStyle>

class CDarkThumbStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
