#pragma once

// For tests only: the prepare-a-stick flow's world. An edition as the build
// installs it, in a folder of the test's; tmpfs "sticks" listed by a udisks2
// of our own on a private system bus (one a process), sdb, sdc ... in the
// order given, each mounted, for the flow's mount-option note, as a
// mountinfo fixture says.
// Make it before anything starts a thread (ChiavettaDiProva); when the
// machine cannot give it, saltaPerche says why, to skip with.

#include "edition/ui/PreparaChiavetta.hpp"
#include "platform/session/TestBus.hpp"
#include "support/ChiavettaDiProva.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestUDisks2.hpp"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

struct EdizioneDiProva {
    EdizioneDiProva() {
        cartella.write("Orvanto Tindro/bin/orvanto", std::string(200 << 10, 'o'));
        std::filesystem::permissions(radice() / "bin" / "orvanto", std::filesystem::perms(0755));
        cartella.write("Orvanto Tindro/share/orvanto/.receiver_only_edition", "");
        cartella.write("Orvanto Tindro/share/orvanto/l10n/it.json", "{}");
    }
    std::filesystem::path radice() const { return cartella.path() / "Orvanto Tindro"; }
    TemporaryFolder cartella;
};

class PreparaChiavettaBanco {
  public:
    struct Voce {
        std::string etichetta;
        std::size_t byte;
        std::string tipo = "ext4";
        std::string superOpzioni = "rw";
    };

    explicit PreparaChiavettaBanco(const std::vector<Voce>& voci) {
        for (const Voce& voce : voci) {
            chiavette_.push_back(std::make_unique<ChiavettaDiProva>(voce.byte));
            if (!chiavette_.back()->pronta()) {
                saltaPerche = chiavette_.back()->failure();
                return;
            }
        }
        // One system bus for the process: the application's connection to it
        // is made once, and a bus gone would leave it lost for the next test.
        static TestBus bus;
        if (!bus.running()) {
            saltaPerche = bus.failure();
            return;
        }
        bus.useAsSystemBus();
        std::vector<TestUDisks2::Disco> dischi;
        std::ofstream tabella(mountinfo_.path() / "mountinfo");
        tabella << "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
        for (std::size_t i = 0; i < voci.size(); ++i) {
            const std::string nome = std::string("sd") + static_cast<char>('b' + i);
            dischi.push_back({.nome = nome, .etichetta = voci[i].etichetta, .montaggio = punto(i).string()});
            std::string punto = this->punto(i).string();
            for (std::size_t c = 0; (c = punto.find(' ', c)) != std::string::npos; c += 4)
                punto.replace(c, 1, "\\040");
            tabella << 40 + i << " 22 8:" << 17 + 16 * i << " / " << punto << " rw,nosuid,nodev,relatime - "
                    << voci[i].tipo << " /dev/" << nome << "1 " << voci[i].superOpzioni << "\n";
        }
        udisks_ = std::make_unique<TestUDisks2>(std::move(dischi));
    }

    // The flow's closures, real save for the edition and mountinfo found.
    PreparaChiavetta::Ambiente ambiente() const {
        auto a = PreparaChiavetta::Ambiente::vero();
        a.trovaPacchetto = [radice = edizione.radice()] {
            return std::optional<std::filesystem::path>(radice);
        };
        a.mountinfo = mountinfo_.path() / "mountinfo";
        return a;
    }

    // Where the i-th stick is mounted; its name holds a space.
    const std::filesystem::path& punto(std::size_t i) const { return chiavette_.at(i)->punto(); }
    TestUDisks2& udisks() const { return *udisks_; }

    std::string saltaPerche;
    EdizioneDiProva edizione;

  private:
    std::vector<std::unique_ptr<ChiavettaDiProva>> chiavette_;
    std::unique_ptr<TestUDisks2> udisks_;
    TemporaryFolder mountinfo_;
};

} // namespace orvanto
