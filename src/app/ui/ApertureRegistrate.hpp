#pragma once

// For tests: takes the desktop's opening of addresses for a few schemes and
// keeps what would have been opened. A source of the folder's test
// executables, for moc.

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace orvanto {

class ApertureRegistrate : public QObject {
    Q_OBJECT
public:
    explicit ApertureRegistrate(QStringList schemi = {"https", "mailto", "http", "file", "ftp", "javascript"})
        : schemi_(std::move(schemi)) {
        for (const auto& schema : schemi_) QDesktopServices::setUrlHandler(schema, this, "apri");
    }
    ~ApertureRegistrate() override {
        for (const auto& schema : schemi_) QDesktopServices::unsetUrlHandler(schema);
    }

    std::vector<QUrl> aperte;

public slots:
    void apri(const QUrl& url) { aperte.push_back(url); }

private:
    QStringList schemi_;
};

} // namespace orvanto
