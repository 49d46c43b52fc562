// Tests of reading the simulated card's control file.
#include "korvu_sim/control_file.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <vector>

namespace korvu::sim {
namespace {

using Script = std::optional<std::vector<std::int32_t>>;

TEST(ControlFile, ReadsTheSwitches) {
  struct Row {
    const char* text;
    std::int32_t vxd_status;
    std::uint32_t pace;
    Script script;
    std::size_t problems;
  };
  const Row rows[] = {
      {"", 1, 4, std::nullopt, 0},
      {"vxd_status=0\n", 0, 4, std::nullopt, 0},
      {"vxd_status=-5", -5, 4, std::nullopt, 0},
      {"pace=1\n", 1, 1, std::nullopt, 0},
      {"pace=0", 1, 0, std::nullopt, 0},
      {"read_script=5,99,0,1,200,261\n", 1, 4, std::vector<std::int32_t>{5, 99, 0, 1, 200, 261}, 0},
      {"read_script= 5 , -1 ,7 \r\n", 1, 4, std::vector<std::int32_t>{5, -1, 7}, 0},
      {"read_script=\n", 1, 4, std::vector<std::int32_t>{}, 0},
      {"  pace = 9  \r\nvxd_status=3\r\n", 3, 9, std::nullopt, 0},
      {"# a comment\n\n   \npace=2", 1, 2, std::nullopt, 0},
      {"pace=2\npace=3\n", 1, 3, std::nullopt, 0},  // the later line wins
      // Lines that cannot be read are reported and change nothing.
      {"pace=-1\n", 1, 4, std::nullopt, 1},
      {"pace=x\nvxd_status=0\n", 0, 4, std::nullopt, 1},
      {"vxd_status=\n", 1, 4, std::nullopt, 1},
      {"vxd_status=2147483648\n", 1, 4, std::nullopt, 1},
      {"read_script=1,,2\n", 1, 4, std::nullopt, 1},
      {"read_script=1,2,\n", 1, 4, std::nullopt, 1},
      {"colour=red\n", 1, 4, std::nullopt, 1},
      {"pace 3\n", 1, 4, std::nullopt, 1},
      {"Pace=3\n", 1, 4, std::nullopt, 1},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const ControlFile control = ParseControlFile(rows[i].text);
    EXPECT_EQ(control.switches.vxd_status, rows[i].vxd_status) << "row " << i;
    EXPECT_EQ(control.switches.pace, rows[i].pace) << "row " << i;
    EXPECT_EQ(control.switches.read_script, rows[i].script) << "row " << i;
    EXPECT_EQ(control.problems.size(), rows[i].problems) << "row " << i;
  }
}

TEST(ControlFile, ProblemsNameTheirLine) {
  const ControlFile control = ParseControlFile("pace=1\n\ncolour=red\npace=x\n");
  ASSERT_EQ(control.problems.size(), 2u);
  EXPECT_EQ(control.problems[0].rfind("line 3: ", 0), 0u) << control.problems[0];
  EXPECT_EQ(control.problems[1].rfind("line 4: ", 0), 0u) << control.problems[1];
  EXPECT_EQ(control.switches.pace, 1u);
}

}  // namespace
}  // namespace korvu::sim
