#pragma once

#include <QString>

#include <string_view>

class QWidget;

// The content of the About window: icon, name, version, developer, a short
// description of the features and the rights notice, in one 320-point column.
namespace orvanto::FinestraInformazioni {

inline constexpr int larghezza = 320;

QWidget* contenuto(const QString& descrizione);
// "4.0.1 (57)", or the version alone when the build number is empty.
QString rigaVersione(std::string_view versione, std::string_view build);

} // namespace orvanto::FinestraInformazioni
