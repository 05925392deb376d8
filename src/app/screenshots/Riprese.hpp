#pragma once

// Every window of the application, as scripts/screenshots pictures it: on
// Qt's offscreen platform with the Fusion style and a fixed pixel ratio, in
// the light and the dark palette. A new window adds one entry to `riprese()`.

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryFile;

namespace orvanto {

inline constexpr qreal pixelRatio = 2.0;

// The platform the pictures are drawn on, for QT_QPA_PLATFORM before the
// application is made: Qt's offscreen one with the screen of a small
// laptop, 1366 × 768, that windows must fit. `descrizione` holds the
// screen's description until the application has read it.
QString piattaformaRiprese(QTemporaryFile& descrizione);

// What one entry pictures: `soggetto`, kept alive by `proprietario` (none
// for a window its own code keeps).
struct Scena {
    std::unique_ptr<QWidget> proprietario;
    QWidget* soggetto = nullptr;
};

struct Ripresa {
    const char* nome;
    std::function<Scena()> costruisci;
};

// A picture and the scene it shows, still alive to be read.
struct Foto {
    Scena scena;
    QImage immagine;
};

const std::vector<Ripresa>& riprese();

// The desktop's font at `punti` points, as a user who enlarged it has it.
// Called before the first scene: the kit's fonts are made once.
void caratteriDelDesktop(double punti);

// Builds and draws `ripresa` in the light or dark palette; none when the
// scene has nothing to draw.
std::optional<Foto> scatta(const Ripresa& ripresa, bool scuro);

} // namespace orvanto
