#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

namespace mailfolio {

// A label that sizes itself to its text, breaks lines only at CR LF, paints its
// own background and draws its text over a shadow: the same text in the
// highlight colour, one pixel up and one pixel to the left.
class TRxLabel : public QWidget {
    Q_OBJECT

  public:
    explicit TRxLabel(QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    const QString& Caption() const { return Text; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString Text;
    QStringList Lines;
};

}  // namespace mailfolio
