#include "platform/machine/MachineInfo.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvanto {
namespace {

using Text = std::optional<std::string>;

class MachineInfoTest : public ::testing::Test {
protected:
    void dmi(const char* field, const std::string& value) { root.write(std::string("sys/class/dmi/id/") + field, value); }
    MachineInfo info() const { return MachineInfo(root.path()); }

    TemporaryFolder root;
};

TEST_F(MachineInfoTest, ModelFromTheFirmwareTable) {
    struct Case {
        const char* name;
        const char* vendor;
        const char* product;
        const char* version;
        Text identifier;
        Text model;
    };
    const Case cases[] = {
        {"plain", "QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", "pc-q35-7.2\n", "Standard PC (Q35 + ICH9, 2009)",
         "Standard PC (Q35 + ICH9, 2009)"},
        {"lenovo", "LENOVO\n", "20XW00J2GE\n", "ThinkPad X1 Carbon Gen 9\n", "20XW00J2GE", "ThinkPad X1 Carbon Gen 9"},
        {"lenovo without a version", "LENOVO\n", "20XW00J2GE\n", "To be filled by O.E.M.\n", "20XW00J2GE",
         "20XW00J2GE"},
        {"placeholders", "To Be Filled By O.E.M.\n", "To be filled by O.E.M.\n", "Default string\n", std::nullopt,
         std::nullopt},
        {"blank", "Dell Inc.\n", "  \n", "1.0\n", std::nullopt, std::nullopt},
        {"spaces around", "Dell Inc.", "  XPS 13 9310 \t\n", "", "XPS 13 9310", "XPS 13 9310"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dmi("sys_vendor", c.vendor);
        dmi("product_name", c.product);
        dmi("product_version", c.version);
        EXPECT_EQ(info().modelIdentifier(), c.identifier);
        EXPECT_EQ(info().modelName(), c.model);
    }
}

TEST_F(MachineInfoTest, NoFirmwareTableGivesNothing) {
    EXPECT_EQ(info().modelIdentifier(), std::nullopt);
    EXPECT_EQ(info().modelName(), std::nullopt);
    EXPECT_EQ(info().processorBrand(), std::nullopt);
    EXPECT_EQ(info().osVersion(), std::nullopt);
}

TEST_F(MachineInfoTest, ProcessorIsTheFirstModelName) {
    root.write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel\t\t: 158\n"
                               "model name\t: Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz\n\n"
                               "processor\t: 1\nmodel name\t: Other\n");
    EXPECT_EQ(info().processorBrand(), "Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz");
    root.write("proc/cpuinfo", "processor\t: 0\nmodel name\t:\n");
    EXPECT_EQ(info().processorBrand(), std::nullopt);
}

TEST_F(MachineInfoTest, SystemVersionFromOsRelease) {
    root.write("usr/lib/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(info().osVersion(), "Debian GNU/Linux 12 (bookworm)");
    root.write("etc/os-release", "PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\n");
    EXPECT_EQ(info().osVersion(), "Fedora Linux 39 (Workstation Edition)");
    root.write("etc/os-release", "PRETTY_NAME=\"\"\n");
    EXPECT_EQ(info().osVersion(), "Debian GNU/Linux 12 (bookworm)");
}

TEST_F(MachineInfoTest, SystemIdentityIsIdAndVersionIdOfTheFileWithAnId) {
    EXPECT_EQ(info().osIdentity(), std::nullopt);
    root.write("usr/lib/os-release", "ID=debian\nVERSION_ID=\"12\"\n");
    EXPECT_EQ(info().osIdentity(), "debian 12");
    root.write("etc/os-release", "ID=\"\"\nVERSION_ID=40\n");
    EXPECT_EQ(info().osIdentity(), "debian 12");
    root.write("etc/os-release", "ID=arch\n");
    EXPECT_EQ(info().osIdentity(), "arch");
}

TEST_F(MachineInfoTest, KernelReleaseFromProc) {
    EXPECT_EQ(info().kernelRelease(), std::nullopt);
    root.write("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    EXPECT_EQ(info().kernelRelease(), "6.1.0-18-amd64");
}

} // namespace
} // namespace orvanto
