#include "CDarkThumbStyle.h"

#include <QStyleOptionSlider>

void CDarkThumbStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                         const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Trough and arrows as the style draws them, then the thumb over them in
    // the darker tone (the style takes both from the button colour).
    QStyleOptionSlider rest = *bar;
    rest.subControls &= ~SC_ScrollBarSlider;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    if (!(bar->subControls & SC_ScrollBarSlider)) return;
    QStyleOptionSlider thumb = *bar;
    thumb.subControls = SC_ScrollBarSlider;
    thumb.palette.setColor(QPalette::Button, bar->palette.color(QPalette::Mid));
    QProxyStyle::drawComplexControl(control, &thumb, painter, widget);
}
