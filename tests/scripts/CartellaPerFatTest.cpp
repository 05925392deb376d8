// cmake/CartellaPerFat.cmake on planted folders and on our resources, which
// the receiver-only edition carries onto FAT sticks.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace orvanto {
namespace {

int controlla(const std::filesystem::path& cartella, std::string* detto = nullptr) {
    std::string output;
    const int status = runChild({"cmake", "-DCARTELLA=" + cartella.string(), "-P",
                                 std::string(ORVANTO_SOURCE_DIR) + "/cmake/CartellaPerFat.cmake"},
                                &output);
    if (detto) *detto = output;
    return status;
}

TEST(CartellaPerFat, RefusesLinksAndNamesFatCannotHold) {
    struct Caso {
        const char* nome;
        bool collegamento;
    };
    for (const Caso& caso : {Caso{"l10n/colon:name.json", false}, Caso{".nascosta/domanda?", false},
                             Caso{"punto.", false}, Caso{"spazio ", false}, Caso{"tab\tx", false},
                             Caso{"icons/barra\\inversa", false}, Caso{"share/link", true}}) {
        SCOPED_TRACE(caso.nome);
        TemporaryFolder cartella;
        cartella.write("l10n/it.json", "{}");
        if (caso.collegamento) {
            std::filesystem::create_directories(cartella.path() / "share");
            std::filesystem::create_symlink("/etc", cartella.path() / caso.nome);
        } else {
            cartella.write(caso.nome, "x");
        }
        std::string detto;
        EXPECT_NE(controlla(cartella.path(), &detto), 0);
        EXPECT_NE(detto.find(std::filesystem::path(caso.nome).filename().string()), std::string::npos)
            << detto;
    }
}

TEST(CartellaPerFat, TakesOrdinaryNamesAndOurResources) {
    TemporaryFolder cartella;
    cartella.write("icons/symbols/xmark.circle.fill.svg", "<svg/>");
    cartella.write(".receiver_only_edition", "");
    cartella.write("Orvanto Tindro/bin/orvanto", "x");
    EXPECT_EQ(controlla(cartella.path()), 0);
    EXPECT_EQ(controlla(std::string(ORVANTO_SOURCE_DIR) + "/resources"), 0);
}

} // namespace
} // namespace orvanto
