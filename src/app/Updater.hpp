#pragma once

#include "platform/http/Http.hpp"

#include <compare>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvanto {

class WorkQueue;

// Looks for a newer version of the application and only tells: nothing it
// downloads is ever run. The feed is a small JSON document
//   {"version": "4.0.2", "displayVersion": "4.0.2", "page": "https://..."}
// at an https: address. When a public key is set, the feed must come with
// its Ed25519 signature: the 64 raw bytes at the feed's address + ".sig".
class Updater {
public:
    static constexpr std::string_view errorDomain = "OrvantoUpdater";
    enum Codice : int {
        nessunAggiornamento = 1001,
        indirizzoNonValido = 2001,
        rete = 2002,
        feedNonValido = 2003,
        nonAutentico = 3001, // TLS verification or the signature failed
    };

    struct Impostazioni {
        // Keys in the standard settings suite.
        static constexpr std::string_view chiaveFeed = "aggiornamenti.feed";
        static constexpr std::string_view chiaveChiavePubblica = "aggiornamenti.chiavePubblica";

        std::string feed;           // empty: no checks at all
        std::string chiavePubblica; // 64 hex digits; empty: the feed is not signed

        static Impostazioni lette();
        // Whether an https: feed is set: without one a check reaches nothing.
        bool conFonte() const;
    };

    struct Item {
        std::string version;
        std::string displayVersion;
        std::string pagina; // https: only
    };

    struct Error {
        std::string domain;
        int code = 0;
    };

    // Told of every check's outcome, quiet or not; a check that finds
    // nothing reports "no update" and then the abort with code 1001.
    struct Delegate {
        std::function<void(const Item&)> trovato;
        std::function<void()> nessuno;
        std::function<void(const Error&)> interrotto;
    };

    // What a check the user asked for shows.
    class Driver {
    public:
        virtual ~Driver() = default;
        virtual void mostraAggiornamento(const Item& item) = 0;
        virtual void mostraAggiornato() = 0;
        virtual void mostraErrore(const Error& error) = 0;
    };

    // Results arrive on `queue`, where this object must also be destroyed.
    // The settings are read as each check starts.
    Updater(WorkQueue& queue, Http::Options http, std::function<Impostazioni()> impostazioni,
            std::string versioneAttuale, Delegate delegate, std::shared_ptr<Driver> driver);

    // False when no https: feed is set: a check would not reach anything.
    bool canCheckForUpdates() const;
    // A check without dialogs, told only to the delegate.
    void checkForUpdateInformation();
    // A check whose outcome the driver also shows.
    void checkForUpdates();
    // The scheduled check: the driver shows only a newer version.
    void checkInBackground();

    // Dotted numbers only ("4.0.10"); a missing part counts as 0.
    static bool versioneValida(std::string_view version);
    // Part by part as numbers, so "4.0.10" comes after "4.0.9". Valid versions only.
    static std::strong_ordering confronta(std::string_view a, std::string_view b);
    static std::variant<Item, Codice> leggiFeed(std::string_view body);

private:
    // What the driver is shown of a check's outcome.
    enum class Mostra { niente, tutto, soloNovita };

    void controlla(Mostra mostra);
    void verifica(Impostazioni impostazioni, std::string feed, Mostra mostra);
    void concludi(const std::string& feed, Mostra mostra);
    void interrompi(Codice codice, Mostra mostra);

    Http http_;
    std::function<Impostazioni()> impostazioni_;
    std::string versioneAttuale_;
    Delegate delegate_;
    std::shared_ptr<Driver> driver_;
};

} // namespace orvanto
