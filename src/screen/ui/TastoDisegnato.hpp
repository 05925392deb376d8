#pragma once

#include <QString>
#include <QWidget>

namespace orvanto {

// A key cap with a short text, drawn for dark full-screen windows in fixed
// shades of white whatever the desktop's palette.
class TastoDisegnato : public QWidget {
public:
    explicit TastoDisegnato(const QString& scritta, QWidget* parent = nullptr);

    const QString& scritta() const { return scritta_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString scritta_;
};

} // namespace orvanto
