// USB sticks as a udisks2 of our own tells them on a private system bus, and
// how their file systems are mounted, from mountinfo tables.

#include "edition/Chiavette.hpp"

#include "platform/session/BusConnection.hpp"
#include "platform/session/TestBus.hpp"
#include "support/ChiavettaDiProva.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestUDisks2.hpp"

#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using ::testing::ElementsAre;

TEST(Chiavette, ListsOnlyMountedRemovableUsbDrivesWithTheirFreeSpace) {
    ChiavettaDiProva chiavetta(4 << 20);
    if (!chiavetta.pronta()) GTEST_SKIP() << chiavetta.failure();
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    const std::string punto = chiavetta.punto().string();
    TestUDisks2 udisks(std::vector<TestUDisks2::Disco>{
        {.nome = "sdb", .etichetta = "VIAGGIO\u202e", .montaggio = punto},
        {.nome = "sda", .bus = "", .rimovibile = false, .diSistema = true, .montaggio = "/"},
        {.nome = "sdc", .bus = "usb", .diSistema = true, .montaggio = "/boot"},
        {.nome = "sdd", .bus = "ata", .montaggio = "/mnt/dati"},
        {.nome = "sde", .rimovibile = false, .montaggio = "/mnt/esterno"},
        {.nome = "sdf", .modello = "Cruzer Blade", .montaggio = ""},
    });
    ASSERT_TRUE(udisks.running());
    Chiavette chiavette(BusConnection::open(BusConnection::Kind::system));

    const auto elenco = chiavette.elenca();
    ASSERT_EQ(elenco.size(), 1u);
    EXPECT_EQ(elenco[0].puntoDiMontaggio, chiavetta.punto());
    // The label's direction override would turn what follows it around.
    EXPECT_EQ(elenco[0].nome, "VIAGGIO");
    // A fresh 4 MiB tmpfs: all of it, give or take its own few blocks.
    EXPECT_GT(elenco[0].spazioLibero, 3 << 20);
    EXPECT_LE(elenco[0].spazioLibero, 4 << 20);
}

TEST(Chiavette, AStickWithoutLabelIsNamedByItsModelAndAnUnreadableOneHasNoSpace) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    TestUDisks2 udisks(std::vector<TestUDisks2::Disco>{
        {.nome = "sdb", .modello = "Cruzer Blade", .montaggio = "/nonexistent/orvanto-stick"}});
    ASSERT_TRUE(udisks.running());
    Chiavette chiavette(BusConnection::open(BusConnection::Kind::system));

    const auto elenco = chiavette.elenca();
    ASSERT_EQ(elenco.size(), 1u);
    EXPECT_EQ(elenco[0].nome, "Cruzer Blade");
    EXPECT_LE(elenco[0].spazioLibero, 0);
}

TEST(Chiavette, EjectUnmountsThenPowersTheDriveOff) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    TestUDisks2 udisks(std::vector<TestUDisks2::Disco>{{.nome = "sdc", .montaggio = "/media/altra"},
                                                       {.nome = "sdb", .montaggio = "/media/tindro"}});
    ASSERT_TRUE(udisks.running());
    Chiavette chiavette(BusConnection::open(BusConnection::Kind::system));

    EXPECT_EQ(chiavette.espelli("/media/tindro"), std::nullopt);
    EXPECT_THAT(udisks.chiamate(), ElementsAre("Unmount /org/freedesktop/UDisks2/block_devices/sdb1",
                                               "PowerOff /org/freedesktop/UDisks2/drives/sdb"));
}

TEST(Chiavette, ARefusedUnmountIsReturnedAndTheDriveStaysOn) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    TestUDisks2 udisks(std::vector<TestUDisks2::Disco>{{.nome = "sdb", .montaggio = "/media/tindro"}});
    ASSERT_TRUE(udisks.running());
    udisks.rifiutaSmontaggio("Error unmounting /dev/sdb1: target is busy");
    Chiavette chiavette(BusConnection::open(BusConnection::Kind::system));

    EXPECT_EQ(chiavette.espelli("/media/tindro"), "Error unmounting /dev/sdb1: target is busy");
    EXPECT_THAT(udisks.chiamate(), ElementsAre("Unmount /org/freedesktop/UDisks2/block_devices/sdb1"));
}

TEST(Chiavette, NoStickThereOrNoUdisksIsAnErrorNotACall) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSystemBus();
    Chiavette chiavette(BusConnection::open(BusConnection::Kind::system));
    EXPECT_TRUE(chiavette.elenca().empty());
    EXPECT_NE(chiavette.espelli("/media/tindro"), std::nullopt);

    TestUDisks2 udisks(std::vector<TestUDisks2::Disco>{{.nome = "sdb", .montaggio = "/media/tindro"}});
    ASSERT_TRUE(udisks.running());
    EXPECT_NE(chiavette.espelli("/media/altra"), std::nullopt);
    EXPECT_TRUE(udisks.chiamate().empty());
}

TEST(OpzioniMontaggio, ExecuteBitsKeptOrNotByTypeAndOptions) {
    TemporaryFolder folder;
    const auto tabella = folder.path() / "mountinfo";
    std::ofstream(tabella)
        << "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
           "40 22 8:17 / /media/u/FAT\\040USB rw,nosuid,nodev,relatime shared:2 - vfat /dev/sdb1 "
           "rw,fmask=0022,dmask=0022,codepage=437,iocharset=utf8,shortname=mixed,showexec,utf8,errors="
           "remount-ro\n"
           "41 22 8:33 / /media/u/FATX rw,nosuid,nodev,relatime - vfat /dev/sdc1 rw,fmask=0022,dmask=0022\n"
           "42 22 8:49 / /media/u/EXF rw,nosuid,nodev,relatime shared:3 - exfat /dev/sdd1 rw,fmask=0022\n"
           "43 22 8:65 / /media/u/EXT rw,nosuid,nodev,noexec,relatime - ext4 /dev/sde1 rw\n"
           // Mounted over: the later mount is the one seen there.
           "44 22 8:81 / /media/u/DUE rw,noexec - ext4 /dev/sdf1 rw\n"
           "45 44 8:82 / /media/u/DUE rw,relatime - ext4 /dev/sdf2 rw\n"
           "garbage\n";
    struct Caso {
        const char* punto;
        const char* tipo;
        bool tieneEsecuzione;
    };
    for (const Caso& caso : {Caso{"/media/u/FAT USB", "vfat", false}, Caso{"/media/u/FATX", "vfat", true},
                             Caso{"/media/u/EXF", "exfat", true}, Caso{"/media/u/EXT", "ext4", false},
                             Caso{"/media/u/DUE", "ext4", true}}) {
        const auto opzioni = opzioniMontaggio(caso.punto, tabella);
        ASSERT_TRUE(opzioni) << caso.punto;
        EXPECT_EQ(opzioni->tipo, caso.tipo) << caso.punto;
        EXPECT_EQ(opzioni->tieneEsecuzione, caso.tieneEsecuzione) << caso.punto;
    }
    EXPECT_EQ(opzioniMontaggio("/media/u", tabella), std::nullopt);
    EXPECT_EQ(opzioniMontaggio("/media/u/FAT USB", folder.path() / "missing"), std::nullopt);
}

TEST(OpzioniMontaggio, ReadsThisProcessesOwnTable) {
    const auto radice = opzioniMontaggio("/");
    ASSERT_TRUE(radice);
    EXPECT_FALSE(radice->tipo.empty());
}

} // namespace
} // namespace orvanto
