#pragma once

#include <filesystem>

namespace orvanto {

// The file-transfer engine. Not built yet: it never sends or receives.
class MotoreTrasferimento {
public:
    // Whether file transfer is built: until then the windows that describe it say so.
    static constexpr bool disponibile = false;

    static MotoreTrasferimento& condiviso();

    virtual ~MotoreTrasferimento() = default;

    virtual void avviaVedetta();
    virtual void ferma();
    virtual void fermaTutto();
    // Moves "Orvanto/Ricevuti" under `home` to "Orvanto/Received"; true when
    // something moved.
    virtual bool migraCartellaRicevuti(const std::filesystem::path& home);
    virtual bool occupato() const;
    virtual void riprendi();
    virtual void sospendi();
};

} // namespace orvanto
