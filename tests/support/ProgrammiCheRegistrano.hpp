#pragma once

// For tests only: programs put first on an application's PATH in place of
// the desktop's own (xdg-open, xdg-email). Each start writes its argument
// vector, the program's path first and a NUL after every item, to a file of
// its own, and exits with the code the test set (0 unless told).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvanto {

class ProgrammiCheRegistrano {
  public:
    ProgrammiCheRegistrano(const std::filesystem::path& cartella, const std::vector<std::string>& nomi)
        : cartella_(cartella) {
        std::filesystem::create_directories(cartellaAvvii());
        for (const auto& nome : nomi) {
            const auto programma = cartella_ / nome;
            // Named by the time of the start, so that the names sort as the starts came.
            std::ofstream(programma) << "#!/bin/sh\nf='" << cartellaAvvii().string() << "'/$(date +%s%N)-$$\n"
                                     << "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.tmp\"\n"
                                     << "mv \"$f.tmp\" \"$f\"\n"
                                     << "exit $(cat '" << (cartella_ / "uscita").string()
                                     << "' 2>/dev/null || echo 0)\n";
            ::chmod(programma.c_str(), 0755);
        }
    }

    // The folder to put first on PATH.
    const std::filesystem::path& cartella() const { return cartella_; }
    // "PATH=" with this folder before `path`.
    std::string path(const std::string& path) const { return "PATH=" + cartella_.string() + ":" + path; }

    // The code every later start exits with.
    void esce(int codice) const { std::ofstream(cartella_ / "uscita") << codice; }

    // Each start's argument vector, in the order they came.
    std::vector<std::vector<std::string>> avvii() const {
        std::vector<std::filesystem::path> file;
        std::error_code errore;
        for (const auto& voce : std::filesystem::directory_iterator(cartellaAvvii(), errore))
            if (voce.path().extension() != ".tmp") file.push_back(voce.path());
        std::sort(file.begin(), file.end());
        std::vector<std::vector<std::string>> tutti;
        for (const auto& f : file) {
            std::ifstream in(f, std::ios::binary);
            const std::string testo{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::vector<std::string> argv;
            for (std::size_t inizio = 0; inizio < testo.size();) {
                const auto fine = testo.find('\0', inizio);
                argv.push_back(testo.substr(inizio, fine - inizio));
                inizio = fine == std::string::npos ? testo.size() : fine + 1;
            }
            tutti.push_back(std::move(argv));
        }
        return tutti;
    }
    // The starts of the program `nome`, its arguments alone.
    std::vector<std::vector<std::string>> avviiDi(const std::string& nome) const {
        std::vector<std::vector<std::string>> suoi;
        for (auto argv : avvii())
            if (!argv.empty() && std::filesystem::path(argv.front()).filename() == nome) {
                argv.erase(argv.begin());
                suoi.push_back(std::move(argv));
            }
        return suoi;
    }

  private:
    std::filesystem::path cartellaAvvii() const { return cartella_ / "avvii"; }

    std::filesystem::path cartella_;
};

} // namespace orvanto
