#pragma once

// Test helper: the receiver engine's windows as recorders. Every call is
// written to one shared list, so a test reads the order the engine drove
// them in. Tests that include it link orvanto_receiver,
// orvanto_renderer_testing and orvanto_cursorimage_testing.

#include "platform/cursorimage/FixedCursorTheme.hpp"
#include "platform/renderer/FakeRenderSurface.hpp"
#include "platform/renderer/RecordingRenderer.hpp"
#include "receiver/FinestreRicevitore.hpp"
#include "receiver/pipeline/CursorOverlay.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class FinestreRicevitoreFinte final : public FinestreRicevitore {
public:
    struct Registro {
        mutable std::mutex mutex;
        std::vector<std::string> chiamate;
        void segna(std::string chiamata) {
            std::lock_guard lock(mutex);
            chiamate.push_back(std::move(chiamata));
        }
        std::vector<std::string> tutte() const {
            std::lock_guard lock(mutex);
            return chiamate;
        }
        int quante(const std::string& chiamata) const {
            std::lock_guard lock(mutex);
            int n = 0;
            for (const auto& c : chiamate) n += c == chiamata;
            return n;
        }
    };

    class Schermo final : public FinestreRicevitore::Schermo {
    public:
        Schermo(std::shared_ptr<Registro> registro, CursorTheme& theme, bool conPuntatore, const Clock& clock)
            : registro_(std::move(registro)) {
            if (conPuntatore) overlay_.emplace(surface_, theme, clock);
        }
        std::uint32_t displayID() const override { return 77; }
        void mostraDavanti() override {
            visibile_ = true;
            registro_->segna("Schermo.mostraDavanti");
        }
        bool visibile() const override { return visibile_; }
        bool inTuttoSchermo() const override { return tuttoSchermo_; }
        void alternaTuttoSchermo() override {
            tuttoSchermo_ = !tuttoSchermo_;
            registro_->segna(tuttoSchermo_ ? "Schermo.entraTuttoSchermo" : "Schermo.esceTuttoSchermo");
        }
        void chiudi(Clock::Duration riserva) override {
            registro_->segna("Schermo.chiudi(" +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(riserva).count()) + "s)");
        }
        void suChiusuraRichiesta(std::function<void()> azione) override { chiusura = std::move(azione); }
        void suRiallineamento(std::function<void()> azione) override { riallineamento = std::move(azione); }
        RenderSurface& superficie() override { return surface_; }
        CursorOverlay* cursorOverlay() override { return overlay_ ? &*overlay_ : nullptr; }

        std::function<void()> chiusura;
        std::function<void()> riallineamento;

    private:
        std::shared_ptr<Registro> registro_;
        FakeRenderSurface surface_{1920, 1080};
        std::optional<CursorOverlay> overlay_;
        bool visibile_ = false;
        bool tuttoSchermo_ = false;
    };

    class Battito final : public FinestreRicevitore::Battito {
    public:
        Battito(std::shared_ptr<Registro> registro, std::shared_ptr<std::atomic<int>> sveglie)
            : registro_(std::move(registro)), sveglie_(std::move(sveglie)) {}
        void start() override { registro_->segna("Battito.start"); }
        void stop() override { registro_->segna("Battito.stop"); }
        std::function<void()> sveglia() override {
            return [sveglie = sveglie_] { sveglie->fetch_add(1); };
        }

    private:
        std::shared_ptr<Registro> registro_;
        std::shared_ptr<std::atomic<int>> sveglie_;
    };

    class HUD final : public FinestreRicevitore::HUD {
    public:
        explicit HUD(std::shared_ptr<Registro> registro) : registro_(std::move(registro)) {}
        void attach(FinestreRicevitore::Schermo&) override { registro_->segna("HUD.attach"); }
        void toggle() override { registro_->segna("HUD.toggle"); }
        void impostaStatsProvider(std::function<HUDStats()> p) override { provider = std::move(p); }
        std::function<HUDStats()> provider;

    private:
        std::shared_ptr<Registro> registro_;
    };

    class Copertina final : public FinestreRicevitore::Copertina {
    public:
        explicit Copertina(std::shared_ptr<Registro> registro) : registro_(std::move(registro)) {}
        void show() override { registro_->segna("Copertina.show"); }
        void hide() override { registro_->segna("Copertina.hide"); }
        void showFailure(const std::string& t, const std::string& m, const std::string& b) override {
            titolo = t;
            messaggio = m;
            pulsante = b;
            registro_->segna("Copertina.showFailure");
        }
        void suPulsante(std::function<void()> azione) override { premuto = std::move(azione); }
        std::string titolo, messaggio, pulsante;
        std::function<void()> premuto;

    private:
        std::shared_ptr<Registro> registro_;
    };

    class Diagnostica final : public FinestreRicevitore::Diagnostica {
    public:
        explicit Diagnostica(std::shared_ptr<Registro> registro) : registro_(std::move(registro)) {}
        void prepareDiagnostics(const std::vector<DiagnosticResult>& r) override {
            righe = r;
            registro_->segna("Diagnostica.prepare(" + std::to_string(r.size()) + ")");
        }
        void showDiagnostics() override { registro_->segna("Diagnostica.show"); }
        void updateDiagnostic(int i, const DiagnosticResult& r) override {
            if (i >= 0 && i < int(righe.size())) righe[i] = r;
            registro_->segna("Diagnostica.update(" + std::to_string(i) + "," + DiagnosticResult::nome(r.status) + ")");
        }
        void finishDiagnostics(const std::string& t, const std::string&, bool sano) override {
            registro_->segna("Diagnostica.finish(" + t + "," + (sano ? "sano" : "no") + ")");
        }
        void mostraDavanti() override { registro_->segna("Diagnostica.mostraDavanti"); }
        void ordinaFuori() override { registro_->segna("Diagnostica.ordinaFuori"); }
        std::vector<DiagnosticResult> righe;

    private:
        std::shared_ptr<Registro> registro_;
    };

    class Icona final : public FinestreRicevitore::Icona {
    public:
        explicit Icona(std::shared_ptr<Registro> registro) : registro_(std::move(registro)) {}
        void setStatus(const std::string& t) override {
            std::lock_guard lock(registro_->mutex);
            testo = t;
        }
        void remove() override { registro_->segna("Icona.remove"); }
        std::string stato() const {
            std::lock_guard lock(registro_->mutex);
            return testo;
        }

    private:
        std::shared_ptr<Registro> registro_;
        std::string testo;
    };

    FinestreRicevitoreFinte() { theme_.add("left_ptr", {0, 8, 8, 0, 0, std::vector<std::uint32_t>(64, 0xFF00FF00)}); }

    double scala(const DisplayInfo&) override { return scalaSchermo; }
    std::unique_ptr<MetalRenderer> creaRenderer() override {
        registro->segna("creaRenderer");
        if (!conRenderer) return nullptr;
        return MetalRenderer::init(RecordingRenderer::factoryOf(renderer), *orologio);
    }
    std::unique_ptr<FinestreRicevitore::Schermo> apriSchermo(const DisplayInfo&, const MetalRenderer&, bool windowed,
                                                             int, int) override {
        registro->segna(windowed ? "apriSchermo(finestra)" : "apriSchermo(tutto)");
        auto made = std::make_unique<Schermo>(registro, theme_, conPuntatore, *orologio);
        schermo = made.get();
        return made;
    }
    std::unique_ptr<FinestreRicevitore::Battito> creaBattito(FinestreRicevitore::Schermo&,
                                                             std::function<void()> t) override {
        registro->segna("creaBattito");
        if (!conBattito) return nullptr;
        tick = std::move(t);
        return std::make_unique<Battito>(registro, sveglie);
    }
    std::unique_ptr<FinestreRicevitore::Copertina> creaCopertina(FinestreRicevitore::Schermo&) override {
        auto made = std::make_unique<Copertina>(registro);
        copertina = made.get();
        return made;
    }
    std::unique_ptr<FinestreRicevitore::HUD> creaHUD() override {
        auto made = std::make_unique<HUD>(registro);
        hud = made.get();
        return made;
    }
    std::unique_ptr<FinestreRicevitore::Diagnostica> creaDiagnostica() override {
        auto made = std::make_unique<Diagnostica>(registro);
        diagnostica = made.get();
        return made;
    }
    std::unique_ptr<FinestreRicevitore::Icona> creaIcona() override {
        auto made = std::make_unique<Icona>(registro);
        icona = made.get();
        return made;
    }
    std::shared_ptr<void> tastoHUD(std::function<void()> azione) override {
        tastoHud = azione;
        registro->segna("tastoHUD");
        return std::make_shared<int>(0);
    }
    void attivaApplicazione() override { registro->segna("attivaApplicazione"); }
    void menuSoloEsci() override { registro->segna("menuSoloEsci"); }
    void togliMenu() override { registro->segna("togliMenu"); }

    std::shared_ptr<Registro> registro = std::make_shared<Registro>();
    bool conRenderer = true;
    bool conBattito = true;
    bool conPuntatore = true;
    double scalaSchermo = 1;
    // What the renderer and the pointer overlay measure time with.
    const Clock* orologio = &Clock::steady();
    RecordingRenderer* renderer = nullptr;
    Schermo* schermo = nullptr;
    Copertina* copertina = nullptr;
    HUD* hud = nullptr;
    Diagnostica* diagnostica = nullptr;
    Icona* icona = nullptr;
    std::function<void()> tick;
    // Beats asked for by new pictures, from the decoder's thread.
    std::shared_ptr<std::atomic<int>> sveglie = std::make_shared<std::atomic<int>>(0);
    std::function<void()> tastoHud;

private:
    FixedCursorTheme theme_;
};

} // namespace orvanto
