/*
 * Checks the identity report built from a fake machine reader: a terminal identifier, the MD5 hex
 * digest of disk, CPU and board values joined, followed by each part with its source and the
 * reason it was chosen.
 */
#include "cli/identity.h"

#include <gtest/gtest.h>

#include <string>

#include "common/codec/crypto.h"
#include "tests/common/fingerprint/fake_machine_reader.h"

namespace varno {
namespace cli {
namespace {

TEST(IdentityReport, EachPartWithItsSourceAndReason) {
  comm::testing::FakeMachineReader machine;
  machine.has_disk_field = true;
  // The leading spaces are gone from both the disk line and the hashed text, so the identifier is
  // built from the trimmed serial.
  machine.disk_field = "  S4EW0R12";
  machine.disk_origin = {"/sys/block/nvme0n1/device/serial",
                         "nvme0n1 holds the root file system"};
  // With an empty source and only a reason, the expected report shows the placeholder as value and
  // source and adds the shared-placeholder note to this reason.
  machine.board_origin = {"",
                          "/sys/class/dmi/id/board_serial may be read by "
                          "root only"};
  const std::string id =
      comm::Md5Hex(std::string("S4EW0R12") + machine.cpu + "xxxxxxx");
  EXPECT_EQ("terminal identifier: " + id +
                "\n"
                "disk: S4EW0R12\n"
                "  source: /sys/block/nvme0n1/device/serial\n"
                "  reason: nvme0n1 holds the root file system\n"
                "cpu: 000306A9BFEBFBFF\n"
                "  source: CPUID leaf 1 (EAX, EDX)\n"
                "  reason: the processor's own signature, the same for every "
                "user\n"
                "board: xxxxxxx\n"
                "  source: placeholder\n"
                "  reason: /sys/class/dmi/id/board_serial may be read by root "
                "only; the same placeholder for every user\n",
            IdentityReport(machine));
}

}  // namespace
}  // namespace cli
}  // namespace varno
