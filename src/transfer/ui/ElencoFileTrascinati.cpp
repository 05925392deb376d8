#include "transfer/ui/ElencoFileTrascinati.hpp"

#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace orvanto {

std::vector<std::filesystem::path> ElencoFileTrascinati::di(const QMimeData& dati) {
    std::vector<std::filesystem::path> percorsi;
    if (!dati.hasUrls()) return percorsi;
    for (const QUrl& url : dati.urls()) {
        if (!url.isLocalFile()) continue;
        // The file system's bytes for the name, as Qt reads names from it.
        const QByteArray percorso = QFile::encodeName(url.toLocalFile());
        if (!percorso.isEmpty()) percorsi.emplace_back(percorso.toStdString());
    }
    return percorsi;
}

} // namespace orvanto
