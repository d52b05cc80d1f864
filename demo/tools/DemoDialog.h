#pragma once

#include <string>

// The keeper's conversation as a dialog graph source ("keeper.dlog.json", built by `vhcontent build`).
std::string KeeperDialogSource();
