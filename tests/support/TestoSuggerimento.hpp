#pragma once

#include <QString>
#include <QTextDocument>

namespace orvanto {

// What a tool tip of `suggerimento` shows: Qt's tool tip guesses, as a label
// in its automatic format does, whether the text is markup.
inline QString testoMostrato(const QString& suggerimento) {
    QTextDocument documento;
    if (Qt::mightBeRichText(suggerimento))
        documento.setHtml(suggerimento);
    else
        documento.setPlainText(suggerimento);
    return documento.toPlainText();
}

} // namespace orvanto
