/*
 * Draws a caption twice, first in the light colour and then in the text colour one pixel right and
 * down, so the text lies on top. SetCaption splits the lines once; sizing and painting both use
 * that list and the current font.
 */
#include "rx_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace mailfolio {

namespace {

constexpr int ShadowSize = 1;

}  // namespace

TRxLabel::TRxLabel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
}

void TRxLabel::SetCaption(const QString& caption) {
    Text = caption;
    Lines = caption.split(QStringLiteral("\r\n"));
    resize(sizeHint());
    update();
}

QSize TRxLabel::sizeHint() const {
    QFontMetrics metrics(font());
    int width = 0;
    for (const QString& line : Lines) width = std::max(width, metrics.horizontalAdvance(line));
    // The extra pixel holds the offset copy: two 13-pixel lines, the wider 100, give 101 by 27.
    return {width + ShadowSize, static_cast<int>(Lines.size()) * metrics.height() + ShadowSize};
}

void TRxLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFontMetrics metrics(font());
    auto draw = [&](int offset, const QColor& colour) {
        painter.setPen(colour);
        int y = offset + metrics.ascent();
        for (const QString& line : Lines) {
            painter.drawText(offset, y, line);
            y += metrics.height();
        }
    };
    draw(0, palette().color(QPalette::Light));
    draw(ShadowSize, palette().color(QPalette::WindowText));
}

void TRxLabel::changeEvent(QEvent* event) {
    // Line widths and heights depend on the font, so the old size no longer fits.
    if (event->type() == QEvent::FontChange) resize(sizeHint());
    QWidget::changeEvent(event);
}

}  // namespace mailfolio
