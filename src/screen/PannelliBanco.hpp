#pragma once

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/log/Log.hpp"
#include "screen/PannelliRegistrati.hpp"
#include "screen/PannelliSchermo.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {

// A test bench for the panels' keeper: its timers on a hand-moved clock,
// recording panels, and the log lines it writes.
class PannelliBanco : public ::testing::Test {
protected:
    void SetUp() override {
        PannelliSchermo::ripristina();
        PannelliSchermo::coda = &coda;
        PannelliSchermo::creaVistaBarra = [this] {
            viste.push_back(std::make_shared<VistaBarraRegistrata::Stato>());
            return std::make_unique<VistaBarraRegistrata>(viste.back());
        };
        PannelliSchermo::creaVistaAvviso = [this] {
            avvisi.push_back(std::make_shared<VistaAvvisoRegistrata::Stato>());
            return std::make_unique<VistaAvvisoRegistrata>(avvisi.back());
        };
        Log::setOutput([this](std::string_view riga) { righe.emplace_back(riga); });
    }
    void TearDown() override {
        PannelliSchermo::barra.reset();
        PannelliSchermo::avviso.reset();
        PannelliSchermo::suCifre = nullptr;
        PannelliSchermo::suChiudiTutto = nullptr;
        PannelliSchermo::finestraCifre = {};
        PannelliSchermo::creaVistaBarra = nullptr;
        PannelliSchermo::creaVistaAvviso = nullptr;
        PannelliSchermo::coda = nullptr;
        Log::setOutput(nullptr);
    }

    void avanza(Clock::Duration quanto) {
        clock.advance(quanto);
        coda.drain();
    }
    void scatti(int quanti) {
        for (int i = 0; i < quanti; ++i) avanza(std::chrono::milliseconds(100));
    }
    std::size_t righeCon(std::string_view parte) const {
        std::size_t n = 0;
        for (const auto& r : righe) n += r.find(parte) != std::string::npos;
        return n;
    }
    // How many panels of the feature are on screen.
    int visibili() const {
        int n = 0;
        for (const auto& v : viste) n += v->visibile;
        for (const auto& a : avvisi) n += a->visibile;
        return n;
    }

    ManualClock clock;
    MainQueue coda{clock};
    std::vector<std::shared_ptr<VistaBarraRegistrata::Stato>> viste;
    std::vector<std::shared_ptr<VistaAvvisoRegistrata::Stato>> avvisi;
    std::vector<std::string> righe;
};

} // namespace orvanto
