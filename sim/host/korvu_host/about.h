// The `about` step: what a driver file says about itself, read from the file, without any call
// that reaches the card.
#pragma once

#include <optional>
#include <string>

#include "korvu_host/driver.h"
#include "korvu_host/output.h"

namespace korvu::host {

// Prints the version resource's fixed versions and its text fields (FileDescription, ProductName,
// ProductVersion, ...), the export table's module name and its exports with their ordinals, all
// read from the file the driver was loaded from, and the interface version the export gave. A
// file that is not a Windows DLL (the native build's .so) has none of these; then it says so.
// Returns false when the file cannot be read or its resource or export table is malformed.
bool ShowAbout(const DriverModule& module, const Output& out);

// The version resource's FileVersion and ProductVersion texts, as about shows them ("3.0.0.6",
// "1.0.0"); an empty text for one the resource lacks.
struct DriverVersions {
  std::string file;
  std::string product;
};
// Nothing when the file cannot be read or has neither text.
std::optional<DriverVersions> ReadDriverVersions(const std::string& path);

}  // namespace korvu::host
