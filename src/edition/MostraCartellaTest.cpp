// The edition's folder shown in a file manager of our own on a private
// session bus, or opened by a recording xdg-open when there is none.

#include "edition/MostraCartella.hpp"

#include "platform/session/BusConnection.hpp"
#include "platform/session/TestBus.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestFileManager1.hpp"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

TEST(MostraCartella, TheFileManagerShowsTheFolder) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSessionBus();
    TestFileManager1 fileManager;
    ASSERT_TRUE(fileManager.running());
    auto sessione = BusConnection::open(BusConnection::Kind::session);

    EXPECT_TRUE(mostraCartella("/usr/share/orvanto/Orvanto Tindro", *sessione, "/nonexistent/xdg-open"));
    EXPECT_THAT(fileManager.mostrati(1, std::chrono::seconds(10)),
                ElementsAre("file:///usr/share/orvanto/Orvanto%20Tindro"));
}

TEST(MostraCartella, WithoutAFileManagerXdgOpenOpensItsParent) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSessionBus();
    auto sessione = BusConnection::open(BusConnection::Kind::session);
    TemporaryFolder cartella;
    const auto registro = cartella.path() / "argv";
    cartella.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + registro.string() + ".tmp'\nmv '" +
                                   registro.string() + ".tmp' '" + registro.string() + "'\n");
    fs::permissions(cartella.path() / "xdg-open", fs::perms(0755));

    EXPECT_TRUE(mostraCartella("/opt/o; rm -rf ~/Orvanto Tindro", *sessione,
                               (cartella.path() / "xdg-open").string()));
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(registro) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(registro), "/opt/o; rm -rf ~\n");

    EXPECT_FALSE(mostraCartella("/opt/Orvanto Tindro", *sessione, "/nonexistent/xdg-open"));
}

TEST(MostraCartella, UrisEncodeWhatIsNotPlain) {
    EXPECT_EQ(uriDiFile("/a b/è%#?/x-y_z.~"), "file:///a%20b/%C3%A8%25%23%3F/x-y_z.~");
}

} // namespace
} // namespace orvanto
