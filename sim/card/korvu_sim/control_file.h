// The switches of the simulated card, read from the control file named by KORVU_SIM_CONTROL.
//
// One switch per line, "name=value"; blanks around names and values, empty lines and lines
// starting with "#" are ignored; a later line overrides an earlier one. Switches not given keep
// their defaults, and a missing file means all defaults.
//
//   vxd_status=N                   what KORVU_CheckVxdStatus returns (default 1; 0 = card unusable)
//   pace=N                         characters spoken per KORVU_ReadByte call (default 4; 0 = never)
//   read_script=5,99,0,1,200,261   KORVU_ReadByte returns these values in order, then 255, instead
//                                  of the card's own reports; "read_script=" gives only 255s
//
// Numbers are decimal; vxd_status and the script values are signed 32-bit, pace unsigned 32-bit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "korvu_sim/card_model.h"

namespace korvu::sim {

struct ControlFile {
  CardSwitches switches;
  std::vector<std::string> problems;  // one message per line that was ignored, with its number
};

// Reads the text of a control file. Lines that cannot be read are skipped and reported in
// problems; the rest still apply.
ControlFile ParseControlFile(std::string_view text);

}  // namespace korvu::sim
