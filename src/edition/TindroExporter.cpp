#include "edition/TindroExporter.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

void TindroExporter::preparaChiavetta() { Log::line("Orvanto", "Preparazione della chiavetta Tindro non ancora disponibile"); }

void TindroExporter::esportaInAirDrop() { Log::line("Orvanto", "Condivisione di Tindro non ancora disponibile"); }

} // namespace orvanto
