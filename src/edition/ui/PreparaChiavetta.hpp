#pragma once

#include "edition/TindroExporter.hpp"

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QWidget;

namespace orvanto {

// The prepare-a-stick flow: the edition found, a stick chosen among those
// mounted, its free space checked, the copy made off the main queue under a
// busy note, a note when the stick keeps no execute bit, then the offer to
// eject it. Each step is a dialog of its own, opened without a nested event
// loop; the flow deletes itself at its end.
class PreparaChiavetta : public QObject {
    Q_OBJECT
  public:
    struct Ambiente {
        std::function<std::optional<std::filesystem::path>()> trovaPacchetto;
        std::function<std::vector<TindroExporter::Chiavetta>()> elencaChiavette;
        std::function<std::optional<TindroExporter::Errore>(const std::filesystem::path& pacchetto,
                                                            const TindroExporter::Chiavetta& chiavetta,
                                                            std::stop_token fermo)>
            copiaSu;
        std::function<std::optional<std::string>(const std::filesystem::path& puntoDiMontaggio)> espelli;
        std::filesystem::path mountinfo = "/proc/self/mountinfo";

        // TindroExporter's closures as they are when the flow starts, and udisks2.
        static Ambiente vero();
    };

    static PreparaChiavetta* avvia(Ambiente ambiente = Ambiente::vero());

  private:
    explicit PreparaChiavetta(Ambiente ambiente);

    void scegli();
    void copia(const TindroExporter::Chiavetta& chiavetta);
    void copiaFinita(const std::optional<TindroExporter::Errore>& errore);
    void offriEspulsione();
    void espulsioneFinita(const std::optional<std::string>& errore);
    // A dialog of the flow's, shown now, with a warning's icon unless it
    // tells a success; `poi` runs once it is closed.
    void avviso(const std::string& titolo, const std::string& testo, std::function<void()> poi,
                bool problema = true);
    // The busy note over work on the global queue; false when no thread ran it.
    bool lavora(const std::string& nota, std::function<std::function<void()>(std::stop_token)> lavoro);
    void fine();

    Ambiente ambiente_;
    std::filesystem::path pacchetto_;
    TindroExporter::Chiavetta scelta_;
    QPointer<QWidget> nota_;
};

// The edition's folder in the file manager, for the user to share as they
// like; an alert when this install holds no edition.
void esportaTindro(const std::function<std::optional<std::filesystem::path>()>& trovaPacchetto);

} // namespace orvanto
